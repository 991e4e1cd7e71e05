#include <gtest/gtest.h>
#include <pango/pango.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/check.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"
#include "text/test_support.hpp"

namespace text::layout {
namespace {

using format::Align;
using format::FormatRun;
using format::RunFormat;
using format::TextArea;

struct Attr {
  PangoAttrType type;
  unsigned start;
  unsigned end;
  std::string value;
  friend bool operator==(const Attr&, const Attr&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Attr& a) {
    return os << "{" << a.type << " " << a.start << "-" << a.end << " " << a.value << "}";
  }
};

// The Pango layout a paragraph was just shaped into, which the thread keeps
// for a while.
const ShapedParagraph& shaped_of(const ParagraphLayout& p) {
  const std::shared_ptr<const ShapedParagraph> s = recent_shaped(p.id);
  MQL_CHECK(s != nullptr, "a paragraph shaped just now is kept");
  return *s;
}

std::vector<Attr> attrs_of(const ParagraphLayout& p) {
  std::vector<Attr> out;
  PangoAttrList* list = pango_layout_get_attributes(shaped_of(p).layout.get());
  if (list == nullptr) return out;
  GSList* all = pango_attr_list_get_attributes(list);
  for (GSList* l = all; l != nullptr; l = l->next) {
    auto* a = static_cast<PangoAttribute*>(l->data);
    Attr info{a->klass->type, a->start_index, a->end_index, ""};
    switch (a->klass->type) {
      case PANGO_ATTR_LETTER_SPACING:
      case PANGO_ATTR_RISE:
      case PANGO_ATTR_VARIANT:
      case PANGO_ATTR_TEXT_TRANSFORM:
        info.value = std::to_string(reinterpret_cast<PangoAttrInt*>(a)->value);
        break;
      case PANGO_ATTR_FONT_FEATURES:
        info.value = reinterpret_cast<PangoAttrFontFeatures*>(a)->features;
        break;
      case PANGO_ATTR_FONT_DESC: {
        char* s = pango_font_description_to_string(reinterpret_cast<PangoAttrFontDesc*>(a)->desc);
        info.value = s;
        g_free(s);
        break;
      }
      case PANGO_ATTR_FOREGROUND: {
        const PangoColor& c = reinterpret_cast<PangoAttrColor*>(a)->color;
        info.value =
            std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
        break;
      }
      default:
        break;
    }
    out.push_back(info);
    pango_attribute_destroy(a);
  }
  g_slist_free(all);
  return out;
}

std::vector<std::uint32_t> identity(std::uint32_t n) {
  std::vector<std::uint32_t> v(n + 1);
  for (std::uint32_t i = 0; i <= n; ++i) v[i] = i;
  return v;
}

TEST(SplitParagraphs, LineFeedsOnly) {
  EXPECT_EQ(split_paragraphs("ab\ncd"), (std::vector<Paragraph>{{0, 0, 2}, {1, 3, 5}}));
  EXPECT_EQ(split_paragraphs("ab\n"), (std::vector<Paragraph>{{0, 0, 2}, {1, 3, 3}}));
  EXPECT_EQ(split_paragraphs(""), (std::vector<Paragraph>{{0, 0, 0}}));
  EXPECT_EQ(split_paragraphs("\n\n"), (std::vector<Paragraph>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}));
  EXPECT_EQ(split_paragraphs("a\rb\xE2\x80\xA9"
                             "c"),
            (std::vector<Paragraph>{{0, 0, 7}}));
}

TEST(LayoutParagraph, WithoutHyphenationThePangoTextIsTheText) {
  TextEngine engine;
  TextContent c = TextContent::plain("x\nhyphenation \xC3\xA9t\xC3\xA9");
  c.area = TextArea{40, 0};
  const ParagraphLayout p = engine.layout_paragraph(c, 1, 2, c.text.size());
  EXPECT_EQ(shaped_of(p).pango_text(), "hyphenation \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(p.length, 17u);
  std::vector<std::uint32_t> map = identity(17);
  map[13] = 12;  // continuation bytes repeat their character's start
  map[16] = 15;
  EXPECT_EQ(shaped_of(p).to_pango, map);
  EXPECT_EQ(shaped_of(p).from_pango, map);
}

TEST(LayoutParagraph, SoftHyphensAtHyphenationPoints) {
  TextEngine engine;
  TextContent c = TextContent::plain("A hyphenation, typography and table.");
  c.para.hyphenate = true;
  c.area = TextArea{1000, 0};
  const ParagraphLayout p = engine.layout_paragraph(c, 0, 0, c.text.size());
  const std::string shy = "\xC2\xAD";
  // "table" has five letters, below the minimum word of six.
  EXPECT_EQ(shaped_of(p).pango_text(), "A hy" + shy + "phen" + shy + "ation, ty" + shy + "pog" + shy + "ra" +
                                shy + "phy and table.");
  // The hyphen before "p" (offset 4) maps back to it from both bytes.
  EXPECT_EQ(shaped_of(p).from_pango[4], 4u);
  EXPECT_EQ(shaped_of(p).from_pango[5], 4u);
  EXPECT_EQ(shaped_of(p).from_pango[6], 4u);
  EXPECT_EQ(shaped_of(p).to_pango[4], 6u);
  EXPECT_EQ(shaped_of(p).to_pango[3], 3u);
  EXPECT_EQ(shaped_of(p).to_pango.back(), shaped_of(p).pango_text().size());
  EXPECT_EQ(shaped_of(p).from_pango.back(), c.text.size());
  EXPECT_EQ(shaped_of(p).from_pango.size(), shaped_of(p).pango_text().size() + 1);
  EXPECT_EQ(shaped_of(p).to_pango.size(), c.text.size() + 1);

  // The paragraph's limits are used, and a longer minimum word turns it off.
  c.para.hyphen_min_before = 3;
  c.para.hyphen_min_word = 20;
  EXPECT_EQ(shaped_of(engine.layout_paragraph(c, 0, 0, c.text.size())).pango_text(), c.text);
}

TEST(FontDescription, StyleWordsFamilyAndSize) {
  TextEngine engine;
  auto described = [&](const RunFormat& f) {
    PangoFontDescription* d = engine.font_description(f);
    std::tuple<std::string, PangoWeight, PangoStyle, int, bool> out{
        pango_font_description_get_family(d), pango_font_description_get_weight(d),
        pango_font_description_get_style(d), pango_font_description_get_size(d),
        pango_font_description_get_size_is_absolute(d) != 0};
    pango_font_description_free(d);
    return out;
  };
  RunFormat f;
  f.family = "DejaVu Serif";
  f.style = "Bold Regular";
  f.size = 10;
  EXPECT_EQ(described(f), std::make_tuple(std::string("DejaVu Serif"), PANGO_WEIGHT_BOLD,
                                          PANGO_STYLE_NORMAL, 10240, true));
  f.style = " Regular ";
  EXPECT_EQ(std::get<1>(described(f)), PANGO_WEIGHT_NORMAL);
  f.style = "Book";
  EXPECT_EQ(std::get<1>(described(f)), PANGO_WEIGHT_NORMAL);
  f.style = "Bold Italic";
  EXPECT_EQ(std::get<2>(described(f)), PANGO_STYLE_ITALIC);
  f.size = 0;
  EXPECT_EQ(std::get<3>(described(f)), 102);  // 0.1 layout units
  f.size = std::nan("");
  EXPECT_EQ(std::get<3>(described(f)), 102);
  f.size = 1e300;
  EXPECT_GT(std::get<3>(described(f)), 0);

  // Missing families fall back to a generic one; installed ones keep their
  // name even when it ends in a style word.
  f.family = "Fira Code";
  EXPECT_EQ(std::get<0>(described(f)), "Monospace");
  f.family = "Unknown Garamond";
  EXPECT_EQ(std::get<0>(described(f)), "Serif");
  f.family = " dejavu sans mono ";
  EXPECT_EQ(std::get<0>(described(f)), " dejavu sans mono ");
}

TEST(LayoutParagraph, AttributesPerSegment) {
  TextEngine engine;
  TextContent c = TextContent::plain("abcdef");
  c.base.tracking = 100;
  RunFormat raised = c.base;
  raised.baseline_shift = 5;
  raised.text_case = format::TextCase::AllCaps;
  raised.fill = format::Rgba{1, 0, 0.5f, 0.3f};
  raised.features = {{"liga", false}};
  c.runs = {FormatRun{c.base, 0, 2}, FormatRun{raised, 2, 4}};
  c.kerning = 1;
  c.kerns = {{5, 200.0}};
  const ParagraphLayout p = engine.layout_paragraph(c, 0, 0, c.text.size());
  const int tracking = 100 * 24 * 1024 / 1000;            // 2457.6 rounded
  const int kerned = (100 + 200) * 24 * 1024 / 1000 + 1;  // 7372.8 rounded
  const std::vector<Attr> expected = {
      // [0,2): a run equal to base: no font, but its letter spacing and the
      // content's "kern=0".
      {PANGO_ATTR_LETTER_SPACING, 0, 2, std::to_string(tracking + 1)},
      {PANGO_ATTR_FONT_FEATURES, 0, 2, "kern=0"},
      // [2,4): the raised, upper-cased, red run.
      {PANGO_ATTR_FONT_DESC, 2, 4, "Sans Serif 24px"},
      {PANGO_ATTR_LETTER_SPACING, 2, 4, std::to_string(tracking + 1)},
      {PANGO_ATTR_RISE, 2, 4, "5120"},
      {PANGO_ATTR_TEXT_TRANSFORM, 2, 4, std::to_string(PANGO_TEXT_TRANSFORM_UPPERCASE)},
      {PANGO_ATTR_FONT_FEATURES, 2, 4, "liga=0,kern=0"},
      {PANGO_ATTR_FOREGROUND, 2, 4, "65535,0,32768"},
      // [4,5): the character before the kern at 5 is spaced further.
      {PANGO_ATTR_LETTER_SPACING, 4, 5, std::to_string(kerned)},
      {PANGO_ATTR_FONT_FEATURES, 4, 5, "kern=0"},
      {PANGO_ATTR_LETTER_SPACING, 5, 6, std::to_string(tracking + 1)},
      {PANGO_ATTR_FONT_FEATURES, 5, 6, "kern=0"},
  };
  EXPECT_EQ(attrs_of(p), expected);
}

TEST(LayoutParagraph, MarksColourAndSmallCaps) {
  TextEngine engine;
  TextContent c = TextContent::plain("abcd");
  RunFormat small = c.base;
  small.text_case = format::TextCase::SmallCaps;
  small.fill = format::Rgba{0, 1, 0, 1};
  c.runs = {FormatRun{small, 0, 4}};
  c.marks = {format::TextMark{1, 3, std::nullopt, format::Rgba{0, 0, 1, 1}, 1}};
  const std::vector<Attr> got = attrs_of(engine.layout_paragraph(c, 0, 0, 4));
  const std::vector<Attr> colours = [&] {
    std::vector<Attr> v;
    for (const Attr& a : got) {
      if (a.type == PANGO_ATTR_FOREGROUND || a.type == PANGO_ATTR_VARIANT) v.push_back(a);
    }
    return v;
  }();
  const std::string variant = std::to_string(PANGO_VARIANT_SMALL_CAPS);
  EXPECT_EQ(colours, (std::vector<Attr>{{PANGO_ATTR_VARIANT, 0, 1, variant},
                                        {PANGO_ATTR_FOREGROUND, 0, 1, "0,65535,0"},
                                        {PANGO_ATTR_VARIANT, 1, 3, variant},
                                        {PANGO_ATTR_FOREGROUND, 1, 3, "0,0,65535"},
                                        {PANGO_ATTR_VARIANT, 3, 4, variant},
                                        {PANGO_ATTR_FOREGROUND, 3, 4, "0,65535,0"}}));
}

TEST(LayoutParagraph, CutsInsideCharactersGetNoAttributes) {
  TextEngine engine;
  TextContent c = TextContent::plain("a\xC3\xA9z");
  RunFormat red = c.base;
  red.fill = format::Rgba{1, 0, 0, 1};
  c.runs = {FormatRun{red, 2, 4}};  // starts inside the é
  // Both segments, [0,2) and [2,4), have an end inside the character.
  EXPECT_TRUE(attrs_of(engine.layout_paragraph(c, 0, 0, 4)).empty());
  c.runs = {FormatRun{red, 3, 4}};
  EXPECT_EQ(attrs_of(engine.layout_paragraph(c, 0, 0, 4)),
            (std::vector<Attr>{{PANGO_ATTR_FONT_DESC, 3, 4, "Sans Serif 24px"},
                               {PANGO_ATTR_FOREGROUND, 3, 4, "65535,0,0"}}));
}

TEST(LayoutParagraph, BoxesAndWrapping) {
  TextEngine engine;
  TextContent c = TextContent::plain("word word word word word word word word");
  // Point text never wraps.
  const ParagraphLayout point = engine.layout_paragraph(c, 0, 0, c.text.size());
  EXPECT_EQ(point.lines.size(), 1u);
  EXPECT_EQ(point.wrap_width, 0.0);
  EXPECT_EQ(pango_layout_get_width(shaped_of(point).layout.get()), -1);

  c.area = TextArea{120, 0};
  c.horizontal_scale = 200;
  c.para.left_indent = 10;
  c.para.right_indent = 6;
  c.para.first_line_indent = -4;
  const ParagraphLayout area = engine.layout_paragraph(c, 0, 0, c.text.size());
  EXPECT_EQ(area.x_shift, 6.0);
  EXPECT_EQ(area.wrap_width, (120.0 - 6.0 - 6.0) / 2.0);
  EXPECT_EQ(pango_layout_get_width(shaped_of(area).layout.get()), 54 * 1024);
  EXPECT_EQ(pango_layout_get_indent(shaped_of(area).layout.get()), -2 * 1024);
  EXPECT_GT(area.lines.size(), 1u);
  for (const PangoLineRecord& r : area.lines) EXPECT_GT(r.ascent, 0);

  // A box narrower than its indents still wraps at width 1: one character a line.
  c.text = "abc";
  c.para.left_indent = 500;
  EXPECT_EQ(engine.layout_paragraph(c, 0, 0, 3).wrap_width, 1.0);
  EXPECT_EQ(engine.layout_paragraph(c, 0, 0, 3).lines.size(), 3u);

  // Justification flags by alignment.
  c.para = format::ParagraphFormat{};
  c.horizontal_scale = 100;
  for (auto [align, justify, last] :
       {std::tuple{Align::Left, false, false}, std::tuple{Align::Justify, true, false},
        std::tuple{Align::JustifyAll, true, true}, std::tuple{Align::JustifyRight, true, false}}) {
    c.para.align = align;
    const ParagraphLayout j = engine.layout_paragraph(c, 0, 0, 3);
    EXPECT_EQ(pango_layout_get_justify(shaped_of(j).layout.get()) != 0, justify);
    EXPECT_EQ(pango_layout_get_justify_last_line(shaped_of(j).layout.get()) != 0, last);
  }
}

}  // namespace
}  // namespace text::layout
