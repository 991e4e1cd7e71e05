// Document benchmarks: copying a document must cost the same whatever its
// size, and changing it (apply, diff, preview, undo steps) must cost what the
// change holds, not what the document holds.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "model/census.hpp"
#include "model/components/sync.hpp"
#include "model/diff.hpp"
#include "model/document.hpp"
#include "model/history/history.hpp"
#include "model/image.hpp"
#include "model/layout_order.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace {

// A document with `count` rectangles on its first page, built in bulk.
model::Document make_document(std::size_t count) {
  using namespace model;
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto node = std::make_shared<const Node>(Node::make("Rectangle", NodeKind::Tag::Rect));

  std::vector<std::pair<NodeId, std::shared_ptr<const NodeEntry>>> entries;
  std::vector<std::pair<UuidKey, NodeId>> index;
  std::vector<NodeId> top;
  entries.reserve(count);
  index.reserve(count);
  top.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const NodeId id = NodeId::fresh();  // ids only grow: already in key order
    const base::Uuid uuid = new_uuid_v4();
    entries.emplace_back(id, std::make_shared<const NodeEntry>(NodeEntry{
                                 .id = id,
                                 .uuid = uuid,
                                 .parent = Parent::page(page),
                                 .children = {},
                                 .node = node,
                             }));
    index.emplace_back(uuid.bytes, id);
    top.push_back(id);
  }
  std::sort(index.begin(), index.end());

  doc.nodes = decltype(doc.nodes)::from_sorted(entries.begin(), entries.end());
  doc.uuids = decltype(doc.uuids)::from_sorted(index.begin(), index.end());
  Page first = doc.pages[0];
  first.children = ChildList::from(top.begin(), top.end());
  doc.pages = doc.pages.set(0, first);
  return doc;
}

void BM_DocumentCopy(benchmark::State& state) {
  const model::Document doc = make_document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    model::Document copy = doc;
    benchmark::DoNotOptimize(copy);
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
}
BENCHMARK(BM_DocumentCopy)->Arg(1000)->Arg(100000);

