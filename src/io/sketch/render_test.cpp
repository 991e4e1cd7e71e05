// A Sketch file drawn by mql-render, opened as the window opens it, against a
// drawing of the same shapes written by hand as SVG and drawn by rsvg-convert.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>

#include "io/import/table.hpp"
#include "io/sketch/sketch.hpp"
#include "io/sketch/sketch_testing.hpp"
#include "io/svg/drawing_compare_testing.hpp"

namespace io::sketch {
namespace {

using namespace testing;

json filled(json l, json c) {
  l["style"]["fills"] = json::array({solid_fill(std::move(c))});
  return l;
}

// Two pages; the first page's artboard is drawn, the second page's (of
// another size) would show.
File drawn_file() {
  constexpr double k = 0.5522847498307936 / 2;
  const auto at = [](double x, double y) { return fmt::format("{{{}, {}}}", x, y); };
  json oval = layer("oval", "oval", rect_frame(140, 10, 50, 30),
                    shape_keys(json::array({
                        curve_point(at(0.5, 0), at(0.5 + k, 0), at(0.5 - k, 0)),
                        curve_point(at(1, 0.5), at(1, 0.5 + k), at(1, 0.5 - k)),
                        curve_point(at(0.5, 1), at(0.5 - k, 1), at(0.5 + k, 1)),
                        curve_point(at(0, 0.5), at(0, 0.5 - k), at(0, 0.5 + k)),
                    })));
  json tri = layer("shapePath", "tri", rect_frame(10, 70, 50, 40),
                   shape_keys(json::array(
                       {curve_point("{0, 1}"), curve_point("{1, 1}"), curve_point("{0.5, 0}")})));
  json ring = rectangle("ring", 80, 70, 50, 40);
  ring["style"]["borders"] =
      json::array({border(colour(0x22 / 255.0, 0x22 / 255.0, 0x22 / 255.0), 4)});
  json faded = filled(rectangle("faded", 140, 60, 50, 50), colour(0, 0, 1));
  faded["style"]["contextSettings"] = graphics_context(0.5, 0);
  json board = artboard(
      "Board", 0, 0, 200, 120,
      json::array(
          {filled(rectangle("plain", 10, 10, 60, 40), colour(0.2, 0.4, 0.6)),
           filled(rectangle("turned", 90, 20, 40, 20, {{"rotation", 90}}), colour(0.8, 0.2, 0.2)),
           filled(oval, colour(0.2, 2.0 / 3, 1.0 / 3)), filled(tri, colour(1, 2.0 / 3, 0)), ring,
           faded}));
  board["hasBackgroundColor"] = true;
  board["backgroundColor"] = colour(0xf0 / 255.0, 0xf0 / 255.0, 0xe0 / 255.0);
  json other = artboard("Other", 0, 0, 90, 90, json::array());
  other["hasBackgroundColor"] = true;
  other["backgroundColor"] = colour(0, 0, 0);
  File f(std::vector<json>{page("cover", "Cover", json::array({board})),
                           page("later", "Later", json::array({other}))});
  f.colours = json::array({colour_asset("Ink", colour(0.2, 0.4, 0.6))});
  return f;
}

TEST(SketchRender, FirstArtboardMatchesTheSameShapesDrawnFromSvg) {
  ScratchDir dir("sketch-render");
  const auto file = dir.path() / "Drawn.sketch";
  import::testing::write_bytes(file, drawn_file().zip(dir));

  const auto opened = import::import_file(file);
  ASSERT_TRUE(opened) << opened.error();
  std::vector<std::string> pages;
  for (const auto& p : opened->document.pages) pages.push_back(p.name);
  EXPECT_EQ(pages, (std::vector<std::string>{"Cover", "Later"}));
  ASSERT_EQ(opened->document.tokens.size(), 1u);
  EXPECT_EQ(opened->document.tokens[0].name, "Ink");

  svg::testing::expect_draws_the_same_shapes("sketch", dir.path(), file);
}

}  // namespace
}  // namespace io::sketch
