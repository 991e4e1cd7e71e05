#include "commands/filters.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "commands/editable_path.hpp"
#include "commands/shortcuts.hpp"
#include "commands/tool_lookups.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"
#include "text/unicode.hpp"

namespace commands {

using model::Document;
using model::NodeEntry;
using model::NodeId;
using Tag = model::NodeKind::Tag;

namespace {

enum class Chain { Passes, Fails, Broken };

// Walks from the entry up to the page while `test` holds for each node.
template <class Test>
Chain walk_up(const Document& doc, const NodeEntry* entry, Test test) {
  while (entry != nullptr) {
    if (!test(*entry->node)) return Chain::Fails;
    const auto up = entry->parent.node_id();
    if (!up) return Chain::Passes;
    entry = doc.node(*up);
  }
  return Chain::Broken;
}

bool visible_unlocked(const model::Node& n) { return n.visible && !n.locked; }

const model::ChildList* children_of(const Document& doc, NodeId parent) {
  const NodeEntry* entry = doc.node(parent);
  return entry == nullptr ? nullptr : &entry->children;
}

// Appends the children of `parent` for which `keep` holds, room reserved
// for all of them first.
template <class Keep>
void extend_children_if(const Document& doc, NodeId parent, std::vector<NodeId>& out, Keep keep) {
  const model::ChildList* children = children_of(doc, parent);
  if (children == nullptr) return;
  out.reserve(out.size() + children->size());
  for (const NodeId child : *children) {
    if (keep(child)) out.push_back(child);
  }
}

template <class Keep>
std::vector<NodeId> ids_if(std::span<const NodeId> ids, Keep keep) {
  std::vector<NodeId> out;
  for (const NodeId id : ids) {
    if (keep(id)) out.push_back(id);
  }
  return out;
}

bool is_kind(const Document& doc, NodeId id, Tag tag) {
  const NodeEntry* entry = doc.node(id);
  return entry != nullptr && entry->node->kind.tag() == tag;
}

bool has_listed_ancestor(const Document& doc, const NodeEntry& entry, const IdSet& listed) {
  model::Parent parent = entry.parent;
  while (const auto up = parent.node_id()) {
    if (listed.contains(*up)) return true;
    const NodeEntry* up_entry = doc.node(*up);
    if (up_entry == nullptr) return false;
    parent = up_entry->parent;
  }
  return false;
}

// The first id, a layer standing for its children, for which `test` holds;
// `keep` sees each passing id until it answers true.
template <class Test, class Keep>
void with_layers_opened(const Document& doc, std::span<const NodeId> ids, Test test, Keep keep) {
  const auto offer = [&](NodeId id) { return test(id) && keep(id); };
  for (const NodeId id : ids) {
    const NodeEntry* entry = doc.node(id);
    if (entry != nullptr && entry->node->is_layer()) {
      for (const NodeId child : entry->children) {
        if (offer(child)) return;
      }
    } else if (offer(id)) {
      return;
    }
  }
}

bool visible_artwork(const Document& doc, NodeId id, NodeId excluded) {
  if (id == excluded) return false;
  const NodeEntry* entry = doc.node(id);
  return entry == nullptr ||
         walk_up(doc, entry, [](const model::Node& n) { return n.visible; }) != Chain::Fails;
}

bool visible_itself(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  return entry != nullptr && entry->node->visible;
}

}  // namespace

namespace generic {

std::vector<NodeId> collect_child_ids(const Document& doc, NodeId parent) {
  std::vector<NodeId> out;
  extend_child_ids(doc, parent, out);
  return out;
}

void extend_child_ids(const Document& doc, NodeId parent, std::vector<NodeId>& out) {
  extend_children_if(doc, parent, out, [](NodeId) { return true; });
}

}  // namespace generic

void extend_with_editable_children(const Document& doc, NodeId parent, std::vector<NodeId>& out) {
  // The chain above the children is theirs in common: walked once.
  if (walk_up(doc, doc.node(parent), visible_unlocked) != Chain::Passes) return;
  extend_children_if(doc, parent, out, [&](NodeId child) {
    const NodeEntry* entry = doc.node(child);
    return entry != nullptr && visible_unlocked(*entry->node);
  });
}

void extend_with_unlocked_visible_children(const Document& doc, NodeId parent,
                                           std::vector<NodeId>& out) {
  extend_children_if(doc, parent, out, [&](NodeId child) {
    const NodeEntry* entry = doc.node(child);
    return entry != nullptr && visible_unlocked(*entry->node);
  });
}

std::vector<NodeId> visible_unlocked_children_or(const Document& doc, NodeId parent,
                                                 NodeId keep) {
  std::vector<NodeId> out;
  extend_children_if(doc, parent, out, [&](NodeId child) {
    if (child == keep) return true;
    const NodeEntry* entry = doc.node(child);
    return entry != nullptr && visible_unlocked(*entry->node);
  });
  return out;
}

std::vector<NodeId> children_except(const Document& doc, NodeId parent, NodeId except) {
  std::vector<NodeId> out;
  extend_children_if(doc, parent, out, [&](NodeId child) { return child != except; });
  return out;
}

std::vector<NodeId> in_flow_children(const Document& doc, NodeId parent) {
  std::vector<NodeId> out;
  extend_children_if(doc, parent, out, [&](NodeId child) {
    const NodeEntry* entry = doc.node(child);
    return entry != nullptr && entry->node->visible && !entry->node->absolute;
  });
  return out;
}

std::vector<NodeId> present_ids(const Document& doc, std::span<const NodeId> ids) {
  return ids_if(ids, [&](NodeId id) { return doc.node(id) != nullptr; });
}

std::vector<const NodeEntry*> present_entries(const Document& doc, std::span<const NodeId> ids) {
  std::vector<const NodeEntry*> out;
  for (const NodeId id : ids) {
    if (const NodeEntry* entry = doc.node(id)) out.push_back(entry);
  }
  return out;
}

std::vector<NodeId> ids_not_in(std::span<const NodeId> ids, std::span<const NodeId> excluded) {
  // A set rather than a scan per id: both lists may be a whole selection.
  const IdSet out_of(excluded.begin(), excluded.end());
  return ids_if(ids, [&](NodeId id) { return !out_of.contains(id); });
}

std::vector<NodeId> plain_path_nodes(const Document& doc, std::span<const NodeId> ids) {
  return ids_if(ids, [&](NodeId id) { return is_kind(doc, id, Tag::Path); });
}

std::vector<NodeId> frames_without_layout(const Document& doc, std::span<const NodeId> ids) {
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr) return false;
    const auto* frame = entry->node->kind.get<model::NodeKind::Frame>();
    return frame != nullptr && !frame->layout;
  });
}

