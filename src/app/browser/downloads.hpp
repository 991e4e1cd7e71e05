#pragma once

// Where the pages the Browser View shows put their downloads.

#include <filesystem>

namespace app::browser {

// The desktop's download folder; else "Downloads" in HOME; else in /tmp.
[[nodiscard]] std::filesystem::path downloads_dir();

}  // namespace app::browser
