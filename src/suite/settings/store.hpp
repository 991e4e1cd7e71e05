#pragma once

// The user's settings: a map from key text to a typed value, kept in
// settings.json and, for the shortcut remaps, shortcuts.json of the config
// folder. Nothing is cached: every call reads the files afresh, and a change
// rewrites them whole under the folder's lock file, so two writers (threads
// or processes) never lose each other's keys. Nothing the files hold is
// lost: an unparsable settings.json is set aside as settings.json.bad
// before it is replaced, a file that could not be read at all (no
// descriptor, no permission) refuses the write and stays as it is, records
// and top-level members this build does not know are written back as they
// were (a later version's file is never rewritten as version 1), and each
// write keeps the previous file as {name}.bak.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace suite::settings::store {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Bytes {
  std::string data;
  bool operator==(const Bytes&) const = default;
};

// The key whose value is the whole text of shortcuts.json.
inline constexpr std::string_view kShortcutsKey = "keyboardShortcuts.v1";

struct SettingValue {
  // Bool, Int, Double, String, Strings, Point, Bytes.
  using Variant = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>,
                               Point, Bytes>;
  Variant value;

  // The record {"t": type name, "v": value}.
  [[nodiscard]] nlohmann::json to_json() const;
  // Nothing when the record is not readable by this build.
  [[nodiscard]] static std::optional<SettingValue> from_json(const nlohmann::json& record);

  // The plain text of the value, by which values compare across files:
  // "true"/"false", decimal numbers (a Double in its shortest form, never
  // with an exponent), texts joined by line feeds, "x,y", "bytes:{Base64}".
  [[nodiscard]] std::string display() const;

  // Equal type and payload; a Double compares by value.
  bool operator==(const SettingValue&) const = default;
};

using SettingsMap = std::map<std::string, SettingValue, std::less<>>;

[[nodiscard]] SettingsMap load(const std::filesystem::path& folder);
[[nodiscard]] std::optional<SettingValue> get_value(const std::filesystem::path& folder,
                                                    std::string_view key);
// Loads, replaces the key's value and saves, holding the folder's lock.
[[nodiscard]] std::expected<void, std::string> set_value(const std::filesystem::path& folder,
                                                         std::string_view key,
                                                         SettingValue value);
// Writes both files from the map. The error is one sentence.
[[nodiscard]] std::expected<void, std::string> save(const std::filesystem::path& folder,
                                                    const SettingsMap& map);
[[nodiscard]] bool exists(const std::filesystem::path& folder);
[[nodiscard]] bool writable(const std::filesystem::path& folder);
[[nodiscard]] std::filesystem::path presets_file(const std::filesystem::path& folder);

// What a rewrite keeps of the file it replaces: records this build could
// not read (by key) and the file's other top-level members (a later
// version's, "version" itself when it is past 1).
struct Preserved {
  std::map<std::string, nlohmann::json> records;
  std::map<std::string, nlohmann::json> top;
};

// The text of settings.json for a map, with what was `kept` written back
// beside its entries. (No default argument: it would need the whole JSON
// type in every file that includes this one.)
[[nodiscard]] std::string settings_text(const SettingsMap& map);
[[nodiscard]] std::string settings_text(const SettingsMap& map, const Preserved& kept);

}  // namespace suite::settings::store
