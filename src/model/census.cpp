#include "model/census.hpp"

#include <memory>

#include "model/node.hpp"

namespace model {

using NodeMap = decltype(Document::nodes);

// The census of one version of the node map, with that version.
struct CensusRecord {
  NodeMap nodes;
  NodeCensus census;
};

namespace {

void add(NodeCensus& census, const NodeEntry& entry, int sign) {
  const NodeKind& kind = entry.node->kind;
  const auto step = [sign](std::size_t& n) { n = sign > 0 ? n + 1 : n - 1; };
  if (kind.tag() == NodeKind::Tag::Instance) step(census.instances);
  if (const auto* frame = kind.get<NodeKind::Frame>(); frame && frame->layout) {
    step(census.layout_frames);
  }
}

}  // namespace

NodeCensus census_of(const Document& doc) {
  const auto kept = doc.census_cache.load();
  if (kept && NodeMap::same(kept->nodes, doc.nodes)) return kept->census;

  NodeCensus census;
  if (kept) {
    census = kept->census;
    NodeMap::diff(kept->nodes, doc.nodes, [&](const auto& change) {
      if (change.old_value) add(census, **change.old_value, -1);
      if (change.new_value) add(census, **change.new_value, +1);
    });
  } else {
    for (const auto& [id, entry] : doc.nodes) add(census, *entry, +1);
  }
  doc.census_cache.store(std::make_shared<const CensusRecord>(CensusRecord{doc.nodes, census}));
  return census;
}

}  // namespace model