// One object taken out of the middle of a page whose objects are all
// siblings, and the two versions compared: finding its place in the page's
// list must not read the list.
void BM_RemoveOneFlat(benchmark::State& state) {
  using namespace model;
  const Document doc = make_document(static_cast<std::size_t>(state.range(0)));
  const auto& top = doc.pages[0].children;
  const tx::Tx remove = tx::Tx::make("Delete").with(tx::TxOp::Remove{top[top.size() / 2]});
  for (auto _ : state) {
    auto applied = tx::apply(doc, remove);
    if (!applied) state.SkipWithError("remove failed");
    DocDiff changes = Document::diff(doc, applied->document);
    if (changes.nodes.size() != 1) state.SkipWithError("the diff missed the change");
    benchmark::DoNotOptimize(changes);
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
}
BENCHMARK(BM_RemoveOneFlat)->Arg(1000)->Arg(100000);

// One object moved from the middle of such a page to its end (to the front
// of the stack), and the versions compared.
void BM_MoveOneFlat(benchmark::State& state) {
  using namespace model;
  const Document doc = make_document(static_cast<std::size_t>(state.range(0)));
  const auto& top = doc.pages[0].children;
  const tx::Tx move = tx::Tx::make("Bring to Front")
                          .with(tx::TxOp::Move{.parent = Parent::page(doc.pages[0].id),
                                               .id = top[top.size() / 2],
                                               .index = top.size() - 1});
  for (auto _ : state) {
    auto applied = tx::apply(doc, move);
    if (!applied) state.SkipWithError("move failed");
    DocDiff changes = Document::diff(doc, applied->document);
    if (changes.pages.size() != 1) state.SkipWithError("the diff missed the change");
    benchmark::DoNotOptimize(changes);
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
}
BENCHMARK(BM_MoveOneFlat)->Arg(1000)->Arg(100000);

// `count` frames with an auto layout, each inside the one before: the
// layout order must cost the frames, not frames times depth.
void BM_AutoLayoutFramesNested(benchmark::State& state) {
  using namespace model;
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  Document doc;
  const PageId page = doc.pages[0].id;
  Node frame = Node::make("Stack", NodeKind::Tag::Frame);
  frame.kind.get_mut<NodeKind::Frame>()->layout = AutoLayout{};
  const auto node = std::make_shared<const Node>(std::move(frame));
  std::vector<NodeId> ids(count);
  for (NodeId& id : ids) id = NodeId::fresh();
  std::vector<std::pair<NodeId, std::shared_ptr<const NodeEntry>>> entries;
  std::vector<std::pair<UuidKey, NodeId>> index;
  for (std::size_t i = 0; i < count; ++i) {
    const base::Uuid uuid = new_uuid_v4();
    NodeEntry entry{.id = ids[i],
                    .uuid = uuid,
                    .parent = i == 0 ? Parent::page(page) : Parent::node(ids[i - 1]),
                    .children = {},
                    .node = node};
    if (i + 1 < count) entry.children = entry.children.push_back(ids[i + 1]);
    entries.emplace_back(ids[i], std::make_shared<const NodeEntry>(std::move(entry)));
    index.emplace_back(uuid.bytes, ids[i]);
  }
  std::sort(index.begin(), index.end());
  doc.nodes = decltype(doc.nodes)::from_sorted(entries.begin(), entries.end());
  doc.uuids = decltype(doc.uuids)::from_sorted(index.begin(), index.end());
  Page first = doc.pages[0];
  first.children = first.children.push_back(ids[0]);
  doc.pages = doc.pages.set(0, first);

  for (auto _ : state) {
    std::vector<NodeId> order = auto_layout_frames(doc);
    if (order.size() != count || order.front() != ids.back()) {
      state.SkipWithError("wrong order");
    }
    benchmark::DoNotOptimize(order);
  }
  state.counters["frames"] = static_cast<double>(count);
}
BENCHMARK(BM_AutoLayoutFramesNested)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Building a document of `count` shapes one insertion at a time, as an
// import or a paste does: a fresh id and uuid per shape. The counter
// uuid_share is the part of that time spent making the uuids, timed apart
// on as many of them.
void BM_BuildShapes(benchmark::State& state) {
  using namespace model;
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const auto node = std::make_shared<const Node>(Node::make("Rectangle", NodeKind::Tag::Rect));
  double build_s = 0;
  double uuid_s = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Document doc;
    const Parent page = Parent::page(doc.pages[0].id);
    tx::Tx add = tx::Tx::make("Add");
    for (std::size_t i = 0; i < count; ++i) {
      add.push(tx::TxOp::insert(page, i, Subtree::make(node).entries.front()));
    }
    auto built = tx::apply(doc, add);
    if (!built || built->document.nodes.size() != count) state.SkipWithError("build failed");
    const auto t1 = std::chrono::steady_clock::now();
    base::Uuid last;
    for (std::size_t i = 0; i < count; ++i) {
      last = new_uuid_v4();
      benchmark::DoNotOptimize(last);
    }
    const auto t2 = std::chrono::steady_clock::now();
    build_s += std::chrono::duration<double>(t1 - t0).count();
    uuid_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["uuid_share"] = build_s > 0 ? uuid_s / build_s : 0;
}
BENCHMARK(BM_BuildShapes)->Arg(100000)->Unit(benchmark::kMillisecond);

// A document of `count` nodes as a designer's file has them: groups of 99
// rectangles on one page (count / 100 groups), built in bulk.
model::Document make_grouped_document(std::size_t count) {
  using namespace model;
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto group = std::make_shared<const Node>(Node::make("Group", NodeKind::Tag::Group));
  const auto rect = std::make_shared<const Node>(Node::make("Rectangle", NodeKind::Tag::Rect));

  std::vector<std::pair<NodeId, std::shared_ptr<const NodeEntry>>> entries;
  std::vector<std::pair<UuidKey, NodeId>> index;
  std::vector<NodeId> top;
  auto add = [&](NodeId id, Parent parent, const std::shared_ptr<const Node>& node,
                 const std::vector<NodeId>& children) {
    const base::Uuid uuid = new_uuid_v4();
    entries.emplace_back(
        id, std::make_shared<const NodeEntry>(NodeEntry{
                .id = id,
                .uuid = uuid,
                .parent = parent,
                .children = ChildList::from(children.begin(), children.end()),
                .node = node,
            }));
    index.emplace_back(uuid.bytes, id);
  };
  for (std::size_t g = 0; g < count / 100; ++g) {
    const NodeId gid = NodeId::fresh();
    std::vector<NodeId> kids;
    for (int k = 0; k < 99; ++k) kids.push_back(NodeId::fresh());
    add(gid, Parent::page(page), group, kids);
    for (NodeId kid : kids) add(kid, Parent::node(gid), rect, {});
    top.push_back(gid);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::sort(index.begin(), index.end());

  doc.nodes = decltype(doc.nodes)::from_sorted(entries.begin(), entries.end());
  doc.uuids = decltype(doc.uuids)::from_sorted(index.begin(), index.end());
  Page first = doc.pages[0];
  first.children = ChildList::from(top.begin(), top.end());
  doc.pages = doc.pages.set(0, first);
  return doc;
}

// A node in the middle of the document.
model::NodeId middle_leaf(const model::Document& doc) {
  const auto& page = doc.pages[0].children;
  const model::NodeEntry* group = doc.node(page[page.size() / 2]);
  return group->children[group->children.size() / 2];
}

std::shared_ptr<const model::Node> moved(const model::Node& node, double dx) {
  model::Node copy = node;
  copy.transform = geom::Affine::translate(dx, 0);
  return std::make_shared<const model::Node>(std::move(copy));
}

// One node changed, the two versions compared: what every edit costs before
// the renderer and the history see it.
void BM_ApplyAndDiffOneNode(benchmark::State& state) {
  using namespace model;
  const Document doc = make_grouped_document(static_cast<std::size_t>(state.range(0)));
  const NodeId target = middle_leaf(doc);
  const tx::Tx txs[2] = {
      tx::Tx::make("Move").with(tx::TxOp::SetNode{moved(*doc.node(target)->node, 1), target}),
      tx::Tx::make("Move").with(tx::TxOp::SetNode{moved(*doc.node(target)->node, 2), target}),
  };
  std::size_t i = 0;
  for (auto _ : state) {
    auto applied = tx::apply(doc, txs[i++ & 1]);
    DocDiff changes = Document::diff(doc, applied->document);
    if (changes.nodes.size() != 1) state.SkipWithError("the diff missed the change");
    benchmark::DoNotOptimize(changes);
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
}
BENCHMARK(BM_ApplyAndDiffOneNode)->Arg(1000)->Arg(100000);

// A drag: 1,000 pointer moves, each replacing the live preview of the moved
// node on a 100,000-node document, then the commit.
void BM_PreviewMove1000(benchmark::State& state) {
  using namespace model;
  const Document doc = make_grouped_document(100000);
  const NodeId target = middle_leaf(doc);
  const Node start = *doc.node(target)->node;
  auto history = history::EditHistory::make(doc);
  for (auto _ : state) {
    for (int move = 1; move <= 1000; ++move) {
      auto shown =
          history.preview(tx::Tx::make("Move").with(tx::TxOp::SetNode{moved(start, move), target}),
                          history::EditMeta::make("tool.gesture"));
      if (!shown) state.SkipWithError("preview failed");
    }
    if (!history.commit_preview()) state.SkipWithError("commit failed");
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
  state.counters["previews_per_s"] = benchmark::Counter(
      1000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PreviewMove1000)->Unit(benchmark::kMillisecond);

// The memory 100 undo steps of one-node edits hold on a 100,000-node
// document: heap in use with the history, less the heap in use once the
// history is gone and only its final document is left. Per step, beside the
// history's own estimate (which weighs the same steps).
void BM_UndoMemory100Steps(benchmark::State& state) {
  using namespace model;
  const Document doc = make_grouped_document(100000);
  const NodeId target = middle_leaf(doc);
  double measured = 0;
  double estimated = 0;
  for (auto _ : state) {
    std::optional<history::EditHistory> history = history::EditHistory::make(doc);
    for (int step = 1; step <= 100; ++step) {
      const Node& now = *history->document().node(target)->node;
      auto done =
          history->apply_at(tx::Tx::make("Move").with(tx::TxOp::SetNode{moved(now, step), target}),
                            history::EditMeta::make("tool.gesture"));
      if (!done) state.SkipWithError("edit failed");
    }
    if (history->undo_count() != 100) state.SkipWithError("steps were evicted");
    const double with_history = static_cast<double>(mallinfo2().uordblks);
    estimated = static_cast<double>(history->total_bytes()) / 100;
    const Document final_doc = history->document();
    history.reset();
    const double without_history = static_cast<double>(mallinfo2().uordblks);
    measured = (with_history - without_history) / 100;
    benchmark::DoNotOptimize(final_doc);
  }
  state.counters["bytes_per_step"] = measured;
  state.counters["estimate_per_step"] = estimated;
}
BENCHMARK(BM_UndoMemory100Steps)->Unit(benchmark::kMillisecond);

// The checks every transaction passes through before the history applies
// it: the instance sync's look for instances and the auto-layout order, on
// a 100,000-node document that has neither. As in the history, the
// document was made by a transaction from one that was checked before.
void BM_PerTransactionChecks(benchmark::State& state) {
  using namespace model;
  const Document doc = make_grouped_document(static_cast<std::size_t>(state.range(0)));
  const NodeId target = middle_leaf(doc);
  const tx::Tx move =
      tx::Tx::make("Move").with(tx::TxOp::SetNode{moved(*doc.node(target)->node, 1), target});
  const tx::Tx next =
      tx::Tx::make("Move").with(tx::TxOp::SetNode{moved(*doc.node(target)->node, 2), target});
  if (components::sync_for_tx(doc, move) || !auto_layout_frames(doc).empty()) {
    state.SkipWithError("found work in a plain document");
  }
  const Document edited = tx::apply(doc, move)->document;  // carries doc's count
  for (auto _ : state) {
    const Document current = edited;  // a fresh copy each time: counted anew from doc's count
    auto synced = components::sync_for_tx(current, next);
    auto frames = auto_layout_frames(current);
    benchmark::DoNotOptimize(synced);
    benchmark::DoNotOptimize(frames);
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
}
BENCHMARK(BM_PerTransactionChecks)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The same checks on a document seen for the first time (just loaded): the
// count walks every node once.
void BM_PerTransactionChecksFirstLook(benchmark::State& state) {
  using namespace model;
  const Document doc = make_grouped_document(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const Document fresh = doc;  // never counted
    const NodeCensus census = census_of(fresh);
    benchmark::DoNotOptimize(census);
  }
}
BENCHMARK(BM_PerTransactionChecksFirstLook)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One edit to a main component of 20 layers (four rows, each a group with a
// rectangle and an inner group of two more) that has `count` instances: the
// operations that bring every instance in step with it.
void BM_InstanceSync(benchmark::State& state) {
  using namespace model;
  Document doc;
  const Parent page = Parent::page(doc.pages[0].id);
  const auto put = [&doc](Parent parent, Node node) {
    NodeEntry entry = Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
    const NodeId id = entry.id;
    doc = tx::apply(doc, tx::Tx::make("Add").append_child(doc, parent, std::move(entry)))->document;
    return id;
  };
  Node main_node = Node::make("Card", NodeKind::Tag::Frame);
  main_node.component = std::make_shared<const ComponentPart>();
  const NodeId main = put(page, main_node);
  NodeId edited;
  for (int g = 0; g < 4; ++g) {
    const NodeId group = put(Parent::node(main), Node::make("Row", NodeKind::Tag::Group));
    const NodeId inner = put(Parent::node(group), Node::make("", NodeKind::Tag::Group));
    for (int r = 0; r < 3; ++r) {
      Node rect = Node::with_fill(Node::make("", NodeKind::Tag::Rect), {0, 0, 1, 1});
      edited = put(Parent::node(r == 0 ? group : inner), rect);
    }
  }
  tx::Tx place = tx::Tx::make("Place");
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    Node inst = Node::make("Card", NodeKind::Tag::Instance);
    inst.kind.get_mut<NodeKind::Instance>()->master = main;
    place.push(tx::TxOp::insert(page, 0,
                                Subtree::make(std::make_shared<const Node>(inst)).entries.front()));
  }
  doc = tx::apply(doc, place)->document;
  doc = tx::apply(doc, *components::sync_instances(doc, std::nullopt, doc))->document;

  const Node& source = *doc.node(edited)->node;
  const tx::Tx edit = tx::Tx::make("Fill").with(tx::TxOp::SetNode{
      std::make_shared<const Node>(Node::with_fill(source, {1, 0, 0, 1})), edited});
  std::size_t ops = 0;
  for (auto _ : state) {
    auto synced = components::sync_for_tx(doc, edit);
    if (!synced) state.SkipWithError("nothing synced");
    ops = synced ? synced->ops.size() : 0;
    benchmark::DoNotOptimize(synced);
  }
  state.counters["nodes"] = static_cast<double>(doc.nodes.size());
  state.counters["ops"] = static_cast<double>(ops);
}
BENCHMARK(BM_InstanceSync)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
