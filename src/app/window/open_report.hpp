#pragma once

// Opening or placing a chosen file and reporting what it did: the
// failure's alert and note, or the alert that lists the import's notes.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "app/window/file_actions.hpp"

namespace app::facade {

// How many notes the report lists; the rest are counted.
inline constexpr std::size_t kReportedNotes = 8;

// "Couldn’t open “{name}”".
[[nodiscard]] std::string open_failure_title(const std::filesystem::path& path);
// "{name} was opened with notes".
[[nodiscard]] std::string import_notes_title(const std::filesystem::path& path);
// The first notes, one per line, then "and {} more in the log" when there
// are more; no line feed at the end.
[[nodiscard]] std::string import_notes_detail(std::span<const std::string> notes);

// The notes alert over `parent`; nothing for no notes.
void report_import_notes(dialogs::DialogService& dialogs, GtkWindow* parent,
                         const std::filesystem::path& path, std::span<const std::string> notes);

// Places `path` on the current page. A refusal becomes a "Place" note and
// an alert titled "Place"; the import's notes are reported.
void place_finished(const FileContext& ctx, const std::filesystem::path& path);

// Opens `path` in place of the document. A refusal becomes an "Open" note
// and the alert "Couldn’t open “{name}”"; the import's notes are reported.
void open_and_report(const FileContext& ctx, const std::filesystem::path& path);

}  // namespace app::facade
