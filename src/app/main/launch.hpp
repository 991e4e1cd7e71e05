#pragma once

// The single-instance GTK application: its launch parameters, the environment
// that only the first process may see, activation and the daemon hold.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session/autosave.hpp"

typedef struct _GtkApplication GtkApplication;

namespace app::session {
class Session;
}

namespace app::main {

// 36 characters, ending in .Marqueline.Beta.
inline constexpr const char* kApplicationId = "io.github.marqueline.Marqueline.Beta";

// Width and height of a new document, in document units.
using NewSize = std::pair<double, double>;

class PendingOpen;

struct LaunchParams {
  std::optional<NewSize> new_size;
  std::vector<std::string> files;
  // The first file, being read since this process became the primary one.
  std::shared_ptr<PendingOpen> opening;
  bool daemon = false;     // --daemon was given and no instance answered
  bool activated = false;  // set by the first activation
};

// MARQUELINE_NEW_SIZE: "{width}x{height}", each a decimal number from 1 to
// 1,000,000; anything else gives nothing.
[[nodiscard]] std::optional<NewSize> parse_new_size(std::string_view text);

struct LaunchEnv {
  bool non_unique = false;
  std::optional<NewSize> new_size;
};

// Reads MARQUELINE_NON_UNIQUE and MARQUELINE_NEW_SIZE, then removes both from
// the environment so that no child process inherits them.
[[nodiscard]] LaunchEnv take_launch_env();

// Creates the GTK application (non-unique on request), runs it with no
// arguments and returns its exit status. `before_display` runs once the
// application is registered on the bus as the primary instance, just before
// GTK opens the display.
[[nodiscard]] int run_application(LaunchParams params, bool non_unique,
                                  const std::function<void()>& before_display = {});

// The "activate" handler: the first activation builds the window state, a
// later one presents the active window (else the first one).
void on_activate(GtkApplication* application, LaunchParams& params);

// The first activation: the document session, the main window with its
// close question, the daemon hold or the window shown; then, once the
// launch's file is open (at once without one), the window's keys and file
// actions, the agent socket and the recovery question.
// `opening` is the first file's open, begun earlier; begun here when none.
void build_window_state(GtkApplication* application, const std::vector<std::string>& files,
                        bool daemon, const std::optional<NewSize>& new_size,
                        std::shared_ptr<PendingOpen> opening = nullptr);

// What the window tells the person as it opens: a message and its detail.
struct StartNotice {
  std::string message;
  std::string detail;
  friend bool operator==(const StartNotice&, const StartNotice&) = default;
};

// The session the window starts with: a new document, of `new_size` when no
// file is given. The first of `files` is opened into it once the window is
// up (open_in_background), except a `.mqli` file that does not exist: the new
// document takes its name and saves there. The files after the first are not
// opened; that, and a missing file, add a notice to `notices` when given.
[[nodiscard]] std::unique_ptr<session::Session> start_session(
    const std::vector<std::string>& files, const std::optional<NewSize>& new_size,
    autosave::AutosaveConfig config, std::vector<StartNotice>* notices = nullptr);

// Keeps the 20 newest entries of the captures folder and deletes the rest
// that are more than 30 days older than `now` (seconds since the epoch).
void prune_captures(const std::filesystem::path& folder, std::int64_t now);

}  // namespace app::main
