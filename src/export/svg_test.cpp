// The SVG export with the real text engine and stroke outliner.

#include "export/svg.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/import/doc.hpp"
#include "io/svg/xml.hpp"
#include "text/layout.hpp"

namespace exporter {
namespace {

namespace doc = io::import::doc;
using io::mqli::MqliDocument;
using io::mqli::MqliObject;
using io::mqli::MqliObjectKind;
using io::mqli::MqliPaint;

MqliObject text_object(std::string_view content, std::optional<double> area_width) {
  MqliObject t = doc::new_object(MqliObjectKind::Text);
  t.text->string = std::string(content);
  t.text->character.size = 20;
  if (area_width) t.text->area = io::mqli::MqliArea{*area_width, 400};
  *t.fill = MqliPaint::solid({0, 0, 0, 255});
  t.stroke->width = 0;
  t.transform = {1, 0, 0, 1, 110, 20};
  return t;
}

// Every tspan line carries the text and baseline of the engine's line.
TEST(SvgExport, TextLinesAreTheEnginesLines) {
  text::layout::TextEngine engine;
  MqliDocument d;
  d.objects.push_back(text_object("alpha beta gamma delta epsilon zeta eta theta", 120.0));
  SvgServices services(engine);
  const auto lines = services.layout_text(d.objects.front(), {});
  ASSERT_TRUE(lines);
  ASSERT_GE(lines->size(), 3u);
  const auto svg = svg_document(d, {}, engine);
  ASSERT_TRUE(svg) << svg.error();
  const auto events = io::svg::xml::tokenize(*svg);
  EXPECT_TRUE(events.well_formed);
  const std::string& s = d.objects.front().text->string;
  std::size_t from = 0;
  for (const auto& line : *lines) {
    std::string words = s.substr(static_cast<std::size_t>(line.start),
                                 static_cast<std::size_t>(line.count));
    if (!line.last_in_paragraph) {
      while (!words.empty() && words.back() == ' ') words.pop_back();
    }
    const std::string y = "y=\"" + io::svg::exporting::format_number(line.baseline) + "\">";
    const std::size_t at = svg->find(y + words + "</tspan>", from);
    EXPECT_NE(at, std::string::npos) << y << words << "\n" << *svg;
    if (at != std::string::npos) from = at;
  }
}

TEST(SvgExport, OutlineTextWritesGlyphPaths) {
  text::layout::TextEngine engine;
  MqliDocument d;
  d.objects.push_back(text_object("Hi", std::nullopt));
  const auto svg = svg_document(d, {.outline_text = true, .background = false}, engine);
  ASSERT_TRUE(svg) << svg.error();
  EXPECT_EQ(svg->find("<text"), std::string::npos) << *svg;
  EXPECT_NE(svg->find("<path transform=\"matrix(1 0 0 1 110 20)\" d=\"M"), std::string::npos)
      << *svg;
}

TEST(SvgExport, ArrowStrokeBecomesItsOutline) {
  text::layout::TextEngine engine;
  MqliDocument d;
  MqliObject line = doc::new_object(MqliObjectKind::Path);
  line.path.contours.resize(1);
  line.path.contours[0].nodes.resize(2);
  line.path.contours[0].nodes[1].anchor = {100, 0};
  *line.fill = MqliPaint::solid({0, 255, 0, 255});
  line.stroke->width = 4;
  line.stroke->end_arrow = io::mqli::ArrowKind::Triangle;
  d.objects.push_back(line);
  const auto svg = svg_document(d, {}, engine);
  ASSERT_TRUE(svg) << svg.error();
  // No fill layer for an open two-node path; the stroke is a filled area.
  EXPECT_EQ(svg->find("#00ff00"), std::string::npos) << *svg;
  EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos) << *svg;
  EXPECT_EQ(svg->find("stroke-width"), std::string::npos) << *svg;
}

}  // namespace
}  // namespace exporter
