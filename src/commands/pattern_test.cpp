#include "commands/pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace commands::pattern {
namespace {

PatternItem word(std::string text) {
  PatternItem item;
  item.tag = PatternItem::Tag::Word;
  item.word.text = std::move(text);
  return item;
}
PatternItem slot(std::string name, SlotKind kind, std::vector<std::string> choices = {}) {
  PatternItem item;
  item.tag = PatternItem::Tag::Slot;
  item.slot = {std::move(name), kind, std::move(choices)};
  return item;
}
PatternItem optional(ItemList items) {
  PatternItem item;
  item.tag = PatternItem::Tag::Optional;
  item.optional.items = std::move(items);
  return item;
}
PatternItem choice(std::vector<ItemList> alternatives) {
  PatternItem item;
  item.tag = PatternItem::Tag::Choice;
  item.choice.alternatives = std::move(alternatives);
  return item;
}

ItemList items_of(std::string_view phrase) {
  auto parsed = CommandPattern::parse(phrase);
  EXPECT_TRUE(parsed.has_value()) << phrase << ": " << (parsed ? "" : parsed.error());
  if (!parsed) return {};
  EXPECT_EQ(parsed->source, phrase);
  return parsed->items;
}

TEST(CommandPatternParse, BuildsTheItemsOfTablePhrases) {
  EXPECT_EQ(items_of("select <n:node>"), (ItemList{word("select"), slot("n", SlotKind::Node)}));
  EXPECT_EQ(items_of("(deselect/select none/clear selection)"),
            (ItemList{choice({{word("deselect")},
                              {word("select"), word("none")},
                              {word("clear"), word("selection")}})}));
  EXPECT_EQ(items_of("keyframe [at <t:duration>]"),
            (ItemList{word("keyframe"), optional({word("at"), slot("t", SlotKind::Duration)})}));
  EXPECT_EQ(items_of("padding <a:length> [<b:length> [<c:length> [<d:length>]]]"),
            (ItemList{word("padding"), slot("a", SlotKind::Length),
                      optional({slot("b", SlotKind::Length),
                                optional({slot("c", SlotKind::Length),
                                          optional({slot("d", SlotKind::Length)})})})}));
  EXPECT_EQ(items_of("flip <axis:enum(horizontal,vertical)>"),
            (ItemList{word("flip"), slot("axis", SlotKind::Enum, {"horizontal", "vertical"})}));
  EXPECT_EQ(items_of("<m:enum(draw,design)> mode"),
            (ItemList{slot("m", SlotKind::Enum, {"draw", "design"}), word("mode")}));
}

TEST(CommandPatternParse, EveryTypeWordGivesItsKind) {
  const std::pair<std::string_view, SlotKind> kinds[] = {
      {"number", SlotKind::Number},     {"length", SlotKind::Length},
      {"angle", SlotKind::Angle},       {"percent", SlotKind::Percent},
      {"duration", SlotKind::Duration}, {"colour", SlotKind::Colour},
      {"token", SlotKind::Token},       {"name", SlotKind::Name},
      {"node", SlotKind::Node},         {"dir", SlotKind::Dir},
      {"easing", SlotKind::Easing},     {"desc", SlotKind::Desc},
  };
  for (const auto& [type, kind] : kinds) {
    EXPECT_EQ(items_of("<x:" + std::string(type) + ">"), (ItemList{slot("x", kind)})) << type;
  }
}

TEST(CommandPatternParse, EdgeCases) {
  // Lower-casing beyond ASCII; a tab stays inside its word.
  EXPECT_EQ(items_of("SELECT Élan"), (ItemList{word("select"), word("élan")}));
  EXPECT_EQ(items_of("a\tb"), (ItemList{word("a\tb")}));
  // An empty slot name.
  EXPECT_EQ(items_of("<:name>"), (ItemList{slot("", SlotKind::Name)}));
  // Empty alternatives.
  EXPECT_EQ(items_of("(a/)"), (ItemList{choice({{word("a")}, {}})}));
  EXPECT_EQ(items_of("()"), (ItemList{choice({{}})}));
  // Enum choices: one empty, empty between commas, trimmed, case kept.
  EXPECT_EQ(items_of("<e:enum()>"), (ItemList{slot("e", SlotKind::Enum, {""})}));
  EXPECT_EQ(items_of("<e:enum(a,,B )>"), (ItemList{slot("e", SlotKind::Enum, {"a", "", "B"})}));
}

TEST(CommandPatternParse, ErrorTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"<x: name>", "unknown slot type ` name`"},
      {"<x:Name>", "unknown slot type `Name`"},
      {"<x:bogus>", "unknown slot type `bogus`"},
      {"<x:enum(a>b)>", "unknown slot type `enum(a`"},
      {"select <n:node", "unclosed `<`"},
      {"select <n>", "slot needs name:type"},
      {"(a]b)", "unexpected `]`"},
      {"(a/b", "unclosed `(`"},
      {"[a", "unclosed `[`"},
      {"[a/b]", "unexpected `/`"},
      {"a/b", "unexpected `/`"},
      {"a)", "unexpected `)`"},
      {"a]", "unexpected `]`"},
      {"a>", "unexpected `>`"},
  };
  for (const auto& [phrase, error] : cases) {
    const auto parsed = CommandPattern::parse(phrase);
    ASSERT_FALSE(parsed.has_value()) << phrase;
    EXPECT_EQ(parsed.error(), error) << phrase;
  }
}

TEST(CommandPatternParse, DeepNestingIsRefusedNotOverflowed) {
  const std::string deep(100000, '(');
  const auto parsed = CommandPattern::parse(deep);
  ASSERT_FALSE(parsed.has_value());
  EXPECT_EQ(parsed.error(), "pattern nests too deeply");
  std::string ok;
  for (int i = 0; i < kMaxNesting; ++i) ok += '[';
  ok += 'a';
  for (int i = 0; i < kMaxNesting; ++i) ok += ']';
  EXPECT_TRUE(CommandPattern::parse(ok).has_value());
}

TEST(SplitTrimmed, KeepsEmptyPieces) {
  EXPECT_EQ(split_trimmed(" a , b,", U','), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(split_trimmed("", U','), (std::vector<std::string>{""}));
  EXPECT_EQ(split_trimmed("\u00a0x\u2003", U','), (std::vector<std::string>{"x"}));
}

}  // namespace
}  // namespace commands::pattern
