#include "project/migrate.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "base/hex.hpp"
#include "base/utf8.hpp"
#include "project/util.hpp"

namespace project::migrate {
namespace fs = std::filesystem;
using nlohmann::json;

// ---------------------------------------------------------- older settings

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = base::hex_digit_value(s[i + 1]);
      const int lo = base::hex_digit_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        base::append_utf8(out, static_cast<char32_t>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

std::vector<fs::path> qt_settings_candidates(const ProjectPaths& paths) {
  return {paths.config_base / "Marqueline" / "Marqueline.conf",
          paths.config_base / "Marqueline.conf"};
}

QtSettings parse_qt_ini(std::string_view text) {
  QtSettings out;
  std::string section = "General";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_white_space(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      section = std::string(line.substr(1, line.size() - 2));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = percent_decode(base::trim_white_space(line.substr(0, eq)));
    out[section].insert_or_assign(std::move(key),
                                  std::string(base::trim_white_space(line.substr(eq + 1))));
  }
  return out;
}

std::vector<std::string> qt_string_list(const QtSettings& settings, std::string_view key) {
  std::string_view section = "General";
  if (const std::size_t slash = key.find('/'); slash != std::string_view::npos) {
    section = key.substr(0, slash);
    key = key.substr(slash + 1);
  }
  const auto s = settings.find(std::string(section));
  if (s == settings.end()) return {};
  const auto v = s->second.find(std::string(key));
  if (v == s->second.end()) return {};
  const std::string_view value = v->second;
  if (value == "@Invalid()" || value.starts_with("@Variant(")) return {};

  std::vector<std::string> out;
  std::string item;
  const auto finish = [&] {
    std::string trimmed(base::trim_white_space(item));
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
    item.clear();
  };
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      if (next == '"' || next == '\\') {
        item.push_back(next);
        ++i;
        continue;
      }
      if (next == 'n') {
        item.push_back('\n');
        ++i;
        continue;
      }
      item.push_back(c);
      item.push_back(next);
      ++i;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      finish();
    } else {
      item.push_back(c);
    }
  }
  finish();
  return out;
}

OldSettings read_old_settings(const QtSettings& settings) {
  OldSettings out;
  if (const auto view = settings.find("view"); view != settings.end()) {
    for (const auto& [key, value] : view->second) {
      if (key == "pageWorkspaces") {
        out.page_workspaces = value == "1" || value == "true";
        continue;
      }
      out.view_settings.emplace("view/" + key, value);
    }
  }
  out.recent_files = qt_string_list(settings, "recentFiles");
  return out;
}

// ---------------------------------------------------------- workspace claims

