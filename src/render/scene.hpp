#pragma once

// The drawable form of one page: the node tree flattened into items in
// drawing order, each with the content to paint, its whole transform to the
// page, the clips of the frames above it and its rectangle on the page; an
// R-tree over the rectangles and maps from node ids to item positions. The
// scene is brought up to date from each new document snapshot by comparing
// it with its own copy, and answers the questions of the tile cache and the
// canvas (what touches a rectangle, what lies under a point).
//
// Node geometry for drawing (local bounds, outlines, corners, the room that
// strokes take) lives here too, since the scene, the hit test and the painter
// all read it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"

namespace model {
struct Node;
namespace paint {
struct Paint;
struct Stroke;
}  // namespace paint
}  // namespace model

namespace text::layout {
class TextEngine;
}

namespace render::engine {
class TextLinks;
}

namespace render::scene {

using SharedPath = std::shared_ptr<const geom::BezPath>;
using NodeContent = std::shared_ptr<const model::Node>;

// One clip of the frames above an item, in page coordinates (or, inside an
// isolated group, in the group's).
struct ClipEntry {
  bool is_rect = false;  // an axis-aligned rectangle
  geom::Rect rect;       // meaningful when is_rect
  SharedPath outline;    // always present, also for a rectangle

  // The rectangle when is_rect, else the bounding box of the outline.
  [[nodiscard]] static geom::Rect bounds(const ClipEntry& entry);

  // is_rect, the rectangles when is_rect, and the outlines' elements.
  friend bool operator==(const ClipEntry& a, const ClipEntry& b);
};

// Outermost first; siblings share one list. Never null in an item.
using ClipStack = std::shared_ptr<const std::vector<ClipEntry>>;

struct SceneItem;
using SubItems = std::shared_ptr<const std::vector<SceneItem>>;

struct SceneItem {
  ClipStack clip;
  model::NodeId id;
  // Only on the item of an isolated group: its subtree's items in the group's
  // own coordinates.
  SubItems sub_items;
  // What to paint: the node's content, or for a split frame a copy without
  // strokes (first item) or without fills (second item).
  NodeContent node;
  geom::Affine transform;   // node coordinates to page (group) coordinates
  geom::Rect bounds;        // page (group) coordinates, cut by the clips
  geom::Rect local_bounds;  // node coordinates, strokes included
  std::uint64_t fingerprint = 0;
  // The document's content the item was made from, compared by identity.
  NodeContent source;
  std::uint8_t blend = 0;

  // The item's id when the point (in the parent's coordinates) hits it,
  // with `tolerance` in the same units.
  [[nodiscard]] static std::optional<model::NodeId> hit(const SceneItem& item, geom::Point p,
                                                        double tolerance);
};

// Ids equal, the same source content, equal transforms, the same or equal
// clip stacks, equal fingerprints. Bounds follow from these.
[[nodiscard]] bool same_item(const SceneItem& a, const SceneItem& b);

struct SceneUpdate {
  // Old and new bounds of every changed item, neither merged nor padded.
  std::vector<geom::Rect> dirty;
  std::vector<model::NodeId> changed;
  // Items that stayed may sit at new positions (the full road ran, or a
  // splice moved them): whatever holds positions must look them up again.
  bool rebuilt = false;
};

// The spatial index over item bounds (an R-tree); out of line so that this
// header stays light.
class SceneIndex;

// What building items needs besides the node: the document and a text
// engine, plus answers that stay the same for the whole walk.
struct WalkContext {
  const model::Document& document;
  text::layout::TextEngine& text;
  // The document's thread links and text-wrapping nodes; without it, texts
  // that need them scan the document.
  const engine::TextLinks* links = nullptr;
  mutable std::optional<bool> any_text_wrap = {};
};

struct Scene {
  model::Document document;
  std::vector<SceneItem> items;  // drawing order, bottom-most first
  std::unique_ptr<SceneIndex> index;
  // Each node's items by slot: a splice below them moves their positions,
  // never their slots, so neither these maps nor the index change above it.
  std::unordered_map<model::NodeId, std::uint32_t> first_slot;
  std::unordered_map<model::NodeId, std::uint32_t> second_slot;  // split frames
  // The index holds a slot per item rather than its position, for the same
  // reason.
  std::vector<std::uint32_t> slot_of;    // position -> slot
  std::vector<std::size_t> position_of;  // slot -> position; free slots hold garbage
  std::vector<std::uint32_t> free_slots;
  model::PageId page;
  // The thread links and text-wrapping nodes of `document`, carried forward
  // by each update's diff.
  std::shared_ptr<const engine::TextLinks> links;

  Scene();
  Scene(Scene&&) noexcept;
  Scene& operator=(Scene&&) noexcept;
  ~Scene();

  // The scene of the page; an unknown page gives an empty scene. Never
  // changes the document.
  [[nodiscard]] static Scene build(const model::Document& document, model::PageId page,
                                   text::layout::TextEngine& text);
  // Rebuilds the index (bulk-loaded) and both maps from the items.
  static void reindex(Scene& scene);

  // Brings the scene to the new snapshot: nothing when the document is the
  // same; the changed nodes' items re-made in place when only nodes changed
  // in ways that keep the item list's shape; the stretch of top-level
  // subtrees that an insert, removal, reparent or reorder touched re-walked
  // and spliced in (cost grows with the change, not the page); else (another
  // page, text threads or wrapping involved) a full rebuild that reports only
  // the stretch between the equal prefix and suffix. Items of `floating` ids
  // re-made in place give no dirty rectangles.
  [[nodiscard]] static SceneUpdate update(Scene& scene, const model::Document& document,
                                          model::PageId page, text::layout::TextEngine& text,
                                          std::span<const model::NodeId> floating);
  // The full road; the scene's links must already be those of `document`.
  static void rebuild(Scene& scene, const model::Document& document, model::PageId page,
                      text::layout::TextEngine& text, SceneUpdate& update);

