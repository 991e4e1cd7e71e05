#include "project/index.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "io/mqli/decode.hpp"
#include "io/mqli/util.hpp"
#include "project/record.hpp"
#include "text/unicode.hpp"

namespace project::index {
namespace fs = std::filesystem;
using nlohmann::json;
using record::Record;

namespace {

std::atomic<std::size_t> g_summaries{0};

// A folder holding this many copies of one document has no use for more.
constexpr int kMaxCopyNumber = 100000;

constexpr std::string_view kKindNames[] = {"design", "site"};

bool has_metadata(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

fs::path canonical_or_given(const fs::path& p) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  return ec ? p : c;
}

PageStub read_page(const json& v, const std::string& ptr, const record::Parsed& parsed) {
  const Record r(v, ptr, parsed, {"id", "name", "kind"}, true);
  PageStub out;
  out.id = record::as_string(r.required(0));
  out.name = record::as_string(r.required(1));
  if (const json* kind = r.get(2))
    out.kind = static_cast<PageKind>(record::as_variant(*kind, {"design", "site"}));
  return out;
}

Deploy read_deploy(const json& v, const std::string& ptr, const record::Parsed& parsed) {
  const Record r(v, ptr, parsed, {"target", "state", "url", "at"}, true);
  return Deploy{record::as_string(r.required(0)), record::as_string(r.required(1)),
                record::as_string(r.required(2)), record::as_i64(r.required(3))};
}

Project read_project(const json& v, const std::string& ptr, const record::Parsed& parsed) {
  const Record r(v, ptr, parsed,
                 {"path", "uuid", "title", "lastOpened", "archived", "thumbnail", "deploy",
                  "missing", "edited", "pages"},
                 true);
  Project p;
  p.path = record::as_string(r.required(0));
  p.uuid = record::as_string(r.required(1));
  p.title = record::as_string(r.required(2));
  if (const json* x = r.get(3)) p.last_opened = record::as_i64(*x);
  if (const json* x = r.get(4)) p.archived = record::as_bool(*x);
  if (const json* x = r.optional(5)) p.thumbnail = record::as_string(*x);
  if (const json* x = r.optional(6)) p.deploy = read_deploy(*x, r.pointer(6), parsed);
  if (const json* x = r.get(7)) p.missing = record::as_bool(*x);
  if (const json* x = r.get(8)) p.edited = record::as_i64(*x);
  if (const json* x = r.get(9)) {
    const auto& pages = record::as_array(*x);
    const std::string pages_ptr = r.pointer(9);
    p.pages.reserve(pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i)
      p.pages.push_back(read_page(pages[i], record::child_pointer(pages_ptr, i), parsed));
  }
  return p;
}

void write_project(util::PrettyWriter& w, const Project& p) {
  w.begin_object();
  w.key("path");
  w.string(p.path);
  w.key("uuid");
  w.string(p.uuid);
  w.key("title");
  w.string(p.title);
  w.key("lastOpened");
  w.integer(p.last_opened);
  w.key("archived");
  w.boolean(p.archived);
  w.key("thumbnail");
  if (p.thumbnail)
    w.string(*p.thumbnail);
  else
    w.null();
  w.key("deploy");
  if (p.deploy) {
    w.begin_object();
    w.key("target");
    w.string(p.deploy->target);
    w.key("state");
    w.string(p.deploy->state);
    w.key("url");
    w.string(p.deploy->url);
    w.key("at");
    w.integer(p.deploy->at);
    w.end_object();
  } else {
    w.null();
  }
  w.key("missing");
  w.boolean(p.missing);
  w.key("edited");
  w.integer(p.edited);
  w.key("pages");
  w.begin_array();
  for (const PageStub& s : p.pages) {
    w.element();
    w.begin_object();
    w.key("id");
    w.string(s.id);
    w.key("name");
    w.string(s.name);
    w.key("kind");
    w.string(kKindNames[static_cast<std::size_t>(s.kind)]);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

// Larger lastOpened first, then larger edited; stable.
std::vector<const Project*> newest_first(const std::vector<Project>& projects, bool archived) {
  std::vector<const Project*> out;
  for (const Project& p : projects)
    if (p.archived == archived) out.push_back(&p);
  std::stable_sort(out.begin(), out.end(), [](const Project* a, const Project* b) {
    if (a->last_opened != b->last_opened) return a->last_opened > b->last_opened;
    return a->edited > b->edited;
  });
  return out;
}

std::string trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  std::size_t end = s.size();
  while (begin < end) {
    std::size_t pos = begin;
    if (!base::is_white_space(base::decode_utf8(s, pos))) break;
    begin = pos;
  }
  // Walk forward to find the last character that is not white space.
  std::size_t last_end = begin;
  for (std::size_t pos = begin; pos < end;) {
    const char32_t c = base::decode_utf8(s, pos);
    if (!base::is_white_space(c)) last_end = pos;
  }
  return std::string(s.substr(begin, last_end - begin));
}

}  // namespace

std::string message(const DuplicateError& e) {
  switch (e.kind) {
    case DuplicateErrorKind::NotInList:
      return "That project is not in the list.";
    case DuplicateErrorKind::FileGone:
      return "The file is gone, so it cannot be copied.";
    case DuplicateErrorKind::Io:
      return e.io;
  }
  return e.io;
}

namespace {

// The path's components without empty and "." steps, each closed by a NUL
// (which no component holds): equal keys are equal paths by same_path.
std::string path_key(const fs::path& p) {
  std::string key;
  for (const fs::path& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    key += s;
    key.push_back('\0');
  }
  return key;
}

}  // namespace

// The only previous generation worth keeping.
bool is_readable_index(std::string_view bytes) {
  auto parsed = ProjectIndex::parse(bytes);
  return parsed && parsed->version < 2;
}

bool is_readable_entry(const json& entry, const std::string& pointer,
                       const record::Parsed& parsed) {
  try {
    (void)read_project(entry, pointer, parsed);
    return true;
  } catch (const record::Fail&) {
    return false;
  }
}

bool same_path(const fs::path& a, const fs::path& b) {
  return path_key(a) == path_key(b);
}

std::string title_of(const fs::path& path) {
  // stem() keeps a name that only starts with a dot whole (".mqli").
  return base::to_valid_utf8(path.filename().stem().string());
}

std::expected<ProjectIndex, util::ReadFailure> ProjectIndex::parse(std::string_view text) {
  auto parsed = record::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  try {
    const Record r(parsed->value, "", *parsed, {"version", "projects", "folders"}, true);
    ProjectIndex out;
    out.version = record::as_u32(r.required(0));
    const auto& projects = record::as_array(r.required(1));
    const std::string projects_ptr = r.pointer(1);
    out.projects.reserve(projects.size());
    for (std::size_t i = 0; i < projects.size(); ++i)
      out.projects.push_back(
          read_project(projects[i], record::child_pointer(projects_ptr, i), *parsed));
    for (const json& f : record::as_array(r.required(2)))
      out.folders.push_back(record::as_string(f));
    return out;
  } catch (const record::Fail& f) {
    return std::unexpected(util::ReadFailure{f.what});
  }
}

ProjectIndex ProjectIndex::load(const fs::path& path) {
  const auto bytes = util::read_file(path);
  if (!bytes) {
    ProjectIndex empty;
    if (bytes.error() != std::errc::no_such_file_or_directory) empty.read_error_ = bytes.error();
    return empty;
  }
  auto parsed = parse(*bytes);
  if (!parsed || parsed->version >= 2) {
    (void)util::set_aside(path);
    return {};
  }
  parsed->loaded_ = parsed->projects;
  parsed->loaded_folders_ = parsed->folders;
  return std::move(*parsed);
}

std::string ProjectIndex::to_text() const {
  std::string out;
  util::PrettyWriter w(out);
  w.begin_object();
  w.key("version");
  w.unsigned_integer(version);
  w.key("projects");
  w.begin_array();
  for (const Project& p : projects) {
    w.element();
    write_project(w, p);
  }
  w.end_array();
  w.key("folders");
  w.begin_array();
  for (const std::string& f : folders) {
    w.element();
    w.string(f);
  }
  w.end_array();
  w.end_object();
  return out;
}

std::expected<void, std::error_code> ProjectIndex::save(const fs::path& path) const {
  if (read_error_) return std::unexpected(*read_error_);
  if (path.has_parent_path()) {
    if (auto made = base::create_private_dirs(path.parent_path()); !made) {
      return std::unexpected(std::error_code(
          made.error().error_number != 0 ? made.error().error_number : ENOTDIR,
          std::generic_category()));
    }
  }
  fs::path lock_file = path;
  lock_file += ".lock";
  const base::FileLock lock(lock_file);
  if (lock.error() != 0) return std::unexpected(std::error_code(lock.error(), std::generic_category()));

  // What other writers saved since this index was loaded.
  ProjectIndex disk;
  if (auto bytes = util::read_file(path); bytes) {
    auto parsed = parse(*bytes);
    if (parsed && parsed->version < 2) {
      disk = std::move(*parsed);
    } else {
      (void)util::set_aside(path);
    }
  } else if (bytes.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(bytes.error());
  }

  ProjectIndex merged;
  merged.version = version;
  std::unordered_map<std::string, const Project*> mine;
  std::unordered_map<std::string, const Project*> loaded;
  mine.reserve(projects.size());
  for (const Project& p : projects) mine.emplace(path_key(p.path), &p);
  for (const Project& p : loaded_) loaded.emplace(path_key(p.path), &p);
  std::unordered_set<std::string> placed;
  merged.projects.reserve(disk.projects.size() + projects.size());
  for (const Project& theirs : disk.projects) {
    const std::string key = path_key(theirs.path);
    if (!placed.insert(key).second) continue;
    const auto own = mine.find(key);
    if (own == mine.end()) {
      merged.projects.push_back(theirs);
      continue;
    }
    const auto before = loaded.find(key);
    const bool changed_here = before == loaded.end() || !(*before->second == *own->second);
    merged.projects.push_back(changed_here ? *own->second : theirs);
  }
  for (const Project& p : projects) {
    if (placed.insert(path_key(p.path)).second) merged.projects.push_back(p);
  }
  std::unordered_set<std::string> folders_seen;
  for (const std::vector<std::string>* list : {&std::as_const(disk.folders), &folders}) {
    for (const std::string& f : *list) {
      if (folders_seen.insert(f).second) merged.folders.push_back(f);
    }
  }
  // A folder this index dropped since it was loaded or saved stays dropped.
  {
    std::unordered_set<std::string> kept(folders.begin(), folders.end());
    std::unordered_set<std::string> had(loaded_folders_.begin(), loaded_folders_.end());
    std::erase_if(merged.folders,
                  [&](const std::string& f) { return had.contains(f) && !kept.contains(f); });
  }

  if (auto written = base::atomic_write(path, merged.to_text(),
                                        util::state_file_options(is_readable_index));
      !written) {
    return std::unexpected(base::error_code(written.error()));
  }
  // What this index holds is now on disk: later saves measure its changes
  // from here.
  loaded_ = projects;
  loaded_folders_ = folders;
  return {};
}

std::optional<std::size_t> ProjectIndex::position(const fs::path& path) const {
  const fs::path wanted = canonical_or_given(path);
  for (std::size_t i = 0; i < projects.size(); ++i)
    if (same_path(projects[i].path, wanted)) return i;
  return std::nullopt;
}

const Project* ProjectIndex::find(const fs::path& path) const {
  const auto i = position(path);
  return i ? &projects[*i] : nullptr;
}

std::size_t ProjectIndex::add(const fs::path& path) {
  if (const auto i = position(path)) return *i;
  const fs::path p = canonical_or_given(path);
  const auto summary = read_summary(p);
  std::string id;
  if (summary && summary->document_id) {
    const std::string& own = *summary->document_id;
    const bool taken = std::any_of(projects.begin(), projects.end(),
                                   [&](const Project& e) { return e.uuid == own; });
    if (!taken) id = own;
  }
  if (id.empty()) id = util::new_uuid();
  Project entry;
  entry.path = base::to_valid_utf8(p.string());
  entry.uuid = std::move(id);
  entry.title = title_of(p);
  entry.missing = !has_metadata(p);
  entry.edited = util::file_mtime(p);
  if (summary) entry.pages = summary->pages;
  projects.push_back(std::move(entry));
  return projects.size() - 1;
}

void ProjectIndex::refresh(std::size_t position) {
  Project& e = projects.at(position);
  const fs::path p = e.path;
  if (!has_metadata(p)) {
    e.missing = true;
    return;
  }
  e.missing = false;
  e.edited = util::file_mtime(p);
  e.title = title_of(p);
  if (auto summary = read_summary(p)) e.pages = std::move(summary->pages);
}

void ProjectIndex::refresh_stale() {
  for (std::size_t i = 0; i < projects.size(); ++i) {
    const Project& e = projects[i];
    const fs::path p = e.path;
    if (!has_metadata(p)) {
      if (!e.missing) refresh(i);
    } else if (e.missing || util::file_mtime(p) != e.edited) {
      refresh(i);
    }
  }
}

Project& ProjectIndex::record_open(const fs::path& path, std::int64_t time) {
  const std::size_t i = add(path);
  refresh(i);
  Project& e = projects[i];
  e.last_opened = time;
  e.archived = false;
  e.missing = false;
  return e;
}

bool ProjectIndex::set_archived(const fs::path& path, bool archived) {
  const auto i = position(path);
  if (!i) return false;
  projects[*i].archived = archived;
  return true;
}

void ProjectIndex::set_thumbnail(const fs::path& path, std::optional<std::string> thumbnail) {
  if (const auto i = position(path)) projects[*i].thumbnail = std::move(thumbnail);
}

std::vector<Project> ProjectIndex::list(std::string_view search, bool archived) const {
  const std::string needle = text::unicode::to_lower(trim_white_space(search));
  std::vector<Project> out;
  for (const Project* p : newest_first(projects, archived)) {
    bool keep = needle.empty() || text::unicode::to_lower(p->title).find(needle) != std::string::npos;
    for (std::size_t i = 0; !keep && i < p->pages.size(); ++i)
      keep = text::unicode::to_lower(p->pages[i].name).find(needle) != std::string::npos;
    if (keep) out.push_back(*p);
  }
  return out;
}

std::vector<std::string> ProjectIndex::recent_paths() const {
  std::vector<std::string> out;
  for (const Project* p : newest_first(projects, false)) {
    if (out.size() == 10) break;
    out.push_back(p->path);
  }
  return out;
}

std::expected<fs::path, DuplicateError> ProjectIndex::duplicate(const fs::path& path,
                                                                std::int64_t time) {
  const auto i = position(path);
  if (!i) return std::unexpected(DuplicateError{DuplicateErrorKind::NotInList, {}});
  const fs::path source = projects[*i].path;
  if (!has_metadata(source)) return std::unexpected(DuplicateError{DuplicateErrorKind::FileGone, {}});
  const fs::path folder = source.parent_path();
  const std::string stem = title_of(source);
  fs::path target = folder / fmt::format("{} copy.mqli", stem);
  for (int n = 2; has_metadata(target); ++n) {
    if (n > kMaxCopyNumber)
      return std::unexpected(DuplicateError{
          DuplicateErrorKind::Io, fmt::format("There is no free name for a copy in {}.",
                                              folder.string())});
    target = folder / fmt::format("{} copy {}.mqli", stem, n);
  }
  auto bytes = util::read_file(source);
  if (!bytes) return std::unexpected(DuplicateError{DuplicateErrorKind::Io, bytes.error().message()});
  const std::string id = util::new_uuid();
  std::string text = std::move(*bytes);
  base::json::ParseOptions opts;
  opts.max_value_bytes = util::max_value_bytes(text.size());
  if (auto value = base::json::parse(text, opts);
      value && value->is_object() && value->contains("uuid")) {
    (*value)["uuid"] = id;
    text.clear();
    util::write_pretty(*value, text);
  }
  base::AtomicWriteOptions options;
  options.make_folders = true;
  if (auto written = base::atomic_write(target, text, options); !written)
    return std::unexpected(
        DuplicateError{DuplicateErrorKind::Io, base::error_code(written.error()).message()});
  Project entry;
  entry.path = base::to_valid_utf8(target.string());
  entry.uuid = id;
  entry.title = title_of(target);
  entry.last_opened = time;
  entry.edited = util::file_mtime(target);
  if (auto summary = read_summary(target)) entry.pages = std::move(summary->pages);
  projects.push_back(std::move(entry));
  return target;
}

std::expected<Marks, util::ReadFailure> Marks::parse(std::string_view text) {
  auto parsed = record::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  try {
    const Record r(parsed->value, "", *parsed, {"recentImported", "noticeShown"}, true);
    Marks m;
    if (const json* x = r.get(0)) m.recent_imported = record::as_bool(*x);
    if (const json* x = r.get(1)) m.notice_shown = record::as_bool(*x);
    return m;
  } catch (const record::Fail& f) {
    return std::unexpected(util::ReadFailure{f.what});
  }
}

Marks Marks::load(const fs::path& path) {
  const auto bytes = util::read_file(path);
  if (!bytes) return {};
  auto marks = parse(*bytes);
  return marks ? *marks : Marks{};
}

std::string Marks::to_text() const {
  std::string out;
  util::PrettyWriter w(out);
  w.begin_object();
  w.key("recentImported");
  w.boolean(recent_imported);
  w.key("noticeShown");
  w.boolean(notice_shown);
  w.end_object();
  return out;
}

std::expected<void, std::string> Marks::save(const Marks& marks, const fs::path& path) {
  if (auto written = base::atomic_write(path, marks.to_text(), util::state_file_options());
      !written)
    return std::unexpected(base::message(written.error()));
  return {};
}

std::size_t ProjectIndex::import_recent(const std::vector<std::string>& paths) {
  const std::size_t before = projects.size();
  std::int64_t t = std::numeric_limits<std::int64_t>::max();
  for (const std::string& path : paths) {
    if (path.empty() || path.front() != '/') continue;
    const std::size_t i = add(path);
    if (t != std::numeric_limits<std::int64_t>::min()) --t;
    Project& e = projects[i];
    t = std::min(t, std::max<std::int64_t>(e.edited, 1));
    if (e.last_opened == 0) e.last_opened = t;
  }
  return projects.size() - before;
}

// ---------------------------------------------------------------- summaries

std::size_t summaries_made() {
  return g_summaries.load();
}

std::expected<DocSummary, std::string> read_summary(const fs::path& path) {
  const auto bytes = util::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().message());
  return summarize_document(*bytes);
}

std::expected<DocSummary, std::string> summarize_document(std::string_view bytes) {
  g_summaries.fetch_add(1);
  auto decoded = io::mqli::decode_document(bytes);
  if (!decoded) return std::unexpected(io::mqli::message(decoded.error()));
  const io::mqli::MqliDocument& doc = decoded->document;

  DocSummary out;
  if (const auto it = doc.extras.find("uuid");
      it != doc.extras.end() && it->second.is_string() &&
      it->second.get_ref<const std::string&>().size() == 36)
    out.document_id = it->second.get<std::string>();

  for (const io::mqli::MqliPage& page : doc.pages) {
    PageStub stub;
    io::fmt_uuid(page.id, stub.id);
    stub.name = page.name;
    out.pages.push_back(std::move(stub));
  }
  if (out.pages.empty()) out.pages.push_back({std::string(kDefaultPageId), "Page 1", {}});
  const std::string& default_page = out.pages.front().id;

  // A page's own objects are those at its top, where layers count as the
  // page's stacking and not as objects of their own: an object without a
  // parent, or one directly inside a layer. One pass over the objects (every
  // child comes after its parent), counting per page.
  struct Tally {
    std::size_t count = 0;
    const io::mqli::MqliObject* first = nullptr;
  };
  std::unordered_map<std::string, Tally> tallies;
  std::unordered_map<base::Uuid, std::string, io::mqli::util::UuidHash> layer_pages;
  const auto page_key = [&](const std::optional<base::Uuid>& page) {
    std::string key;
    if (page)
      io::fmt_uuid(*page, key);
    else
      key = default_page;
    return key;
  };
  for (const io::mqli::MqliObject& o : doc.objects) {
    std::string key;
    if (o.kind == io::mqli::MqliObjectKind::Layer) {
      if (!o.parent) layer_pages.emplace(o.id, page_key(o.page));
      continue;
    }
    if (!o.parent) {
      key = page_key(o.page);
    } else if (const auto layer = layer_pages.find(*o.parent); layer != layer_pages.end()) {
      key = layer->second;
    } else {
      continue;
    }
    Tally& t = tallies[key];
    if (t.count++ == 0) t.first = &o;
  }
  for (PageStub& stub : out.pages) {
    const auto it = tallies.find(stub.id);
    if (it == tallies.end() || it->second.count != 1) continue;
    const auto& view = it->second.first->browser_view;
    if (view) stub.kind = view->on ? PageKind::Site : PageKind::Design;
  }
  return out;
}

}  // namespace project::index
