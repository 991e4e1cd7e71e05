// SVG text to file-model text, and text objects placed by the walk.

#include "io/svg/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "io/svg/import.hpp"

namespace io::svg {
namespace {

using mqli::MqliObject;
using mqli::MqliObjectKind;

xml::XmlTree tree_of(std::string_view svg) { return xml::build_tree(xml::tokenize(svg)); }

// The first `text` element of the document.
std::optional<text::SvgText> read(std::string_view body) {
  const std::string svg = "<svg>" + std::string(body) + "</svg>";
  const xml::XmlTree tree = tree_of(svg);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (tree.nodes[i].name == "text") return text::import_text(tree, i);
  }
  return std::nullopt;
}

mqli::MqliDocument import_text(std::string_view body) {
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='800' height='600'>" +
                           std::string(body) + "</svg>";
  auto r = import_svg({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                      std::nullopt, "Layer 1");
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  return r ? std::move(r->document) : mqli::MqliDocument{};
}

std::vector<const MqliObject*> texts(const mqli::MqliDocument& d) {
  std::vector<const MqliObject*> out;
  for (const auto& o : d.objects) {
    if (o.kind == MqliObjectKind::Text) out.push_back(&o);
  }
  return out;
}

TEST(SvgText, ContentRunsAndLines) {
  {
    const auto t = read("<text x='10' y='20'>Hello   <tspan font-weight='bold'>big</tspan> world</text>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text.string, "Hello big world");
    ASSERT_EQ(t->text.runs.size(), 1u);
    EXPECT_EQ(t->text.runs[0].start, 6);
    EXPECT_EQ(t->text.runs[0].length, 3);
    EXPECT_EQ(t->text.runs[0].style.style, "Bold");
    EXPECT_EQ(t->x, 10);
    EXPECT_EQ(t->y, 20);
    EXPECT_FALSE(t->text.paragraph.leading);
  }
  {
    const auto t = read("<text y='10'><tspan x='5' y='10'>A</tspan><tspan x='5' y='34'>B</tspan></text>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text.string, "A\nB");
    EXPECT_EQ(t->x, 5);
    EXPECT_EQ(t->y, 10);
    EXPECT_EQ(t->text.paragraph.leading, 24);
  }
  {
    const auto t = read("<text><tspan y='10'>A</tspan><tspan y='29.2'>B</tspan></text>");
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->text.paragraph.leading);
  }
  {
    const auto t = read("<text xml:space='preserve'>a  b\tc</text>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text.string, "a  b c");
  }
  EXPECT_FALSE(read("<text>   </text>"));
  {
    // Equal counts: the earlier text's style is the base. A run whose fill
    // is the base's stores none.
    const auto t = read("<text fill='red'><tspan font-size='20'>ab</tspan><tspan>cd</tspan>"
                        "<tspan font-style='italic'>e</tspan></text>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text.character.size, 20);
    ASSERT_EQ(t->text.runs.size(), 2u);
    EXPECT_EQ(t->text.runs[0].start, 2);
    EXPECT_EQ(t->text.runs[0].length, 2);
    EXPECT_EQ(t->text.runs[1].start, 4);
    EXPECT_EQ(t->text.runs[1].style.style, "Italic");
    EXPECT_FALSE(t->text.runs[0].style.fill);
  }
}

TEST(SvgText, CharacterStyleTable) {
  const struct {
    const char* attributes;
    const char* family;
    double size;
    double tracking;
  } kCases[] = {
      {"font-family=\"'Open Sans', Arial\"", "Open Sans", 50, 0},
      {"font-family='monospace'", "Monospace", 50, 0},
      {"font-family='serif' font-size='2em'", "Serif", 32, 0},  // not the parent's em
      {"letter-spacing='1' font-size='16'", "Sans Serif", 16, 62.5},
      {"font-size='-3'", "Sans Serif", 16, 0},
  };
  for (const auto& c : kCases) {
    const auto t = read("<g font-size='50'><text " + std::string(c.attributes) + ">x</text></g>");
    ASSERT_TRUE(t) << c.attributes;
    EXPECT_EQ(t->text.character.family, c.family) << c.attributes;
    EXPECT_EQ(t->text.character.size, c.size) << c.attributes;
    EXPECT_EQ(t->text.character.trackingEm, c.tracking) << c.attributes;
  }
}

TEST(SvgText, PathsAndOffsets) {
  EXPECT_TRUE(parse_path_string("").contours.empty());
  EXPECT_FALSE(parse_path_string("").even_odd);
  const mqli::MqliPath line = parse_path_string("M0 0 L100 0");
  ASSERT_EQ(line.contours.size(), 1u);
  text::SvgText t;
  t.start_offset = 50;
  t.start_offset_percent = true;
  EXPECT_EQ(text::place_on_path(line, t)->start, 0.5);
  t.start_offset = 250;
  t.start_offset_percent = false;
  EXPECT_EQ(text::place_on_path(line, t)->start, 1);
  EXPECT_FALSE(text::place_on_path({}, t));
}

TEST(SvgText, TextObjectsTable) {
  {
    const auto d = import_text("<g><g transform='translate(100 0)'><text x='10' y='20' fill='red'>"
                               "Hello<tspan x='10' y='44'>World</tspan></text></g></g>");
    const auto found = texts(d);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->transform, (mqli::Matrix{1, 0, 0, 1, 110, 20}));
    EXPECT_EQ(found[0]->name, "Hello");
    EXPECT_EQ(found[0]->fill->kind, mqli::PaintKind::Solid);
    EXPECT_EQ(found[0]->fill->color, (mqli::MqliColor{255, 0, 0, 255}));
  }
  {
    const auto d = import_text(
        "<style>.k { fill: #00ff00 }</style><g><text class='k' y='20' data-mql-width='180px'>"
        "Fifty characters of text, far more than a name takes in</text>"
        "<text y='50'>plain</text><text y='80' data-mql-width='hug'>hug</text>"
        "<text transform='scale(0)' y='9' fill='red'>zero</text></g>");
    const auto found = texts(d);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0]->fill->color, (mqli::MqliColor{0, 255, 0, 255}));
    EXPECT_EQ(found[0]->name, "Fifty characters of text, far more than ");
    ASSERT_TRUE(found[0]->text->area);
    EXPECT_EQ(found[0]->text->area->width, 180);
    EXPECT_DOUBLE_EQ(found[0]->transform.f, 20 - 0.8 * 16);
    EXPECT_EQ(found[1]->fill->color, (mqli::MqliColor{0, 0, 0, 255}));
    EXPECT_FALSE(found[2]->text->area);
    EXPECT_EQ(found[3]->fill->color, (mqli::MqliColor{0, 0, 0, 255}));  // no paints through scale(0)
  }
  {
    const auto d = import_text("<defs><path id='p' d='M0 0 L200 0'/><path id='e' d=''/></defs><g>"
                               "<text><textPath href='#p' startOffset='50'>on a path</textPath></text>"
                               "<text><textPath href='#e'>empty</textPath></text></g>");
    const auto found = texts(d);
    ASSERT_EQ(found.size(), 2u);
    ASSERT_TRUE(found[0]->text->onPath);
    EXPECT_DOUBLE_EQ(found[0]->text->onPath->start, 0.25);
    EXPECT_FALSE(found[1]->text->onPath);
  }
}

}  // namespace
}  // namespace io::svg
