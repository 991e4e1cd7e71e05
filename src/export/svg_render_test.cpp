// Exported SVG drawn by librsvg against our own renderer's drawing of the
// same document.

#include <cairo.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/process.hpp"
#include "base/testing/test_paths.hpp"
#include "export/export_testing.hpp"
#include "export/fixtures_testing.hpp"
#include "export/svg.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/decode.hpp"
#include "io/picture.hpp"
#include "io/svg/drawing_compare_testing.hpp"
#include "text/layout.hpp"

namespace exporter {
namespace {

namespace fs = std::filesystem;
using io::mqli::MqliDocument;
using testing::fixtures;
using Dir = testing::TempDir;

// librsvg's drawing of the exported SVG against mql-render's of the
// document; `tamper` may change the SVG text first. Negative when either
// could not be drawn.
double compare(const Dir& dir, const std::string& name, const MqliDocument& d, bool outline_text,
               const std::function<void(std::string&)>& tamper = {}) {
  text::layout::TextEngine engine;
  auto svg = svg_document(d, {.outline_text = outline_text, .background = false}, engine);
  if (!svg) {
    ADD_FAILURE() << name << ": " << svg.error();
    return -1;
  }
  if (tamper) tamper(*svg);
  const fs::path svg_file = dir.path / (name + ".svg"), mqli_file = dir.path / (name + ".mqli");
  std::ofstream(svg_file, std::ios::binary) << *svg;
  std::ofstream(mqli_file, std::ios::binary) << io::mqli::encode_document(d);
  // Every exported file is well formed for libxml2.
  std::string err;
  EXPECT_TRUE(io::svg::testing::run("xmllint", {"--noout", "--nonet", svg_file.string()}, err))
      << name << ": " << err;
  return io::svg::testing::draw_and_compare(name, svg_file, mqli_file);
}

TEST(SvgExport, MatchesRenderer) {
  Dir dir;
  for (const auto& [name, d] : fixtures()) {
    const double share = compare(dir, name, d, name == "text-outlines");
    std::printf("%-22s %6.3f%% of pixels differ\n", name.c_str(), share * 100);
    EXPECT_GE(share, 0) << name;
    // Glyph outlines filled by librsvg come out a shade heavier at their
    // edges than the canvas's own glyph drawing (same outlines, same
    // bounds): about 2% of this page. Everything else holds to 1%.
    EXPECT_LE(share, name == "text-outlines" ? 0.03 : 0.01) << name;
  }
  // The control: the exported gradient reversed must fail.
  const auto all = fixtures();
  const double control = compare(dir, "control", all[1].second, false, [](std::string& svg) {
    const std::string from = "stop-color=\"#ff0000\"", to = "stop-color=\"#0000ff\"";
    const auto a = svg.find(from), b = svg.find(to);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    svg.replace(b, to.size(), from);
    svg.replace(a, from.size(), to);
  });
  std::printf("%-22s %6.3f%% of pixels differ (must fail)\n", "control", control * 100);
  EXPECT_GT(control, 0.01);
}

}  // namespace
}  // namespace exporter
