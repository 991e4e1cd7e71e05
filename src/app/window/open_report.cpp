#include "app/window/open_report.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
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

void report_import_notes(dialogs::DialogService& dialogs, GtkWindow* parent, const fs::path& path,
                         std::span<const std::string> notes) {
  if (notes.empty()) return;
  show_alert(dialogs, parent, import_notes_title(path), import_notes_detail(notes));
}

void place_finished(const FileContext& ctx, const fs::path& path) {
  auto placed = ctx.shared->edit([&](session::Session& s) { return s.place_file(path); });
  if (!placed) {
    ctx.shared->edit([&](session::Session& s) { s.add_plain_note("Place", placed.error()); });
    show_alert(*ctx.dialogs, ctx.window.get(), "Place", placed.error());
    return;
  }
  report_import_notes(*ctx.dialogs, ctx.window.get(), path, *placed);
}

void open_and_report(const FileContext& ctx, const fs::path& path) {
  auto opened = ctx.shared->edit([&](session::Session& s) { return s.open_path(path); });
  if (!opened) {
    ctx.shared->edit([&](session::Session& s) { s.add_plain_note("Open", opened.error()); });
    show_alert(*ctx.dialogs, ctx.window.get(), open_failure_title(path), opened.error());
    return;
  }
  report_import_notes(*ctx.dialogs, ctx.window.get(), path, *opened);
}

}  // namespace app::facade