namespace {

std::string text_member(const json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

std::int64_t int_member(const json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    const std::uint64_t u = it->get<std::uint64_t>();
    return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(u)
               : 0;
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

bool exists_followed(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

WorkspaceClaims load_workspace_claims(const fs::path& path) {
  WorkspaceClaims out;
  const auto bytes = util::read_file(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return out;
  const auto value = util::read_json_value(*bytes);
  if (!value || !value->is_object()) return out;
  out.signature = text_member(*value, "signature");
  out.pid = int_member(*value, "pid");
  out.return_name = text_member(*value, "return");
  out.return_id = int_member(*value, "returnId");
  const auto claims = value->find("claims");
  if (claims == value->end() || !claims->is_array()) return out;
  for (const json& c : *claims) {
    if (!c.is_object()) continue;
    WorkspaceClaim claim;
    claim.name = text_member(c, "name");
    if (claim.name.empty()) continue;
    claim.tab = text_member(c, "tab");
    claim.page = text_member(c, "page");
    claim.document = text_member(c, "document");
    claim.page_name = text_member(c, "pageName");
    if (const auto w = c.find("windows"); w != c.end() && w->is_array())
      for (const json& a : *w)
        if (a.is_string()) claim.windows.push_back(a.get<std::string>());
    out.claims.push_back(std::move(claim));
  }
  return out;
}

std::string claims_text(const WorkspaceClaims& claims) {
  std::string out;
  util::PrettyWriter w(out);
  w.begin_object();
  w.key("claims");
  w.begin_array();
  for (const WorkspaceClaim& c : claims.claims) {
    w.element();
    w.begin_object();
    w.key("document");
    w.string(c.document);
    w.key("name");
    w.string(c.name);
    w.key("page");
    w.string(c.page);
    w.key("pageName");
    w.string(c.page_name);
    w.key("tab");
    w.string(c.tab);
    w.key("windows");
    w.begin_array();
    for (const std::string& a : c.windows) {
      w.element();
      w.string(a);
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.key("pid");
  w.integer(claims.pid);
  w.key("return");
  w.string(claims.return_name);
  w.key("returnId");
  w.integer(claims.return_id);
  w.key("signature");
  w.string(claims.signature);
  w.end_object();
  out.push_back('\n');
  return out;
}

std::expected<void, std::string> save_workspace_claims(const fs::path& path,
                                                       const WorkspaceClaims& claims) {
  std::string text;
  if (!claims.claims.empty()) {
    text = claims_text(claims);
  } else {
    if (!exists_followed(path)) return {};
    text = "{}\n";
  }
  if (auto written = base::atomic_write(path, text, util::state_file_options()); !written)
    return std::unexpected(fmt::format("Could not write the workspace claims: {}",
                                       base::error_code(written.error()).message()));
  return {};
}

bool is_own_process_alive(std::int64_t pid) {
  if (pid <= 0) return false;
  if (!exists_followed(fmt::format("/proc/{}", pid))) return false;
  const auto comm = util::read_file(fmt::format("/proc/{}/comm", pid));
  if (!comm || !base::is_valid_utf8(*comm)) return true;
  const std::string_view name = base::trim_white_space(*comm);
  return name.size() >= 10 && name.substr(0, 10) == "marqueline";
}

ReturnReport return_claimed_windows(const WorkspaceClaims& claims,
                                    const desktop::DesktopWindows& desktop) {
  ReturnReport report;
  report.return_workspace = claims.return_name;
  if (claims.claims.empty() || claims.return_name.empty()) return report;

  std::unordered_set<std::string_view> names;
  std::unordered_set<std::string> taken;
  std::vector<std::string_view> name_order;
  for (const WorkspaceClaim& c : claims.claims) {
    if (names.insert(c.name).second) name_order.push_back(c.name);
    for (const std::string& a : c.windows) taken.insert(desktop::normalise_address(a));
  }
  const std::string selector = desktop::workspace_selector(claims.return_id, claims.return_name);
  const auto note_error = [&](std::string error) {
    if (!report.first_error) report.first_error = std::move(error);
  };

  const auto before = desktop.clients();
  if (!before) {
    report.first_error = before.error();
    return report;
  }
  report.listed = true;
  std::vector<const desktop::HyprWindow*> moved;
  for (const desktop::HyprWindow& w : *before) {
    if (w.workspace_id > 0 || !names.contains(w.workspace_name) || taken.contains(w.address))
      continue;
    if (claims.pid > 0 && w.pid == claims.pid) continue;
    if (auto done = desktop.move_to_workspace(w.address, selector, false); done) {
      moved.push_back(&w);
      ++report.moved;
    } else {
      ++report.failed;
      note_error(done.error());
    }
  }

  const bool any_floating =
      std::any_of(moved.begin(), moved.end(), [](const auto* w) { return w->floating; });
  if (any_floating) {
    if (const auto after = desktop.clients(); after) {
      std::unordered_map<std::string_view, const desktop::HyprWindow*> now;
      for (const desktop::HyprWindow& w : *after) now.emplace(w.address, &w);
      for (const desktop::HyprWindow* w : moved) {
        if (!w->floating) continue;
        const auto it = now.find(w->address);
        if (it == now.end()) continue;
        const desktop::HyprWindow& n = *it->second;
        if (n.monitor_id != w->monitor_id) {
          ++report.on_another_monitor;
          continue;
        }
        if (n.x == w->x && n.y == w->y && n.width == w->width && n.height == w->height) continue;
        if (auto set = desktop.set_window_rect(w->address, {w->x, w->y, w->width, w->height});
            !set) {
          ++report.failed;
          note_error(set.error());
        }
      }
    }
  }

  if (const auto active = desktop.active_workspace(); active && names.contains(*active)) {
    if (auto focused = desktop.focus_workspace(selector); !focused) note_error(focused.error());
  }
  return report;
}

// ---------------------------------------------------------- the hand-over

std::optional<std::string> return_line(const ReturnReport& r) {
  if (r.moved == 0 && !r.first_error) return std::nullopt;
  return fmt::format(
      "pages migration: {} windows moved to workspace {}, {} on another monitor, {} left in "
      "place{}",
      r.moved, r.return_workspace, r.on_another_monitor, r.failed,
      r.first_error ? fmt::format(" ({})", *r.first_error) : std::string());
}

MigrationReport run(const ProjectPaths& paths, index::ProjectIndex& idx,
                    const std::shared_ptr<const desktop::DesktopWindows>& desktop,
                    std::int64_t own_pid, const std::function<bool(std::int64_t)>& alive) {
  MigrationReport report;
  const fs::path claims_file = paths.old_runtime / "workspaces.json";
  const WorkspaceClaims claims = load_workspace_claims(claims_file);
  if (claims.claims.empty()) {
    report.claims.kind = ClaimsOutcome::Kind::NoClaims;
  } else if (claims.pid != own_pid && alive && alive(claims.pid)) {
    report.claims = {ClaimsOutcome::Kind::HeldByRunningInstance, claims.pid, 0};
  } else {
    report.claims = {ClaimsOutcome::Kind::Returned, 0, claims.claims.size()};
    if (desktop) report.returned = return_claimed_windows(claims, *desktop);
    // A desktop that could not be asked (not running yet, or not this
    // session's) leaves the windows where they are: the claims stay, so a
    // later start can still bring them back.
    const bool dealt_with = report.returned.listed || claims.return_name.empty();
    if (dealt_with) (void)save_workspace_claims(claims_file, WorkspaceClaims{});
  }

  for (const fs::path& candidate : qt_settings_candidates(paths)) {
    const auto text = util::read_file(candidate);
    if (!text || !base::is_valid_utf8(*text)) continue;
    report.old_settings = read_old_settings(parse_qt_ini(*text));
    break;
  }

  const fs::path marks_file = paths.state / "migration.json";
  index::Marks marks = index::Marks::load(marks_file);
  if (!marks.recent_imported) {
    report.imported = idx.import_recent(report.old_settings.recent_files);
    marks.recent_imported = true;
  }
  if (report.old_settings.page_workspaces && !marks.notice_shown) {
    marks.notice_shown = true;
    report.notice = std::string(kPagesNotice);
  }
  (void)index::Marks::save(marks, marks_file);
  report.index = idx;
  return report;
}

}  // namespace project::migrate
