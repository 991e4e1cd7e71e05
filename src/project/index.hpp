#pragma once

// The project index: every document the user worked on, with its pages, kept
// in project-index.json and written whole after each change. The operations
// work on the index in memory; callers save it afterwards.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "project/paths.hpp"
#include "project/util.hpp"

namespace project::record {
struct Parsed;
}

namespace project::index {

enum class PageKind : std::uint8_t { Design, Site };

struct PageStub {
  std::string id;
  std::string name;
  PageKind kind = PageKind::Design;
  bool operator==(const PageStub&) const = default;
};

struct Deploy {
  std::string target;
  std::string state;
  std::string url;
  std::int64_t at = 0;
  bool operator==(const Deploy&) const = default;
};

struct Project {
  std::string path;
  std::string uuid;
  std::string title;
  std::int64_t last_opened = 0;
  bool archived = false;
  std::optional<std::string> thumbnail;
  std::optional<Deploy> deploy;
  bool missing = false;
  std::int64_t edited = 0;
  std::vector<PageStub> pages;
  bool operator==(const Project&) const = default;
};

enum class DuplicateErrorKind : std::uint8_t { NotInList, FileGone, Io };
struct DuplicateError {
  DuplicateErrorKind kind = DuplicateErrorKind::Io;
  std::string io;  // the file-system error's text, for Io
};
[[nodiscard]] std::string message(const DuplicateError& e);

struct ProjectIndex {
  std::uint32_t version = 1;
  std::vector<Project> projects;
  std::vector<std::string> folders;

  // The index read from the file. A missing file gives the empty index; one
  // that cannot be parsed, or of version 2 or later, is set aside as
  // "{name}.bad" (numbered, never overwriting an earlier one) first. A file
  // that is there but cannot be read (no descriptor, no permission, too
  // large) also gives the empty index, but one that will not be saved over
  // that file: what it holds is unknown, not "no projects".
  [[nodiscard]] static ProjectIndex load(const std::filesystem::path& path);
  [[nodiscard]] static std::expected<ProjectIndex, util::ReadFailure> parse(std::string_view text);
  // The whole index as its file text.
  [[nodiscard]] std::string to_text() const;
  // Writes the index under the file's lock ("{name}.lock"), merged with
  // what other writers saved since this one was loaded: entries of other
  // paths are kept, and of an entry both have, the one this index changed
  // wins. Refuses (with the read's error) when this index came from a file
  // it could not read, or the file there now cannot be read. The previous
  // generation is kept as "{name}.bak" only when it is a readable index.
  [[nodiscard]] std::expected<void, std::error_code> save(const std::filesystem::path& path) const;
  // The error that kept load from reading its file, if any.
  [[nodiscard]] const std::optional<std::error_code>& read_error() const { return read_error_; }

  // The first entry whose path names the same file (see same_path; the
  // given path is made canonical first when it can be).
  [[nodiscard]] std::optional<std::size_t> position(const std::filesystem::path& path) const;
  [[nodiscard]] const Project* find(const std::filesystem::path& path) const;
  // The entry's position; a new entry, summarised from its file, when none.
  std::size_t add(const std::filesystem::path& path);
  // Brings one entry up to date from its file.
  void refresh(std::size_t position);
  // Refreshes only entries whose file vanished, came back or changed time.
  void refresh_stale();
  // Enters each absolute path of the list (others are skipped); entries that
  // were never opened get lastOpened times falling along the list, the first
  // the latest, none past its file's time and none 0. Gives the count added.
  std::size_t import_recent(const std::vector<std::string>& paths);
  Project& record_open(const std::filesystem::path& path, std::int64_t time);
  bool set_archived(const std::filesystem::path& path, bool archived);
  void set_thumbnail(const std::filesystem::path& path, std::optional<std::string> thumbnail);
  // Entries with the archived flag, newest first, whose title or a page name
  // holds the search text (trimmed, any case).
  [[nodiscard]] std::vector<Project> list(std::string_view search, bool archived) const;
  // Up to ten paths of entries not archived, newest first.
  [[nodiscard]] std::vector<std::string> recent_paths() const;
  // Copies the entry's document beside it as "{title} copy.mqli" (or
  // "copy 2", "copy 3"...) with a fresh id and enters the copy.
  std::expected<std::filesystem::path, DuplicateError> duplicate(
      const std::filesystem::path& path, std::int64_t time);

  // The contents only: how the index was loaded does not count.
  bool operator==(const ProjectIndex& other) const {
    return version == other.version && projects == other.projects && folders == other.folders;
  }

 private:
  std::optional<std::error_code> read_error_;
  // The entries and folders as last loaded or saved: what this index
  // changed is told from what other writers changed by them.
  mutable std::vector<Project> loaded_;
  mutable std::vector<std::string> loaded_folders_;
};

// Equal component sequences: doubled and trailing separators and "." steps
// do not count, ".." steps do.
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The file name without its last extension; a name that only starts with a
// dot is kept whole.
[[nodiscard]] std::string title_of(const std::filesystem::path& path);

// The hand-over record's two marks.
struct Marks {
  bool recent_imported = false;
  bool notice_shown = false;
  [[nodiscard]] static std::expected<Marks, util::ReadFailure> parse(std::string_view text);
  // Both false when the file is missing or cannot be read.
  [[nodiscard]] static Marks load(const std::filesystem::path& path);
  [[nodiscard]] static std::expected<void, std::string> save(const Marks& marks,
                                                             const std::filesystem::path& path);
  [[nodiscard]] std::string to_text() const;
  bool operator==(const Marks&) const = default;
};

// Whether one element of an index's "projects", at `pointer` in the parsed
// text, reads as an entry by the same rules as the whole index.
[[nodiscard]] bool is_readable_entry(const nlohmann::json& entry, const std::string& pointer,
                                     const record::Parsed& parsed);

// Whether the bytes are an index this build reads.
[[nodiscard]] bool is_readable_index(std::string_view bytes);

// The first start's move of the older release's state files, project index
// and configuration into this program's folders. Empty, or one summary line;
// a marker in the state folder makes every later start return at once.
[[nodiscard]] std::vector<std::string> load_or_migrate(const ProjectPaths& paths);

// How many path lookups the merges of this process made (each older entry
// costs one), so that a benchmark can show they grow with the entries.
[[nodiscard]] std::size_t merge_path_lookups();

// ---------------------------------------------------------------- summaries

// The id a document without pages gives its one page.
inline constexpr std::string_view kDefaultPageId = "5b0e6d1c-84f3-4a27-b9d2-3c7a91e0f5a4";

struct DocSummary {
  std::vector<PageStub> pages;
  std::optional<std::string> document_id;
};

[[nodiscard]] std::expected<DocSummary, std::string> read_summary(
    const std::filesystem::path& path);
[[nodiscard]] std::expected<DocSummary, std::string> summarize_document(std::string_view bytes);

// How many documents were summarised in this process (read_summary and
// summarize_document), so that tests can see what a refresh read.
[[nodiscard]] std::size_t summaries_made();

}  // namespace project::index
