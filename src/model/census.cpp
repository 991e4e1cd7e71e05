#include "model/census.hpp"

#include <algorithm>
#include <memory>

#include "model/node.hpp"

namespace model {

using NodeMap = decltype(Document::nodes);

// The census of one version of the node map, with that version.
struct CensusRecord {
  NodeMap nodes;
  NodeCensus census;
  std::shared_ptr<const std::vector<NodeId>> frames;  // ascending, never null
};

namespace {

bool is_layout_frame(const NodeEntry& entry) {
  const auto* frame = entry.node->kind.get<NodeKind::Frame>();
  return frame != nullptr && frame->layout.has_value();
}

void add(NodeCensus& census, const NodeEntry& entry, int sign) {
  const auto step = [sign](std::size_t& n) { n = sign > 0 ? n + 1 : n - 1; };
  if (entry.node->kind.tag() == NodeKind::Tag::Instance) step(census.instances);
  if (is_layout_frame(entry)) step(census.layout_frames);
}

std::shared_ptr<const CensusRecord> record_of(const Document& doc) {
  auto kept = doc.census_cache.load();
  if (kept && NodeMap::same(kept->nodes, doc.nodes)) return kept;

  NodeCensus census;
  auto frames = std::make_shared<std::vector<NodeId>>();
  if (kept) {
    census = kept->census;
    std::vector<NodeId> gone;
    std::vector<NodeId> came;
    NodeMap::diff(kept->nodes, doc.nodes, [&](const auto& change) {
      if (change.old_value) {
        add(census, **change.old_value, -1);
        if (is_layout_frame(**change.old_value)) gone.push_back(change.key);
      }
      if (change.new_value) {
        add(census, **change.new_value, +1);
        if (is_layout_frame(**change.new_value)) came.push_back(change.key);
      }
    });
    if (gone.empty() && came.empty()) {
      // The frames stay as they were: share the list.
      auto record = std::make_shared<const CensusRecord>(CensusRecord{doc.nodes, census, kept->frames});
      doc.census_cache.store(record);
      return record;
    }
    // Both lists arrive in key order; a changed frame is in both.
    frames->reserve(kept->frames->size() + came.size());
    std::set_difference(kept->frames->begin(), kept->frames->end(), gone.begin(), gone.end(),
                        std::back_inserter(*frames));
    std::vector<NodeId> merged;
    merged.reserve(frames->size() + came.size());
    std::merge(frames->begin(), frames->end(), came.begin(), came.end(),
               std::back_inserter(merged));
    *frames = std::move(merged);
  } else {
    for (const auto& [id, entry] : doc.nodes) {
      add(census, *entry, +1);
      if (is_layout_frame(*entry)) frames->push_back(id);
    }
  }
  auto record = std::make_shared<const CensusRecord>(CensusRecord{doc.nodes, census, std::move(frames)});
  doc.census_cache.store(record);
  return record;
}

}  // namespace

NodeCensus census_of(const Document& doc) { return record_of(doc)->census; }

std::shared_ptr<const std::vector<NodeId>> layout_frame_ids(const Document& doc) {
  return record_of(doc)->frames;
}

}  // namespace model
