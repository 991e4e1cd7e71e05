#pragma once

// The main window: the canvas with its guides and vector-tools layers in
// the window's CanvasView, inside the window shell (the floating chrome,
// the title that follows the document, the mode colours).

#include <memory>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace ui::canvas {
class CanvasView;
}
namespace ui::guides {
class GuidesLayer;
}
namespace ui::shell {
class Shell;
}

namespace app::shared {
class SharedHandle;
}

namespace app::window {

class AppState;

// What the window holds: it owns all of them, and they go with it.
struct MainWindow {
  GtkWindow* window = nullptr;
  std::shared_ptr<ui::canvas::CanvasView> canvas_view;
  // Rulers, page guides and the view commands' target.
  std::shared_ptr<ui::guides::GuidesLayer> guides;
  std::shared_ptr<ui::shell::Shell> shell;
};

// Creates the application's main window over the session of `shared`, not
// shown.
[[nodiscard]] MainWindow build_main_window(GtkApplication* application,
                                           std::shared_ptr<shared::SharedHandle> shared,
                                           std::shared_ptr<AppState> state);

// The window's CanvasView; null for another window.
[[nodiscard]] ui::canvas::CanvasView* canvas_view_of(GtkWindow* window);

}  // namespace app::window
