// Text objects, character and paragraph styles, named text styles.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/test_support.hpp"
#include "io/mqli/util.hpp"

namespace io::mqli {
namespace {

using testing::json;
using testing::text_of;

MqliText read(std::string_view text, const FontLookup& font = {}) {
  return decode::read_text(json(text), font);
}
std::string written(const MqliText& t) {
  return text_of(encode::text_to_value(t));
}

TEST(TextObjects, OnlyAStringGivesTheDefaultsAndWritesTheSixMembers) {
  const MqliText t = read(R"({"string":"hi"})");
  EXPECT_EQ(t.character, MqliCharStyle{});
  EXPECT_EQ(t.paragraph, MqliParaStyle{});
  EXPECT_FALSE(t.area);
  EXPECT_EQ(t.horizontalScale, 100);
  EXPECT_EQ(
      written(t),
      R"({"alignment":"left","family":"Sans Serif","size":24,"string":"hi","style":"Regular","trackingEm":0})");
  // A member that is not an object reads as the default record.
  EXPECT_EQ(decode::read_text(JsonValue(3)), MqliText{});
}

TEST(TextObjects, StyleNamesFromOlderKeys) {
  struct Case {
    const char* in;
    const char* style;
  };
  const Case cases[] = {
      {R"({"bold":true,"italic":true})", "Bold Italic"},
      {R"({"italic":true})", "Italic"},
      {R"({"bold":1})", "Regular"},
      {R"({"bold":true})", "Bold"},
      {R"({"style":"Light","bold":true,"italic":true})", "Light"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.in).character.style, c.style) << c.in;

  std::string asked;
  const FontLookup lookup = [&](std::string_view family, int weight, bool italic) {
    asked = fmt::format("{} {} {}", family, weight, italic);
    return std::optional<std::string>("Heavy Oblique");
  };
  EXPECT_EQ(read(R"({"family":"Serif","bold":true,"italic":true})", lookup).character.style,
            "Heavy Oblique");
  EXPECT_EQ(asked, "Serif 700 true");
}

TEST(TextObjects, NumbersFallBackAndClamp) {
  EXPECT_EQ(read(R"({"tracking":12,"size":24})").character.trackingEm, 500);
  EXPECT_EQ(read(R"({"tracking":12,"size":24,"trackingEm":30})").character.trackingEm, 30);
  EXPECT_EQ(read(R"({"tracking":12,"trackingEm":"x"})").character.trackingEm, 0);
  EXPECT_EQ(read(R"({"size":0,"tracking":1})").character.size, 0.1);
  EXPECT_EQ(read(R"({"size":0,"tracking":1})").character.trackingEm, 10000);

  EXPECT_EQ(read(R"({"leading":1.2})").paragraph.leading, std::nullopt);
  EXPECT_EQ(read(R"({"leading":1.5,"size":20})").paragraph.leading, 30);
  EXPECT_EQ(read(R"({"leadingPt":-4})").paragraph.leading, 0);
  EXPECT_EQ(read(R"({"leadingPt":"x"})").paragraph.leading, 0);
  // Overflowing conversions read as the defaults, never as infinities.
  EXPECT_EQ(read(R"({"leading":1e308,"size":24})").paragraph.leading, std::nullopt);
  EXPECT_EQ(read(R"({"tracking":1e308,"size":1})").character.trackingEm, 0);

  EXPECT_EQ(read(R"({"horizontalScale":0})").horizontalScale, 1);
  EXPECT_EQ(read(R"({"verticalScale":20000})").verticalScale, 10000);
  const MqliText hyph = read(R"({"hyphenMinWord":1,"hyphenMinBefore":3.5,"hyphenMinAfter":0})");
  EXPECT_EQ(hyph.paragraph.hyphenMinWord, 2);
  EXPECT_EQ(hyph.paragraph.hyphenMinBefore, 2);
  EXPECT_EQ(hyph.paragraph.hyphenMinAfter, 1);

  EXPECT_EQ(
      written(read(R"({"string":"","horizontalScale":100,"verticalAlign":"center"})")),
      R"({"alignment":"left","family":"Sans Serif","size":24,"string":"","style":"Regular","trackingEm":0})");
  EXPECT_EQ(
      written(read(R"({"string":"","verticalAlign":"bottom","kerning":"none"})")),
      R"({"alignment":"left","family":"Sans Serif","kerning":"none","size":24,"string":"","style":"Regular","trackingEm":0,"verticalAlign":"bottom"})");
}

TEST(TextObjects, KernsAndAreas) {
  const MqliText t = read(R"({"kerns":{"3":10,"+4":2,"-1":5,"x":1,"5":"s","07":1,"7":2}})");
  EXPECT_EQ(t.kerns, (std::map<std::int32_t, double>{{3, 10}, {4, 2}, {7, 2}}));
  EXPECT_NE(written(t).find(R"("kerns":{"3":10,"4":2,"7":2})"), std::string::npos);

  EXPECT_FALSE(read(R"({"area":[100]})").area);
  EXPECT_FALSE(read(R"({"area":[0,50]})").area);
  EXPECT_EQ(read(R"({"area":[100,-5]})").area, (MqliArea{100, 0}));
  EXPECT_EQ(read(R"({"area":[100,"x"]})").area, (MqliArea{100, 0}));
  EXPECT_EQ(read(R"({"area":[100,40]})").area, (MqliArea{100, 40}));
}

std::vector<std::tuple<int, int, double>> runs_of(const MqliText& t) {
  std::vector<std::tuple<int, int, double>> out;
  for (const MqliRun& r : t.runs) out.emplace_back(r.start, r.length, r.style.size);
  return out;
}

TEST(TextObjects, RunsCountUtf16UnitsAndNormalise) {
  using Runs = std::vector<std::tuple<int, int, double>>;
  // "a", U+1F600, "b": four UTF-16 units.
  const std::string s = R"("string":"a\ud83d\ude00b")";
  EXPECT_EQ(runs_of(read("{" + s + R"(,"runs":[{"start":1,"length":2,"size":30}]})")),
            (Runs{{1, 2, 30}}));
  EXPECT_EQ(runs_of(read("{" + s + R"(,"runs":[{"start":3,"length":2,"size":30}]})")), Runs{});
  EXPECT_EQ(runs_of(read("{" + s + R"(,"runs":[{"start":1,"length":1,"size":30}]})")),
            (Runs{{1, 1, 30}}));

  const std::string ten = R"("string":"0123456789")";
  struct Case {
    const char* runs;
    Runs expected;
  };
  const Case cases[] = {
      // The later start wins the overlap.
      {R"([{"start":0,"length":5,"size":30},{"start":3,"length":5,"size":40}])",
       {{0, 3, 30}, {3, 5, 40}}},
      // Touching runs of one style merge; runs are sorted first.
      {R"([{"start":4,"length":2,"size":30},{"start":0,"length":4,"size":30}])", {{0, 6, 30}}},
      // A run that repeats the base disappears; bad runs are dropped.
      {R"([{"start":0,"length":2,"size":24},{"start":-1,"length":2,"size":9},{"start":2,"length":0,"size":9},{"start":2.5,"length":1,"size":9},{"start":2},"x",{"start":9,"length":2,"size":9}])",
       {}},
      {R"([{"start":0,"length":10,"size":30},{"start":2,"length":2,"size":24}])",
       {{0, 2, 30}, {4, 6, 30}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runs_of(read("{" + ten + R"(,"runs":)" + c.runs + "}")), c.expected) << c.runs;
}

TEST(TextObjects, RunStylesAreDifferencesFromTheText) {
  const MqliText t = read(
      R"({"string":"abcdef","size":20,"features":{"liga":1},"fill":"#00f","runs":[
          {"start":0,"length":2,"size":-3},
          {"start":2,"length":2,"case":"upper","features":[],"fill":12,"u":[1]},
          {"start":4,"length":2,"features":{"liga":0,"ss01":1,"kern2":1,"frac":1.5,"\ud83d\ude00\ud83d\ude01":2},"fill":"#ff0000","characterStyle":"{0123ABCD-4567-89AB-CDEF-0123456789AB}"}]})");
  ASSERT_EQ(t.runs.size(), 3u);
  EXPECT_EQ(t.runs[0].style.size, 0.1);
  EXPECT_EQ(t.runs[0].style.features, t.character.features);
  EXPECT_EQ(t.runs[1].style.case_, LetterCase::Normal);
  EXPECT_TRUE(t.runs[1].style.features.empty());
  EXPECT_FALSE(t.runs[1].style.fill);
  EXPECT_EQ(t.runs[2].style.features,
            (std::map<std::string, std::int32_t>{
                {"liga", 0}, {"ss01", 1}, {"frac", 0}, {"\U0001F600\U0001F601", 2}}));
  // Non-ASCII is written unescaped: build the expectation through the writer.
  EXPECT_EQ(
      written(t),
      text_of(json(
          R"({"alignment":"left","family":"Sans Serif","features":{"liga":1},"fill":"#ff0000ff","runs":[)"
          R"({"length":2,"size":0.1,"start":0},)"
          R"({"features":{},"fill":null,"length":2,"start":2,"u":[1]},)"
          R"({"characterStyle":"0123abcd-4567-89ab-cdef-0123456789ab","features":{"frac":0,"liga":0,"ss01":1,"\ud83d\ude00\ud83d\ude01":2},"fill":"#ffff0000","length":2,"start":4}],)"
          R"("size":20,"string":"abcdef","style":"Regular","trackingEm":0})")));
}

TEST(TextObjects, ParagraphEntries) {
  // Two line feeds: paragraphs 0, 1 and 2.
  const MqliText t = read(R"({"string":"a\nb\nc","leadingPt":12,"paragraphs":[
      {"index":3,"alignment":"right"},{"index":-1,"alignment":"right"},{"alignment":"right"},
      {"index":0},{"index":1,"x":true},
      {"index":2,"alignment":"center"},{"index":2,"alignment":"justify","leadingPt":null,
       "hyphenMinWord":1,"hyphenMinBefore":3.5,"spaceAfter":4}]})");
  ASSERT_EQ(t.paragraphs.size(), 2u);
  EXPECT_EQ(t.paragraphs.at(1).extras.at("x"), true);
  const MqliParaStyle& p2 = t.paragraphs.at(2);
  EXPECT_EQ(p2.alignment, TextAlign::Justify);
  EXPECT_FALSE(p2.leading);
  EXPECT_EQ(p2.hyphenMinWord, 2);
  EXPECT_EQ(p2.hyphenMinBefore, 2);
  EXPECT_NE(
      written(t).find(
          R"("paragraphs":[{"index":1,"x":true},{"alignment":"justify","hyphenMinWord":2,"index":2,"leadingPt":null,"spaceAfter":4}])"),
      std::string::npos)
      << written(t);