std::vector<NodeId> editable_plain_paths_reversed(const Document& doc, std::vector<NodeId> ids) {
  std::vector<NodeId> out;
  while (!ids.empty()) {
    const NodeId id = ids.back();
    ids.pop_back();
    if (is_kind(doc, id, Tag::Path) && tools::is_editable_path(doc, id)) out.push_back(id);
  }
  return out;
}

std::vector<NodeId> nodes_named(const Document& doc, std::span<const NodeId> ids,
                                const std::function<bool(std::string_view)>& test) {
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    return entry != nullptr && test(text::unicode::to_lower(entry->node->name.view()));
  });
}

std::vector<NodeId> main_components_of_instances(const Document& doc,
                                                 std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  for (const NodeId id : ids) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr) continue;
    const auto* instance = entry->node->kind.get<model::NodeKind::Instance>();
    if (instance != nullptr && instance->master) out.push_back(*instance->master);
  }
  return out;
}

std::vector<std::string> linked_component_names(const Document& doc,
                                                std::span<const NodeId> ids) {
  std::vector<std::string> out;
  for (const NodeId id : ids) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr || !entry->node->component) continue;
    const std::string_view name = entry->node->component->name.view();
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

std::vector<NodeId> text_node_ids(const Document& doc) {
  std::vector<NodeId> out;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    if (entry->node->kind.tag() == Tag::Text) out.push_back(id);
  }
  return out;
}

