// A Penpot export drawn by mql-render, opened as the window opens it, against
// a drawing of the same shapes written by hand as SVG and drawn by
// rsvg-convert.

#include <gtest/gtest.h>

#include <cstdio>

#include "io/import/table.hpp"
#include "io/penpot/penpot.hpp"
#include "io/penpot/penpot_testing.hpp"
#include "io/svg/drawing_compare_testing.hpp"

namespace io::penpot {
namespace {

using testing::Export;

// The board of the first page by "index"; the second page (listed first in
// the archive) holds a board of another size, which would show.
Export drawn_export() {
  Export e;
  e.one_file();
  e.page(json{{"id", "later"}, {"name", "Later"}, {"index", 1}});
  e.page(json{{"id", "cover"}, {"name", "Cover"}, {"index", 0}});
  e.root("later", json::array({"other"}));
  e.shape("later", json{{"id", "other"},
                        {"type", "frame"},
                        {"name", "Other"},
                        {"width", 90},
                        {"height", 90},
                        {"fills", json::array({json{{"fillColor", "#000000"}}})}});
  e.root("cover", json::array({"board"}));
  e.shape("cover",
          json{{"id", "board"},
               {"type", "frame"},
               {"name", "Board"},
               {"x", 0},
               {"y", 0},
               {"width", 200},
               {"height", 120},
               {"fills", json::array({json{{"fillColor", "#f0f0e0"}}})},
               {"shapes", json::array({"plain", "turned", "oval", "tri", "ring", "faded"})}});
  e.shape("cover", json{{"id", "plain"},
                        {"type", "rect"},
                        {"name", "plain"},
                        {"x", 10},
                        {"y", 10},
                        {"width", 60},
                        {"height", 40},
                        {"fills", json::array({json{{"fillColor", "#336699"}}})}});
  e.shape("cover", json{{"id", "turned"},
                        {"type", "rect"},
                        {"name", "turned"},
                        {"x", 90},
                        {"y", 20},
                        {"width", 40},
                        {"height", 20},
                        {"rotation", 90},
                        {"fills", json::array({json{{"fillColor", "#cc3333"}}})}});
  e.shape("cover", json{{"id", "oval"},
                        {"type", "circle"},
                        {"name", "oval"},
                        {"x", 140},
                        {"y", 10},
                        {"width", 50},
                        {"height", 30},
                        {"fills", json::array({json{{"fillColor", "#33aa55"}}})}});
  const auto cmd = [](const char* c, double x, double y) {
    return json{{"command", c}, {"params", {{"x", x}, {"y", y}}}};
  };
  e.shape("cover",
          json{{"id", "tri"},
               {"type", "path"},
               {"name", "tri"},
               {"x", 10},
               {"y", 70},
               {"width", 50},
               {"height", 40},
               {"content", json::array({cmd("move-to", 10, 110), cmd("line-to", 60, 110),
                                        cmd("line-to", 35, 70), json{{"command", "close-path"}}})},
               {"fills", json::array({json{{"fillColor", "#ffaa00"}}})}});
  e.shape("cover",
          json{{"id", "ring"},
               {"type", "rect"},
               {"name", "ring"},
               {"x", 80},
               {"y", 70},
               {"width", 50},
               {"height", 40},
               {"fills", json::array()},
               {"strokes", json::array({json{{"strokeColor", "#222222"}, {"strokeWidth", 4}}})}});
  e.shape("cover", json{{"id", "faded"},
                        {"type", "rect"},
                        {"name", "faded"},
                        {"x", 140},
                        {"y", 60},
                        {"width", 50},
                        {"height", 50},
                        {"opacity", 0.5},
                        {"fills", json::array({json{{"fillColor", "#0000ff"}}})}});
  return e;
}

TEST(PenpotRender, FirstBoardMatchesTheSameShapesDrawnFromSvg) {
  import::testing::ScratchDir dir("penpot-render");
  const auto file = dir.path() / "Drawn.penpot";
  import::testing::write_bytes(file, drawn_export().zip(dir));

  const auto opened = import::import_file(file);
  ASSERT_TRUE(opened) << opened.error();
  std::vector<std::string> pages;
  for (const auto& p : opened->document.pages) pages.push_back(p.name);
  EXPECT_EQ(pages, (std::vector<std::string>{"Cover", "Later"}));

  svg::testing::expect_draws_the_same_shapes("penpot", dir.path(), file);
}

}  // namespace
}  // namespace io::penpot
