// Node content benchmarks: typing into a long formatted text must cost the
// runs, not one format per byte; the eraser must keep up with the pointer on
// a paint layer full of strokes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "model/brush.hpp"
#include "model/document.hpp"
#include "model/draw/eraser.hpp"
#include "model/draw/layers.hpp"
#include "model/motion/page.hpp"
#include "model/named_style.hpp"
#include "model/rich_text.hpp"
#include "model/styles/text_styles.hpp"
#include "model/tx/apply.hpp"

namespace {

using model::rich::Run;
using model::rich::TextRun;

// 100 KB of text with 1,000 runs (every other 50-byte stretch bold or sized)
// and a paragraph every 400 bytes.
TextRun formatted_text() {
  std::string text;
  text.reserve(100'000);
  for (std::size_t i = 0; text.size() < 100'000; ++i) {
    text += (i % 80 == 79) ? '\n' : static_cast<char>('a' + i % 26);
  }
  TextRun run = TextRun::make(text);
  std::vector<Run> runs;
  for (std::uint64_t k = 0; k < 1000; ++k) {
    model::CharFormat f = run.base_char_format();
    if (k % 2 == 0) {
      f.style = model::SharedText("Bold");
    } else {
      f.size = 12 + static_cast<double>(k % 7);
    }
    runs.push_back(Run{k * 100, k * 100 + 50, f});
  }
  run.rich_mut().runs = std::make_shared<const std::vector<Run>>(std::move(runs));
  return run;
}

// One iteration types 1,000 characters one by one into the middle of the
// text. A snapshot of the text before each keystroke is kept (as the undo
// history keeps the document), so every keystroke copies on write as it
// does in the program. The counter is the time per keystroke.
void BM_TypeIntoFormattedText(benchmark::State& state) {
  const TextRun start = formatted_text();
  for (auto _ : state) {
    TextRun run = start;
    std::uint64_t at = 50'025;  // inside a run
    for (int i = 0; i < 1000; ++i) {
      const TextRun snapshot = run;
      run.replace_range(at, at, "x");
      ++at;
      benchmark::DoNotOptimize(snapshot);
    }
    benchmark::DoNotOptimize(run);
  }
  state.counters["per_keystroke"] = benchmark::Counter(
      1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeIntoFormattedText)->Unit(benchmark::kMillisecond);

// The same keystrokes through set_text, the road of an editor that hands
// over the whole new text: adds a scan for the changed middle.
void BM_TypeIntoFormattedTextBySetText(benchmark::State& state) {
  const TextRun start = formatted_text();
  for (auto _ : state) {
    TextRun run = start;
    std::string text(start.text.view());
    std::size_t at = 50'025;
    for (int i = 0; i < 1000; ++i) {
      const TextRun snapshot = run;
      text.insert(at, 1, 'x');
      ++at;
      run.set_text(text);
      benchmark::DoNotOptimize(snapshot);
    }
    benchmark::DoNotOptimize(run);
  }
  state.counters["per_keystroke"] = benchmark::Counter(
      1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TypeIntoFormattedTextBySetText)->Unit(benchmark::kMillisecond);

// 100 KB of text in 1,000 paragraphs of 100 bytes, every other one linked
// to the paragraph style `style` (its characters at the style's size 12), a
// bold word in each paragraph, and every fourth styled paragraph overriding
// the style (size 20, its own leading).
TextRun styled_text(const model::NamedStyle& style) {
  std::string text;
  text.reserve(100'000);
  for (int p = 0; p < 1000; ++p) {
    for (int i = 0; i < 99; ++i) text += static_cast<char>('a' + (p + i) % 26);
    text += '\n';
  }
  text.pop_back();
  TextRun run = TextRun::make(text);
  std::vector<Run> runs;
  model::rich::ParaFormatMap paragraphs;
  for (std::uint64_t p = 0; p < 1000; ++p) {
    const std::uint64_t at = p * 100;
    const std::uint64_t end = std::min<std::uint64_t>(at + 100, text.size());
    model::CharFormat plain = run.base_char_format();
    if (p % 2 == 0) {
      model::ParaFormat para = model::NamedStyle::para_style(style);
      para.paragraph_style = style.id;
      plain.size = p % 8 == 0 ? 20 : style.size;
      if (p % 8 == 0) para.leading = 30;
      paragraphs.emplace(p, para);
    }
    model::CharFormat bold = plain;
    bold.style = model::SharedText("Bold");
    if (!(plain == run.base_char_format())) runs.push_back(Run{at, at + 10, plain});
    runs.push_back(Run{at + 10, at + 20, bold});
    if (!(plain == run.base_char_format())) runs.push_back(Run{at + 20, end, plain});
  }
  model::rich::RichText& rich = run.rich_mut();
  rich.runs = std::make_shared<const std::vector<Run>>(std::move(runs));
  rich.para_formats = std::make_shared<const model::rich::ParaFormatMap>(std::move(paragraphs));
  run.normalise();
  return run;
}

model::NamedStyle body_style() {
  model::NamedStyle style = model::NamedStyle::make("Body", 12);
  style.kind = model::StyleKind::Paragraph;
  return style;
}

// A paragraph style used by 500 of the 1,000 paragraphs gets a new size;
// the text follows it, keeping its overrides.
void BM_RestyleAfterRedefine(benchmark::State& state) {
  const model::NamedStyle old_style = body_style();
  model::NamedStyle new_style = old_style;
  model::CharFormat chars = model::NamedStyle::char_style(old_style);
  chars.size = 14;
  model::NamedStyle::set_styles(new_style, chars, model::NamedStyle::para_style(old_style));
  const TextRun start = styled_text(old_style);
  for (auto _ : state) {
    TextRun run = start;
    model::text_ops::restyle_after_redefine(run, old_style, new_style);
    if (run.rich == start.rich) state.SkipWithError("nothing restyled");
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_RestyleAfterRedefine)->Unit(benchmark::kMillisecond);

// Clear Overrides on the whole of that text: every styled paragraph takes
// its style's fields again.
void BM_ClearParagraphOverrides(benchmark::State& state) {
  const auto style = std::make_shared<const model::NamedStyle>(body_style());
  const TextRun start = styled_text(*style);
  const model::Document doc;
  const model::text_ops::StyleLookup lookup =
      [&style](const model::Document&,
               model::TextStyleId id) -> std::shared_ptr<const model::NamedStyle> {
    return id == style->id ? style : nullptr;
  };
  for (auto _ : state) {
    TextRun run = start;
    model::text_ops::clear_overrides(run, std::nullopt, true, doc, lookup);
    if (run.rich == start.rich) state.SkipWithError("nothing cleared");
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_ClearParagraphOverrides)->Unit(benchmark::kMillisecond);

// The paragraph style applied to one paragraph in the middle of that text.
void BM_ApplyStyleToOneParagraph(benchmark::State& state) {
  const model::NamedStyle style = body_style();
  const TextRun start = styled_text(style);
  for (auto _ : state) {
    TextRun run = start;
    model::text_ops::apply_named_style(run, model::text_ops::ByteRange{50'110, 50'120}, style);
    benchmark::DoNotOptimize(run);
  }
}
BENCHMARK(BM_ApplyStyleToOneParagraph)->Unit(benchmark::kMicrosecond);

// A paint layer of 2,000 brush strokes of 300 points each, wandering over a
// 4,000-unit square.
struct Layer {
  model::Document doc;
  model::NodeId layer;
};

Layer stroke_layer() {
  using namespace model;
  Document doc;
  const PageId page = doc.pages[0].id;
  Subtree layer = paint::new_paint_layer("Ink");
  const NodeId layer_id = layer.entries[0].id;
  tx::Tx tx = tx::Tx::make("Strokes");
  tx.push(tx::TxOp::Insert{Parent::page(page), std::move(layer.entries), 0});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> place(0.0, 4000.0);
  std::uniform_real_distribution<double> turn(-0.3, 0.3);
  for (std::uint64_t s = 0; s < 2000; ++s) {
    std::vector<BrushPoint> points;
    double x = place(rng);
    double y = place(rng);
    double heading = place(rng);
    for (int i = 0; i < 300; ++i) {
      heading += turn(rng);
      x += 2.0 * std::cos(heading);
      y += 2.0 * std::sin(heading);
      points.push_back(BrushPoint{x, y, 0.8f, 0.0f, 0.0f, static_cast<float>(i) * 8.0f});
    }
    Subtree node = paint::brush_stroke_node(
        BrushStroke::make("brush", std::move(points), 6.0, 50.0f), Paint::solid(Rgba{0, 0, 0, 1}));
    tx.push(tx::TxOp::Insert{Parent::node(layer_id), std::move(node.entries), s});
  }
  auto applied = tx::apply(doc, tx);
  if (!applied) std::abort();
  return Layer{std::move(applied->document), layer_id};
}

// One pointer move: the eraser's whole track so far (state.range(0) points
// across the middle of the layer) is run again, as the live preview does.
void BM_EraserMove(benchmark::State& state) {
  const Layer layer = stroke_layer();
  std::vector<geom::Point> track;
  const auto n = static_cast<std::size_t>(state.range(0));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = n == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(n - 1);
    track.push_back(geom::Point{1500.0 + 1000.0 * t, 2000.0 + 150.0 * std::sin(t * 6.0)});
  }
  std::size_t ops = 0;
  for (auto _ : state) {
    model::tx::Tx tx = model::paint::erase_tx(layer.doc, layer.layer, track, 12.0, "Erase");
    ops = tx.ops.size();
    benchmark::DoNotOptimize(tx);
  }
  state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_EraserMove)->Arg(2)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_EraserHits(benchmark::State& state) {
  const Layer layer = stroke_layer();
  const std::vector<geom::Point> track{{1500.0, 2000.0}, {2500.0, 2100.0}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(model::paint::erase_hits(layer.doc, layer.layer, track, 12.0));
  }
}
BENCHMARK(BM_EraserHits)->Unit(benchmark::kMillisecond);

// Outside numbers: two points a trillion units apart with the smallest
// radius. The work is bounded by the resampling cap, not by the distance.
void BM_EraseFarApartPoints(benchmark::State& state) {
  const model::BrushStroke stroke = model::BrushStroke::make(
      "brush", {model::BrushPoint{0, 0}, model::BrushPoint{1e12, 0}}, 4.0, 0.0f);
  const std::vector<geom::Point> track{{5e11, -1}, {5e11, 1}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(model::BrushStroke::erase(stroke, track, 0.1));
  }
}
BENCHMARK(BM_EraseFarApartPoints)->Unit(benchmark::kMillisecond);

// A page reporting state.range(0) animations, in groups of six like items:
// grouping is hashed, so the time grows with the entries, not their square.
void BM_PageMotionFromScan(benchmark::State& state) {
  nlohmann::json animations = nlohmann::json::array();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    animations.push_back({{"kind", "css-animation"},
                          {"selector", "li:nth-child(" + std::to_string(i) + ")"},
                          {"parent", {{"selector", "ul.g" + std::to_string(i / 6)}, {"tag", "ul"}}},
                          {"tag", "li"},
                          {"cls", "item"},
                          {"name", "fade"},
                          {"timeline", "document"},
                          {"properties", {"opacity", "transform"}},
                          {"delay", (i % 6) * 100},
                          {"duration", 400}});
  }
  const nlohmann::json report{{"animations", animations}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(model::motion::page::PageMotion::from_scan(report));
  }
}
BENCHMARK(BM_PageMotionFromScan)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
