#pragma once

// The design canvas widget: one GtkWidget that implements GtkAccessible and
// keeps everything it knows in one `CanvasState`, borrowed through a checked
// cell. The widget and the application both ask for the type through
// `mql_canvas_get_type`, so it is registered once, whoever comes first.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/checked_cell.hpp"
#include "model/ids.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/overlay.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_CANVAS (mql_canvas_get_type())
G_DECLARE_FINAL_TYPE(MqlCanvas, mql_canvas, MQL, CANVAS, GtkWidget)
G_END_DECLS

namespace ui::canvas {

// The widget's private record.
struct CanvasPrivate {
  base::CheckedCell<CanvasState> state;
  std::int32_t allocated_width = 0;
  std::int32_t allocated_height = 0;
  // The canvas's GTK half and its logic, made by `new_canvas`; a canvas made
  // without a host has neither and draws only its backdrop. Declared so
  // that the logic goes first.
  std::unique_ptr<CanvasSurface> surface;
  std::unique_ptr<Canvas> logic;
  // What the last frame drew behind the document, appended again unchanged.
  Backdrop backdrop;
  // How many times the renderer was warmed up (once per realize).
  std::uint32_t renderer_preparations = 0;
  // Set by a press, consumed by whichever release path runs first.
  bool pressed = false;
  // The last pointer position (widget pixels) for the legacy release path.
  double pointer_x = 0.0;
  double pointer_y = 0.0;
};

[[nodiscard]] CanvasPrivate& private_of(MqlCanvas* canvas);

// A canvas joined to the host: its engine over the host's document and
// page, the host's selection, and a change listener that holds the canvas
// weakly. A floating reference, as GTK's constructors return.
[[nodiscard]] GtkWidget* new_canvas(std::shared_ptr<CanvasHost> host);
// The canvas's logic; null for a canvas made without a host.
[[nodiscard]] Canvas* logic_of(MqlCanvas* canvas);
// The accessible objects of the page's objects, rebuilt first when stale
// (after any view or document change), linked in order.
[[nodiscard]] std::vector<gobject::Ref<GObject>> accessible_objects(MqlCanvas* canvas);

// Renderer warm-up: "realize" schedules `prepare_renderer` once at idle; it
// draws the warm-up scene through the window's renderer and switches the
// engine to GL tiles when `want_gl_tiles` says so.
void on_realize(GtkWidget* widget, gpointer) noexcept;
gboolean prepare_renderer(gpointer weak_widget) noexcept;
// "1" in MQL_TILE_GL forces GL tiles; any other value counts as unset, and
// then a renderer whose type name holds "GL" wants them.
[[nodiscard]] bool want_gl_tiles(const char* tile_gl, std::string_view renderer_type);

}  // namespace ui::canvas
