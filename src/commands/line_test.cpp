#include "commands/line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/line_testing.hpp"
#include "commands/match.hpp"
#include "commands/test_support.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using pattern::LineToken;
using pattern::MatchState;
using registry::LineFailure;
using registry::LineOutcome;
using value::ArgValue;
using Tag = model::NodeKind::Tag;

std::vector<LineToken> tokens_of(std::vector<std::string> words) {
  std::vector<LineToken> out;
  std::size_t at = 0;
  for (std::string& w : words) {
    const bool quoted = w.starts_with('"');
    if (quoted) w = w.substr(1);
    out.push_back({w, at, at + w.size(), quoted});
    at += w.size() + 1;
  }
  return out;
}

// The complete fits of `phrase` for the words, each as its args' texts.
std::vector<MatchState> complete_fits(std::string_view phrase, std::vector<std::string> words) {
  const auto parsed = pattern::CommandPattern::parse(phrase).value();
  const auto tokens = tokens_of(std::move(words));
  auto fits = pattern::match_sequence(parsed.items, tokens, MatchState{}, 1.0);
  std::erase_if(fits, [&](const MatchState& s) { return s.next != tokens.size(); });
  return fits;
}

TEST(PhraseMatch, FitsAndScoresOfOneStep) {
  struct Case {
    std::string_view phrase;
    std::vector<std::string> words;
    std::size_t fits;
    std::uint32_t words_matched;
    std::uint32_t score;
  };
  const Case cases[] = {
      {"group", {"GROUP"}, 1, 1, 0},
      {"group", {"\"group"}, 0, 0, 0},  // a quoted word is never a literal
      {"padding <a:length> [<b:length> [<c:length> [<d:length>]]]", {"padding", "1", "2"}, 1, 1, 10},
      {"keyframe [at <t:duration>]", {"keyframe"}, 1, 1, 0},
      {"keyframe [at <t:duration>]", {"keyframe", "at"}, 0, 0, 0},
      {"ease <e:easing>", {"ease", "spring"}, 1, 1, 6},
      {"ease <e:easing>", {"ease", "spring(6,10.5)"}, 1, 1, 6},
      {"ease <e:easing>", {"ease", "Cubic-Bezier(0.2,0.9,0.3,1)"}, 1, 1, 6},
      {"ease <e:easing>", {"ease", "cubic-bezier(0.2,", "0.9,", "0.3,", "1)"}, 0, 0, 0},
      {"ease <e:easing>", {"ease", "cubic-bezier(0.2,0.9,1)"}, 0, 0, 0},
      {"ease <e:easing>", {"ease", "spring(6,inf)"}, 0, 0, 0},
      {"move <d:dir>", {"move", "LeFt"}, 1, 1, 6},
      {"move <d:dir>", {"move", "leftward"}, 0, 0, 0},
      {"flip <axis:enum(horizontal,vertical)>", {"flip", "Horizontal"}, 1, 1, 6},
      {"fill <c:colour>", {"fill", "#ff0000"}, 1, 1, 4},
      {"fill <c:colour>", {"fill", "transparent"}, 1, 1, 4},
      {"fill <c:colour>", {"fill", "--brand"}, 1, 1, 4},
      {"fill <c:colour>", {"fill", "brand"}, 0, 0, 0},
      {"use <t:token>", {"use", "brand"}, 1, 1, 3},
      {"fill <c:colour>", {"fill", "\"red"}, 0, 0, 0},
      {"rename <n:name>", {"rename", "\""}, 1, 1, 1},
      {"rename <n:node>", {"rename", "\"x"}, 1, 1, 2},
      {"move <n:number>", {"move", "\"5"}, 0, 0, 0},
      {"select <d:desc>", {"select", "red", "Circles"}, 1, 1, 0},
      {"select <d:desc>", {"select"}, 0, 0, 0},
      {"(a/a b/<x:name>) [<y:name>]", {"a", "b"}, 3, 0, 0},
  };
  for (const Case& c : cases) {
    const auto fits = complete_fits(c.phrase, c.words);
    ASSERT_EQ(fits.size(), c.fits) << c.phrase << " / " << c.words.back();
    if (c.fits == 1) {
      EXPECT_EQ(fits[0].words, c.words_matched) << c.phrase;
      EXPECT_EQ(fits[0].score, c.score) << c.phrase;
    }
  }
}

