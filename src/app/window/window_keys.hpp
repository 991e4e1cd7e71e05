#pragma once

// Connects a window's facade to the window: the keys the focused widget
// leaves go to `AppState::key_pressed`, the canvas takes the session's tool,
// view commands run on the canvas's guides layer and the window's close
// answers `file.close` and `file.quit`.

#include <memory>

typedef struct _GtkWindow GtkWindow;

namespace ui::canvas {
class CanvasView;
}
namespace ui::guides {
class GuidesLayer;
}

namespace app::window {

class AppState;

void connect_facade(GtkWindow* window, const std::shared_ptr<AppState>& state,
                    const std::shared_ptr<ui::canvas::CanvasView>& canvas,
                    const std::shared_ptr<ui::guides::GuidesLayer>& guides);

}  // namespace app::window
