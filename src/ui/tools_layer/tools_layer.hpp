#pragma once

// The vector-tools layer: the canvas's overlay that turns pointer and key
// input into the drawing tools' gestures (points in document units, the
// tools' modifier order), draws what the tools show while they work, and
// hands everything the tools do not take to the layer it wraps (the guides
// layer in the window).
//
// The window makes the guides layer and attaches it, then wraps it:
//   auto tools = ToolsLayer::create(tool_host, guides);
//   ToolsLayer::attach(tools, canvas_widget);
// which makes the tools layer the canvas's overlay.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/checked_cell.hpp"
#include "commands/tools/dispatch.hpp"
#include "geom/curve.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/canvas_link.hpp"

typedef struct _GdkRGBA GdkRGBA;

namespace commands::tools {
class ToolHost;
}
namespace geom::path {
struct VectorPath;
}

namespace ui::tools {

// The tools' modifier order (shift, alt, ctrl) from the canvas's.
[[nodiscard]] ::commands::tools::ToolModifiers tool_modifiers(canvas::Modifiers mods);
// The tool key of a GDK keyval; Delete and Backspace with Ctrl are none.
[[nodiscard]] std::optional<::commands::tools::ToolKey> tool_key(unsigned keyval,
                                                                 canvas::Modifiers mods);

class ToolsLayer final : public canvas::CanvasOverlay {
 public:
  // Every tool idle, no tool chosen, no canvas. `next` may be null.
  [[nodiscard]] static std::shared_ptr<ToolsLayer> create(
      std::shared_ptr<::commands::tools::ToolHost> host, std::shared_ptr<CanvasOverlay> next,
      ::commands::tools::ToolStates states = {});
  // Becomes the canvas's overlay in place of the wrapped layer.
  static void attach(const std::shared_ptr<ToolsLayer>& layer, GtkWidget* canvas);
  static void attach(const std::shared_ptr<ToolsLayer>& layer, canvas::Canvas& canvas);

  [[nodiscard]] std::shared_ptr<CanvasOverlay> next_layer() const;
  [[nodiscard]] ::commands::tools::ToolKind kind() const;
  // The tools' states, for reading between events.
  [[nodiscard]] const base::CheckedCell<::commands::tools::ToolStates>& states() const {
    return states_;
  }

  void snapshot(canvas::Canvas& canvas, GtkSnapshot* snapshot) override;
  bool pressed(canvas::Canvas& canvas, canvas::Modifiers mods, int n_press, double x,
               double y) override;
  bool motion(canvas::Canvas& canvas, canvas::Modifiers mods, double x, double y) override;
  bool released(canvas::Canvas& canvas, canvas::Modifiers mods, double x, double y) override;
  bool cancel(canvas::Canvas& canvas) override;
  bool key_pressed(canvas::Canvas& canvas, unsigned keyval, canvas::Modifiers mods) override;
  void key_released(canvas::Canvas& canvas, unsigned keyval, canvas::Modifiers mods) override;
  void set_tool(std::string_view tool) override;
  void add_snap_targets(canvas::snap::SnapTargets& targets) override;
  [[nodiscard]] geom::Point snap_point(geom::Point delta, geom::Point origin) override;

  ToolsLayer(std::shared_ptr<::commands::tools::ToolHost> host,
             std::shared_ptr<CanvasOverlay> next, ::commands::tools::ToolStates states);

 private:
  [[nodiscard]] std::shared_ptr<CanvasOverlay> next() const;
  [[nodiscard]] bool acts() const;  // a vector tool is active

  std::shared_ptr<::commands::tools::ToolHost> host_;
  base::CheckedCell<::commands::tools::ToolStates> states_;
  base::CheckedCell<std::shared_ptr<CanvasOverlay>> next_;
  base::CheckedCell<canvas::CanvasLink> canvas_;
};

// --- The tools' marks, in widget pixels (screen = document × zoom + pan).

struct View {
  geom::Point pan;
  double zoom = 1.0;
  [[nodiscard]] geom::Point map(geom::Point p) const { return p * zoom + pan; }
};

// Strokes a straight 1-pixel line between two widget points.
void draw_line(GtkSnapshot* snapshot, const GdkRGBA& color, geom::Point from, geom::Point to);
// One editable path: its outline, then per anchor its handles (all of them,
// or only a selected anchor's) and its square, hollow unless selected.
void draw_editable_path(GtkSnapshot* snapshot, const geom::path::VectorPath& path,
                        const geom::Affine& transform, const View& view,
                        const std::function<bool(std::size_t, std::size_t)>& selected,
                        bool all_handles);
// The active tool's marks: Direct Selection's paths and marquee, the Pen's
// open path, the Shape Builder's regions, the Gradient's handles.
void draw_tool_overlay(GtkSnapshot* snapshot, const ::commands::tools::ToolStates& states,
                       ::commands::tools::ToolHost& host, const View& view);
// Whether the tool of `kind` has marks that draw_tool_overlay draws.
[[nodiscard]] bool draws_marks(::commands::tools::ToolKind kind);

}  // namespace ui::tools
