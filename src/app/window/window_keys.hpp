#pragma once

// Connects a window's facade to the window: the keys the focused widget
// leaves go to `AppState::key_pressed`, the canvas takes the session's tool
// and the window's close answers `file.close` and `file.quit`.

#include <memory>

typedef struct _GtkWindow GtkWindow;

namespace ui::canvas {
class CanvasView;
}

namespace app::window {

class AppState;

void connect_facade(GtkWindow* window, const std::shared_ptr<AppState>& state,
                    const std::shared_ptr<ui::canvas::CanvasView>& canvas);

}  // namespace app::window
