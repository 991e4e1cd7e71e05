#include "app/main/recovery.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/shared/startup.hpp"
#include "base/utf8.hpp"
#include "ui/gobject.hpp"

namespace app::main {
namespace {

enum Button { kLater = 0, kDiscard = 1, kRestore = 2 };

void on_recovery_answer(const RecoveryPrompt& prompt, const autosave::RecoveryEntry& entry,
                        std::vector<autosave::RecoveryEntry> remaining,
                        dialogs::AlertAnswer answer) {
  shared::SharedHandle& handle = *prompt.shared;
  if (answer == kDiscard) {
    autosave::remove_in_state_folder(shared::read_autosave_folder(handle), entry.key);
  } else if (answer == kRestore) {
    if (auto refused = shared::edit_restore_recovery(handle, entry)) {
      shared::edit_note_recover_failure(handle, *refused);
    }
  }
  // Whatever was answered, what the session queued goes out now.
  handle.edit([](session::Session&) {});
  offer_recovery(prompt, std::move(remaining));
}

struct Scan {
  RecoveryPrompt prompt;
  ui::gobject::Ref<GtkWindow> parent;
};

gboolean run_scan(gpointer data) {
  const Scan& scan = *static_cast<Scan*>(data);
  auto entries = shared::read_recovery_entries(*scan.prompt.shared);
  if (!entries.empty()) offer_recovery(scan.prompt, std::move(entries));
  return G_SOURCE_REMOVE;
}

void release_scan(gpointer data) {
  delete static_cast<Scan*>(data);
}

}  // namespace

std::string recovery_display_name(const autosave::RecoveryEntry& entry) {
  if (entry.path) {
    const std::filesystem::path name = std::filesystem::path(*entry.path).filename();
    if (!name.empty()) return base::to_valid_utf8(name.string());
  }
  return "Untitled";
}

void offer_recovery(const RecoveryPrompt& prompt, std::vector<autosave::RecoveryEntry> pending) {
  if (pending.empty()) return;
  autosave::RecoveryEntry entry = std::move(pending.back());
  pending.pop_back();
  // A copy taken before the file was last written is not newer work: say so.
  const char* detail = entry.file_newer
                           ? "The file was saved after this copy was taken, so the copy may be "
                             "older than the file."
                           : "Marqueline closed before this document was saved.";
  dialogs::Alert alert = dialogs::alert_with_buttons(
      "Recover unsaved work on " + recovery_display_name(entry) + "?", detail,
      {"Later", "Discard", "Restore"});
  // The service keeps the answer until it comes (a scripted one for as long
  // as it lives), so the answer holds the service weakly: holding it
  // strongly would make a cycle that is never freed.
  prompt.dialogs->alert(
      prompt.parent, std::move(alert),
      [shared = prompt.shared, service = std::weak_ptr(prompt.dialogs), parent = prompt.parent,
       entry = std::move(entry), rest = std::move(pending),
       held = ui::gobject::Ref<GtkWindow>::ref(prompt.parent)](dialogs::AlertAnswer answer) mutable {
        auto dialogs = service.lock();
        if (!dialogs) return;
        on_recovery_answer(RecoveryPrompt{shared, std::move(dialogs), parent}, entry,
                           std::move(rest), answer);
      });
}

void schedule_recovery_scan(RecoveryPrompt prompt) {
  auto* scan = new Scan{prompt, ui::gobject::Ref<GtkWindow>::ref(prompt.parent)};
  g_idle_add_full(200, run_scan, scan, release_scan);
}

}  // namespace app::main
