// The first start's move from the older release's folders.

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/atomic_write.hpp"
#include "base/utf8.hpp"
#include "project/index.hpp"
#include "project/record.hpp"

namespace project::index {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::atomic<std::size_t> g_lookups{0};

struct Step {
  std::string label;
  bool moved = false;
  std::optional<std::string> error;
};

bool lexists(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

bool is_regular(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string errno_text(int e) {
  return std::generic_category().message(e);
}

// One regular file, its bytes and permission bits, through the one write.
std::optional<std::string> copy_file(const fs::path& from, const fs::path& to, mode_t mode) {
  const auto bytes = util::read_file(from);
  if (!bytes) return bytes.error().message();
  base::AtomicWriteOptions options;
  options.mode = mode & 07777;
  if (auto written = base::atomic_write(to, *bytes, options); !written)
    return base::error_code(written.error()).message();
  return std::nullopt;
}

std::optional<std::string> copy_one(const fs::path& from, const fs::path& to) {
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return errno_text(errno);
  std::error_code ec;
  if (S_ISREG(st.st_mode)) return copy_file(from, to, st.st_mode);
  if (S_ISLNK(st.st_mode)) {
    const fs::path target = fs::read_symlink(from, ec);
    if (!ec) fs::create_symlink(target, to, ec);
    return ec ? std::optional(ec.message()) : std::nullopt;
  }
  if (S_ISDIR(st.st_mode)) {
    if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) return errno_text(errno);
    return std::nullopt;
  }
  return fmt::format("{} is neither a file nor a folder", from.string());
}

// A copy of the entry (a folder walked without recursion) that is removed
// again when any part of it fails, so that no half copy stands in the way
// of the next try.
std::optional<std::string> copy_tree(const fs::path& from, const fs::path& to) {
  std::optional<std::string> error = copy_one(from, to);
  if (!error && is_folder(to) && !fs::is_symlink(from)) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
      const fs::path rel = it->path().lexically_relative(from);
      error = copy_one(it->path(), to / rel);
      if (error) break;
    }
    if (ec && !error) error = ec.message();
  }
  if (error) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
  }
  return error;
}

// A rename, or across file systems a copy and then the removal of the source.
std::optional<std::string> move_entry(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  const int e = errno;
  if (e != EXDEV) return errno_text(e);
  if (auto error = copy_tree(from, to)) return error;
  std::error_code ec;
  fs::remove_all(from, ec);
  return std::nullopt;
}

bool is_temporary_path(const fs::path& p) {
  for (const fs::path& part : p) {
    const std::string s = part.string();
    if (!base::is_valid_utf8(s)) continue;
    if (s.starts_with(".tmp") || s == "mql-tmp") return true;
  }
  return false;
}

json fresh_index() {
  return json{{"version", 1}, {"projects", json::array()}, {"folders", json::array()}};
}

