#include "model/styles/text_styles.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace model::text_ops {
namespace {

using rich::TextRun;

NamedStyle char_style(std::string_view name, double size) {
  return NamedStyle::make(name, size);
}

NamedStyle para_style(std::string_view name, double size) {
  NamedStyle s = NamedStyle::make(name, size);
  s.kind = StyleKind::Paragraph;
  ParaFormat p = NamedStyle::para_style(s);
  p.space_after = 8;
  p.align = rich::TextAlign::Center;
  NamedStyle::set_styles(s, NamedStyle::char_style(s), p);
  return s;
}

// Every byte's format without its style links: what the text looks like.
std::vector<CharFormat> look(const TextRun& run) {
  std::vector<CharFormat> out = run.byte_formats();
  for (CharFormat& f : out) f.character_style.reset();
  return out;
}

void set_size(TextRun& run, ByteRange range, double size) {
  apply_format(
      run, [size](TextRun& r) { r.size = size; }, range);
}

TEST(NamedStylesOnText, OverrideSurvivesRedefineAndDetachKeepsTheLook) {
  const NamedStyle body = char_style("Body", 12.0);
  TextRun run = TextRun::make("Hello world");
  apply_named_style(run, std::nullopt, body);
  EXPECT_EQ(run.char_format_at(0).size, 12.0);
  EXPECT_EQ(run.char_format_at(0).character_style, body.id);

  set_size(run, ByteRange{6, 11}, 20.0);
  EXPECT_EQ(run.char_format_at(7).size, 20.0);
  EXPECT_EQ(run.char_format_at(7).character_style, body.id);  // still linked
  EXPECT_FALSE(has_overrides(run.char_format_at(0), run.base_para_format(), body));
  EXPECT_TRUE(has_overrides(run.char_format_at(7), run.base_para_format(), body));

  CharFormat sample = NamedStyle::char_style(body);
  sample.size = 14.0;
  const NamedStyle redefined = redefine_style(sample, run.base_para_format(), body);
  EXPECT_EQ(redefined.size, 14.0);
  EXPECT_EQ(redefined.id, body.id);
  EXPECT_EQ(redefined.name, "Body");
  restyle_after_redefine(run, body, redefined);
  EXPECT_EQ(run.char_format_at(0).size, 14.0);
  EXPECT_EQ(run.char_format_at(7).size, 20.0);

  const auto before = look(run);
  detach_style(run, std::nullopt, false);
  EXPECT_FALSE(run.char_format_at(0).character_style);
  EXPECT_FALSE(run.char_format_at(7).character_style);
  EXPECT_EQ(look(run), before);
  const auto rich = run.rich;
  detach_style(run, std::nullopt, false);  // a second detach changes nothing
  EXPECT_EQ(run.rich.get(), rich.get());
}

TEST(NamedStylesOnText, CharacterStyleOverARangeKeepsFills) {
  const NamedStyle emphasis = char_style("Emphasis", 30.0);
  TextRun run = TextRun::make("bold plain rest");
  apply_format(
      run, [](TextRun& r) { r.style = SharedText("Bold"); }, ByteRange{0, 4});
  apply_format(
      run,
      [](TextRun& r) {
        r.rich_mut().base.fill = paint::Rgba{1, 0, 0, 1};
      },
      ByteRange{5, 10});
  apply_named_style(run, ByteRange{0, 10}, emphasis);
  for (const std::uint64_t at : {0u, 7u}) {
    const CharFormat f = run.char_format_at(at);
    EXPECT_EQ(f.size, 30.0) << at;
    EXPECT_EQ(f.style, "Regular") << at;
    EXPECT_EQ(f.character_style, emphasis.id) << at;
  }
  EXPECT_EQ(run.char_format_at(7).fill, (paint::Rgba{1, 0, 0, 1}));
  EXPECT_FALSE(run.char_format_at(0).fill);
  EXPECT_FALSE(run.char_format_at(12).character_style);
  EXPECT_EQ(run.char_format_at(12).size, 24.0);
}

TEST(NamedStylesOnText, ParagraphStyleReachesOnlyItsParagraphs) {
  const NamedStyle heading = para_style("Heading", 32.0);
  const NamedStyle tag = char_style("Tag", 9.0);
  TextRun run = TextRun::make("one\ntwo two\nthree");
  apply_named_style(run, ByteRange{8, 11},
                    tag);  // "two" (second word) keeps its own style
  apply_named_style(run, ByteRange{5, 6}, heading);

  const auto& entries = *run.rich->para_formats;
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries.contains(1));
  EXPECT_EQ(entries.at(1).paragraph_style, heading.id);
  EXPECT_EQ(entries.at(1).space_after, 8.0);
  EXPECT_EQ(entries.at(1).align, rich::TextAlign::Center);
  EXPECT_EQ(run.char_format_at(4).size,
            32.0);                               // paragraph 1, no character style
  EXPECT_EQ(run.char_format_at(9).size, 9.0);    // its own character style wins
  EXPECT_EQ(run.char_format_at(0).size, 24.0);   // paragraph 0 untouched
  EXPECT_EQ(run.char_format_at(14).size, 24.0);  // paragraph 2 untouched