  EXPECT_EQ(read(R"({"string":"a\r\nb\r\n","paragraphs":[{"index":2,"spaceAfter":1}]})")
                .paragraphs.size(),
            1u);
  EXPECT_TRUE(
      read(R"({"string":"a\rb","paragraphs":[{"index":1,"spaceAfter":1}]})").paragraphs.empty());
}

TEST(TextObjects, OnPathThreadAndUnknownMembersStayInTheirObjects) {
  const MqliText nul = read(R"({"string":"","onPath":null})");
  ASSERT_TRUE(nul.onPath);
  EXPECT_EQ(*nul.onPath, MqliTextOnPath{});
  EXPECT_NE(
      written(nul).find(
          R"("onPath":{"flipped":false,"path":{"contours":[],"fillRule":"nonzero"},"start":0})"),
      std::string::npos);
  EXPECT_EQ(read(R"({"onPath":{"start":2}})").onPath->start, 1);
  EXPECT_EQ(read(R"({"onPath":{"start":-1,"flipped":true}})").onPath->start, 0);

  const std::string in =
      R"({"alignment":"center","family":"Sans Serif","onPath":{"flipped":true,"o":1,"path":{"contours":[],"fillRule":"evenodd"},"start":0.5},)"
      R"("paragraphStyle":"0123abcd-4567-89ab-cdef-0123456789ab","paragraphs":[{"index":0,"p":{"q":[]},"spaceBefore":2}],)"
      R"("runs":[{"length":1,"r":null,"start":0,"underline":true}],"size":24,"string":"ab","style":"Regular",)"
      R"("t":"text level","threadNext":"0123abcd-4567-89ab-cdef-0123456789ac","trackingEm":0})";
  EXPECT_EQ(written(read(in)), in);
}

