#include "project/views.hpp"

#include <algorithm>
#include <unordered_set>

#include "project/record.hpp"

namespace project::views {
namespace fs = std::filesystem;
using nlohmann::json;
using record::Record;

namespace {

constexpr std::string_view kModeNames[] = {"draw", "design", "motion", "optimize"};

// Members of an object not among `known`, in key order.
Extra unknown_members(const json& object, std::initializer_list<std::string_view> known) {
  Extra out;
  for (const auto& [key, value] : object.items())
    if (std::find(known.begin(), known.end(), key) == known.end()) out.emplace(key, value);
  return out;
}

PageView read_page_view(const json& v, const std::string& ptr, const record::Parsed& parsed) {
  const Record r(v, ptr, parsed, {"mode", "zoom", "scroll"}, true);
  PageView out;
  out.mode = static_cast<AppMode>(
      record::as_variant(r.required(0), {"draw", "design", "motion", "optimize"}));
  out.zoom = record::as_f64(r.required(1));
  const auto& scroll = record::as_array(r.required(2));
  if (scroll.size() != 2) record::fail("scroll needs two numbers");
  out.scroll = {record::as_f64(scroll[0]), record::as_f64(scroll[1])};
  return out;
}

Placement read_placement(const json& v, const std::string& ptr, const record::Parsed& parsed) {
  const Record r(v, ptr, parsed, {"workspace_id", "workspace_name", "monitor", "floating"}, true);
  Placement out;
  if (const json* x = r.optional(0)) out.workspace_id = record::as_i64(*x);
  if (const json* x = r.optional(1)) out.workspace_name = record::as_string(*x);
  if (const json* x = r.optional(2)) out.monitor = record::as_string(*x);
  if (const json* x = r.optional(3)) {
    const auto& f = record::as_array(*x);
    if (f.size() != 4) record::fail("floating needs four integers");
    out.floating = std::array<std::int32_t, 4>{record::as_i32(f[0]), record::as_i32(f[1]),
                                               record::as_i32(f[2]), record::as_i32(f[3])};
  }
  return out;
}

WindowState read_window(const json& v, const std::string& ptr, const record::Parsed& parsed) {
  const std::initializer_list<std::string_view> kKnown = {
      "key", "own_page", "current_page", "pages", "panels", "selection", "placement"};
  if (!v.is_object()) record::fail("a window is not an object");
  const Record r(v, ptr, parsed, kKnown, false);
  WindowState w;
  w.key = record::as_string(r.required(0));
  if (const json* x = r.optional(1)) w.own_page = record::as_string(*x);
  w.current_page = record::as_string(r.required(2));
  if (const json* x = r.get(3)) {
    const std::string pages_ptr = r.pointer(3);
    for (const auto& [key, view] : record::as_object(*x))
      w.pages.insert_or_assign(key,
                               read_page_view(view, record::child_pointer(pages_ptr, key), parsed));
  }
  if (const json* x = r.get(4)) {
    for (const auto& [key, flag] : record::as_object(*x)) w.panels.insert_or_assign(key, record::as_bool(flag));
  }
  if (const json* x = r.get(5)) {
    for (const json& s : record::as_array(*x)) w.selection.push_back(record::as_string(s));
  }
  if (const json* x = r.get(6)) w.placement = read_placement(*x, r.pointer(6), parsed);
  w.extra = unknown_members(v, kKnown);
  return w;
}

void write_window(util::PrettyWriter& w, const WindowState& s) {
  w.begin_object();
  w.key("key");
  w.string(s.key);
  if (s.own_page) {
    w.key("own_page");
    w.string(*s.own_page);
  }
  w.key("current_page");
  w.string(s.current_page);
  w.key("pages");
  w.begin_object();
  for (const auto& [key, view] : s.pages) {
    w.key(key);
    w.begin_object();
    w.key("mode");
    w.string(kModeNames[static_cast<std::size_t>(view.mode)]);
    w.key("zoom");
    w.number(view.zoom);
    w.key("scroll");
    w.begin_array();
    for (const double d : view.scroll) {
      w.element();
      w.number(d);
    }
    w.end_array();
    w.end_object();
  }
  w.end_object();
  w.key("panels");
  w.begin_object();
  for (const auto& [key, flag] : s.panels) {
    w.key(key);
    w.boolean(flag);
  }
  w.end_object();
  w.key("selection");
  w.begin_array();
  for (const std::string& item : s.selection) {
    w.element();
    w.string(item);
  }
  w.end_array();
  if (!s.placement.is_empty()) {
    const Placement& p = s.placement;
    w.key("placement");
    w.begin_object();
    if (p.workspace_id) {
      w.key("workspace_id");
      w.integer(*p.workspace_id);
    }
    if (p.workspace_name) {
      w.key("workspace_name");
      w.string(*p.workspace_name);
    }
    if (p.monitor) {
      w.key("monitor");
      w.string(*p.monitor);
    }
    if (p.floating) {
      w.key("floating");
      w.begin_array();
      for (const std::int32_t n : *p.floating) {
        w.element();
        w.integer(n);
      }
      w.end_array();
    }
    w.end_object();
  }
  for (const auto& [key, value] : s.extra) {
    w.key(key);
    w.value(value);
  }
  w.end_object();
}

}  // namespace

WindowState WindowState::make(std::string key, std::string current_page) {
  WindowState w;
  w.key = std::move(key);
  w.current_page = std::move(current_page);
  return w;
}

DocViews DocViews::make(std::string title, std::string current_page) {
  DocViews v;
  v.document = std::move(title);
  v.windows.push_back(WindowState::make(std::string(kMainWindow), std::move(current_page)));
  return v;
}

std::expected<DocViews, util::ReadFailure> DocViews::parse(std::string_view text) {
  auto parsed = record::parse(text);
  if (!parsed) return std::unexpected(parsed.error());
  try {
    const std::initializer_list<std::string_view> kKnown = {"version", "document",
                                                                       "windows"};
    if (!parsed->value.is_object()) record::fail("the views are not an object");
    const Record r(parsed->value, "", *parsed, kKnown, false);
    DocViews out;
    out.version = record::as_u32(r.required(0));
    out.document = record::as_string(r.required(1));
    const auto& windows = record::as_array(r.required(2));
    const std::string windows_ptr = r.pointer(2);
    out.windows.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i)
      out.windows.push_back(read_window(windows[i], record::child_pointer(windows_ptr, i), *parsed));
    out.extra = unknown_members(parsed->value, kKnown);
    return out;
  } catch (const record::Fail& f) {
    return std::unexpected(util::ReadFailure{f.what});
  }
}

