#pragma once

// Reporting what opening or placing a chosen file did: the failure's alert
// and note, or the alert that lists the import's notes.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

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

}  // namespace app::facade
