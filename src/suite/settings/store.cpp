#include "suite/settings/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/base64.hpp"
#include "project/util.hpp"
#include "suite/util.hpp"

namespace suite::settings::store {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kTypeNames[] = {"bool",    "int",   "double", "string",
                                           "strings", "point", "bytes"};
constexpr double kTwo53 = 9007199254740992.0;

fs::path settings_path(const fs::path& folder) {
  return folder / "settings.json";
}
fs::path shortcuts_path(const fs::path& folder) {
  return folder / "shortcuts.json";
}

std::optional<std::int64_t> int_form(const json& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > kTwo53) return std::nullopt;
  if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return static_cast<std::int64_t>(std::trunc(d));
}

std::int32_t low_32(const json& v) {
  if (v.is_number_unsigned()) return static_cast<std::int32_t>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<std::int32_t>(v.get<std::int64_t>());
  return 0;
}

// The folder's lock: made private when missing, so threads and processes
// each rewrite the files whole in turn.
struct FolderLock {
  explicit FolderLock(const fs::path& folder) {
    if (auto made = base::create_private_dirs(folder); !made) {
      error = made.error().error_number != 0 ? made.error().error_number : ENOTDIR;
      return;
    }
    lock.emplace(folder / "settings.lock");
    error = lock->error();
  }
  std::optional<base::FileLock> lock;
  int error = 0;
};

// settings.json as the next write finds it.
struct SettingsFile {
  enum class State { Missing, Object, Unparsable, Unreadable };
  State state = State::Missing;
  json object;          // State::Object: the whole top-level object
  std::error_code error;  // State::Unreadable
};

// Only a file that was read and is not settings counts as damaged; a file
// that could not be read (no descriptor left, no permission) is not "empty".
SettingsFile read_settings_file(const fs::path& path) {
  SettingsFile out;
  auto bytes = project::util::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return out;
    out.state = SettingsFile::State::Unreadable;
    out.error = bytes.error();
    return out;
  }
  if (util::is_json_blank(*bytes)) return out;
  auto value = util::parse_json_object(*bytes);
  if (!value) {
    out.state = SettingsFile::State::Unparsable;
    return out;
  }
  const auto settings = value->find("settings");
  if (settings != value->end() && !settings->is_object()) {
    out.state = SettingsFile::State::Unparsable;
    return out;
  }
  out.state = SettingsFile::State::Object;
  out.object = std::move(*value);
  return out;
}

void read_records(const json& top, SettingsMap& out) {
  if (const auto it = top.find("settings"); it != top.end() && it->is_object()) {
    for (const auto& [key, record] : it->items())
      if (auto v = SettingValue::from_json(record)) out.insert_or_assign(key, std::move(*v));
  }
}

std::expected<std::optional<std::string>, std::error_code> read_shortcuts(const fs::path& path) {
  auto bytes = project::util::read_file(path);
  if (!bytes) {
    if (bytes.error() == std::errc::no_such_file_or_directory) return std::nullopt;
    return std::unexpected(bytes.error());
  }
  if (util::is_json_blank(*bytes)) return std::nullopt;
  return std::optional<std::string>(std::move(*bytes));
}

SettingsMap load_unlocked(const fs::path& folder) {
  SettingsMap out;
  const SettingsFile file = read_settings_file(settings_path(folder));
  if (file.state == SettingsFile::State::Object) read_records(file.object, out);
  if (auto shortcuts = read_shortcuts(shortcuts_path(folder)); shortcuts && *shortcuts)
    out.insert_or_assign(std::string(kShortcutsKey), SettingValue{Bytes{std::move(**shortcuts)}});
  return out;
}

std::string write_error(const fs::path& path, const std::error_code& e) {
  return fmt::format("Could not write {}: {}", path.string(), e.message());
}

std::string read_refusal(const fs::path& path, const std::error_code& e) {
  return fmt::format("Could not write {}: it could not be read ({}), so it was left as it is",
                     path.string(), e.message());
}

