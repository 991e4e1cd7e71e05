#include "model/census.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>

#include "base/release_later.hpp"
#include "model/node.hpp"

namespace model {

using NodeMap = decltype(Document::nodes);

// The census of one version of the node map, with that version.
struct CensusRecord {
  NodeMap nodes;
  NodeCensus census;
  std::shared_ptr<const std::vector<NodeId>> frames;    // ascending, never null
  std::shared_ptr<const std::vector<NodeId>> animated;  // ascending, never null
  std::shared_ptr<const std::vector<NodeId>> components;    // ascending, never null
  std::shared_ptr<const std::vector<NodeId>> paint_layers;  // ascending, never null
};

namespace {

using IdList = std::shared_ptr<const std::vector<NodeId>>;

bool is_layout_frame(const NodeEntry& entry) {
  const auto* frame = entry.node->kind.get<NodeKind::Frame>();
  return frame != nullptr && frame->layout.has_value();
}

bool is_animated(const NodeEntry& entry) { return entry.node->motion != nullptr; }

bool is_component(const NodeEntry& entry) { return entry.node->component != nullptr; }

bool is_paint_layer(const NodeEntry& entry) {
  return entry.node->kind.tag() == NodeKind::Tag::PaintLayer;
}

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

// The record counted last in the process, whichever document it was for.
std::atomic<std::shared_ptr<const CensusRecord>>& latest() {
  static std::atomic<std::shared_ptr<const CensusRecord>> record;
  return record;
}

std::size_t size_apart(const CensusRecord& r, const Document& doc) {
  const std::size_t a = r.nodes.size(), b = doc.nodes.size();
  return a > b ? a - b : b - a;
}

std::shared_ptr<const CensusRecord> record_of(const Document& doc) {
  auto kept = doc.census_cache.load();
  if (kept && NodeMap::same(kept->nodes, doc.nodes)) return kept;
  // A copy taken before its document was counted carries an older record,
  // perhaps from when the document was nearly empty; the record counted last
  // is most often its parent's. The nearer in size is the cheaper diff.
  if (auto last = latest().load()) {
    if (NodeMap::same(last->nodes, doc.nodes)) {
      doc.census_cache.store(last);
      return last;
    }
    if (!kept || size_apart(*last, doc) < size_apart(*kept, doc)) kept = std::move(last);
  }
  // A diff costs at least the difference in size; a walk costs the size.
  if (kept && size_apart(*kept, doc) >= doc.nodes.size()) kept.reset();

  NodeCensus census;
  // The kept lists, each with what tells its members.
  struct Kept {
    bool (*member)(const NodeEntry&);
    IdList list;
    std::vector<NodeId> gone;
    std::vector<NodeId> came;
  };
  std::array<Kept, 4> lists{Kept{is_layout_frame, {}, {}, {}}, Kept{is_animated, {}, {}, {}},
                            Kept{is_component, {}, {}, {}}, Kept{is_paint_layer, {}, {}, {}}};
  if (kept) {
    census = kept->census;
    lists[0].list = kept->frames;
    lists[1].list = kept->animated;
    lists[2].list = kept->components;
    lists[3].list = kept->paint_layers;
    NodeMap::diff(kept->nodes, doc.nodes, [&](const auto& change) {
      if (change.old_value) {
        add(census, **change.old_value, -1);
        for (Kept& k : lists) {
          if (k.member(**change.old_value)) k.gone.push_back(change.key);
        }
      }
      if (change.new_value) {
        add(census, **change.new_value, +1);
        for (Kept& k : lists) {
          if (k.member(**change.new_value)) k.came.push_back(change.key);
        }
      }
    });
    for (Kept& k : lists) k.list = updated(k.list, k.gone, k.came);
  } else {
    std::array<std::shared_ptr<std::vector<NodeId>>, 4> all;
    for (auto& a : all) a = std::make_shared<std::vector<NodeId>>();
    for (const auto& [id, entry] : doc.nodes) {
      add(census, *entry, +1);
      for (std::size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].member(*entry)) all[i]->push_back(id);
      }
    }
    for (std::size_t i = 0; i < lists.size(); ++i) lists[i].list = std::move(all[i]);
  }
  IdList frames = std::move(lists[0].list);
  IdList animated = std::move(lists[1].list);
  auto record = std::make_shared<const CensusRecord>(
      CensusRecord{doc.nodes, census, std::move(frames), std::move(animated),
                   std::move(lists[2].list), std::move(lists[3].list)});
  doc.census_cache.store(record);
  // It may be the last holder of a whole document whose window closed.
  base::release_later(latest().exchange(record));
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

std::shared_ptr<const std::vector<NodeId>> component_node_ids(const Document& doc) {
  return record_of(doc)->components;
}

std::shared_ptr<const std::vector<NodeId>> paint_layer_ids(const Document& doc) {
  return record_of(doc)->paint_layers;
}

}  // namespace model
