#include "app/window/file_actions.hpp"

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "io/import/runtime.hpp"
#include "io/import/table.hpp"

namespace app::facade {

namespace fs = std::filesystem;
using session::SaveOutcome;

std::string save_text(const SaveOutcome& outcome) {
  switch (outcome.kind) {
    case SaveOutcome::Kind::Saved:
      return fmt::format("Saved {}", io::import::file_name_of(outcome.path));
    case SaveOutcome::Kind::ReadOnly:
      return "This file is read-only here. Save a copy instead.";
    case SaveOutcome::Kind::NoPath:
      return "This document has no file yet. Save it as a file.";
    case SaveOutcome::Kind::ChangedOnDisk:
      return fmt::format(
          "{} changed on disk since it was opened. Keep both, overwrite, or open theirs.",
          io::import::file_name_of(outcome.path));
    case SaveOutcome::Kind::WriteFailed:
      break;
  }
  return fmt::format("Could not save: {}", outcome.error);
}

ActionOutcome save_report(const SaveOutcome& outcome) {
  return {save_text(outcome), outcome.kind == SaveOutcome::Kind::Saved};
}

fs::path with_native_extension(const fs::path& path) {
  const std::string name = io::import::file_name_of(path);
  if (name.empty()) return path;
  // "doc." has a dot and nothing after it: it becomes "doc.mqli".
  if (name.back() == '.') return fs::path(path.native() + "mqli");
  if (!io::import::lowercase_extension(path).empty()) return path;
  fs::path out = path;
  out += ".mqli";
  return out;
}

DropRoad drop_road(const fs::path& path, bool alone) {
  const io::import::FileKind kind = io::import::classify_path(path);
  const bool own = kind == io::import::FileKind::Native ||
                   (kind == io::import::FileKind::Design && io::import::opens_as_own_document(path));
  if (!own) return DropRoad::Place;
  return alone ? DropRoad::Open : DropRoad::Refuse;
}

std::string drop_alone_text(const fs::path& path) {
  return fmt::format("{} opens on its own. Drop it alone.", io::import::file_name_of(path));
}

}  // namespace app::facade
