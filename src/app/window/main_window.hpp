#pragma once

// The main window: the canvas, wrapped in the window's CanvasView, in a
// GtkApplicationWindow whose title follows the document's name and whether
// it has unsaved changes.

#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace ui::canvas {
class CanvasView;
}
namespace ui::guides {
class GuidesLayer;
}

namespace app::shared {
class SharedHandle;
}

namespace app::window {

class AppState;

inline constexpr int kDefaultWidth = 1440;
inline constexpr int kDefaultHeight = 900;
inline constexpr std::string_view kUntitledName = "Untitled";

// "{document name} — Marqueline", with "● " in front while unsaved.
[[nodiscard]] std::string window_title(std::string_view document_name, bool unsaved = false);

// What the window holds: it owns all three, and they go with it.
struct MainWindow {
  GtkWindow* window = nullptr;
  std::shared_ptr<ui::canvas::CanvasView> canvas_view;
  // Rulers, page guides and the view commands' target.
  std::shared_ptr<ui::guides::GuidesLayer> guides;
};

// Creates the application's main window over the session of `shared`, not
// shown.
[[nodiscard]] MainWindow build_main_window(GtkApplication* application,
                                           std::shared_ptr<shared::SharedHandle> shared,
                                           std::shared_ptr<AppState> state);

// The window's CanvasView; null for another window.
[[nodiscard]] ui::canvas::CanvasView* canvas_view_of(GtkWindow* window);

}  // namespace app::window