std::vector<NodeId> without_listed_ancestor(const Document& doc, std::span<const NodeId> ids,
                                            const IdSet& listed) {
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    return entry == nullptr || !has_listed_ancestor(doc, *entry, listed);
  });
}

std::vector<NodeId> present_without_listed_ancestor(const Document& doc,
                                                    std::span<const NodeId> ids,
                                                    const IdSet& listed) {
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    return entry != nullptr && !has_listed_ancestor(doc, *entry, listed);
  });
}

std::vector<NodeId> drop_nested_ids(const Document& doc, std::span<const NodeId> ids,
                                    std::span<const NodeId> others) {
  // An ancestor is never the id itself, so a walk up through a set of the
  // others gives what testing each pair would, at the cost of the depth.
  const IdSet listed(others.begin(), others.end());
  return without_listed_ancestor(doc, ids, listed);
}

std::vector<NodeId> visible_targets(const Document& doc, std::span<const NodeId> ids,
                                    NodeId excluded) {
  std::vector<NodeId> out;
  with_layers_opened(
      doc, ids, [&](NodeId id) { return visible_artwork(doc, id, excluded); },
      [&](NodeId id) {
        out.push_back(id);
        return false;
      });
  return out;
}

std::vector<NodeId> present_visible_targets(const Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  with_layers_opened(
      doc, ids, [&](NodeId id) { return visible_itself(doc, id); },
      [&](NodeId id) {
        out.push_back(id);
        return false;
      });
  return out;
}

namespace tools {

std::vector<AnchorEntry> tag_anchor_pairs(std::vector<std::pair<std::size_t, std::size_t>> pairs,
                                          NodeId node) {
  std::vector<AnchorEntry> out;
  out.reserve(pairs.size());
  for (const auto& [contour, anchor] : pairs) out.push_back({contour, anchor, node});
  return out;
}

void remove_anchor_entry(std::vector<AnchorEntry>& entries, const AnchorEntry& entry) {
  std::erase(entries, entry);
}

std::vector<model::paint::WidthPoint> width_points_except(
    std::span<const model::paint::WidthPoint> points, double t) {
  std::vector<model::paint::WidthPoint> out;
  for (const auto& point : points) {
    if (!(point.t == t)) out.push_back(point);
  }
  return out;
}

}  // namespace tools

std::vector<std::size_t> firsts_where(std::span<const tools::AnchorEntry> entries, NodeId node) {
  std::vector<std::size_t> out;
  for (const auto& entry : entries) {
    if (entry.node == node) out.push_back(entry.contour);
  }
  return out;
}

std::vector<std::uint8_t> track_property_codes(std::span<const model::motion::Track> tracks) {
  std::vector<std::uint8_t> out;
  for (const auto& track : tracks) {
    if (track.property != model::motion::MotionProperty::Path) {
      out.push_back(track.property.code());
    }
  }
  return out;
}

std::vector<const model::paint::Paint*> visible_paints(
    std::span<const model::paint::Paint> paints) {
  std::vector<const model::paint::Paint*> out;
  for (const auto& paint : paints) {
    if (paint.visible) out.push_back(&paint);
  }
  return out;
}

std::vector<const model::paint::Stroke*> visible_strokes(
    std::span<const model::paint::Stroke> strokes) {
  std::vector<const model::paint::Stroke*> out;
  for (const auto& stroke : strokes) {
    if (stroke.paint.visible) out.push_back(&stroke);
  }
  return out;
}

std::vector<const model::paint::Stroke*> drawn_strokes(
    std::span<const model::paint::Stroke> strokes) {
  std::vector<const model::paint::Stroke*> out;
  for (const auto& stroke : strokes) {
    if (stroke.paint.visible && stroke.width > 0.0) out.push_back(&stroke);
  }
  return out;
}

