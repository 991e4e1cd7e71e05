#pragma once

// The operations start-up and the main loop run on the session through the
// wrappers: the recovery prompt's reads and answers, the close prompt's
// answer, the agent launcher's run reports and its hook. The prompts
// themselves are the window's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shared/shared.hpp"

namespace app::shared {

// The copies the recovery prompt offers, newest first.
[[nodiscard]] std::vector<session::RecoveryEntry> read_recovery_entries(SharedHandle& handle);
// The folder whose `recover` holds the copies ("Discard" deletes there).
[[nodiscard]] std::filesystem::path read_autosave_folder(SharedHandle& handle);
// None when the copy replaced the document, else why it did not.
std::optional<std::string> edit_restore_recovery(SharedHandle& handle,
                                                 const session::RecoveryEntry& entry);
// The note "Recover" with the error text.
void edit_note_recover_failure(SharedHandle& handle, std::string_view error);
// `answer`: 0 Cancel, 1 Don't Save, 2 Save; anything else (a failed or
// dismissed prompt) counts as 0. Whether the window may close.
bool edit_apply_close_answer(SharedHandle& handle, std::uint8_t answer);
void edit_apply_launcher_events(SharedHandle& handle, std::vector<session::RunReport> reports);
// Replaces the session's agent hook; the one before is released.
void edit_install_agent_hook(SharedHandle& handle, Session::AgentHook hook);

}  // namespace app::shared