DocViews DocViews::load(const fs::path& path, std::string title, std::string current_page) {
  const auto bytes = util::read_file(path);
  if (!bytes) return make(std::move(title), std::move(current_page));
  auto parsed = parse(*bytes);
  if (!parsed) {
    (void)util::set_aside(path);
    return make(std::move(title), std::move(current_page));
  }
  DocViews v = std::move(*parsed);
  if (v.version <= 1) {
    v.document = std::move(title);
    if (!v.window(kMainWindow))
      v.windows.insert(v.windows.begin(),
                       WindowState::make(std::string(kMainWindow), std::move(current_page)));
  }
  return v;
}

std::string DocViews::to_text() const {
  std::string out;
  util::PrettyWriter w(out);
  w.begin_object();
  w.key("version");
  w.unsigned_integer(version);
  w.key("document");
  w.string(document);
  w.key("windows");
  w.begin_array();
  for (const WindowState& s : windows) {
    w.element();
    write_window(w, s);
  }
  w.end_array();
  for (const auto& [key, value] : extra) {
    w.key(key);
    w.value(value);
  }
  w.end_object();
  return out;
}

std::expected<void, std::error_code> DocViews::save(const fs::path& path) const {
  if (auto written = base::atomic_write(path, to_text(), util::state_file_options()); !written)
    return std::unexpected(base::error_code(written.error()));
  return {};
}

WindowState* DocViews::window(std::string_view key) {
  for (WindowState& w : windows)
    if (w.key == key) return &w;
  return nullptr;
}

const WindowState* DocViews::window(std::string_view key) const {
  for (const WindowState& w : windows)
    if (w.key == key) return &w;
  return nullptr;
}

WindowState* DocViews::main_window() {
  return window(kMainWindow);
}

const WindowState* DocViews::main_window() const {
  return window(kMainWindow);
}

WindowState& DocViews::window_for_page(std::string_view page_key) {
  if (WindowState* found = window(page_key)) return *found;
  WindowState w = WindowState::make(std::string(page_key), std::string(page_key));
  w.own_page = std::string(page_key);
  if (const WindowState* main = main_window()) {
    if (const auto it = main->pages.find(page_key); it != main->pages.end())
      w.pages.insert(*it);
  }
  windows.push_back(std::move(w));
  return windows.back();
}

bool DocViews::rename_window(std::string_view old_key, std::string_view new_key) {
  if (old_key == new_key) return false;
  WindowState* w = window(old_key);
  if (w == nullptr || !w->own_page) return false;
  if (window(new_key) != nullptr) return remove_window(old_key);
  w->key = std::string(new_key);
  w->own_page = std::string(new_key);
  w->current_page = std::string(new_key);
  return true;
}

bool DocViews::remove_window(std::string_view key) {
  if (key == kMainWindow) return false;
  const std::size_t before = windows.size();
  std::erase_if(windows, [&](const WindowState& w) { return w.key == key; });
  return windows.size() != before;
}

std::vector<const WindowState*> DocViews::page_windows() const {
  std::vector<const WindowState*> out;
  for (const WindowState& w : windows)
    if (w.own_page) out.push_back(&w);
  return out;
}

void DocViews::prune(const std::vector<std::string>& page_keys) {
  const std::unordered_set<std::string_view> keys(page_keys.begin(), page_keys.end());
  std::erase_if(windows, [&](const WindowState& w) {
    return w.key != kMainWindow && !(w.own_page && keys.contains(*w.own_page));
  });
  for (WindowState& w : windows) {
    std::erase_if(w.pages, [&](const auto& entry) { return !keys.contains(entry.first); });
    if (!page_keys.empty() && !keys.contains(w.current_page))
      w.current_page = w.own_page ? *w.own_page : page_keys.front();
  }
}

}  // namespace project::views