// What of the file on disk must survive a rewrite from `map`: its other
// top-level members and the records of other keys this build cannot read.
// A file that is not settings is set aside first; a file that could not be
// read refuses the write, since what it holds is unknown.
std::expected<Preserved, std::string> preserve(const fs::path& folder, const SettingsMap& map) {
  Preserved kept;
  const fs::path path = settings_path(folder);
  SettingsFile file = read_settings_file(path);
  switch (file.state) {
    case SettingsFile::State::Missing:
      return kept;
    case SettingsFile::State::Unreadable:
      return std::unexpected(read_refusal(path, file.error));
    case SettingsFile::State::Unparsable:
      if (!project::util::set_aside(path))
        return std::unexpected(fmt::format(
            "Could not write {}: it cannot be read as settings and could not be moved aside",
            path.string()));
      return kept;
    case SettingsFile::State::Object:
      break;
  }
  for (auto& [name, member] : file.object.items()) {
    if (name == "settings") {
      for (const auto& [key, record] : member.items()) {
        if (key == kShortcutsKey || map.contains(key)) continue;
        if (!SettingValue::from_json(record)) kept.records.emplace(key, record);
      }
    } else if (name == "version") {
      // Never rewritten as an older version than the file says it is.
      if (!member.is_number() || member.get<double>() > 1) kept.top.emplace(name, member);
    } else {
      kept.top.emplace(name, member);
    }
  }
  return kept;
}

std::expected<void, std::string> save_unlocked(const fs::path& folder, const SettingsMap& map) {
  auto kept = preserve(folder, map);
  if (!kept) return std::unexpected(kept.error());
  const fs::path settings = settings_path(folder);
  // A previous generation is only worth keeping when it is settings.
  const auto good = [](std::string_view bytes) { return util::parse_json_object(bytes).has_value(); };
  if (auto written =
          base::atomic_write(settings, settings_text(map, *kept), project::util::state_file_options(good));
      !written) {
    return std::unexpected(write_error(settings, base::error_code(written.error())));
  }

  const fs::path shortcuts = shortcuts_path(folder);
  const auto remaps = map.find(kShortcutsKey);
  if (remaps != map.end()) {
    if (const Bytes* bytes = std::get_if<Bytes>(&remaps->second.value)) {
      if (auto written =
              base::atomic_write(shortcuts, bytes->data, project::util::state_file_options());
          !written) {
        return std::unexpected(write_error(shortcuts, base::error_code(written.error())));
      }
      return {};
    }
  }
  // No remaps: the file goes, kept as the previous generation.
  fs::path bak = shortcuts;
  bak += ".bak";
  if (::rename(shortcuts.c_str(), bak.c_str()) != 0) ::unlink(shortcuts.c_str());
  return {};
}

std::string lock_refusal(const fs::path& folder, int error_number) {
  return fmt::format("Could not write {}: its lock could not be taken ({})",
                     settings_path(folder).string(),
                     std::generic_category().message(error_number));
}

}  // namespace

json SettingValue::to_json() const {
  json v;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Point>) {
          v = json::array({x.x, x.y});
        } else if constexpr (std::is_same_v<T, Bytes>) {
          v = base::base64_encode(x.data);
        } else if constexpr (std::is_same_v<T, double>) {
          v = std::isfinite(x) ? json(x) : json(nullptr);
        } else {
          v = x;
        }
      },
      value);
  return json{{"t", kTypeNames[value.index()]}, {"v", std::move(v)}};
}

std::string SettingValue::display() const {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, bool>) {
          return x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          if (!std::isfinite(x)) return std::isnan(x) ? "NaN" : (x > 0 ? "inf" : "-inf");
          // Fixed notation in its shortest round-trip form.
          char buf[400];
          const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
          return std::string(buf, r.ptr);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return x;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          std::string out;
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (i > 0) out.push_back('\n');
            out += x[i];
          }
          return out;
        } else if constexpr (std::is_same_v<T, Point>) {
          return fmt::format("{},{}", x.x, x.y);
        } else {
          return "bytes:" + base::base64_encode(x.data);
        }
      },
      value);
}

