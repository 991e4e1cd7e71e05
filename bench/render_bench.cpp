// Benchmarks of the render scene on a page of 100,000 objects: building the
// scene, bringing it up to date after one object moved (the incremental
// road: the document diff skips every shared subtree and one R-tree entry
// moves) and after a deletion (the full road), and the queries the canvas
// and the tiles make.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx.hpp"
#include "render/glyph_strokes.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"
#include "text/layout.hpp"

namespace {

using model::NodeId;

struct Page {
  model::Document doc;
  model::PageId page;
  std::vector<NodeId> ids;
};

model::NodeEntry entry_of(model::Node n) {
  return model::Subtree::make(std::make_shared<const model::Node>(std::move(n))).entries.front();
}

model::Node text_node(std::string_view content, std::optional<model::rich::TextArea> area,
                      double x, double y) {
  model::NodeKind::Text t;
  t.run = model::rich::TextRun::make(content);
  t.run.size = 14;
  t.run.area = area;
  model::Node n = model::Node::make("text", model::NodeKind(t));
  n.transform = geom::Affine::translate(x, y);
  return n;
}

// A grid of filled rectangles, a tenth of them stroked and a tenth rounded.
Page make_page(int count) {
  Page p;
  p.page = p.doc.pages[0].id;
  model::tx::Tx tx = model::tx::Tx::make("fill");
  for (int i = 0; i < count; ++i) {
    const double x = (i % 1000) * 10.0, y = (i / 1000) * 10.0;
    model::NodeKind::Rect r;
    r.rect = {x, y, x + 8, y + 8};
    if (i % 10 == 3) r.radii = {2, 2, 2, 2};
    model::Node n = model::Node::make("rect", model::NodeKind(r));
    n = model::Node::with_fill(std::move(n), {float(i % 7) / 7.0f, 0.4f, 0.6f, 1.0f});
    if (i % 10 == 5) {
      n.strokes = std::make_shared<const std::vector<model::Stroke>>(
          std::vector<model::Stroke>{model::Stroke::solid({0, 0, 0, 1}, 1.0)});
    }
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(n))).entries.front();
    p.ids.push_back(entry.id);
    tx.push(
        model::tx::TxOp::Insert{model::Parent::page(p.page), {std::move(entry)}, std::uint64_t(i)});
  }
  auto applied = model::tx::apply(p.doc, tx);
  if (!applied) std::abort();
  p.doc = std::move(applied->document);
  return p;
}

model::Document apply(const model::Document& doc, model::tx::TxOp op) {
  auto applied = model::tx::apply(doc, model::tx::Tx::make("edit").with(std::move(op)));
  if (!applied) std::abort();
  return std::move(applied->document);
}

const Page& page_of(int count) {
  static std::unique_ptr<Page> cached;
  if (!cached || int(cached->ids.size()) != count)
    cached = std::make_unique<Page>(make_page(count));
  return *cached;
}

