#include "model/styles/text_look.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/text/format_edit.hpp"

namespace model::text_ops {
namespace {

using rich::TextRun;

CharFormat bold(CharFormat f) {
  f.style = SharedText("Bold");
  return f;
}

TEST(MatchStyle, TakesTheFirstCharacterAndParagraphLookAsOneFormat) {
  TextRun source = TextRun::make("Big words here\nsecond");
  apply_format(
      source, [](TextRun& r) { r.style = SharedText("Bold"); }, ByteRange{0, 3});
  apply_format(
      source, [](TextRun& r) { r.size = 40; }, ByteRange{4, 9});
  apply_format(
      source, [](TextRun& r) { r.rich_mut().para.space_after = 6; }, ByteRange{0, 1});
  source.rich_mut().horizontal_scale = 90;

  TextRun target = TextRun::make("one two three");
  apply_format(
      target, [](TextRun& r) { r.size = 10; }, ByteRange{0, 3});
  apply_format(
      target, [](TextRun& r) { r.tracking = 50; }, ByteRange{4, 7});
  target.rich_mut().kerns = std::make_shared<const rich::KernMap>(rich::KernMap{{2, 15.0}});
  auto path = std::make_shared<rich::TextPath>();
  path->start = 0.25;
  target.rich_mut().on_path = path;

  match_style(target, source);
  EXPECT_EQ(target.text, "one two three");
  EXPECT_TRUE(target.rich->runs->empty());
  EXPECT_TRUE(target.rich->para_formats->empty());
  EXPECT_EQ(target.style, "Bold");
  EXPECT_EQ(target.size, 24);
  EXPECT_EQ(target.base_para_format().space_after, 6);
  EXPECT_EQ(target.rich->horizontal_scale, 90);
  EXPECT_EQ(*target.rich->kerns, (rich::KernMap{{2, 15.0}}));
  ASSERT_TRUE(target.rich->on_path);
  EXPECT_EQ(target.rich->on_path->start, 0.25);
  EXPECT_EQ(target.char_format_at(8), bold(source.base_char_format()));
}

TEST(MatchStyle, AnEqualLookKeepsTheSharedRecord) {
  const TextRun source = TextRun::make("a");
  TextRun target = TextRun::make("b");
  const auto before = target.rich;
  match_style(target, source);
  EXPECT_EQ(target.rich.get(), before.get());
}

TEST(NudgeKern, AcceptsCharacterBoundariesOnly) {
  TextRun run = TextRun::make("a\u00e9b");  // bytes: a, é (2), b
  struct Case {
    std::uint64_t offset;
    bool ok;
  };
  const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, true}, {5, false}};
  for (const Case& c : cases) {
    const auto kerns = run.rich->kerns;
    EXPECT_EQ(nudge_kern(run, c.offset, 10), c.ok) << c.offset;
    if (!c.ok) {
      EXPECT_EQ(run.rich->kerns, kerns) << c.offset;
    }
  }
  EXPECT_EQ(*run.rich->kerns, (rich::KernMap{{1, 10.0}, {3, 10.0}, {4, 10.0}}));
  const auto shared = run.rich;
  TextRun copy = run;
  EXPECT_TRUE(nudge_kern(copy, 1, 5));
  EXPECT_EQ(shared->kerns->at(1), 10.0);  // the shared record is untouched
  EXPECT_EQ(copy.rich->kerns->at(1), 15.0);
}

TEST(NudgeKern, OppositeNudgesLeaveNoEntry) {
  TextRun run = TextRun::make("ab");
  EXPECT_TRUE(nudge_kern(run, 1, 20));
  EXPECT_TRUE(nudge_kern(run, 1, -20));
  EXPECT_TRUE(run.rich->kerns->empty());
}

TEST(AutoName, FirstLineWordsCutAtThirtyCharacters) {
  const std::string thirty(30, 'x');
  const std::string thirty_one(31, 'y');
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"Hello   world\nsecond line", "Hello world"},
      {"\nstarts with a break", ""},
      {"  \t padded\u00a0 words\u2003 ", "padded words"},
      {thirty, thirty},
      {thirty_one, std::string(29, 'y') + "\u2026"},
      {std::string(28, 'z') + " and more words", std::string(28, 'z') + "\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(auto_name(c.text), c.want) << c.text;
}

TEST(AutoName, RenamesOnlyLayersThatFollowTheirText) {
  struct Case {
    std::string current, before, after;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"My title", "Hello", "Goodbye", std::nullopt},  // named by the user
      {"Hello", "Hello", "Goodbye", "Goodbye"},        // followed its text
      {"", "", "Hi", "Hi"},                            // unnamed: takes a name
      {"", "x", "\nhidden", std::nullopt},             // nothing to name it
      {"Same", "Same", "Same\nmore", std::nullopt},    // the name does not change
  };
  for (const Case& c : cases) {
    EXPECT_EQ(auto_name_update(c.current, c.before, c.after), c.want) << c.current;
  }
}

}  // namespace
}  // namespace model::text_ops
