// Saving the session's document: refusals, the outside-change check, the
// write through base::atomic_write and tying the session to the file.

#include <fmt/format.h>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/save.hpp"
#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "base/atomic_write.hpp"
#include "base/utf8.hpp"
#include "io/mqli/decode.hpp"

namespace app::session {

namespace changes = shared::changes;

namespace fs = std::filesystem;

namespace {

// Equal as written, or component by component with "." steps left out; a
// ".." or a link is another file to this test.
bool same_spelling(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  const auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    bool first = true;
    for (const fs::path& part : p) {
      if (!first && (part == "." || part.empty())) continue;
      first = false;
      out.push_back(part);
    }
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace

std::string Session::title() const {
  return path_ ? title_from_path(*path_) : std::string(shown().name.view());
}

std::string title_from_path(const fs::path& path) {
  const fs::path stem = path.filename().empty() ? fs::path() : path.stem();
  if (stem.empty()) return "Untitled";
  return base::to_valid_utf8(stem.native());
}

fs::path conflict_copy_path(const fs::path& path) {
  const fs::path stem_path = path.stem();
  const std::string stem =
      stem_path.empty() ? std::string("document") : base::to_valid_utf8(stem_path.native());
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate =
        folder / (n == 1 ? fmt::format("{} copy.mqli", stem) : fmt::format("{} copy {}.mqli", stem, n));
    std::error_code ec;
    (void)fs::symlink_status(candidate, ec);
    if (ec) return candidate;
  }
}

void Session::reopen_saved_copy(const fs::path& copy) {
  // The copy is in this build's own version: the window goes on with it,
  // editable, as opening it would give. What it still cannot read keeps it
  // locked, and the note says so.
  const std::string name = base::to_valid_utf8(copy.filename().string());
  auto opened = mqli_map::load::open_document_file(copy, title_from_path(copy),
                                                   mqli_map::load::auto_layout());
  if (!opened) {
    add_plain_note("Save as", fmt::format("Saved {}, but it could not be opened again to edit: {}",
                                          name, opened.error()));
    return;
  }
  if (opened->newer) {
    add_plain_note("Save as", fmt::format("Saved {}. It stays locked here: it needs what this "
                                          "build cannot read.",
                                          name));
    return;
  }
  replace_document(std::move(opened->loaded), copy, autosave::read_file_stamp(copy), false, false);
  add_plain_note("Save as", fmt::format("Saved {}. This copy is yours to edit.", name));
}

SaveOutcome Session::save(std::optional<fs::path> target, SaveMode mode) {
  using Kind = SaveOutcome::Kind;
  const bool given = target.has_value();
  bool own = false;
  if (!target) {
    if (read_only_) return {Kind::ReadOnly, {}, {}};
    if (!path_) return {Kind::NoPath, {}, {}};
    target = *path_;
    own = true;
  } else {
    own = path_ && same_spelling(*target, *path_);
    if (own && read_only_) return {Kind::ReadOnly, {}, {}};
  }
  if (own && stamp_) {
    std::error_code ec;
    (void)fs::status(*target, ec);
    if (!ec && autosave::read_file_stamp(*target) != stamp_) {
      if (mode == SaveMode::Refuse) return {Kind::ChangedOnDisk, *target, {}};
      if (mode != SaveMode::Overwrite) target = conflict_copy_path(*target);
    }
  }

  std::string text;
  {
    mqli_map::save::SaveOptions options;
    options.shown_page = current_page_;
    options.read_only = read_only_;
    io::mqli::MqliDocument file =
        mqli_map::save::document_to_file(committed(), *document_state_, options);
    mqli_map::save::set_layers_modes(file, layers_modes_);
    text = io::mqli::encode_document(file);
  }
  // A failed flush of the folder comes after the rename: the file is whole.
  if (auto written = base::atomic_write(*target, text);
      !written && written.error().step != base::AtomicWriteError::Step::SyncFolder) {
    return {Kind::WriteFailed, {}, base::message(written.error())};
  }
  const bool copy_by_save = !given && path_ && *target != *path_;
  if (!copy_by_save) {
    path_ = *target;
    stamp_ = autosave::read_file_stamp(*target);
    saved_revision_ = revision_;
    // The lock stays: the document is still open here.
    if (autosave_) autosave_->forget(key_, true);
    changes::queue(*this, changes::kFile);
    if (read_only_ && given) reopen_saved_copy(*target);
  }
  return {Kind::Saved, *target, {}};
}

}  // namespace app::session
