#include "suite/settings/store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/app_dirs.hpp"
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

// Holds the folder's lock file for as long as it lives; flock on a file of
// its own open, so threads of one process exclude each other as processes do.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) {
    if (!base::create_private_dirs(folder)) return;
    const fs::path file = folder / "settings.lock";
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

SettingsMap load_unlocked(const fs::path& folder) {
  SettingsMap out;
  auto file = util::read_json_object_file(settings_path(folder));
  if (file && *file) {
    const json& top = **file;
    if (const auto it = top.find("settings"); it != top.end() && it->is_object()) {
      for (const auto& [key, record] : it->items())
        if (auto v = SettingValue::from_json(record)) out.insert_or_assign(key, std::move(*v));
    }
  }
  if (auto shortcuts = project::util::read_file(shortcuts_path(folder));
      shortcuts && !util::is_json_blank(*shortcuts))
    out.insert_or_assign(std::string(kShortcutsKey), SettingValue{Bytes{std::move(*shortcuts)}});
  return out;
}

std::string write_error(const fs::path& path, const std::error_code& e) {
  return fmt::format("Could not write {}: {}", path.string(), e.message());
}

// What of the file on disk must survive a rewrite from `map`: the records of
// other keys this build cannot read. A file that cannot be read as settings
// at all is set aside first; an error when even that fails.
std::expected<std::map<std::string, json>, std::string> keep_unreadable(const fs::path& folder,
                                                                       const SettingsMap& map) {
  std::map<std::string, json> kept;
  const fs::path path = settings_path(folder);
  auto file = util::read_json_object_file(path);
  if (file && *file) {
    const auto it = (*file)->find("settings");
    if (it == (*file)->end()) return kept;
    if (it->is_object()) {
      for (const auto& [key, record] : it->items()) {
        if (key == kShortcutsKey || map.contains(key)) continue;
        if (!SettingValue::from_json(record)) kept.emplace(key, record);
      }
      return kept;
    }
  } else if (file) {
    return kept;  // missing or blank
  }
  if (!project::util::set_aside(path))
    return std::unexpected(fmt::format(
        "Could not write {}: it cannot be read as settings and could not be moved aside",
        path.string()));
  return kept;
}

std::expected<void, std::string> save_unlocked(const fs::path& folder, const SettingsMap& map) {
  auto kept = keep_unreadable(folder, map);
  if (!kept) return std::unexpected(kept.error());
  const fs::path settings = settings_path(folder);
  if (auto written = util::write_file_atomic(settings, settings_text(map, *kept)); !written)
    return std::unexpected(write_error(settings, written.error()));

  const fs::path shortcuts = shortcuts_path(folder);
  const auto remaps = map.find(kShortcutsKey);
  if (remaps != map.end()) {
    if (const Bytes* bytes = std::get_if<Bytes>(&remaps->second.value)) {
      if (auto written = util::write_file_atomic(shortcuts, bytes->data); !written)
        return std::unexpected(write_error(shortcuts, written.error()));
      return {};
    }
  }
  // No remaps: the file goes, kept as the previous generation.
  fs::path bak = shortcuts;
  bak += ".bak";
  if (::rename(shortcuts.c_str(), bak.c_str()) != 0) ::unlink(shortcuts.c_str());
  return {};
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

std::string settings_text(const SettingsMap& map, const std::map<std::string, json>& kept) {
  json settings = json::object();
  for (const auto& [key, value] : map)
    if (key != kShortcutsKey) settings[key] = value.to_json();
  for (const auto& [key, record] : kept) settings.emplace(key, record);
  std::string out;
  project::util::write_pretty(json{{"settings", std::move(settings)}, {"version", 1}}, out);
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
  SettingsMap map = load_unlocked(folder);
  map.insert_or_assign(std::string(key), std::move(value));
  return save_unlocked(folder, map);
}

std::expected<void, std::string> save(const fs::path& folder, const SettingsMap& map) {
  const FolderLock lock(folder);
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