TEST(PhraseMatch, ValuesAndOrderOfFits) {
  const auto enum_fit = complete_fits("flip <axis:enum(horizontal,vertical)>", {"flip", "VERTICAL"});
  EXPECT_EQ(enum_fit[0].args[0].value, (ArgValue{ArgValue::Choice{"vertical"}}));

  const auto desc = complete_fits("select <d:desc>", {"select", "red", "Circles"});
  EXPECT_EQ(desc[0].args[0].value, (ArgValue{ArgValue::Desc{{"red", "Circles"}}}));
  EXPECT_EQ(desc[0].spans[0].start, 7u);
  EXPECT_EQ(desc[0].spans[0].end, 18u);

  // The fits of the first alternative come before those of the second; an
  // optional part that is used before the fit that skips it.
  const auto choice = complete_fits("(a/a b/<x:name>) [<y:name>]", {"a", "b"});
  ASSERT_EQ(choice.size(), 3u);
  EXPECT_EQ(choice[0].words, 1u);  // "a", then y = b
  EXPECT_EQ(choice[1].words, 2u);  // "a b"
  EXPECT_EQ(choice[2].words, 0u);  // x = a, then y = b

  const auto spring = complete_fits("ease <e:easing>", {"ease", "spring(6,10.5)"});
  EXPECT_EQ(spring[0].args[0].value,
            (ArgValue{ArgValue::Easing{value::EasingArg{value::EasingArg::Spring{6, 10.5}}}}));
  const auto keyword = complete_fits("ease <e:easing>", {"ease", "Ease-In"});
  EXPECT_EQ(keyword[0].args[0].value,
            (ArgValue{ArgValue::Easing{value::EasingArg{value::EasingArg::Keyword{"ease-in"}}}}));
}

