#pragma once

// The recent-files list kept in the settings: at most ten paths, newest
// first, each once.

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace app::facade {

inline constexpr std::string_view kRecentFilesKey = "recentFiles";
inline constexpr std::size_t kRecentFilesKept = 10;

// Puts `path` at the front of the list in the settings under `folder`. A
// write that fails is reported ("recent files not saved: …") and the list
// stays as it was.
void remember_recent_file(const std::filesystem::path& folder, const std::filesystem::path& path);

}  // namespace app::facade