void remove_text(std::vector<std::string>& texts, std::string_view text) {
  std::erase_if(texts, [&](const std::string& t) { return t == text; });
}

namespace filters {
namespace {

// Reachability of many nodes, each node's chain walked up only to the
// first node already answered: a page of nested groups costs its size, not
// the sum of its depths.
class Reach {
 public:
  explicit Reach(const Document& doc, std::size_t expected = 0) : doc_(doc) {
    known_.reserve(expected);
  }

  bool operator()(NodeId id) {
    path_.clear();
    bool result = false;
    for (NodeId at = id;;) {
      if (const auto known = known_.find(at); known != known_.end()) {
        result = known->second;
        break;
      }
      const NodeEntry* entry = doc_.node(at);
      if (entry == nullptr) break;
      path_.push_back(at);
      if (!visible_unlocked(*entry->node)) break;
      const auto up = entry->parent.node_id();
      if (!up) {
        result = true;
        break;
      }
      at = *up;
    }
    for (const NodeId walked : path_) known_.emplace(walked, result);
    return result;
  }

 private:
  const Document& doc_;
  std::unordered_map<NodeId, bool> known_;
  std::vector<NodeId> path_;
};

// A reachable node of the kind that is not a layer.
bool reachable_kind(const Document& doc, Reach& reach, NodeId id, Tag tag) {
  const NodeEntry* entry = doc.node(id);
  return entry != nullptr && entry->node->kind.tag() == tag && !entry->node->is_layer() &&
         reach(id);
}

const geom::BezPath* free_path_elements(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return nullptr;
  const auto* path = entry->node->kind.get<model::NodeKind::Path>();
  return path != nullptr ? path->elements.get() : nullptr;
}

bool has_open_drawn_contour(const geom::BezPath& elements) {
  bool drawn = false;
  bool closed = false;
  for (const geom::PathEl& el : elements) {
    switch (el.kind) {
      case geom::ElKind::MoveTo:
        if (drawn && !closed) return true;
        drawn = false;
        closed = false;
        break;
      case geom::ElKind::ClosePath:
        closed = true;
        break;
      default:
        drawn = true;
        break;
    }
  }
  return drawn && !closed;
}

template <class Test>
std::optional<NodeId> first_of(std::span<const NodeId> ids, Test test) {
  const auto it = std::find_if(ids.begin(), ids.end(), test);
  return it == ids.end() ? std::nullopt : std::optional(*it);
}

}  // namespace

std::vector<NodeId> open_paths(const Document& doc, std::span<const NodeId> ids) {
  Reach reach(doc);
  return ids_if(ids, [&](NodeId id) {
    const geom::BezPath* elements = free_path_elements(doc, id);
    return elements != nullptr && reachable_kind(doc, reach, id, Tag::Path) &&
           has_open_drawn_contour(*elements);
  });
}

std::vector<NodeId> stray_points(const Document& doc, std::span<const NodeId> ids) {
  Reach reach(doc);
  return ids_if(ids, [&](NodeId id) {
    const geom::BezPath* elements = free_path_elements(doc, id);
    if (elements == nullptr || !reachable_kind(doc, reach, id, Tag::Path)) return false;
    const auto counted = std::count_if(elements->begin(), elements->end(), [](const geom::PathEl& el) {
      return el.kind != geom::ElKind::ClosePath;
    });
    return counted == 1;
  });
}

std::vector<NodeId> text_objects(const Document& doc, std::span<const NodeId> ids) {
  Reach reach(doc);
  return ids_if(ids, [&](NodeId id) { return reachable_kind(doc, reach, id, Tag::Text); });
}

std::vector<NodeId> images(const Document& doc, std::span<const NodeId> ids) {
  Reach reach(doc);
  return ids_if(ids, [&](NodeId id) { return reachable_kind(doc, reach, id, Tag::Image); });
}

std::vector<NodeId> clipping_masks(const Document& doc, std::span<const NodeId> ids) {
  Reach reach(doc);
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr || entry->node->is_layer()) return false;
    const auto up = entry->parent.node_id();
    const NodeEntry* parent = up ? doc.node(*up) : nullptr;
    if (parent == nullptr || parent->children.size() == 0 || parent->children[0] != id) {
      return false;
    }
    const auto* group = parent->node->kind.get<model::NodeKind::Group>();
    return group != nullptr && group->clip && reach(id);
  });
}