TEST(PhraseMatch, NumberListsAndCalls) {
  using pattern::number_list;
  using pattern::read_call;
  EXPECT_EQ(read_call("cubic-bezier(0.2, 0.9, 0.3, 1)", "cubic-bezier", 4),
            (std::vector<double>{0.2, 0.9, 0.3, 1}));
  EXPECT_EQ(read_call("spring( 6 ,10.5 )", "spring", 2), (std::vector<double>{6, 10.5}));
  EXPECT_EQ(read_call("spring(6,10.5)", "spring", 3), std::nullopt);
  EXPECT_EQ(read_call("spring6,10.5)", "spring", 2), std::nullopt);
  EXPECT_EQ(read_call("spring()", "spring", 0), std::nullopt);
  for (std::string_view bad : {"0.2,,0.3,1", "6, inf", "6, 10,", "", "nan", "1e999"}) {
    EXPECT_EQ(number_list(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(number_list("-1, +2.5e1"), (std::vector<double>{-1, 25}));
  EXPECT_EQ(pattern::find_enum_choice(std::vector<std::string>{"Left", "left"}, "LEFT"), "Left");
  EXPECT_EQ(pattern::find_enum_choice(std::vector<std::string>{"é"}, "É"), std::nullopt);
}

TEST(TypedLine, TokensStepsAndNormalising) {
  EXPECT_EQ(registry::normalise_line("  //group  \u3000"), "/group");
  EXPECT_EQ(registry::normalise_line(" / group "), "group");

  auto tokens = registry::tokenize_line("ab'c d'e \"x\\\"y\\\\\" THEN 'then'|z");
  ASSERT_TRUE(tokens);
  std::vector<std::string> texts;
  for (const auto& t : *tokens) texts.push_back(t.separator ? "|" : t.token.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"abc de", "x\"y\\", "|", "then", "|", "z"}));
  EXPECT_TRUE((*tokens)[0].token.quoted);
  EXPECT_EQ((*tokens)[0].token.start, 0u);
  EXPECT_EQ((*tokens)[0].token.end, 8u);

  const auto steps = registry::split_steps(registry::tokenize_line("a | | b").value(), 7);
  ASSERT_EQ(steps.steps.size(), 3u);
  EXPECT_TRUE(steps.steps[1].empty());
  EXPECT_EQ(steps.spans[2].start, 5u);
  EXPECT_EQ(steps.spans[2].end, 7u);
}

std::string match_text(std::string_view line, ModeMask mode = mode_bits::kDesign) {
  const auto m = registry::match_line(registry::registry(), line, 1.0, mode);
  if (!m) return registry::LineError::parse(m.error()).fmt();
  std::string out;
  for (const auto& step : *m) out += std::string(step.id) + ";";
  return out;
}

TEST(TypedLine, MatchesTheTableWithItsCodes) {
  struct Case {
    std::string_view line;
    std::string out;
  };
  const Case cases[] = {
      {"", "empty"},
      {"   ", "empty"},
      {"/", "empty"},
      {"|", "empty-step#0"},
      {"say \"hello", "unterminated-quote@4"},
      {"| say 'x", "unterminated-quote@6"},
      {"don't", "unterminated-quote@3"},
      {"move 10", "no-match#0 near object.move"},
      {"frobnicate", "no-match#0"},
      {"\"move\" 10", "no-match#0"},
      {"group | lock", "object.group;object.lock;"},
      {"GROUP then Lock", "object.group;object.lock;"},
      {"group 'then' lock", "no-match#0 near object.group"},
      {"group |", "empty-step#1"},
      {"//group", "no-match#0"},
      {"/group", "object.group;"},
      {"move left 10 then rotate 45", "object.move;object.rotate;"},
      {"align center", "text.align_center;"},
      {"deselect", "selection.none;"},
      {"select red circles", "selection.select;"},
      {"select \"Logo\"", "selection.select;"},
      {"switch to draw", "app.mode;"},
      {"design mode", "app.mode;"},
      {"secret-unknown | group", "no-match#0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_text(c.line), c.out) << c.line;
  }
}

// A step no phrase fits runs the command it names as a whole: by label,
// by id, by the id's last part, or by an alias; any case, any spacing.
TEST(TypedLine, NamedCommandsRunWithoutAPhrase) {
  struct Case {
    std::string_view line;
    std::string out;
  };
  const Case cases[] = {
      {"undo", "edit.undo;"},
      {"Zoom  In", "view.zoom_in;"},
      {"help", "help.command_palette;"},
      {"next object above", "selection.next_above;"},
      {"keyboard shortcuts…", "help.shortcuts;"},
      {"Keyboard Shortcuts...", "help.shortcuts;"},
      {"view.zoom_out", "view.zoom_out;"},
      {"zoom in | undo", "view.zoom_in;edit.undo;"},
      // Only the whole step names a command; a quoted name is text.
      {"undo please", "no-match#0"},
      {"\"undo\"", "no-match#0"},
      {"help me draw a cat", "no-match#0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_text(c.line), c.out) << c.line;
  }
  // A named command with a handler runs as typed.
  Document doc;
  const NodeId a = add(doc, doc.pages[0].id, node_of(Tag::Rect, "a"));
  const NodeId b = add(doc, doc.pages[0].id, node_of(Tag::Rect, "b"));
  const auto ran = registry::run_line(registry::registry(), "Next Object Above", context(doc, {a}));
  const auto* outcome = std::get_if<LineOutcome>(&ran);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(outcome->selection, (std::vector<NodeId>{b}));
}

TEST(TypedLine, RanksByWordsThenScoreThenMode) {
  // "select <n:node>" and "select <d:desc>" both fit one word: node (2)
  // beats a description (0).
  const auto m = registry::match_line(registry::registry(), "select logo", 1.0, mode_bits::kDesign);
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0].args[0].name, "n");
  // Equal fits: the one offered in the mode, else the earlier.
  for (const auto& [mode, id] : {std::pair{mode_bits::kOptimize, "t.paint2"},
                                 std::pair{mode_bits::kDraw, "t.paint"},
                                 std::pair{mode_bits::kDesign, "t.paint"}}) {
    const auto paint = registry::match_line(line_registry(), "paint", 1.0, mode);
    ASSERT_TRUE(paint);
    EXPECT_EQ((*paint)[0].id, id);
  }
  const auto hidden = registry::match_line(line_registry(), "secret", 1.0, mode_bits::kAll);
  ASSERT_FALSE(hidden);
  EXPECT_EQ(registry::LineError::parse(hidden.error()).fmt(), "no-match#0");
  // A node argument (2) beats nothing: "move 5 logo" takes the longer phrase.
  const auto longer = registry::match_line(line_registry(), "move 5 logo", 1.0, mode_bits::kDesign);
  ASSERT_TRUE(longer);
  EXPECT_EQ((*longer)[0].args.size(), 2u);
}

struct Fixture {
  Document doc;
  NodeId a;
  NodeId b;
  Fixture() {
    a = add(doc, doc.pages[0].id, node_of(Tag::Rect, "alpha"));
    b = add(doc, doc.pages[0].id, node_of(Tag::Rect, "beta"));
  }
};

std::string run_text(const registry::LineResult& r) {
  if (std::holds_alternative<std::monostate>(r)) return "nothing";
  if (const auto* f = std::get_if<LineFailure>(&r)) return f->error.fmt();
  return "ok";
}

TEST(TypedLine, RunsStepsOnAPrivateCopy) {
  Fixture f;
  CommandContext ctx = context(f.doc, {f.a});
  struct Case {
    std::string_view line;
    AppMode mode;
    std::string out;
  };
  const Case cases[] = {
      {"  ", AppMode::Design, "nothing"},
      {"move 5 | fail", AppMode::Design, "failed#1 t.fail: cannot do that"},
      {"paint", AppMode::Design, "unavailable#0 t.paint"},
      {"export", AppMode::Design, "no-plan#0 t.export"},
      {"deselect | move 5", AppMode::Design, "needs#1 t.move Selection"},
      {"deselect | move 5 beta", AppMode::Design, "ok"},
      {"move 5", AppMode::Motion, "ok"},
      {"key 5", AppMode::Motion, "ok"},
      {"move 5", AppMode::Draw, "ok"},
  };
  for (const Case& c : cases) {
    ctx.mode = c.mode;
    EXPECT_EQ(run_text(registry::run_line(line_registry(), c.line, ctx)), c.out) << c.line;
  }
  // In Motion mode with auto-key on an edit becomes keys, except a motion
  // command's own; with auto-key off it is a plain edit.
  const auto op_kinds = [&](std::string_view line) {
    std::string kinds;
    const auto r = registry::run_line(line_registry(), line, ctx);
    for (const auto& op : std::get<LineOutcome>(r).tx.ops) {
      kinds += op.get<model::tx::TxOp::SetNode>() ? "N" : op.get<model::tx::TxOp::SetMotion>() ? "M" : "?";
    }
    return kinds;
  };
  ctx.mode = AppMode::Motion;
  EXPECT_EQ(op_kinds("move 5 | move 2"), "MM");
  EXPECT_EQ(op_kinds("key 5"), "N");
  ctx.player.auto_key = false;
  EXPECT_EQ(op_kinds("move 5"), "N");
  ctx.player.auto_key = true;
  ctx.mode = AppMode::Design;

  // Selection from an effect feeds the next step, and each step sees the
  // edits before it; the caller's context stays as it was.
  const auto r = registry::run_line(line_registry(), "/ pick beta then move 3 | move 4 ", ctx);
  ASSERT_EQ(run_text(r), "ok");
  const LineOutcome& out = std::get<LineOutcome>(r);
  EXPECT_EQ(out.line, "pick beta then move 3 | move 4");
  EXPECT_EQ(out.tx.label, out.line);
  EXPECT_EQ(out.selection, std::vector<NodeId>{f.b});
  ASSERT_EQ(out.tx.ops.size(), 2u);
  const auto* last = out.tx.ops[1].get<model::tx::TxOp::SetNode>();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->id, f.b);
  EXPECT_EQ(last->node->transform.e, 7.0);
  EXPECT_TRUE(out.previewable);
  EXPECT_EQ(out.effects.size(), 1u);
  EXPECT_EQ(ctx.selection, std::vector<NodeId>{f.a});
  EXPECT_EQ(f.doc.node(f.b)->node->transform.e, 0.0);

  const auto mixed = registry::run_line(line_registry(), "move 1 | name x", ctx);
  EXPECT_FALSE(std::get<LineOutcome>(mixed).previewable);
  const auto effects = registry::run_line(line_registry(), "go draw", ctx);
  EXPECT_TRUE(std::get<LineOutcome>(effects).previewable);
  EXPECT_TRUE(std::get<LineOutcome>(effects).tx.ops.empty());
}