  // Positions of the items whose bounds meet the rectangle spanned by the
  // two corners (edges included), ascending. O(log n + k log k).
  static void items_in_rect(const Scene& scene, geom::Point a, geom::Point b,
                            std::vector<std::size_t>& out);
  // Ids of the items under the point, topmost first; every hit is listed.
  [[nodiscard]] static std::vector<model::NodeId> hit_test(const Scene& scene, double x, double y,
                                                           double tolerance);
  // The union of every item's bounds whose four values are finite.
  [[nodiscard]] static std::optional<geom::Rect> content_bounds(const Scene& scene);
  [[nodiscard]] static bool contains(const Scene& scene, model::NodeId id);
  [[nodiscard]] static std::pair<std::optional<std::size_t>, std::optional<std::size_t>> items_of(
      const Scene& scene, model::NodeId id);
};

// How many ids two versions of a page's top-level list share at the start
// and at the end, never overlapping.
struct TopLevelEnds {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
};
// Every insert, removal and move writes the moved node's entry, so the
// top-level ids whose places can differ between two versions are among
// those whose entries the node maps' diff finds: before the first and after
// the last of them, both lists hold the same ids. Costs the change. None
// when the lists differ though no top-level entry was written (two
// documents not made from each other by edits). The page must be in both.
[[nodiscard]] std::optional<TopLevelEnds> top_level_ends(const model::Document& older,
                                                         const model::Document& newer,
                                                         model::PageId page);

// --- Building items

[[nodiscard]] std::vector<SceneItem> build_items(const model::Document& document,
                                                 model::PageId page,
                                                 text::layout::TextEngine& text,
                                                 const engine::TextLinks* links = nullptr);
// The clip stack of items that no frame clips.
[[nodiscard]] const ClipStack& no_clips();
// Appends the items of one node's subtree.
void walk_node(const WalkContext& context, model::NodeId id, const geom::Affine& parent,
               const ClipStack& clip, std::vector<SceneItem>& out);
// The group item of an isolated group, else plain_item.
[[nodiscard]] std::optional<SceneItem> item_for_node(const WalkContext& context,
                                                     const model::NodeEntry& entry,
                                                     const geom::Affine& parent,
                                                     const ClipStack& clip);
[[nodiscard]] std::optional<SceneItem> plain_item(const WalkContext& context,
                                                  const NodeContent& source, model::NodeId id,
                                                  const NodeContent& paint,
                                                  const geom::Affine& parent,
                                                  const ClipStack& clip);
// The clip a frame gives its children under the world transform `w`; none
// for other kinds and for corners without an outline.
[[nodiscard]] std::optional<ClipEntry> frame_clip(const model::Node& node, const geom::Affine& w);
[[nodiscard]] ClipEntry rect_clip(const geom::Rect& rect, const geom::Affine& t);

// Drawn as one item with sub-items (translucent, blended, clipping or
// masking containers).
[[nodiscard]] bool is_isolated_group(const model::Node& node);
// A frame drawn as two items: fills before its children, strokes after.
[[nodiscard]] bool is_split_frame(const model::Node& node, std::size_t child_count);
// The blend byte an item of the node carries.
[[nodiscard]] std::uint8_t item_blend(const model::Node& node);
// Below 0.9999 counts as translucent.
inline constexpr double kOpaque = 0.9999;

// --- Node geometry (node coordinates)

[[nodiscard]] geom::Rect node_local_bounds(const model::Node& node, text::layout::TextEngine& text);
[[nodiscard]] std::optional<geom::BezPath> node_outline(const model::Node& node);
// Corner styles: 0 round, 1 inverted, anything else chamfer. Radii in the
// order top-left, top-right, bottom-right, bottom-left.
[[nodiscard]] geom::BezPath rounded_rect_path(const geom::Rect& rect,
                                              const std::array<double, 4>& radii,
                                              const std::array<std::uint8_t, 4>& styles);
// How far the node's strokes may reach past its geometry (miters, square
// caps, arrows, width profiles, inside or outside alignment).
[[nodiscard]] double stroke_allowance(const model::Node& node);
// How far a stroke counts for hit testing: half the widest drawn stroke,
// the whole width when aligned inside or outside.
[[nodiscard]] double stroke_reach(std::span<const model::paint::Stroke> strokes);

// --- Fingerprints: equal content gives equal values within one run

void paint_fingerprint(std::uint64_t& running, const model::paint::Paint& paint);
// Everything the painter reads of the node content (text: its layout input).
[[nodiscard]] std::uint64_t content_fingerprint(const model::Node& node);
// What a text node's drawing takes from outside the node (its thread, the
// objects it flows around); 0 for other nodes.
[[nodiscard]] std::uint64_t text_context_fingerprint(const WalkContext& context, model::NodeId id);

}  // namespace render::scene

namespace render::engine {

// The id and the bounds of each item position, in order.
[[nodiscard]] std::vector<model::NodeId> item_ids(const scene::Scene& scene,
                                                  std::span<const std::size_t> positions);
[[nodiscard]] std::vector<geom::Rect> item_bounds(const scene::Scene& scene,
                                                  std::span<const std::size_t> positions);

}  // namespace render::engine
