#pragma once

// The window's own file actions: Open, Place, Save, Save as and Export, the
// files dropped onto the window, the question that guards opening over
// unsaved work, the texts that report a save, and the one-button alert the
// whole window uses. Each action answers at once; the work runs when its
// dialog answers, on the GTK thread, and each dialog's answer holds the
// shared handle and the window until it has run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/dialog_service.hpp"
#include "app/props_host/action_reply.hpp"

typedef struct _GtkWidget GtkWidget;

namespace app::session {
struct SaveOutcome;
}
namespace app::shared {
class SharedHandle;
}
namespace app::window {
class AppState;
}

namespace app {

// A one-button ("OK") alert over `parent`; nothing waits for it.
void show_alert(dialogs::DialogService& dialogs, GtkWindow* parent, std::string message,
                std::string detail);

}  // namespace app

namespace app::facade {

// What an action answers: the text the caller shows, and whether it went
// through (0: refused or failed, and the text says why).
using ActionOutcome = props_host::ActionReply;

// What the file actions work with: the window's shared handle, the dialogs
// and the main window, held (none until a window is attached).
struct FileContext {
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<dialogs::DialogService> dialogs;
  std::shared_ptr<GtkWindow> window;
};

// A reference on `window` for as long as the result lives.
[[nodiscard]] std::shared_ptr<GtkWindow> hold_window(GtkWindow* window);

// The context of a window's file actions, made when an action runs: it
// keeps no reference on the window or the session between actions (none
// of either once they are gone).
[[nodiscard]] std::function<FileContext()> file_context_for(
    GtkWindow* window, const std::shared_ptr<shared::SharedHandle>& shared,
    std::shared_ptr<dialogs::DialogService> dialogs);

// file.open and file.import: asks first over unsaved changes, then offers
// the Open chooser; the chosen file opens with a report.
ActionOutcome open_file(const FileContext& ctx);
// file.new and project.new: asks first over unsaved changes, then puts a
// new document of the default size in place of the open one.
ActionOutcome new_document(const FileContext& ctx);
// file.place: the Place chooser, several files, each placed with a report.
ActionOutcome place_file(const FileContext& ctx);
// file.save: saves to the document's file, or runs Save as when it has none.
ActionOutcome save(const FileContext& ctx);
// file.save_as: the Save chooser; a failed save leaves a "Save as" note.
ActionOutcome save_as(const FileContext& ctx);
// file.export_png, _jpeg, _pdf and _svg open the Export dialog on their
// format; file.export_screens opens Export for Screens.
ActionOutcome export_file(const FileContext& ctx, std::string_view id);
// The action for a command id these actions answer; none for another id.
[[nodiscard]] std::optional<ActionOutcome> run_file_action(const FileContext& ctx,
                                                           std::string_view id);

// Registers the actions above on the window's action runner under their
// command ids; each runs with the context `context` gives at that moment.
void install_file_actions(window::AppState& state, std::function<FileContext()> context);

// Files dropped onto the window, in the order given: a document dropped
// alone opens (asking first over unsaved changes), one dropped with others
// is refused with a "Drop" note, everything else is placed.
void open_dropped_files(const FileContext& ctx, std::span<const std::filesystem::path> paths);

// Makes `widget` take files dropped onto it: each drop runs
// open_dropped_files with the context `context` gives at that moment. A
// dropped file that has no local path is named in a "Drop" note.
void install_file_drop(GtkWidget* widget, std::function<FileContext()> context);

// Runs `then` at once without unsaved changes; else asks `question` and
// runs it only on "Discard changes".
void guard_unsaved(const FileContext& ctx, std::function<void()> then,
                   std::string question = "Open and discard unsaved changes?");

// "Saved {name}" or the sentence of the failure.
[[nodiscard]] std::string save_text(const session::SaveOutcome& outcome);
[[nodiscard]] ActionOutcome save_report(const session::SaveOutcome& outcome);
// Save's answer: a document without a file asks where to save through
// `ask_where` (Save As); any other outcome is reported.
[[nodiscard]] ActionOutcome save_or_ask(const session::SaveOutcome& outcome,
                                        const std::function<ActionOutcome()>& ask_where);

// The name a Save as writes: "mqli" added when the chosen name has no
// extension, else the name unchanged.
[[nodiscard]] std::filesystem::path with_native_extension(const std::filesystem::path& path);

// What a dropped file does: opens in place of the document, is refused
// because it opens on its own but came with other files, or is placed.
enum class DropRoad : std::uint8_t { Open, Refuse, Place };
[[nodiscard]] DropRoad drop_road(const std::filesystem::path& path, bool alone);
// "{name} opens on its own. Drop it alone."
[[nodiscard]] std::string drop_alone_text(const std::filesystem::path& path);

// The choosers' filters.
enum class FilterMode : std::uint8_t { Open, Place };
[[nodiscard]] std::vector<std::string> picture_extensions();
[[nodiscard]] std::vector<dialogs::FileFilter> file_filters(FilterMode mode);

}  // namespace app::facade