  // A range that ends just after a line feed stays in that paragraph.
  TextRun two = TextRun::make("a\nb");
  apply_named_style(two, ByteRange{0, 2}, heading);
  EXPECT_TRUE(two.rich->para_formats->contains(0));
  EXPECT_FALSE(two.rich->para_formats->contains(1));

  // Without a range every paragraph and the base follow.
  TextRun whole = TextRun::make("x\ny");
  apply_named_style(whole, std::nullopt, heading);
  EXPECT_EQ(whole.base_para_format().paragraph_style, heading.id);
  EXPECT_EQ(whole.align, rich::TextAlign::Center);
  EXPECT_EQ(whole.size, 32.0);
}

TEST(NamedStylesOnText, ClearingOverridesRestoresLinkedPlacesOnly) {
  Document doc;
  NamedStyle body = char_style("Body", 12.0);
  doc.text_styles = doc.text_styles.insert(body.id.value, std::make_shared<const NamedStyle>(body));
  TextRun run = TextRun::make("linked free");
  apply_named_style(run, ByteRange{0, 6}, body);
  set_size(run, ByteRange{0, 11}, 40.0);
  clear_overrides(run, std::nullopt, false, doc);
  EXPECT_EQ(run.char_format_at(0).size, 12.0);
  EXPECT_EQ(run.char_format_at(8).size, 40.0);  // no link: stays

  // A paragraph whose style is gone from the document is left alone.
  const NamedStyle gone = para_style("Gone", 50.0);
  TextRun para = TextRun::make("p");
  apply_named_style(para, std::nullopt, gone);
  set_size(para, ByteRange{0, 1}, 11.0);
  const TextRun kept = para;
  clear_overrides(para, std::nullopt, true, doc);
  EXPECT_EQ(para, kept);
  // With a lookup that knows it, the paragraph's style comes back.
  const auto lookup = [&](const Document&, TextStyleId id) -> std::shared_ptr<const NamedStyle> {
    return id == gone.id ? std::make_shared<const NamedStyle>(gone) : nullptr;
  };
  clear_overrides(para, std::nullopt, true, doc, lookup);
  EXPECT_EQ(para.char_format_at(0).size, 50.0);
}

// Clearing and restyling many paragraphs at once, checked byte by byte
// against the rule, with runs that straddle paragraphs and a character
// style inside one; once with ordered runs and once with overlapping runs
// made by hand.
TEST(NamedStylesOnText, ManyParagraphsAtOnceMatchTheRuleByteByByte) {
  const NamedStyle a = para_style("A", 12.0);
  const NamedStyle b = para_style("B", 9.0);
  const NamedStyle c = char_style("C", 40.0);
  const auto lookup = [&](const Document&, TextStyleId id) -> std::shared_ptr<const NamedStyle> {
    for (const NamedStyle* s : {&a, &b, &c})
      if (s->id == id) return std::make_shared<const NamedStyle>(*s);
    return nullptr;
  };
  // Paragraphs: 0 "aaaa\n" A, 1 "bbbb\n" none, 2 "cccc\n" A, 3 "dddd" B.
  const auto make = [&](bool overlapping) {
    TextRun run = TextRun::make("aaaa\nbbbb\ncccc\ndddd");
    apply_named_style(run, ByteRange{0, 1}, a);
    apply_named_style(run, ByteRange{10, 11}, a);
    apply_named_style(run, ByteRange{15, 16}, b);
    apply_named_style(run, ByteRange{11, 13}, c);
    set_size(run, ByteRange{2, 12}, 30.0);
    if (overlapping) {
      std::vector<rich::Run> runs = *run.rich->runs;
      CharFormat again = runs.front().format;
      runs.push_back(rich::Run{0, 1, again});  // overlaps the first run
      run.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(std::move(runs));
    }
    return run;
  };
  const std::vector<const NamedStyle*> by_paragraph = {&a, nullptr, &a, &b};
  const auto paragraph_at = [](std::size_t byte) { return byte / 5; };
  const Document doc;

  for (const bool overlapping : {false, true}) {
    SCOPED_TRACE(overlapping ? "overlapping runs" : "ordered runs");
    const TextRun start = make(overlapping);
    const std::vector<CharFormat> before = start.byte_formats();

    TextRun cleared = start;
    clear_overrides(cleared, std::nullopt, true, doc, lookup);
    const std::vector<CharFormat> after = cleared.byte_formats();
    for (std::size_t i = 0; i < before.size(); ++i) {
      CharFormat want = before[i];
      const NamedStyle* style = by_paragraph[paragraph_at(i)];
      if (style && !want.character_style)
        copy_style_char_fields(want, NamedStyle::char_style(*style));
      EXPECT_EQ(after[i], want) << "byte " << i;
    }
    // Bytes with a character style are left alone, override and all.
    EXPECT_EQ(after[11].size, 30.0);
    EXPECT_EQ(after[12].size, 40.0);
    EXPECT_EQ(after[2].size, 12.0);  // the override in paragraph 0 is gone
    EXPECT_EQ(after[6].size, 30.0);  // paragraph 1 follows no style
    EXPECT_EQ(after[10].size, 12.0);
    for (std::uint64_t p : {0u, 2u, 3u}) {
      EXPECT_TRUE(para_matches_style(cleared.rich->para_formats->at(p),
                                     NamedStyle::para_style(*by_paragraph[p])));
    }

    NamedStyle grown = a;
    CharFormat chars = NamedStyle::char_style(a);
    chars.size = 16.0;
    NamedStyle::set_styles(grown, chars, NamedStyle::para_style(a));
    TextRun restyled = start;
    restyle_after_redefine(restyled, a, grown);
    const std::vector<CharFormat> moved = restyled.byte_formats();
    for (std::size_t i = 0; i < before.size(); ++i) {
      CharFormat want = before[i];
      if (by_paragraph[paragraph_at(i)] == &a && !want.character_style) {
        rebase_char_fields(want, NamedStyle::char_style(a), chars);
      }
      EXPECT_EQ(moved[i], want) << "byte " << i;
    }
    EXPECT_EQ(moved[0].size, 16.0);
    EXPECT_EQ(moved[2].size, 30.0);  // an override stays
    EXPECT_EQ(moved[15].size, 9.0);  // another style's paragraph
  }
}

