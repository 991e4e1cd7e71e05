#pragma once

// When the main window may close: the unsaved-changes question before it
// goes, and the idle close an agent's request runs, which quits once the
// window is gone from view.

#include <memory>
#include <optional>

#include "agent/wire.hpp"
#include "app/dialogs/dialog_service.hpp"

typedef struct _GtkWindow GtkWindow;

namespace app::session {
class Session;
}
namespace app::shared {
class SharedHandle;
}

namespace app::close {

// "Save changes to {}?" (Cancel, Don’t Save, Save), or none while nothing
// is unsaved.
[[nodiscard]] std::optional<dialogs::Alert> close_prompt(const session::Session& s);

// Connects the window's unsaved-changes handler to "close-request"; it
// keeps the window while the question is open and until an answer allows
// the close. Connect it before the window's other close handlers.
void connect_close_request(GtkWindow* window, std::shared_ptr<shared::SharedHandle> shared,
                           std::shared_ptr<dialogs::DialogService> dialogs);

}  // namespace app::close

namespace app::main {

// Asks the window to close once the main loop is idle (priority 200), then
// quits its application when the window is no longer visible: a refused
// close (the question is showing) leaves both running.
void close_window_later(GtkWindow* window);

inline constexpr std::string_view kNoWindowToQuit = "This Marqueline has no window to quit from.";

// Gives the session of `shared` the quit an agent asks for: the idle close
// of `window` (held weakly; gone, the quit is refused).
void install_quit_hook(GtkWindow* window, shared::SharedHandle& shared);

// The agent's `quit_app`: {"quitting": true} once the close is asked for,
// else the refusal (-32001).
[[nodiscard]] agent::Outcome quit_app(session::Session& s);

}  // namespace app::main