std::optional<SettingValue> SettingValue::from_json(const json& record) {
  if (!record.is_object()) return std::nullopt;
  const auto t = record.find("t");
  const auto v = record.find("v");
  if (t == record.end() || !t->is_string() || v == record.end()) return std::nullopt;
  const std::string& type = t->get_ref<const std::string&>();
  if (type == "bool") {
    if (!v->is_boolean()) return std::nullopt;
    return SettingValue{v->get<bool>()};
  }
  if (type == "int") {
    if (auto i = int_form(*v)) return SettingValue{*i};
    return std::nullopt;
  }
  if (type == "double") {
    if (!v->is_number()) return std::nullopt;
    return SettingValue{v->get<double>()};
  }
  if (type == "string") {
    if (!v->is_string()) return std::nullopt;
    return SettingValue{v->get<std::string>()};
  }
  if (type == "strings") {
    if (!v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(v->size());
    for (const json& e : *v) {
      if (!e.is_string()) return std::nullopt;
      out.push_back(e.get<std::string>());
    }
    return SettingValue{std::move(out)};
  }
  if (type == "point") {
    if (!v->is_array() || v->size() != 2) return std::nullopt;
    return SettingValue{Point{low_32((*v)[0]), low_32((*v)[1])}};
  }
  if (type == "bytes") {
    if (!v->is_string()) return std::nullopt;
    auto bytes = base::base64_decode(v->get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    return SettingValue{Bytes{std::string(bytes->begin(), bytes->end())}};
  }
  return std::nullopt;
}

std::string settings_text(const SettingsMap& map) { return settings_text(map, Preserved{}); }

std::string settings_text(const SettingsMap& map, const Preserved& kept) {
  json settings = json::object();
  for (const auto& [key, value] : map)
    if (key != kShortcutsKey) settings[key] = value.to_json();
  for (const auto& [key, record] : kept.records) settings.emplace(key, record);
  json top = json::object();
  for (const auto& [name, member] : kept.top) top.emplace(name, member);
  top["settings"] = std::move(settings);
  if (!top.contains("version")) top["version"] = 1;
  std::string out;
  project::util::write_pretty(top, out);
  return out;
}

SettingsMap load(const fs::path& folder) {
  return load_unlocked(folder);
}

std::optional<SettingValue> get_value(const fs::path& folder, std::string_view key) {
  SettingsMap map = load(folder);
  const auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return std::move(it->second);
}

std::expected<void, std::string> set_value(const fs::path& folder, std::string_view key,
                                           SettingValue value) {
  const FolderLock lock(folder);
  if (lock.error != 0) return std::unexpected(lock_refusal(folder, lock.error));
  // Remaps that could not be read would be dropped by the rewrite.
  if (auto shortcuts = read_shortcuts(shortcuts_path(folder)); !shortcuts)
    return std::unexpected(read_refusal(shortcuts_path(folder), shortcuts.error()));
  SettingsMap map = load_unlocked(folder);
  map.insert_or_assign(std::string(key), std::move(value));
  return save_unlocked(folder, map);
}

std::expected<void, std::string> save(const fs::path& folder, const SettingsMap& map) {
  const FolderLock lock(folder);
  if (lock.error != 0) return std::unexpected(lock_refusal(folder, lock.error));
  return save_unlocked(folder, map);
}

bool exists(const fs::path& folder) {
  struct stat st {};
  return ::stat(settings_path(folder).c_str(), &st) == 0;
}

bool writable(const fs::path& folder) {
  return util::can_write(settings_path(folder)) && util::can_write(shortcuts_path(folder));
}

fs::path presets_file(const fs::path& folder) {
  return folder / "presets.json";
}

}  // namespace suite::settings::store
