#include "app/facade/recent_files.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/log/log.hpp"
#include "suite/settings/store.hpp"

namespace app::facade {

void remember_recent_file(const std::filesystem::path& folder, const std::filesystem::path& path) {
  namespace store = suite::settings::store;
  const std::string text = path.string();
  std::vector<std::string> files;
  if (std::optional<store::SettingValue> stored = store::get_value(folder, kRecentFilesKey)) {
    if (auto* list = std::get_if<std::vector<std::string>>(&stored->value)) files = std::move(*list);
  }
  if (!files.empty() && files.front() == text) return;
  std::erase(files, text);
  files.insert(files.begin(), text);
  if (files.size() > kRecentFilesKept) files.resize(kRecentFilesKept);
  if (auto saved = store::set_value(folder, kRecentFilesKey, store::SettingValue{std::move(files)});
      !saved) {
    log::report_error(fmt::format("recent files not saved: {}", saved.error()));
  }
}

}  // namespace app::facade
