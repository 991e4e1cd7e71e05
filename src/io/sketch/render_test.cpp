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

constexpr std::string_view kSameShapes =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
  <rect width="200" height="120" fill="#f0f0e0"/>
  <rect x="10" y="10" width="60" height="40" fill="#336699"/>
  <rect x="100" y="10" width="20" height="40" fill="#cc3333"/>
  <ellipse cx="165" cy="25" rx="25" ry="15" fill="#33aa55"/>
  <path d="M10 110 L60 110 L35 70 Z" fill="#ffaa00"/>
  <rect x="80" y="70" width="50" height="40" fill="none" stroke="#222222" stroke-width="4"/>
  <rect x="140" y="60" width="50" height="50" fill="#0000ff" opacity="0.5"/>
</svg>
)";

TEST(SketchRender, FirstArtboardMatchesTheSameShapesDrawnFromSvg) {
  ScratchDir dir("sketch-render");
  const auto file = dir.path() / "Drawn.sketch";
  import::testing::write_bytes(file, drawn_file().zip(dir));
  const auto svg = dir.path() / "drawn.svg";
  import::testing::write_bytes(svg, import::testing::bytes_of(kSameShapes));

  const auto opened = import::import_file(file);
  ASSERT_TRUE(opened) << opened.error();
  std::vector<std::string> pages;
  for (const auto& p : opened->document.pages) pages.push_back(p.name);
  EXPECT_EQ(pages, (std::vector<std::string>{"Cover", "Later"}));
  ASSERT_EQ(opened->document.tokens.size(), 1u);
  EXPECT_EQ(opened->document.tokens[0].name, "Ink");

  const double share = svg::testing::draw_and_compare("sketch", svg, file);
  std::printf("differing pixels: %.4f\n", share);
  EXPECT_GE(share, 0);
  EXPECT_LE(share, 0.01);

  // The comparison sees a shape that is not where the drawing has it.
  std::string moved(kSameShapes);
  moved.replace(moved.find("x=\"10\" y=\"10\""), 13, "x=\"30\" y=\"30\"");
  import::testing::write_bytes(svg, import::testing::bytes_of(moved));
  EXPECT_GT(svg::testing::draw_and_compare("sketch-moved", svg, file), 0.01);
}

}  // namespace
}  // namespace io::sketch
