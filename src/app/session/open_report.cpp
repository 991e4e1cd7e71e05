#include "app/session/open_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "io/import/runtime.hpp"

namespace app::facade {

namespace fs = std::filesystem;

std::string open_failure_title(const fs::path& path) {
  return fmt::format("Couldn\u2019t open \u201c{}\u201d", io::import::file_name_of(path));
}

std::string import_notes_title(const fs::path& path) {
  return fmt::format("{} was opened with notes", io::import::file_name_of(path));
}

std::string import_notes_detail(std::span<const std::string> notes) {
  const std::size_t shown = std::min(notes.size(), kReportedNotes);
  std::string out;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out.push_back('\n');
    out += notes[i];
  }
  if (notes.size() > shown) out += fmt::format("\nand {} more in the log", notes.size() - shown);
  return out;
}

}  // namespace app::facade
