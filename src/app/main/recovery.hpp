#pragma once

// The start-up question about the copies autosave left behind: one alert
// at a time over the main window, the last-listed copy first, each asked
// only once the one before is answered.

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/dialog_service.hpp"
#include "app/session/autosave.hpp"

typedef struct _GtkWindow GtkWindow;

namespace app::shared {
class SharedHandle;
}

namespace app::main {

// The file name of the copy's document, or "Untitled" for one never saved.
[[nodiscard]] std::string recovery_display_name(const autosave::RecoveryEntry& entry);

struct RecoveryPrompt {
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<dialogs::DialogService> dialogs;
  GtkWindow* parent = nullptr;  // a reference is held while a question is open
};

// Asks about the last of `pending` and goes on with the rest from the
// answer; nothing when `pending` is empty. Later (or Escape, or closing
// the alert) keeps the copy for the next start, Discard deletes it, Restore
// puts it in place of the document, unsaved.
void offer_recovery(const RecoveryPrompt& prompt, std::vector<autosave::RecoveryEntry> pending);

// Once the main loop is idle (priority 200): scans the recovery folder and
// asks about what it finds.
void schedule_recovery_scan(RecoveryPrompt prompt);

}  // namespace app::main
