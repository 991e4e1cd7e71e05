#pragma once

// What the window facade reads and does through the wrappers: each read is
// one shared borrow of the session and copies out what it answers; each
// edit is one exclusive borrow whose change kinds and agent events are
// delivered once the session is free again. Uuid texts are the hyphenated
// lower-case form.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shared/shared.hpp"
#include "commands/keys.hpp"

namespace app::shared {

// --- Reads

[[nodiscard]] std::string read_document_title(SharedHandle& handle);
[[nodiscard]] bool read_document_locked(SharedHandle& handle);
[[nodiscard]] bool read_unsaved(SharedHandle& handle);
[[nodiscard]] commands::AppMode read_mode(SharedHandle& handle);
// The selected objects that exist in the shown document, in selection order.
[[nodiscard]] std::vector<std::string> read_selection_uuids(SharedHandle& handle);
// None when nothing is selected or the first selected object is gone.
[[nodiscard]] std::optional<std::string> read_first_selected_uuid(SharedHandle& handle);
// Something is selected and every selected object exists and is hidden.
[[nodiscard]] bool read_selection_all_hidden(SharedHandle& handle);
// `id` is a Type-menu step and every selected object (at least one) is a text.
[[nodiscard]] bool read_text_step_applies(SharedHandle& handle, std::string_view id);
[[nodiscard]] bool read_keyframes_selected(SharedHandle& handle);
// In Motion with keyframes selected.
[[nodiscard]] bool read_motion_keys_selected(SharedHandle& handle);
// An agent proposal is open and finished.
[[nodiscard]] bool read_proposal_ready(SharedHandle& handle);
[[nodiscard]] std::string read_agent_name(SharedHandle& handle);
[[nodiscard]] bool read_coop_on(SharedHandle& handle);
// Newest first.
[[nodiscard]] std::vector<session::Note> read_notes(SharedHandle& handle);
// The newest note as one line, with the notes counter; none without notes,
// or while the newest carries a detail and is not the latest failure.
[[nodiscard]] std::optional<std::pair<std::string, std::uint64_t>> read_status_note(
    SharedHandle& handle);
// The registered label without a trailing "…"; none for an unknown id.
[[nodiscard]] std::optional<std::string> read_command_label(SharedHandle& handle,
                                                            std::string_view id);
// Registered with a handler.
[[nodiscard]] bool read_command_exists(SharedHandle& handle, std::string_view id);
// Registered, its requirement met and offered where the window stands.
[[nodiscard]] bool read_command_ready(SharedHandle& handle, std::string_view id);
// The commands bound to `chord` where the window stands, in binding order,
// the user's remaps applied.
[[nodiscard]] std::vector<std::string> read_key_commands(SharedHandle& handle,
                                                         const commands::keys::KeyChord& chord);
// "Applies to the whole page.", "Applies to “{}”.", "Applies to {} objects.".
[[nodiscard]] std::string read_scope_text(SharedHandle& handle);

// --- Edits the facade's actions run

// Copies the selection into the session's copy buffer; a cut then deletes
// it with "edit.delete". "Copied {}" or "Cut", or why not.
std::expected<std::string, std::string> edit_copy_or_cut(SharedHandle& handle,
                                                          std::string_view id);
// The copied objects pasted: 0 plain, 1 in place, 2 in front, 3 in back.
std::expected<std::string, std::string> edit_paste_copied(SharedHandle& handle,
                                                          std::uint32_t placement);
// "Undid {}" / "Redid {}" with the step's label, or the history's refusal.
std::expected<std::string, std::string> edit_undo(SharedHandle& handle);
std::expected<std::string, std::string> edit_redo(SharedHandle& handle);
// The next or previous page, wrapping; the name of the page now current.
std::string edit_step_page(SharedHandle& handle, bool forward);
// A new page after the current one (its name), or the sentence that refuses it.
std::expected<std::string, std::string> edit_new_page(SharedHandle& handle);
// A copy of the current page after it (its name), or the refusal.
std::expected<std::string, std::string> edit_duplicate_page(SharedHandle& handle);
// Deletes the current page, or the sentence that refuses it.
std::expected<std::string, std::string> edit_delete_current_page(SharedHandle& handle);
void edit_show_page_list(SharedHandle& handle);
void edit_show_command_palette(SharedHandle& handle);
std::expected<std::string, std::string> edit_open_recent(SharedHandle& handle,
                                                         const std::filesystem::path& path);
// "text.convert_point", "text.convert_area", else outlines.
std::expected<std::string, std::string> edit_convert_type(SharedHandle& handle,
                                                          std::string_view id);
std::expected<std::string, std::string> edit_adjust_text(SharedHandle& handle,
                                                         std::string_view id);
// Whether none of the selected objects had keys before.
std::expected<bool, std::string> edit_add_keyframe(SharedHandle& handle);
std::expected<void, std::string> edit_delete_keyframe(SharedHandle& handle);
// Key number `n` (from 0, in time order) of the first selected object,
// selected with the playhead on it; a key that is not there changes nothing.
void edit_pick_key(SharedHandle& handle, std::optional<std::uint64_t> n);
// Locks or unlocks as one step ("Lock Document", "Unlock Document").
std::expected<void, std::string> edit_set_document_lock(SharedHandle& handle, bool locked);
// The command's label, or its refusal.
std::expected<std::string, std::string> edit_run_command(SharedHandle& handle,
                                                         std::string_view id);
// Saves to the document's own file.
session::SaveOutcome edit_save(SharedHandle& handle);

// --- The settings hook

// The user's saved remaps replace the session's table; one that cannot be
// used is reported on standard error and in the log, and the rest kept.
void edit_apply_saved_shortcuts(SharedHandle& handle, std::string_view text);
// Only a finite number above zero is taken.
void edit_set_keyboard_increment(SharedHandle& handle, double value);
// Clamped to 1 to 1000; older steps past it are dropped at once.
void edit_set_history_limit(SharedHandle& handle, std::int64_t limit);

// --- Notes

// "Drop": "{} opens on its own. Drop it alone."
void edit_drop_note(SharedHandle& handle, std::string_view file_name);
// The note after an action; a failure with a text becomes the latest
// failure note.
void edit_note_result(SharedHandle& handle, std::string_view title, std::string_view text,
                      bool ok, std::string_view detail);

// --- The agent's proposal

std::expected<void, std::string> edit_accept_proposal(SharedHandle& handle);
void edit_note_accept_failure(SharedHandle& handle, std::string_view text);
// Whether a proposal was open.
bool edit_deny_proposal(SharedHandle& handle);
// Shows the committed document (true) or the proposal (false) while one is open.
void edit_set_proposal_hidden(SharedHandle& handle, bool hidden);
// Ends the agent's run or proposal; whether there was one.
bool edit_cancel_agent_work(SharedHandle& handle);

}  // namespace app::shared