TEST(NamedStylesOnText, RedefiningAParagraphStyleRebasesLeading) {
  NamedStyle old_style = para_style("Body", 12.0);  // no leading
  TextRun run = TextRun::make("first\nsecond\nthird");
  apply_named_style(run, ByteRange{0, 1}, old_style);
  apply_named_style(run, ByteRange{6, 7}, old_style);
  // The second paragraph sets its own leading.
  apply_format(
      run, [](TextRun& r) { r.rich_mut().para.leading = 30.0; }, ByteRange{6, 7});
  set_size(run, ByteRange{7, 8}, 20.0);  // a character override

  ParaFormat sample = NamedStyle::para_style(old_style);
  sample.leading = 18.0;
  CharFormat chars = NamedStyle::char_style(old_style);
  chars.size = 14.0;
  const NamedStyle new_style = redefine_style(chars, sample, old_style);
  restyle_after_redefine(run, old_style, new_style);

  const auto& entries = *run.rich->para_formats;
  EXPECT_EQ(entries.at(0).leading, 18.0);
  EXPECT_EQ(entries.at(1).leading, 30.0);
  EXPECT_FALSE(entries.contains(2));
  EXPECT_EQ(run.char_format_at(0).size, 14.0);
  EXPECT_EQ(run.char_format_at(6).size, 14.0);
  EXPECT_EQ(run.char_format_at(7).size, 20.0);
  EXPECT_EQ(run.char_format_at(14).size,
            24.0);  // third paragraph follows no style
}

TEST(NamedStylesOnText, OverrideTestForCharacterStyles) {
  const NamedStyle body = char_style("Body", 12.0);
  CharFormat f = NamedStyle::char_style(body);
  f.character_style = body.id;
  f.fill = paint::Rgba{0, 1, 0, 1};
  const ParaFormat p;
  EXPECT_FALSE(has_overrides(f, p, body));
  f.tracking = 5;
  EXPECT_TRUE(has_overrides(f, p, body));

  // A paragraph style: paragraph fields first, then characters with their
  // own style do not count.
  const NamedStyle heading = para_style("Heading", 30.0);
  CharFormat styled = NamedStyle::char_style(body);
  styled.character_style = body.id;
  EXPECT_FALSE(has_overrides(styled, NamedStyle::para_style(heading), heading));
  ParaFormat moved = NamedStyle::para_style(heading);
  moved.left_indent = 4;
  EXPECT_TRUE(has_overrides(styled, moved, heading));
  moved.hyphenate = true;  // not a defining field
  moved.left_indent = 0;
  EXPECT_FALSE(has_overrides(styled, moved, heading));
}

TEST(NamedStylesOnText, FieldHelpers) {
  CharFormat source;
  source.size = 40;
  source.underline = true;
  source.fill = paint::Rgba{1, 1, 1, 1};
  source.features = std::make_shared<const FeatureMap>(FeatureMap{{"liga", 0}});
  CharFormat target;
  copy_style_char_fields(target, source);
  EXPECT_EQ(target.size, 40);
  EXPECT_TRUE(target.underline);
  EXPECT_FALSE(target.fill);  // fills stay with the text
  EXPECT_TRUE(char_matches_style(target, source));
  target.features = std::make_shared<const FeatureMap>(FeatureMap{{"liga", 0}});
  EXPECT_TRUE(char_matches_style(target, source));  // equal contents count

  CharFormat old_chars, new_chars, text;
  new_chars.size = 10;
  new_chars.tracking = 7;
  text.tracking = 3;  // an override
  rebase_char_fields(text, old_chars, new_chars);
  EXPECT_EQ(text.size, 10);
  EXPECT_EQ(text.tracking, 3);
}

}  // namespace
}  // namespace model::text_ops
