#pragma once

// The Gradient tool: the handles of the target's gradient over the canvas,
// what a press grabs (a stop, an end of the line, or a new line), and the
// first paint a drag makes of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "commands/geometry_lists.hpp"
#include "commands/tools/dispatch.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/paint.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools {

enum class GradientHandle : std::uint8_t { Stop = 0, Start = 1, End = 2, Create = 3 };

struct GradientDrag {
  model::Document document;  // the base document at the press
  GradientHandle handle = GradientHandle::Create;
  std::size_t stop_index = 0;  // for Stop
  model::NodeId target;
  geom::Point press;
  bool moved = false;
};

struct GradientHandles {
  geom::Point start;
  geom::Point end;
  std::vector<StopHandle> stops;
  friend bool operator==(const GradientHandles&, const GradientHandles&) = default;
};

// The first leaf shape of the selection with a fill or stroke (or of a
// path-like kind) and no lock on it or above it.
[[nodiscard]] std::optional<model::NodeId> gradient_target(
    const model::Document& doc, std::span<const model::NodeId> selection);

// Where the canvas draws the target's gradient: the ends of its line and
// each stop 14 screen pixels beside it; none without a target gradient.
[[nodiscard]] std::optional<GradientHandles> gradient_handles(
    const model::Document& doc, std::span<const model::NodeId> selection, double zoom);

// What a press at `p` grabs on the target: the first stop handle within
// seven screen pixels, else the end point, else the start point.
struct GradientGrab {
  GradientHandle handle = GradientHandle::Create;
  std::size_t stop_index = 0;
};
[[nodiscard]] std::optional<GradientGrab> grab_handle(const model::Document& doc,
                                                      model::NodeId target, geom::Point p,
                                                      double zoom);

// The target's first paint with the drag's handle at `p`; none when the
// target is missing.
[[nodiscard]] std::optional<model::Paint> dragged_paint(const GradientDrag& drag, geom::Point p,
                                                        bool shift);

// "Gradient": the target's first paint set to dragged_paint.
[[nodiscard]] std::optional<model::tx::Tx> gradient_tx(const GradientDrag& drag, geom::Point p,
                                                       bool shift,
                                                       std::optional<model::SharedText> owner);

// --- Handlers ------------------------------------------------------------------

// Grabs a handle of the target's gradient, or starts a new line on the
// object under the pointer (selecting it when it is not the target).
void gradient_press(std::optional<GradientDrag>& state, ToolHost& host, const Pointer& p);
// Past three screen pixels: previews the target's new first paint.
void gradient_drag(std::optional<GradientDrag>& state, ToolHost& host, const Pointer& p);
// Commits a moved drag with an open preview, else cancels any preview.
void gradient_release(std::optional<GradientDrag>& state, ToolHost& host);

class GradientTool final : public Tool {
 public:
  [[nodiscard]] bool gesture_in_progress() const override { return drag_.has_value(); }
  bool press(ToolHost& host, const Pointer& p) override;
  void drag(ToolHost& host, const Pointer& p) override;
  void release(ToolHost& host, const Pointer& p) override;
  bool key(ToolHost& host, ToolKey key) override;
  void end_for_tool_change(ToolHost& host) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;

  [[nodiscard]] const std::optional<GradientDrag>& state() const { return drag_; }

 private:
  // Escape and a tool change: the drag and its preview go.
  bool drop(ToolHost& host);
  std::optional<GradientDrag> drag_;
};

}  // namespace commands::tools
