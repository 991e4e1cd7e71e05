#include "app/browser/downloads.hpp"

#include <glib.h>

#include <cstdlib>

namespace app::browser {

std::filesystem::path downloads_dir() {
  if (const gchar* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      desktop != nullptr && *desktop != '\0') {
    return desktop;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / "Downloads";
}

}  // namespace app::browser
