#pragma once

// Opening the launch's file after the window is up: the file is read and
// made into a document on a worker while the window shows a progress card
// over its content, which takes no input until the document is in place.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace app::shared {
class SharedHandle;
}

namespace app::main {

// "Opening “{name}”…"
[[nodiscard]] std::string opening_text(const std::filesystem::path& path);

// The log line written once the opened document's first frame is drawn:
// "Opened “{name}”: first frame after {seconds} s".
inline constexpr std::string_view kOpenedPrefix = "Opened ";
[[nodiscard]] std::string opened_line(const std::filesystem::path& path, double seconds);

// The file read and made into a document on the "mql-open" worker, begun
// as soon as this process knows it is the one to open it (before GTK opens
// the display). Dropping it waits for the worker.
class PendingOpen;
[[nodiscard]] std::shared_ptr<PendingOpen> begin_open(std::filesystem::path path);

// Puts the pending document into the session of `shared` once it is ready,
// with a progress card over `window`'s content until then; the window owns
// the work, so closing it drops a document still loading. On the GTK thread
// afterwards, whether the file opened or was refused (and reported), `ready`
// runs.
void open_in_background(GtkWindow* window, std::shared_ptr<shared::SharedHandle> shared,
                        std::shared_ptr<PendingOpen> pending, std::function<void()> ready);

// Whether the window is still loading its launch file.
[[nodiscard]] bool is_loading(GtkWindow* window);

}  // namespace app::main
