#pragma once

// Test fixtures shared by the text tests: a private fontconfig setup that
// holds only the DejaVu core fonts, so no test depends on the fonts a
// machine happens to have.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace text::testing {

inline constexpr const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char* kDejaVuCore[] = {
    "DejaVuSans.ttf",          "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf",
    "DejaVuSansMono-Bold.ttf", "DejaVuSerif.ttf",     "DejaVuSerif-Bold.ttf",
};

// Sets FONTCONFIG_FILE to a configuration listing only the DejaVu core fonts
// (linked into a private folder) with the generic names aliased to them.
// Must run before the first use of Pango; the test files call it from a
// static initialiser.
inline const std::filesystem::path& use_test_fonts() {
  static const std::filesystem::path dir = [] {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() / ("mql-text-fonts-" + std::to_string(::getpid()));
    fs::create_directories(root / "fonts");
    fs::create_directories(root / "cache");
    for (const char* name : kDejaVuCore) {
      const fs::path source = fs::path(kDejaVuDir) / name;
      std::error_code ec;
      if (fs::exists(source)) fs::create_symlink(source, root / "fonts" / name, ec);
    }
    std::ofstream conf(root / "fonts.conf");
    conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
         << "<fontconfig>\n  <dir>" << (root / "fonts").string() << "</dir>\n  <cachedir>"
         << (root / "cache").string() << "</cachedir>\n";
    const auto alias = [&](const char* generic, const char* family) {
      conf << "  <alias><family>" << generic << "</family><prefer><family>" << family
           << "</family></prefer></alias>\n";
    };
    for (const char* g : {"Sans Serif", "sans-serif", "Sans", "system-ui"}) alias(g, "DejaVu Sans");
    for (const char* g : {"Serif", "serif"}) alias(g, "DejaVu Serif");
    for (const char* g : {"Monospace", "monospace"}) alias(g, "DejaVu Sans Mono");
    conf << "</fontconfig>\n";
    conf.close();
    ::setenv("FONTCONFIG_FILE", (root / "fonts.conf").c_str(), 1);
    static const fs::path to_remove = root;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(to_remove, ec);
    });
    return root;
  }();
  return dir;
}

inline const bool kTestFontsReady = (use_test_fonts(), true);

}  // namespace text::testing