void BM_SceneBuild(benchmark::State& state) {
  const Page& p = page_of(int(state.range(0)));
  text::layout::TextEngine engine;
  for (auto _ : state) {
    render::scene::Scene s = render::scene::Scene::build(p.doc, p.page, engine);
    benchmark::DoNotOptimize(s.items.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

// The page of BM_SceneBuild with 40 area texts linked into one thread: the
// boxes find their thread through the scene's links, not by scanning.
void BM_SceneBuildThreaded(benchmark::State& state) {
  Page p = make_page(int(state.range(0)));
  std::vector<model::NodeEntry> boxes;
  std::string words;
  for (int i = 0; i < 400; ++i) words += "threaded words flow from box to box ";
  for (int i = 0; i < 40; ++i) {
    boxes.push_back(entry_of(text_node(i == 0 ? words : "", model::rich::TextArea{180, 60},
                                       200.0 * (i % 10), 2000.0 + 100.0 * (i / 10))));
  }
  model::tx::Tx tx = model::tx::Tx::make("thread");
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (i + 1 < boxes.size()) {
      model::Node linked = *boxes[i].node;
      linked.kind.get_mut<model::NodeKind::Text>()->run.rich_mut().thread_next = boxes[i + 1].uuid;
      boxes[i].node = std::make_shared<const model::Node>(std::move(linked));
    }
    tx.push(model::tx::TxOp::Insert{model::Parent::page(p.page), {boxes[i]},
                                    std::uint64_t(p.ids.size() + i)});
  }
  auto applied = model::tx::apply(p.doc, tx);
  if (!applied) std::abort();
  p.doc = std::move(applied->document);
  text::layout::TextEngine engine;
  for (auto _ : state) {
    render::scene::Scene s = render::scene::Scene::build(p.doc, p.page, engine);
    benchmark::DoNotOptimize(s.items.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SceneBuildThreaded)->Arg(100000)->Unit(benchmark::kMillisecond);

// Painting 200 point texts (each time anew: the node cache is emptied) on
// a page that also holds state.range(0) shapes.
void BM_PaintTextsBesideShapes(benchmark::State& state) {
  (void)gtk_init_check();
  Page p = make_page(int(state.range(0)));
  model::tx::Tx tx = model::tx::Tx::make("texts");
  for (int i = 0; i < 200; ++i) {
    tx.push(model::tx::TxOp::Insert{
        model::Parent::page(p.page),
        {entry_of(text_node("Label " + std::to_string(i), std::nullopt, 30.0 * (i % 20),
                            3000.0 + 20.0 * (i / 20)))},
        std::uint64_t(p.ids.size() + std::size_t(i))});
  }
  auto applied = model::tx::apply(p.doc, tx);
  if (!applied) std::abort();
  p.doc = std::move(applied->document);
  text::layout::TextEngine engine;
  const render::scene::Scene scene = render::scene::Scene::build(p.doc, p.page, engine);
  std::vector<const render::scene::SceneItem*> texts;
  for (const render::scene::SceneItem& item : scene.items) {
    if (item.node->kind.get<model::NodeKind::Text>()) texts.push_back(&item);
  }
  render::paint::PaintContext context = render::paint::PaintContext::make();
  render::paint::PaintContext::set_document(context, p.doc);
  for (auto _ : state) {
    context.node_cache.clear();
    for (const render::scene::SceneItem* item : texts) {
      benchmark::DoNotOptimize(render::paint::render_item(context, *item, 1.0));
    }
  }
  state.counters["texts"] = double(texts.size());
}
BENCHMARK(BM_PaintTextsBesideShapes)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// Painting state.range(0) captions of one to three words (each time anew:
// the node cache is emptied), filled, and in the stroked case also
// stroked 1 unit wide; `cold` also forgets the glyphs' strokes each time.
void paint_captions(benchmark::State& state, bool stroked, bool cold) {
  (void)gtk_init_check();
  Page p;
  p.page = p.doc.pages[0].id;
  static constexpr std::string_view kWords[] = {"Label", "Total", "Quarterly", "Revenue",
                                                "North", "Margin", "Region", "Growth"};
  model::tx::Tx tx = model::tx::Tx::make("texts");
  for (int i = 0; i < int(state.range(0)); ++i) {
    std::string caption{kWords[std::size_t(i) % 8]};
    for (int w = 0; w < i % 3; ++w) caption += " " + std::string(kWords[std::size_t(i / 3 + w) % 8]);
    caption += " " + std::to_string(i);
    model::Node n = text_node(caption, std::nullopt, 120.0 * (i % 10), 30.0 * (i / 10));
    n = model::Node::with_fill(std::move(n), {0.1f, 0.1f, 0.1f, 1.0f});
    if (stroked) {
      n.strokes = std::make_shared<const std::vector<model::Stroke>>(
          std::vector<model::Stroke>{model::Stroke::solid({0.8f, 0.1f, 0.1f, 1.0f}, 1.0)});
    }
    tx.push(model::tx::TxOp::Insert{model::Parent::page(p.page), {entry_of(std::move(n))},
                                    std::uint64_t(i)});
  }
  auto applied = model::tx::apply(p.doc, tx);
  if (!applied) std::abort();
  p.doc = std::move(applied->document);
  text::layout::TextEngine engine;
  const render::scene::Scene scene = render::scene::Scene::build(p.doc, p.page, engine);
  render::paint::PaintContext context = render::paint::PaintContext::make();
  render::paint::PaintContext::set_document(context, p.doc);
  for (const render::scene::SceneItem& item : scene.items)  // the layouts, made once
    benchmark::DoNotOptimize(render::paint::render_item(context, item, 1.0));
  for (auto _ : state) {
    context.node_cache.clear();
    if (cold) context.glyph_strokes.reset();
    for (const render::scene::SceneItem& item : scene.items)
      benchmark::DoNotOptimize(render::paint::render_item(context, item, 1.0));
  }
  state.counters["texts"] = double(scene.items.size());
}

void BM_PaintTextPlain(benchmark::State& state) {
  paint_captions(state, false, false);
}
BENCHMARK(BM_PaintTextPlain)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_PaintTextStroked(benchmark::State& state) {
  paint_captions(state, true, false);
}
BENCHMARK(BM_PaintTextStroked)->Arg(200)->Unit(benchmark::kMillisecond);

// The first paint of stroked captions, every glyph's stroke outlined anew.
void BM_PaintTextStrokedCold(benchmark::State& state) {
  paint_captions(state, true, true);
}
BENCHMARK(BM_PaintTextStrokedCold)->Arg(200)->Unit(benchmark::kMillisecond);

// One object moved and moved back, in turn: each update takes the
// incremental road, dirties the old and new place and moves one entry.
void BM_SceneUpdateOneMove(benchmark::State& state) {
  const Page& p = page_of(int(state.range(0)));
  text::layout::TextEngine engine;
  render::scene::Scene scene = render::scene::Scene::build(p.doc, p.page, engine);
  const NodeId target = p.ids[p.ids.size() / 2];
  model::Node moved = *p.doc.node(target)->node;
  moved.transform = geom::Affine::translate(3, 4);
  const model::Document after =
      apply(p.doc, model::tx::TxOp::SetNode{std::make_shared<const model::Node>(moved), target});
  const model::Document* docs[2] = {&after, &p.doc};
  std::size_t dirty = 0;
  std::uint64_t i = 0;
  for (auto _ : state) {
    const render::scene::SceneUpdate u =
        render::scene::Scene::update(scene, *docs[i++ % 2], p.page, engine, {});
    if (u.rebuilt || u.changed.size() != 1) state.SkipWithError("left the incremental road");
    dirty += u.dirty.size();
  }
  state.counters["dirty_per_update"] =
      benchmark::Counter(double(dirty) / double(std::max<std::uint64_t>(i, 1)));
}
BENCHMARK(BM_SceneUpdateOneMove)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A deletion takes the full road, yet dirties only the deleted object.
void BM_SceneUpdateDelete(benchmark::State& state) {
  const Page& p = page_of(int(state.range(0)));
  text::layout::TextEngine engine;
  const NodeId target = p.ids[p.ids.size() / 2];
  const model::Document after = apply(p.doc, model::tx::TxOp::Remove{target});
  for (auto _ : state) {
    state.PauseTiming();
    render::scene::Scene scene = render::scene::Scene::build(p.doc, p.page, engine);
    state.ResumeTiming();
    const render::scene::SceneUpdate u =
        render::scene::Scene::update(scene, after, p.page, engine, {});
    if (!u.rebuilt || u.dirty.size() != 1) state.SkipWithError("dirtied more than the object");
    state.PauseTiming();
    { render::scene::Scene gone = std::move(scene); }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SceneUpdateDelete)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_HitTest(benchmark::State& state) {
  const Page& p = page_of(int(state.range(0)));
  text::layout::TextEngine engine;
  const render::scene::Scene scene = render::scene::Scene::build(p.doc, p.page, engine);
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> x(0, 10000), y(0, 1000);
  for (auto _ : state) {
    benchmark::DoNotOptimize(render::scene::Scene::hit_test(scene, x(rng), y(rng), 3.0));
  }
}
BENCHMARK(BM_HitTest)->Arg(100000)->Unit(benchmark::kMicrosecond);

// What one 256-unit tile asks for.
void BM_ItemsInTile(benchmark::State& state) {
  const Page& p = page_of(int(state.range(0)));
  text::layout::TextEngine engine;
  const render::scene::Scene scene = render::scene::Scene::build(p.doc, p.page, engine);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> x(0, 9744), y(0, 744);
  std::vector<std::size_t> out;
  for (auto _ : state) {
    const double x0 = x(rng), y0 = y(rng);
    render::scene::Scene::items_in_rect(scene, {x0, y0}, {x0 + 256, y0 + 256}, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ItemsInTile)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

#include "render_tiles_bench.inc"
