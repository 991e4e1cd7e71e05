#pragma once

// The Direct Selection tool: its own selection of anchors beside the node
// selection, moving anchors and handles, the anchor marquee and deleting
// anchors. The document work is in plain functions over a snapshot; the
// handlers at the end turn pointer events into previews and steps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <variant>
#include <vector>

#include "commands/filters.hpp"
#include "commands/tools/dispatch.hpp"
#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools::direct {

// One selected anchor: (subpath, index) of a node's editable path.
using PointRef = AnchorEntry;

enum class HandlePart : std::uint8_t { Anchor = 0, In = 1, Out = 2 };

struct PointHit {
  model::NodeId node;
  std::size_t subpath = 0;
  std::size_t index = 0;
  HandlePart part = HandlePart::Anchor;
  friend bool operator==(const PointHit&, const PointHit&) = default;
};

struct PointRefHash {
  std::size_t operator()(const PointRef& r) const;
};

// Selected anchors without repeats, in the order added; membership in O(1),
// so that the overlay asking about every anchor of a long path stays linear.
class PointList {
 public:
  [[nodiscard]] const std::vector<PointRef>& items() const { return items_; }
  [[nodiscard]] bool empty() const { return items_.empty(); }
  [[nodiscard]] std::size_t size() const { return items_.size(); }
  [[nodiscard]] bool contains(const PointRef& r) const { return index_.contains(r); }
  // False when already listed.
  bool push_back(const PointRef& r);
  void erase(const PointRef& r);  // O(n)
  void clear();
  void assign(std::span<const PointRef> refs);

 private:
  std::vector<PointRef> items_;
  std::unordered_set<PointRef, PointRefHash> index_;
};

struct HandleDrag {
  model::Document document;  // the base document at the press
  model::NodeId node;
  std::size_t subpath = 0;
  std::size_t index = 0;
  HandlePart part = HandlePart::Out;
  geom::Point press;
  geom::Point origin;  // the handle at the press, node coordinates
  bool moved = false;
};

struct MovePoints {
  model::Document document;  // the base document at the press
  geom::Point press;
  bool moved = false;
  bool clear_on_click = false;  // a click without movement empties the anchors
};

struct Marquee {
  std::vector<model::NodeId> nodes;  // what the marquee adds to
  PointList points;
  geom::Point press;
  geom::Point current;
  bool moved = false;
};

using DirectDrag = std::variant<std::monostate, HandleDrag, MovePoints, Marquee>;

struct DirectSelectState {
  DirectDrag drag;
  PointList selected_points;
};

// --- Document work -----------------------------------------------------------

// The selection's shapes that the tool edits: paths, rectangles and
// ellipses that are visible and unlocked with every ancestor.
[[nodiscard]] std::vector<model::NodeId> editable_selection(
    const model::Document& doc, std::span<const model::NodeId> selection);

// The anchor within six screen pixels of `p`, or a handle of a selected
// anchor (handles win up to half a pixel farther away); later candidates win
// ties. O(anchors of the candidates).
[[nodiscard]] std::optional<PointHit> hit_test(const model::Document& doc,
                                               std::span<const model::NodeId> selection,
                                               const PointList& selected_points, geom::Point p,
                                               double zoom);

// Every anchor of the node's editable path, in order; empty without one.
[[nodiscard]] std::vector<PointRef> node_refs(const model::Document& doc, model::NodeId node);

// "Move Points": the anchors (with their handles) moved by the page offset
// `d`, converted into each node's coordinates. Refs that no longer name an
// anchor are skipped. O(refs + anchors of the nodes).
[[nodiscard]] model::tx::Tx move_points_tx(const model::Document& doc,
                                           std::span<const PointRef> refs, geom::Vec2 d,
                                           std::optional<model::SharedText> owner);

// The handle `part` of the anchor set to `h`. With `alt` the anchor becomes
// a corner; otherwise a smooth anchor swings its other handle opposite,
// keeping that handle's length. False when the anchor is missing.
bool set_node_part(geom::path::VectorPath& path, std::size_t subpath, std::size_t index,
                   HandlePart part, geom::Point h, bool alt);

// "Delete Anchor Point": the anchors removed, subpaths left with fewer than
// two anchors dropped, and a node left with no subpath removed. None when
// nothing would be removed.
[[nodiscard]] std::optional<model::tx::Tx> delete_points_tx(const model::Document& doc,
                                                            std::span<const PointRef> refs,
                                                            std::optional<model::SharedText> owner);

// Adds to `nodes` and `points` the editable paths of the page whose anchors
// lie in `r` (minimum edges inside, maximum edges outside), topmost first.
void marquee_select(const model::Document& doc, model::PageId page, const geom::Rect& r,
                    std::vector<model::NodeId>& nodes, PointList& points);

// --- Overlay queries -----------------------------------------------------------

// The marquee's rectangle once it has moved; none otherwise.
[[nodiscard]] std::optional<geom::Rect> marquee_rect(const DirectSelectState& state);
[[nodiscard]] bool is_point_selected(const DirectSelectState& state, const PointRef& ref);

// --- Handlers ------------------------------------------------------------------

// Hit test, selection update, a new drag; always used.
bool press(DirectSelectState& state, ToolHost& host, const Pointer& p);
// Past three screen pixels: the live preview of the moved points or
// handle, or the marquee's corner.
void drag(DirectSelectState& state, ToolHost& host, const Pointer& p);
// Commits a moved drag, or selects what the marquee spans.
void release(DirectSelectState& state, ToolHost& host, const Pointer& p);
// Delete or Backspace: deletes the selected anchors as one step; whether
// anything was deleted.
bool delete_key(DirectSelectState& state, ToolHost& host);
// Escape or a tool change: drops the drag and its preview; whether a drag
// ran.
bool cancel(DirectSelectState& state, ToolHost& host);

class DirectSelectTool final : public Tool {
 public:
  [[nodiscard]] bool gesture_in_progress() const override;
  bool press(ToolHost& host, const Pointer& p) override;
  void drag(ToolHost& host, const Pointer& p) override;
  void release(ToolHost& host, const Pointer& p) override;
  bool key(ToolHost& host, ToolKey key) override;
  void end_for_tool_change(ToolHost& host) override;
  void left() override;

  [[nodiscard]] const DirectSelectState& state() const { return state_; }

 private:
  DirectSelectState state_;
};

}  // namespace commands::tools::direct
