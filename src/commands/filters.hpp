#pragma once

// The lists every handler and tool starts from: a node's children, the
// selection or an argument list, reduced to the nodes an operation may touch.
// Each reads a document snapshot and gives a new list; none reports an error
// (finding nothing gives an empty list, and the caller says what it means).
// Unless a function says otherwise the order and repeats of the input are
// kept, and an id that names no node is dropped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/stroke.hpp"

namespace model::motion {
struct Track;
}

namespace commands {

namespace generic {

// The parent's children in order; empty for a leaf or an unknown parent.
[[nodiscard]] std::vector<model::NodeId> collect_child_ids(const model::Document& doc,
                                                           model::NodeId parent);
// Appends the parent's children to `out`.
void extend_child_ids(const model::Document& doc, model::NodeId parent,
                      std::vector<model::NodeId>& out);

}  // namespace generic

// --- Children of one node ----------------------------------------------------
// The extend_ forms append to a list the caller holds, so one list can
// gather the children of several parents in parent order.

// Children that, with every ancestor up to the page, are visible and
// unlocked.
void extend_with_editable_children(const model::Document& doc, model::NodeId parent,
                                   std::vector<model::NodeId>& out);
// Children that are themselves visible and unlocked (ancestors not read).
void extend_with_unlocked_visible_children(const model::Document& doc, model::NodeId parent,
                                           std::vector<model::NodeId>& out);
// Children that are visible and unlocked, and `keep` wherever it stands
// among them whatever its flags (the child being worked on stays).
[[nodiscard]] std::vector<model::NodeId> visible_unlocked_children_or(const model::Document& doc,
                                                                      model::NodeId parent,
                                                                      model::NodeId keep);
// Children other than `except`; children are not looked up.
[[nodiscard]] std::vector<model::NodeId> children_except(const model::Document& doc,
                                                         model::NodeId parent,
                                                         model::NodeId except);
// Children that take part in an auto layout: visible and not placed
// absolutely.
[[nodiscard]] std::vector<model::NodeId> in_flow_children(const model::Document& doc,
                                                          model::NodeId parent);

// --- Id lists ----------------------------------------------------------------

[[nodiscard]] std::vector<model::NodeId> present_ids(const model::Document& doc,
                                                     std::span<const model::NodeId> ids);
[[nodiscard]] std::vector<const model::NodeEntry*> present_entries(
    const model::Document& doc, std::span<const model::NodeId> ids);
// Ids not in `excluded`; unknown ids stay.
[[nodiscard]] std::vector<model::NodeId> ids_not_in(std::span<const model::NodeId> ids,
                                                    std::span<const model::NodeId> excluded);
// Free paths (not rectangles or ellipses).
[[nodiscard]] std::vector<model::NodeId> plain_path_nodes(const model::Document& doc,
                                                          std::span<const model::NodeId> ids);
[[nodiscard]] std::vector<model::NodeId> frames_without_layout(const model::Document& doc,
                                                               std::span<const model::NodeId> ids);
// Free paths that tools::is_editable_path accepts, in reverse input order.
[[nodiscard]] std::vector<model::NodeId> editable_plain_paths_reversed(
    const model::Document& doc, std::vector<model::NodeId> ids);
// Nodes whose name, fully lower-cased, satisfies `test`.
[[nodiscard]] std::vector<model::NodeId> nodes_named(
    const model::Document& doc, std::span<const model::NodeId> ids,
    const std::function<bool(std::string_view)>& test);
// The main component of each instance that has one (component ids, not the
// input ids).
[[nodiscard]] std::vector<model::NodeId> main_components_of_instances(
    const model::Document& doc, std::span<const model::NodeId> ids);
// The component name of each node carrying a named component part.
[[nodiscard]] std::vector<std::string> linked_component_names(const model::Document& doc,
                                                              std::span<const model::NodeId> ids);
// Every text node of the document, by ascending id.
[[nodiscard]] std::vector<model::NodeId> text_node_ids(const model::Document& doc);

// --- Ancestors ---------------------------------------------------------------

using IdSet = std::unordered_set<model::NodeId>;

// Ids none of whose ancestors is in `listed` (the id itself may be);
// unknown ids stay.
[[nodiscard]] std::vector<model::NodeId> without_listed_ancestor(
    const model::Document& doc, std::span<const model::NodeId> ids, const IdSet& listed);
// The same, unknown ids dropped.
[[nodiscard]] std::vector<model::NodeId> present_without_listed_ancestor(
    const model::Document& doc, std::span<const model::NodeId> ids, const IdSet& listed);
// Ids below no member of `others` other than themselves: with the
// selection as `others`, nested picks fall away. Unknown ids stay.
[[nodiscard]] std::vector<model::NodeId> drop_nested_ids(const model::Document& doc,
                                                         std::span<const model::NodeId> ids,
                                                         std::span<const model::NodeId> others);

// --- Targets with layers opened ------------------------------------------------
// A layer among the ids stands for its children, in child order.

// Ids other than `excluded` that, with all their ancestors, are visible;
// unknown ids stay.
[[nodiscard]] std::vector<model::NodeId> visible_targets(const model::Document& doc,
                                                         std::span<const model::NodeId> ids,
                                                         model::NodeId excluded);
// Ids of present nodes that are visible themselves.
[[nodiscard]] std::vector<model::NodeId> present_visible_targets(
    const model::Document& doc, std::span<const model::NodeId> ids);

// --- Pairs and records ---------------------------------------------------------

template <class V>
[[nodiscard]] std::vector<std::pair<model::NodeId, V>> present_pairs(
    const model::Document& doc, std::span<const std::pair<model::NodeId, V>> pairs) {
  std::vector<std::pair<model::NodeId, V>> out;
  for (const auto& pair : pairs) {
    if (doc.node(pair.first) != nullptr) out.push_back(pair);
  }
  return out;
}

template <class K, class V>
[[nodiscard]] std::vector<V> values_for_key(std::span<const std::pair<K, V>> pairs, const K& key) {
  std::vector<V> out;
  for (const auto& [k, v] : pairs) {
    if (k == key) out.push_back(v);
  }
  return out;
}

template <class A, class B>
[[nodiscard]] std::vector<std::pair<A, B>> pairs_with_value(std::span<const std::pair<A, B>> pairs,
                                                            const B& value) {
  std::vector<std::pair<A, B>> out;
  for (const auto& pair : pairs) {
    if (pair.second == value) out.push_back(pair);
  }
  return out;
}

namespace tools {

// One picked anchor of the direct-selection tool.
struct AnchorEntry {
  std::size_t contour = 0;
  std::size_t anchor = 0;
  model::NodeId node;
  friend bool operator==(const AnchorEntry&, const AnchorEntry&) = default;
};

// The (contour, anchor) pairs as entries of `node`.
[[nodiscard]] std::vector<AnchorEntry> tag_anchor_pairs(
    std::vector<std::pair<std::size_t, std::size_t>> pairs, model::NodeId node);
// Removes every entry equal to `entry`, keeping the order of the rest.
void remove_anchor_entry(std::vector<AnchorEntry>& entries, const AnchorEntry& entry);
// The width points not at position `t` (a point at a NaN position stays).
[[nodiscard]] std::vector<model::paint::WidthPoint> width_points_except(
    std::span<const model::paint::WidthPoint> points, double t);

}  // namespace tools

// The contour of each entry that belongs to `node`.
[[nodiscard]] std::vector<std::size_t> firsts_where(std::span<const tools::AnchorEntry> entries,
                                                    model::NodeId node);
// The property code of each track but the motion path's.
[[nodiscard]] std::vector<std::uint8_t> track_property_codes(
    std::span<const model::motion::Track> tracks);
[[nodiscard]] std::vector<const model::paint::Paint*> visible_paints(
    std::span<const model::paint::Paint> paints);
[[nodiscard]] std::vector<const model::paint::Stroke*> visible_strokes(
    std::span<const model::paint::Stroke> strokes);
// Visible strokes wider than 0.
[[nodiscard]] std::vector<const model::paint::Stroke*> drawn_strokes(
    std::span<const model::paint::Stroke> strokes);

// Removes every entry equal to `text`, keeping the order of the rest.
void remove_text(std::vector<std::string>& texts, std::string_view text);

namespace shortcuts {
struct ShortcutBinding;
}
namespace keys {
struct KeyChord;
}

// Per-node tests of the commands that pick nodes of a kind, the pen tool
// and the tool dispatchers. Reachable: the node and every ancestor up to
// the page visible and unlocked. The keep-filters keep input order.
namespace filters {

// Reachable free paths (not layers) with an open contour that draws.
[[nodiscard]] std::vector<model::NodeId> open_paths(const model::Document& doc,
                                                    std::span<const model::NodeId> ids);
// Reachable free paths of exactly one move-to or drawing element: a lone
// point.
[[nodiscard]] std::vector<model::NodeId> stray_points(const model::Document& doc,
                                                      std::span<const model::NodeId> ids);
[[nodiscard]] std::vector<model::NodeId> text_objects(const model::Document& doc,
                                                      std::span<const model::NodeId> ids);
[[nodiscard]] std::vector<model::NodeId> images(const model::Document& doc,
                                                std::span<const model::NodeId> ids);
// Reachable first children of clipping groups.
[[nodiscard]] std::vector<model::NodeId> clipping_masks(const model::Document& doc,
                                                        std::span<const model::NodeId> ids);

// What the "same" selection commands compare.
enum class SameAs : std::uint8_t {
  FillAndStroke = 0,  // Fill and Stroke both hold
  Fill = 1,
  Opacity = 2,
  Stroke = 3,
  StrokeWeight = 4,
  Blend = 5,
  FontFamily = 6,
  FontFamilyStyleSize = 7,
};
// The visible paints of both lists, pairwise equal and as many.
[[nodiscard]] bool paints_equal(std::span<const model::paint::Paint> a,
                                std::span<const model::paint::Paint> b);
// The visible strokes of both lists, as many and with pairwise equal paints.
[[nodiscard]] bool strokes_equal(std::span<const model::paint::Stroke> a,
                                 std::span<const model::paint::Stroke> b);
// Whether two nodes count as the same under `code`; numbers within 1e-6.
// The font codes hold only between two texts.
[[nodiscard]] bool same_attribute(const model::Node& a, const model::Node& b, SameAs code);
// The reference wherever it stands among the ids, and the reachable nodes
// that are neither groups nor instances and are the same as it.
[[nodiscard]] std::vector<model::NodeId> same_as_reference(const model::Document& doc,
                                                           std::span<const model::NodeId> ids,
                                                           model::NodeId reference, SameAs code);
// Nodes directly on a page, visible, unlocked, not layers and not selected.
[[nodiscard]] std::vector<model::NodeId> inverse_candidates(
    const model::Document& doc, std::span<const model::NodeId> ids,
    std::span<const model::NodeId> selection);
// Reachable free paths.
[[nodiscard]] std::vector<model::NodeId> pen_paths(const model::Document& doc,
                                                   std::span<const model::NodeId> ids);
// Nodes whose editable path has more than one contour.
[[nodiscard]] std::vector<model::NodeId> compound_paths(const model::Document& doc,
                                                        std::span<const model::NodeId> ids);

// The first node with a fill or a stroke, or of a path-like kind, with no
// lock on it or above it.
[[nodiscard]] std::optional<model::NodeId> first_paintable(const model::Document& doc,
                                                           std::span<const model::NodeId> ids);
// As visible_targets, the first id only.
[[nodiscard]] std::optional<model::NodeId> first_visible_artwork(
    const model::Document& doc, std::span<const model::NodeId> ids, model::NodeId excluded);
// As present_visible_targets, the first id only.
[[nodiscard]] std::optional<model::NodeId> first_visible(const model::Document& doc,
                                                         std::span<const model::NodeId> ids);
// The first id none of whose ancestors is in `selected`.
[[nodiscard]] std::optional<model::NodeId> first_without_selected_ancestor(
    const model::Document& doc, std::span<const model::NodeId> ids, const IdSet& selected);
// Minimum corners and maximum corners; a NaN never replaces a number. None
// for no rectangles.
[[nodiscard]] std::optional<geom::Rect> union_bounds(std::span<const geom::Rect> rects);

// The first binding of a "tool." command whose chord matches: the same key
// kind and modifiers, and for letters the same character, for function
// keys the same number.
[[nodiscard]] const shortcuts::ShortcutBinding* tool_binding_for_chord(
    std::span<const shortcuts::ShortcutBinding> bindings, const keys::KeyChord& chord);

struct GuideAt {
  std::size_t index = 0;
  double position = 0.0;
  std::uint8_t axis = 0;
  friend bool operator==(const GuideAt&, const GuideAt&) = default;
};
[[nodiscard]] std::optional<GuideAt> guide_at(const model::Document& doc, model::PageId page,
                                              std::size_t index);

}  // namespace filters

}  // namespace commands
