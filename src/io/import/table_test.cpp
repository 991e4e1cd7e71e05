#include "io/import/table.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace io::import {
namespace {

namespace fs = std::filesystem;

TEST(OpensAsOwnDocument, WholeDocumentsByExtensionAndFigmaFilesByTheirBytes) {
  const fs::path dir = fs::temp_directory_path() / ("mql-own-doc-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto write = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  const std::string figma = std::string("fig-kiwi") + std::string(8, '\0');
  struct Case {
    fs::path path;
    bool own;
  };
  const Case cases[] = {
      {write("a.sketch", "PK"), true},
      {write("b.PENPOT", "PK"), true},
      {write("c.fig", figma), true},
      // A .fig of another program (an old drawing format) is not a Figma file.
      {write("d.fig", "#FIG 3.2\n"), false},
      // Figma bytes under another name are placed, like any design file.
      {write("e.png", figma), false},
      {write("f.svg", "<svg/>"), false},
      {write("g.mqli", "{}"), false},
      {write("h.pdf", "%PDF"), false},
      {dir / "missing.fig", false},
      {dir / "missing.sketch", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opens_as_own_document(c.path), c.own) << c.path;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace io::import
