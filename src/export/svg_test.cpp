// The SVG export with the real text engine and stroke outliner.

#include "export/svg.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/svg/import.hpp"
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
  io::mqli::MqliCharStyle bold;
  bold.style = "Bold";
  EXPECT_EQ(services.font_weight(bold), 700);
  EXPECT_EQ(services.font_weight({}), 400);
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

namespace exporter {
namespace {

// What survives a trip out to SVG and back through our own reader: layer
// and object names, frame boxes, auto layout, child sizing and pins, text
// with its runs.
TEST(SvgExport, RoundTripThroughOurReader) {
  MqliDocument d = doc::new_document(800, 600);
  d.objects.front().name = "Back";
  const auto back = d.objects.front().id;
  MqliObject front = doc::new_layer("Front & top", 1);
  const auto front_id = front.id;
  d.objects.push_back(front);

  MqliObject row = doc::new_frame(10, 20, 300, 200, "Row");
  row.shape->radii = {8, 8, 8, 8};
  doc::set_shape(row, *row.shape);
  io::mqli::MqliAutoLayout al;
  al.direction = io::mqli::LayoutDirection::Horizontal;
  al.gap = 12;
  al.counter_gap = 12;
  al.padding = {4, 8, 16, 32};
  al.primary = io::mqli::LayoutAlign::Center;
  al.counter = io::mqli::LayoutAlign::End;
  al.wrap = true;
  al.stack_below = 600;
  row.auto_layout = al;
  row.clips_content = false;
  const auto row_id = row.id;
  doc::insert_object(d, row, back);

  MqliObject card = doc::new_frame(20, 30, 100, 50, "Card");
  io::mqli::MqliAutoLayout column;
  column.direction = io::mqli::LayoutDirection::Vertical;
  column.gap = 0;
  column.counter_gap = 0;
  column.padding = {0, 0, 0, 0};
  column.space_between = true;
  card.auto_layout = column;
  card.layout->width = io::mqli::Sizing::Fill;
  card.layout->constraint_h = io::mqli::Constraint::Both;
  card.layout->constraint_v = io::mqli::Constraint::Center;
  card.layout->min_width = 40;
  card.layout->max_width = 400;
  const auto card_id = card.id;
  doc::insert_object(d, card, row_id);

  MqliObject dot = doc::new_object(MqliObjectKind::Path);
  dot.name = "Dot";
  dot.path = io::import::geom::rounded_rect_path({30, 40, 10, 10}, 0);
  *dot.fill = MqliPaint::solid({255, 0, 0, 255});
  dot.stroke->width = 0;
  dot.layout->height = io::mqli::Sizing::Hug;
  dot.layout->absolute = true;
  doc::insert_object(d, dot, card_id);

  MqliObject t = text_object("Hello styled world", std::nullopt);
  t.name = "Greeting";
  io::mqli::MqliRun bold;
  bold.start = 6;
  bold.length = 6;
  bold.style = t.text->character;
  bold.style.style = "Bold";
  bold.style.underline = true;
  t.text->runs = {bold};
  doc::insert_object(d, t, front_id);

  text::layout::TextEngine engine;
  const auto svg = svg_document(d, {}, engine);
  ASSERT_TRUE(svg) << svg.error();
  const auto back_in = io::svg::import_svg_text(*svg);
  ASSERT_TRUE(back_in) << back_in.error();
  const MqliDocument& r = back_in->document;
  const auto find = [&](std::string_view name) -> const MqliObject* {
    for (const auto& o : r.objects) {
      if (o.name == name) return &o;
    }
    return nullptr;
  };
  // Layers in order, by name.
  std::vector<std::string> layers;
  for (const auto& o : r.objects) {
    if (o.kind == MqliObjectKind::Layer) layers.push_back(o.name);
  }
  EXPECT_EQ(layers, (std::vector<std::string>{"Back", "Front & top"})) << *svg;

  const MqliObject* row_in = find("Row");
  ASSERT_NE(row_in, nullptr) << *svg;
  EXPECT_EQ(row_in->kind, MqliObjectKind::Frame);
  ASSERT_TRUE(row_in->shape);
  EXPECT_EQ((std::array{row_in->shape->x, row_in->shape->y, row_in->shape->width,
                        row_in->shape->height}),
            (std::array<double, 4>{10, 20, 300, 200}));
  EXPECT_EQ(row_in->shape->radii, (std::array<double, 4>{8, 8, 8, 8}));
  EXPECT_EQ(row_in->fill->color, (io::mqli::MqliColor{255, 255, 255, 255}));
  EXPECT_FALSE(row_in->clips_content);
  ASSERT_TRUE(row_in->auto_layout);
  EXPECT_EQ(row_in->auto_layout->direction, al.direction);
  EXPECT_EQ(row_in->auto_layout->gap, 12);
  EXPECT_EQ(row_in->auto_layout->padding, al.padding);
  EXPECT_EQ(row_in->auto_layout->primary, al.primary);
  EXPECT_EQ(row_in->auto_layout->counter, al.counter);
  EXPECT_EQ(row_in->auto_layout->wrap, true);
  EXPECT_EQ(row_in->auto_layout->stack_below, 600);

  const MqliObject* card_in = find("Card");
  ASSERT_NE(card_in, nullptr);
  EXPECT_EQ(card_in->parent, row_in->id);
  ASSERT_TRUE(card_in->auto_layout);
  EXPECT_EQ(card_in->auto_layout->direction, io::mqli::LayoutDirection::Vertical);
  EXPECT_TRUE(card_in->auto_layout->space_between);
  EXPECT_EQ(card_in->layout->width, io::mqli::Sizing::Fill);
  EXPECT_EQ(card_in->layout->constraint_h, io::mqli::Constraint::Both);
  EXPECT_EQ(card_in->layout->constraint_v, io::mqli::Constraint::Center);
  EXPECT_EQ(card_in->layout->min_width, 40);
  EXPECT_EQ(card_in->layout->max_width, 400);

  const MqliObject* dot_in = find("Dot");
  ASSERT_NE(dot_in, nullptr);
  EXPECT_EQ(dot_in->parent, card_in->id);
  EXPECT_EQ(dot_in->layout->height, io::mqli::Sizing::Hug);
  EXPECT_TRUE(dot_in->layout->absolute);

  const MqliObject* text_in = find("Greeting");
  ASSERT_NE(text_in, nullptr);
  EXPECT_EQ(text_in->text->string, "Hello styled world");
  EXPECT_EQ(text_in->transform, t.transform);
  ASSERT_EQ(text_in->text->runs.size(), 1u) << *svg;
  EXPECT_EQ(text_in->text->runs[0].start, 6);
  EXPECT_EQ(text_in->text->runs[0].length, 6);
  EXPECT_EQ(text_in->text->runs[0].style.style, "Bold");
  EXPECT_TRUE(text_in->text->runs[0].style.underline);
  EXPECT_EQ(text_in->text->character.family, t.text->character.family);
  EXPECT_EQ(text_in->text->character.size, t.text->character.size);
}

}  // namespace
}  // namespace exporter
