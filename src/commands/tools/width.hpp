#pragma once

// The Width tool: width points placed and dragged on the strokes of the
// selected shapes, each side's half-width set by the pointer's distance
// from the path, and the selected point removed.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "commands/tools/dispatch.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/stroke.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools::width {

struct SelectedWidthPoint {
  model::NodeId node;
  double t = 0.0;
  friend bool operator==(const SelectedWidthPoint&, const SelectedWidthPoint&) = default;
};

struct WidthDrag {
  model::Document document;                      // the base document at the press
  std::vector<model::paint::WidthPoint> others;  // the stroke's points the drag does not own
  model::NodeId node;
  std::size_t stroke_index = 0;
  double t = 0.0;
  double left_start = 0.0;
  double right_start = 0.0;
  geom::Point anchor;  // the path at t, node coordinates
  geom::Vec2 normal;   // unit normal there
  geom::Point press;
  bool moved = false;
  bool one_sided = false;  // Alt
};

struct WidthToolState {
  std::optional<SelectedWidthPoint> selected_point;
  std::optional<WidthDrag> drag;
};

// The first stroke with visible paint and a width above zero.
[[nodiscard]] std::optional<std::size_t> editable_stroke(const model::Node& node);

// What a press at `p` grabs among the strokes of the selection's editable
// shapes: an existing width point within six screen pixels, or a new one
// at the nearest place. The drag's document is left empty; none without a
// hit.
[[nodiscard]] std::optional<WidthDrag> press_hit(const model::Document& doc,
                                                 std::span<const model::NodeId> selection,
                                                 geom::Point p, double zoom);

// The stroke's new width points for the pointer at `p` (page coordinates),
// sorted by position; `one_sided` changes only the side the pointer is on.
[[nodiscard]] std::vector<model::paint::WidthPoint> dragged_points(const WidthDrag& drag,
                                                                   geom::Point p, bool one_sided);

// "Width Point" on the drag's document for the pointer at `p`.
[[nodiscard]] model::tx::Tx drag_tx(const WidthDrag& drag, geom::Point p, bool one_sided,
                                    std::optional<model::SharedText> owner);

// "Remove Width Point": every point within 1e-9 of `t` removed from the
// node's editable stroke; none when nothing would be removed.
[[nodiscard]] std::optional<model::tx::Tx> remove_point_tx(const model::Document& doc,
                                                           const SelectedWidthPoint& point,
                                                           std::optional<model::SharedText> owner);

// --- Handlers ------------------------------------------------------------------

// Starts a drag on the stroke under the pointer and selects its point;
// not used when no stroke is hit.
bool press(WidthToolState& state, ToolHost& host, const Pointer& p);
// Past three screen pixels: previews the point's new half-widths.
void drag(WidthToolState& state, ToolHost& host, const Pointer& p);
// Commits a moved drag as one step.
void release(WidthToolState& state, ToolHost& host, const Pointer& p);
// Delete or Backspace: removes the selected point as one step; whether one
// was removed.
bool remove_point(WidthToolState& state, ToolHost& host);
// Escape or a tool change: drops the drag and its preview; whether one ran.
bool cancel(WidthToolState& state, ToolHost& host);

class WidthTool final : public Tool {
 public:
  [[nodiscard]] bool gesture_in_progress() const override { return state_.drag.has_value(); }
  bool press(ToolHost& host, const Pointer& p) override;
  void drag(ToolHost& host, const Pointer& p) override;
  void release(ToolHost& host, const Pointer& p) override;
  bool key(ToolHost& host, ToolKey key) override;
  void end_for_tool_change(ToolHost& host) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;

  [[nodiscard]] const WidthToolState& state() const { return state_; }

 private:
  WidthToolState state_;
};

}  // namespace commands::tools::width