TEST(TypedLine, LongLinesFromAgents) {
  // Ten megabytes: one description of a million words, a long quoted name,
  // a long unknown word and a line of many steps all come back.
  std::string many_words = "select";
  while (many_words.size() < 10'000'000) many_words += " red";
  const auto desc = registry::match_line(registry::registry(), many_words, 1.0, mode_bits::kDesign);
  ASSERT_TRUE(desc);
  EXPECT_EQ(std::get<ArgValue::Desc>((*desc)[0].args[0].value.value).words.size(),
            (many_words.size() - 6) / 4);

  const std::string long_name = "pick '" + std::string(10'000'000, 'x') + "'";
  EXPECT_TRUE(registry::match_line(line_registry(), long_name, 1.0, mode_bits::kDesign));
  const std::string long_word = std::string(10'000'000, 'Q');
  EXPECT_EQ(match_text(long_word), "no-match#0");

  std::string steps;
  while (steps.size() < 10'000'000) steps += "play|";
  steps += "play";
  const auto many = registry::match_line(line_registry(), steps, 1.0, mode_bits::kMotion);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->size(), 2'000'001u);
  EXPECT_EQ(match_text(steps.substr(0, steps.size() - 4), mode_bits::kMotion),
            "empty-step#2000000");
}

}  // namespace
}  // namespace commands
