// Document benchmarks: copying a document must cost the same whatever its size.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "model/document.hpp"
#include "model/image.hpp"
#include "model/node.hpp"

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
  first.children = persist::Vector<NodeId>::from(top.begin(), top.end());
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

}  // namespace
