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
  std::shared_ptr<const std::vector<NodeId>> frames;    // ascending, never null
  std::shared_ptr<const std::vector<NodeId>> animated;  // ascending, never null
};

namespace {

using IdList = std::shared_ptr<const std::vector<NodeId>>;

bool is_layout_frame(const NodeEntry& entry) {
  const auto* frame = entry.node->kind.get<NodeKind::Frame>();
  return frame != nullptr && frame->layout.has_value();
}

bool is_animated(const NodeEntry& entry) { return entry.node->motion != nullptr; }

void add(NodeCensus& census, const NodeEntry& entry, int sign) {
  const auto step = [sign](std::size_t& n) { n = sign > 0 ? n + 1 : n - 1; };
  if (entry.node->kind.tag() == NodeKind::Tag::Instance) step(census.instances);
  if (is_layout_frame(entry)) step(census.layout_frames);
}

// The ids that left and came, each in key order, applied to `kept`; `kept`
// itself, shared, when none did. A changed id is in both.
IdList updated(const IdList& kept, const std::vector<NodeId>& gone,
               const std::vector<NodeId>& came) {
  if (gone.empty() && came.empty()) return kept;
  std::vector<NodeId> left;
  left.reserve(kept->size());
  std::set_difference(kept->begin(), kept->end(), gone.begin(), gone.end(),
                      std::back_inserter(left));
  auto merged = std::make_shared<std::vector<NodeId>>();
  merged->reserve(left.size() + came.size());
  std::merge(left.begin(), left.end(), came.begin(), came.end(), std::back_inserter(*merged));
  return merged;
}

std::shared_ptr<const CensusRecord> record_of(const Document& doc) {
  auto kept = doc.census_cache.load();
  if (kept && NodeMap::same(kept->nodes, doc.nodes)) return kept;

  NodeCensus census;
  IdList frames;
  IdList animated;
  if (kept) {
    census = kept->census;
    std::vector<NodeId> frames_gone, frames_came, animated_gone, animated_came;
    NodeMap::diff(kept->nodes, doc.nodes, [&](const auto& change) {
      if (change.old_value) {
        add(census, **change.old_value, -1);
        if (is_layout_frame(**change.old_value)) frames_gone.push_back(change.key);
        if (is_animated(**change.old_value)) animated_gone.push_back(change.key);
      }
      if (change.new_value) {
        add(census, **change.new_value, +1);
        if (is_layout_frame(**change.new_value)) frames_came.push_back(change.key);
        if (is_animated(**change.new_value)) animated_came.push_back(change.key);
      }
    });
    frames = updated(kept->frames, frames_gone, frames_came);
    animated = updated(kept->animated, animated_gone, animated_came);
  } else {
    auto all_frames = std::make_shared<std::vector<NodeId>>();
    auto all_animated = std::make_shared<std::vector<NodeId>>();
    for (const auto& [id, entry] : doc.nodes) {
      add(census, *entry, +1);
      if (is_layout_frame(*entry)) all_frames->push_back(id);
      if (is_animated(*entry)) all_animated->push_back(id);
    }
    frames = std::move(all_frames);
    animated = std::move(all_animated);
  }
  auto record = std::make_shared<const CensusRecord>(
      CensusRecord{doc.nodes, census, std::move(frames), std::move(animated)});
  doc.census_cache.store(record);
  return record;
}

}  // namespace

NodeCensus census_of(const Document& doc) { return record_of(doc)->census; }

std::shared_ptr<const std::vector<NodeId>> layout_frame_ids(const Document& doc) {
  return record_of(doc)->frames;
}

std::shared_ptr<const std::vector<NodeId>> animated_node_ids(const Document& doc) {
  return record_of(doc)->animated;
}

}  // namespace model