// The older index merged into this program's: older entries whose files
// exist and whose paths are new, and older folders that exist. An older
// entry this build cannot read is left out and counted, so the merged file
// stays readable.
void merge_index(const fs::path& old_state, const fs::path& state, std::vector<Step>& steps) {
  const auto nothing = [&] { steps.push_back({"0 project entries", false, {}}); };
  const auto old_bytes = util::read_file(old_state / "project-index.json");
  if (!old_bytes || !base::is_valid_utf8(*old_bytes)) return nothing();
  const auto old_parsed = record::parse(*old_bytes);
  if (!old_parsed) return nothing();
  const json& old_value = old_parsed->value;

  const fs::path target = state / "project-index.json";
  // Another instance saving its index waits, as for any index save.
  fs::path lock_file = target;
  lock_file += ".lock";
  const base::FileLock lock(lock_file);
  json merged = fresh_index();
  bool set_aside_first = false;
  std::optional<std::string> unreadable;
  if (auto bytes = util::read_file(target); bytes) {
    auto value = base::is_valid_utf8(*bytes)
                     ? util::read_json_value(*bytes)
                     : std::expected<json, util::ReadFailure>(std::unexpected(util::ReadFailure{}));
    if (value && value->is_object())
      merged = std::move(*value);
    else
      set_aside_first = true;
  } else if (bytes.error() != std::errc::no_such_file_or_directory) {
    unreadable = bytes.error().message();
  }

  std::unordered_set<std::string> existing;
  if (const auto it = merged.find("projects"); it != merged.end() && it->is_array())
    for (const json& e : *it)
      if (e.is_object())
        if (const auto p = e.find("path"); p != e.end() && p->is_string())
          existing.insert(p->get<std::string>());

  std::vector<const json*> projects;
  std::vector<std::string> folders;
  std::size_t refused = 0;
  if (old_value.is_object()) {
    if (const auto it = old_value.find("projects"); it != old_value.end() && it->is_array()) {
      for (std::size_t i = 0; i < it->size(); ++i) {
        const json& e = (*it)[i];
        if (!e.is_object()) continue;
        const auto p = e.find("path");
        if (p == e.end() || !p->is_string()) continue;
        const std::string& path = p->get_ref<const std::string&>();
        if (!is_regular(path) || is_temporary_path(path)) continue;
        g_lookups.fetch_add(1, std::memory_order_relaxed);
        if (existing.contains(path)) continue;
        if (!is_readable_entry(e, record::child_pointer("/projects", i), *old_parsed)) {
          ++refused;
          continue;
        }
        projects.push_back(&e);
      }
    }
    if (const auto it = old_value.find("folders"); it != old_value.end() && it->is_array())
      for (const json& f : *it)
        if (f.is_string() && is_folder(f.get<std::string>()))
          folders.push_back(f.get<std::string>());
  }
  const auto note_refused = [&] {
    if (refused > 0)
      steps.push_back(
          {fmt::format("{} project entries", refused), false, "they could not be read"});
  };
  if (projects.empty() && folders.empty()) {
    nothing();
    return note_refused();
  }
  if (unreadable) {
    steps.push_back({"project-index.json", false, *unreadable});
    return note_refused();
  }

  json& list = merged["projects"];
  if (list.is_array())
    for (const json* e : projects) list.push_back(*e);
  json& folder_list = merged["folders"];
  if (folder_list.is_array()) {
    std::unordered_set<std::string> have;
    for (const json& f : folder_list)
      if (f.is_string()) have.insert(f.get<std::string>());
    for (std::string& f : folders)
      if (have.insert(f).second) folder_list.push_back(std::move(f));
  }
  std::string text;
  util::write_pretty(merged, text);
  if (set_aside_first && !util::set_aside(target)) {
    steps.push_back({"project-index.json", false, "it could not be set aside"});
    return note_refused();
  }
  if (auto written = base::atomic_write(target, text, util::state_file_options(is_readable_index));
      !written) {
    steps.push_back({"project-index.json", false, base::error_code(written.error()).message()});
    return note_refused();
  }
  steps.push_back({fmt::format("{} project entries", projects.size()), !projects.empty(), {}});
  note_refused();
}

}  // namespace

std::size_t merge_path_lookups() {
  return g_lookups.load();
}

std::vector<std::string> load_or_migrate(const ProjectPaths& paths) {
  const fs::path& state = paths.state;
  const fs::path& old_state = paths.old_state;
  const fs::path config_old = paths.config_base / "marqueline";
  const fs::path marker = state / "own-folder-moved";
  {
    struct stat st {};
    if (::stat(marker.c_str(), &st) == 0) return {};
  }
  if (same_path(old_state, state)) return {};
  {
    std::error_code ec;
    fs::create_directories(state, ec);
    if (ec) return {};
  }

  std::vector<Step> steps;
  for (const char* name : {"properties.json", "recent-colours.json", "views", "recover"}) {
    const fs::path from = old_state / name;
    const fs::path to = state / name;
    if (!lexists(from) || lexists(to)) continue;
    steps.push_back({name, false, move_entry(from, to)});
    steps.back().moved = !steps.back().error;
  }

  merge_index(old_state, state, steps);

  for (const char* name : {"settings.json", "shares.json", "anywhere.json", "presets.json"}) {
    const fs::path from = config_old / name;
    const fs::path to = paths.config / name;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || lexists(to)) continue;
    Step step{fmt::format("{} (copied)", name), false, {}};
    std::error_code ec;
    fs::create_directories(paths.config, ec);
    step.error = ec ? std::optional(ec.message()) : copy_file(from, to, st.st_mode);
    step.moved = !step.error;
    steps.push_back(std::move(step));
  }

  std::vector<std::string> moved;
  std::vector<std::string> failed;
  for (const Step& s : steps) {
    if (s.error)
      failed.push_back(fmt::format("{} ({})", s.label, *s.error));
    else if (s.moved)
      moved.push_back(s.label);
  }
  std::string summary =
      moved.empty() ? std::string(
                          "First start with the beta's own folders: nothing to move from 0.1's "
                          "folders.")
                    : fmt::format("First start with the beta's own folders: moved from {}: {}.",
                                  base::to_valid_utf8(old_state.string()), fmt::join(moved, ", "));
  if (!failed.empty()) summary += fmt::format(" Not moved: {}.", fmt::join(failed, ", "));

  // Private like every other state file.
  (void)base::atomic_write(marker, summary + "\n", base::AtomicWriteOptions{});
  return {std::move(summary)};
}

}  // namespace project::index