TEST(TextObjects, WritingThenReadingGivesTheSameRecord) {
  MqliText t;
  t.string = "Hello\nwide \U0001F600 world";
  t.character.family = "Serif";
  t.character.size = 18.5;
  t.character.trackingEm = -20;
  t.character.features = {{"smcp", 1}};
  t.character.characterStyle = util::new_uuid();
  t.paragraph.leading = 22;
  t.paragraph.alignment = TextAlign::JustifyCenter;
  t.paragraph.hyphenate = true;
  t.kerningOff = true;
  t.kerns = {{2, -15}, {9, 3.25}};
  t.horizontalScale = 90;
  t.verticalScale = 110;
  t.verticalAlign = VerticalAlign::Middle;
  t.area = MqliArea{300, 0};
  MqliCharStyle bold = t.character;
  bold.style = "Bold";
  bold.fill = MqliColor{1, 2, 3, 4};
  bold.features.clear();
  bold.characterStyle.reset();
  bold.extras = {{"later", 1}};
  t.runs = {{0, 5, bold}, {11, 2, bold}};
  MqliParaStyle second = t.paragraph;
  second.leading.reset();
  second.firstLineIndent = 12;
  second.paragraphStyle = util::new_uuid();
  t.paragraphs = {{1, second}};
  MqliTextOnPath on;
  on.start = 0.25;
  on.flipped = true;
  on.path.contours.resize(1);
  on.path.contours[0].nodes.resize(2);
  on.path.contours[0].nodes[1].anchor = {10, 0};
  t.onPath = on;
  t.threadNext = util::new_uuid();
  t.extras = {{"future", JsonValue::object({{"a", 1}})}};
  t.normalize();
  EXPECT_EQ(decode::read_text(encode::text_to_value(t)), t);
}

