#include "app/window/file_actions.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace app::facade {
namespace {

namespace fs = std::filesystem;

TEST(FileActions, SaveAsAddsTheNativeExtensionOnlyToANameWithoutOne) {
  struct Case {
    fs::path chosen;
    fs::path written;
  };
  const Case cases[] = {
      {"/home/u/doc", "/home/u/doc.mqli"},
      {"/home/u/doc.svg", "/home/u/doc.svg"},
      {"/home/u/doc.MQLI", "/home/u/doc.MQLI"},
      {"/home/u/doc.", "/home/u/doc.mqli"},
      {"/home/u/.hidden", "/home/u/.hidden.mqli"},
      // A dot in a folder's name is not the file's extension.
      {"/home/u.v2/doc", "/home/u.v2/doc.mqli"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_native_extension(c.chosen), c.written) << c.chosen;
}

TEST(FileActions, DropRoadsByKindAndCompany) {
  const fs::path dir = fs::temp_directory_path() / ("mql-drop-road-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const auto write = [&](const std::string& name, std::string_view bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  };
  struct Case {
    fs::path path;
    DropRoad alone;
    DropRoad with_others;
  };
  const Case cases[] = {
      {write("doc.mqli", "{}"), DropRoad::Open, DropRoad::Refuse},
      {write("board.sketch", "PK"), DropRoad::Open, DropRoad::Refuse},
      {write("file.fig", std::string("fig-kiwi") + std::string(8, '\0')), DropRoad::Open,
       DropRoad::Refuse},
      {write("art.svg", "<svg/>"), DropRoad::Place, DropRoad::Place},
      {write("print.pdf", "%PDF"), DropRoad::Place, DropRoad::Place},
      {write("photo.png", "png"), DropRoad::Place, DropRoad::Place},
      // Placing says why it cannot; the drop itself refuses nothing else.
      {write("notes.txt", "text"), DropRoad::Place, DropRoad::Place},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drop_road(c.path, true), c.alone) << c.path;
    EXPECT_EQ(drop_road(c.path, false), c.with_others) << c.path;
  }
  EXPECT_EQ(drop_alone_text(dir / "doc.mqli"), "doc.mqli opens on its own. Drop it alone.");
  EXPECT_EQ(drop_alone_text("/"), " opens on its own. Drop it alone.");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace app::facade