namespace {

bool near(double a, double b) { return std::abs(a - b) < 1e-6; }

const model::paint::Stroke* first_visible_stroke(std::span<const model::paint::Stroke> strokes) {
  for (const auto& stroke : strokes) {
    if (stroke.paint.visible) return &stroke;
  }
  return nullptr;
}

const model::rich::TextRun* text_run(const model::Node& node) {
  const auto* text = node.kind.get<model::NodeKind::Text>();
  return text != nullptr ? &text->run : nullptr;
}

}  // namespace

namespace {

// The visible members of both lists, pairwise, as many on each side; no
// list is built (every object of a page may be compared).
template <class T, class Visible, class Equal>
bool visible_pairs_equal(std::span<const T> a, std::span<const T> b, Visible visible,
                         Equal equal) {
  auto ia = a.begin();
  auto ib = b.begin();
  for (;;) {
    while (ia != a.end() && !visible(*ia)) ++ia;
    while (ib != b.end() && !visible(*ib)) ++ib;
    if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
    if (!equal(*ia, *ib)) return false;
    ++ia;
    ++ib;
  }
}

}  // namespace

bool paints_equal(std::span<const model::paint::Paint> a, std::span<const model::paint::Paint> b) {
  return visible_pairs_equal(
      a, b, [](const model::paint::Paint& p) { return p.visible; },
      [](const model::paint::Paint& x, const model::paint::Paint& y) { return x == y; });
}

bool strokes_equal(std::span<const model::paint::Stroke> a,
                   std::span<const model::paint::Stroke> b) {
  return visible_pairs_equal(
      a, b, [](const model::paint::Stroke& s) { return s.paint.visible; },
      [](const model::paint::Stroke& x, const model::paint::Stroke& y) {
        return x.paint == y.paint;
      });
}

bool same_attribute(const model::Node& a, const model::Node& b, SameAs code) {
  switch (code) {
    case SameAs::FillAndStroke:
      return same_attribute(a, b, SameAs::Fill) && same_attribute(a, b, SameAs::Stroke);
    case SameAs::Fill:
      return paints_equal(*a.paints, *b.paints);
    case SameAs::Opacity:
      return near(a.opacity, b.opacity);
    case SameAs::Stroke:
      return strokes_equal(*a.strokes, *b.strokes);
    case SameAs::StrokeWeight: {
      const auto* sa = first_visible_stroke(*a.strokes);
      const auto* sb = first_visible_stroke(*b.strokes);
      if (sa == nullptr || sb == nullptr) return sa == sb;
      return near(sa->width, sb->width);
    }
    case SameAs::Blend:
      return a.blend_mode == b.blend_mode;
    case SameAs::FontFamily:
    case SameAs::FontFamilyStyleSize: {
      const auto* ta = text_run(a);
      const auto* tb = text_run(b);
      if (ta == nullptr || tb == nullptr || ta->family.view() != tb->family.view()) return false;
      return code == SameAs::FontFamily ||
             (ta->style.view() == tb->style.view() && near(ta->size, tb->size));
    }
  }
  return false;
}

std::vector<NodeId> same_as_reference(const Document& doc, std::span<const NodeId> ids,
                                      NodeId reference, SameAs code) {
  const NodeEntry* ref = doc.node(reference);
  if (ref == nullptr) return {};
  Reach reach(doc, ids.size());
  return ids_if(ids, [&](NodeId id) {
    if (id == reference) return true;
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr) return false;
    const Tag tag = entry->node->kind.tag();
    return tag != Tag::Group && tag != Tag::Instance && reach(id) &&
           same_attribute(*ref->node, *entry->node, code);
  });
}