// ---------------------------------------------------------------- styles

TEST(CharAndParaStyles, ApplyOnTopOfABase) {
  MqliCharStyle base;
  base.case_ = LetterCase::Title;
  base.fill = MqliColor{1, 1, 1, 255};
  const MqliCharStyle c = decode::read_char_style(json(R"({"case":"upper","fill":"bad"})"), base);
  EXPECT_EQ(c.case_, LetterCase::Title);
  EXPECT_FALSE(c.fill);
  JsonValue::object_t diff;
  encode::write_char_style_diff(diff, c, base);
  EXPECT_EQ(text_of(JsonValue(diff)), R"({"fill":null})");

  MqliParaStyle pbase;
  pbase.alignment = TextAlign::Right;
  const MqliParaStyle p = decode::read_para_style(
      json(R"({"alignment":"Center","leadingPt":-2,"paragraphStyle":5})"), pbase);
  EXPECT_EQ(p.alignment, TextAlign::Right);
  EXPECT_EQ(p.leading, 0);
  EXPECT_FALSE(p.paragraphStyle);
  // A NaN always counts as a difference and is written as null.
  JsonValue::object_t nan_diff;
  MqliParaStyle nan = pbase;
  nan.spaceAfter = std::nan("");
  encode::write_para_style_diff(nan_diff, nan, nan);
  EXPECT_EQ(text_of(JsonValue(nan_diff)), R"({"spaceAfter":null})");
}

TEST(TextStyles, ReadAndWritten) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"id":"{0123ABCD-4567-89AB-CDEF-0123456789AB}","name":"Body","paragraph":{"alignment":"center"}})",
       R"({"character":{"family":"Sans Serif","size":24,"style":"Regular"},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"character","name":"Body"})"},
      {R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"Paragraph"})",
       R"({"character":{"family":"Sans Serif","size":24,"style":"Regular"},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"character","name":""})"},
      {R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"paragraph","name":7})",
       R"({"character":{"family":"Sans Serif","size":24,"style":"Regular"},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"paragraph","name":"","paragraph":{}})"},
      {R"({"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"paragraph","name":"H","typeToken":"tok","x":1,)"
       R"("character":{"size":32,"trackingEm":0,"underline":true,"c":[1]},"paragraph":{"spaceAfter":8,"p":{}}})",
       R"({"character":{"c":[1],"family":"Sans Serif","size":32,"style":"Regular","underline":true},"id":"0123abcd-4567-89ab-cdef-0123456789ab","kind":"paragraph","name":"H","paragraph":{"p":{},"spaceAfter":8},"typeToken":"tok","x":1})"},
  };
  for (const Case& c : cases) {
    const auto s = decode::read_text_style(json(c.in));
    ASSERT_TRUE(s) << c.in;
    EXPECT_EQ(text_of(encode::text_style_to_value(*s)), c.out);
  }
  for (const char* bad :
       {R"({"id":"00000000-0000-0000-0000-000000000000"})", R"({})", R"({"id":7})", R"("x")"}) {
    const auto s = decode::read_text_style(json(bad));
    ASSERT_FALSE(s) << bad;
    EXPECT_EQ(message(s.error()), "a text style has no id");
  }
}

}  // namespace
}  // namespace io::mqli
