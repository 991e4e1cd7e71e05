#pragma once

// Settings bundles: one file carrying the settings that travel between
// computers and the size presets. Export writes it; an import first reads
// it into a plan that previews every change, then backs up what is here
// (the newest ten backups kept), writes the file's settings and reads them
// back.

#include <cstddef>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suite/settings/store.hpp"

namespace suite::settings::bundle {

struct SettingsBundle {
  store::SettingsMap settings;  // travelling keys only
  // {"documents", "frames"} sections as the presets reader normalises them.
  std::optional<nlohmann::json> presets;
  std::vector<std::string> notes;
  // Keys whose value in the file was refused: this computer's stays.
  std::vector<std::string> kept_keys;
  std::size_t ignored = 0;
};

// The command registry's check of shortcut remaps: the reason they do not
// hold together, or nothing.
using RemapCheck = std::function<std::optional<std::string>(std::string_view remaps)>;

// This computer's travelling settings and presets; a note is appended when
// the presets cannot be read.
[[nodiscard]] SettingsBundle gather(const std::filesystem::path& folder,
                                    std::vector<std::string>& notes);
[[nodiscard]] std::expected<std::string, std::string> export_bytes(const SettingsBundle& bundle,
                                                                   std::string_view version);
[[nodiscard]] std::expected<void, std::string> export_to_file(const std::filesystem::path& folder,
                                                              const std::filesystem::path& target,
                                                              std::string_view version,
                                                              std::vector<std::string>& notes);
[[nodiscard]] std::expected<SettingsBundle, std::string> parse(std::string_view bytes,
                                                               const RemapCheck& check);

// ---------------------------------------------------------------- import

inline constexpr std::size_t kMaxBundleBytes = 4194304;
inline constexpr std::size_t kKeptBackups = 10;

struct ImportChange {
  std::string group;
  std::string label;
  std::optional<std::string> current;
  std::optional<std::string> next;
  bool operator==(const ImportChange&) const = default;
};

struct ImportPlan {
  SettingsBundle bundle;
  std::vector<ImportChange> changes;
  std::vector<std::string> notes;
  bool presets_unreadable = false;
};

[[nodiscard]] std::expected<ImportPlan, std::string> read_file(const std::filesystem::path& folder,
                                                               const std::filesystem::path& path,
                                                               const RemapCheck& check);
[[nodiscard]] std::vector<std::string> preview_lines(const std::filesystem::path& folder,
                                                     const ImportPlan& plan);
// The path of the backup written first.
[[nodiscard]] std::expected<std::filesystem::path, std::string> import(
    const std::filesystem::path& folder, const ImportPlan& plan, std::string_view version);
// As import, with the backups stamped at the local time of `now`.
[[nodiscard]] std::expected<std::filesystem::path, std::string> import_at(
    const std::filesystem::path& folder, const ImportPlan& plan, std::string_view version,
    std::time_t now);

[[nodiscard]] std::string describe_value(std::string_view key, const store::SettingValue& value);
[[nodiscard]] std::string describe_presets(const nlohmann::json& section);
// Keeps the newest kKeptBackups "{prefix}-YYYYMMDD-HHMMSS[-n].json" files of
// the folder and never the one just written; other names are not touched.
void prune_backups(const std::filesystem::path& folder, std::string_view prefix,
                   const std::filesystem::path& just_written);

}  // namespace suite::settings::bundle