std::vector<NodeId> inverse_candidates(const Document& doc, std::span<const NodeId> ids,
                                       std::span<const NodeId> selection) {
  const IdSet selected(selection.begin(), selection.end());
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    return entry != nullptr && entry->parent.is_page() && entry->node->visible &&
           !entry->node->locked && !entry->node->is_layer() && !selected.contains(id);
  });
}

std::vector<NodeId> pen_paths(const Document& doc, std::span<const NodeId> ids) {
  Reach reach(doc);
  return ids_if(ids, [&](NodeId id) { return is_kind(doc, id, Tag::Path) && reach(id); });
}

std::vector<NodeId> compound_paths(const Document& doc, std::span<const NodeId> ids) {
  return ids_if(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr) return false;
    const auto path = commands::editable_path(*entry->node);
    return path && path->subpaths.size() > 1;
  });
}

std::optional<NodeId> first_paintable(const Document& doc, std::span<const NodeId> ids) {
  return first_of(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    if (entry == nullptr) return false;
    const model::Node& n = *entry->node;
    const Tag tag = n.kind.tag();
    const bool paintable = !n.paints->empty() || !n.strokes->empty() || tag == Tag::Path ||
                           tag == Tag::Rect || tag == Tag::Ellipse;
    return paintable && !tools::is_locked_in_tree(doc, id);
  });
}

std::optional<NodeId> first_visible_artwork(const Document& doc, std::span<const NodeId> ids,
                                            NodeId excluded) {
  std::optional<NodeId> found;
  with_layers_opened(
      doc, ids, [&](NodeId id) { return visible_artwork(doc, id, excluded); },
      [&](NodeId id) {
        found = id;
        return true;
      });
  return found;
}

std::optional<NodeId> first_visible(const Document& doc, std::span<const NodeId> ids) {
  std::optional<NodeId> found;
  with_layers_opened(
      doc, ids, [&](NodeId id) { return visible_itself(doc, id); },
      [&](NodeId id) {
        found = id;
        return true;
      });
  return found;
}

std::optional<NodeId> first_without_selected_ancestor(const Document& doc,
                                                      std::span<const NodeId> ids,
                                                      const IdSet& selected) {
  return first_of(ids, [&](NodeId id) {
    const NodeEntry* entry = doc.node(id);
    return entry == nullptr || !has_listed_ancestor(doc, *entry, selected);
  });
}

std::optional<geom::Rect> union_bounds(std::span<const geom::Rect> rects) {
  if (rects.empty()) return std::nullopt;
  const auto lower = [](double a, double b) { return std::isnan(a) || b < a ? b : a; };
  const auto upper = [](double a, double b) { return std::isnan(a) || b > a ? b : a; };
  geom::Rect out = rects.front();
  for (const geom::Rect& r : rects.subspan(1)) {
    out = {lower(out.x0, r.x0), lower(out.y0, r.y0), upper(out.x1, r.x1), upper(out.y1, r.y1)};
  }
  return out;
}

const shortcuts::ShortcutBinding* tool_binding_for_chord(
    std::span<const shortcuts::ShortcutBinding> bindings, const keys::KeyChord& chord) {
  using keys::KeyKind;
  for (const shortcuts::ShortcutBinding& b : bindings) {
    if (b.command_id.size() < 5 || !b.command_id.starts_with("tool.")) continue;
    const keys::KeyChord& c = b.default_chord;
    if (c.key != chord.key || c.modifiers != chord.modifiers) continue;
    if (c.key == KeyKind::Function && c.number != chord.number) continue;
    if (c.key == KeyKind::Char && c.character != chord.character) continue;
    return &b;
  }
  return nullptr;
}

std::optional<GuideAt> guide_at(const Document& doc, model::PageId page, std::size_t index) {
  const model::Page* p = doc.page(page);
  if (p == nullptr || index >= p->guides->size()) return std::nullopt;
  const model::Guide& guide = (*p->guides)[index];
  return GuideAt{index, guide.position(), guide.axis()};
}

}  // namespace filters

}  // namespace commands
