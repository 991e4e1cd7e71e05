#include "commands/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace commands::value {
namespace {

using pattern::SlotKind;

struct SlotText {
  std::string operator()(const ArgValue::Number& n) const {
    return format_exact(n.value) + " " + std::string(rel_op_word(n.op));
  }
  std::string operator()(const ArgValue::Length& l) const {
    const bool pct = l.amount.kind == LengthAmount::Kind::Percent;
    return format_exact(l.amount.value) + (pct ? "% " : " ") + std::string(rel_op_word(l.op));
  }
  std::string operator()(const ArgValue::Angle& a) const {
    return format_exact(a.degrees) + " " + std::string(rel_op_word(a.op));
  }
  std::string operator()(const ArgValue::Percent& p) const {
    return format_exact(p.value) + " " + std::string(rel_op_word(p.op));
  }
  std::string operator()(const ArgValue::Duration& d) const {
    return format_exact(d.ms) + " " + std::string(rel_op_word(d.op));
  }
  std::string operator()(const auto&) const { return "other"; }
};

// "value op", "no value", as the command tool prints them.
std::string slot(std::string_view word, SlotKind kind, double unit = 1.0) {
  const auto v = parse_slot_number(word, kind, unit);
  if (!v) return "no value";
  return std::visit(SlotText{}, v->value);
}

TEST(ParseSlotNumber, EdgeCases) {
  struct Case {
    std::string_view word;
    SlotKind kind;
    double unit;
    std::string_view expected;
  };
  const Case cases[] = {
      {"5", SlotKind::Number, 1, "5 set"},
      {"-5", SlotKind::Number, 1, "5 subtract"},
      {"(-5)", SlotKind::Number, 1, "-5 set"},
      {"0-5", SlotKind::Number, 1, "-5 set"},
      {"+", SlotKind::Number, 1, "no value"},
      {"5px", SlotKind::Number, 1, "no value"},
      {"5 ", SlotKind::Number, 1, "no value"},
      {"", SlotKind::Number, 1, "no value"},
      {"2*3+1", SlotKind::Number, 1, "7 set"},
      {"*2", SlotKind::Number, 1, "2 multiply"},
      {"×2", SlotKind::Number, 1, "2 multiply"},
      {"10mm", SlotKind::Length, 1, "28.34645669291339 set"},
      {"1cm", SlotKind::Length, 1, "28.346456692913385 set"},
      {"1in", SlotKind::Length, 1, "72 set"},
      {"1PC", SlotKind::Length, 1, "12 set"},
      {"3", SlotKind::Length, 2.834645669291339, "8.503937007874017 set"},
      {"10mm+5", SlotKind::Length, 2, "33.34645669291339 set"},
      {"10+5", SlotKind::Length, 2, "30 set"},
      {"50%", SlotKind::Length, 1, "50% set"},
      {"+10%", SlotKind::Length, 1, "10% add"},
      {"-5", SlotKind::Length, 1, "5 subtract"},
      {"*10%", SlotKind::Length, 1, "no value"},
      {"5%%", SlotKind::Length, 1, "no value"},
      {"%", SlotKind::Length, 1, "no value"},
      {"5%px", SlotKind::Length, 1, "no value"},
      {"10°", SlotKind::Length, 1, "no value"},
      {"/0", SlotKind::Length, 1, "no value"},
      {"1/0", SlotKind::Length, 1, "no value"},
      {"5furlong", SlotKind::Length, 1, "no value"},
      {"45", SlotKind::Angle, 1, "45 set"},
      {"45deg", SlotKind::Angle, 1, "45 set"},
      {"45°", SlotKind::Angle, 1, "45 set"},
      {"1rad", SlotKind::Angle, 1, "no value"},
      {"-90", SlotKind::Angle, 1, "90 subtract"},
      {"0.5s", SlotKind::Duration, 1, "500 set"},
      {"200ms", SlotKind::Duration, 1, "200 set"},
      {"2", SlotKind::Duration, 1, "no value"},
      {"2+1s", SlotKind::Duration, 1, "1002 set"},
      {"1s+200ms", SlotKind::Duration, 1, "1200 set"},
      {"50", SlotKind::Percent, 1, "50 set"},
      {"50%", SlotKind::Percent, 1, "50 set"},
      {"50% ", SlotKind::Percent, 1, "no value"},
      {"50%", SlotKind::Number, 1, "no value"},
      {"1.2.3", SlotKind::Number, 1, "no value"},
      {".5", SlotKind::Number, 1, "0.5 set"},
      {"5.", SlotKind::Number, 1, "5 set"},
      {".", SlotKind::Number, 1, "no value"},
      {"1e3", SlotKind::Number, 1, "no value"},
      {"5", SlotKind::Name, 1, "no value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slot(c.word, c.kind, c.unit), c.expected) << c.word;
  }
}

TEST(ParseSlotNumber, NonFiniteGivesNoValue) {
  const std::string huge(400, '9');
  EXPECT_EQ(slot(huge, SlotKind::Number), "no value");
  EXPECT_EQ(slot("1" + std::string(300, '0') + "*" + "1" + std::string(300, '0'), SlotKind::Number),
            "no value");
  EXPECT_EQ(slot("1" + std::string(307, '0') + "in", SlotKind::Length), "no value");
  EXPECT_EQ(slot("1" + std::string(307, '0'), SlotKind::Length, 1e10), "no value");
}

TEST(ParseSlotNumber, HostileNestingIsBoundedNotOverflowed) {
  for (const char c : {'(', '-', '+'}) {
    const std::string word(100000, c);
    EXPECT_EQ(slot(word + "1", SlotKind::Number), "no value") << c;
    EXPECT_FALSE(parse_number_entry(word + "1", true, 0)) << c;
  }
  // Nesting within the bound still reads.
  std::string nested(kMaxNesting - 1, '(');
  nested += "2" + std::string(kMaxNesting - 1, ')');
  EXPECT_EQ(slot(nested, SlotKind::Number), "2 set");
  EXPECT_EQ(parse_number_entry("--5", false, 0), 5);
}

TEST(Colours, HexNamedAndTokenWords) {
  const auto rgba = [](int r, int g, int b, int a) {
    return Rgba{r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  };
  EXPECT_EQ(parse_hex_colour("#abc"), rgba(170, 187, 204, 255));
  EXPECT_EQ(parse_hex_colour("#ABCD"), rgba(170, 187, 204, 221));
  EXPECT_EQ(parse_hex_colour("#102030"), rgba(16, 32, 48, 255));
  EXPECT_EQ(parse_hex_colour("#10203040"), rgba(16, 32, 48, 64));
  EXPECT_FALSE(parse_hex_colour("#12345"));
  EXPECT_FALSE(parse_hex_colour("#ggg"));
  EXPECT_FALSE(parse_hex_colour("abc"));
  EXPECT_EQ(named_colour("Red"), rgba(255, 0, 0, 255));
  EXPECT_EQ(named_colour("TRANSPARENT"), rgba(0, 0, 0, 0));
  EXPECT_EQ(named_colour("rebeccapurple"), rgba(0x66, 0x33, 0x99, 255));
  EXPECT_EQ(named_colour("grey"), named_colour("gray"));
  EXPECT_EQ(named_colour("YellowGreen"), rgba(0x9a, 0xcd, 0x32, 255));
  EXPECT_FALSE(named_colour("rgb(255,0,0)"));

  const auto token_ref = [](std::string t) { return ColourValue{ColourValue::TokenRef{t}}; };
  EXPECT_EQ(parse_colour_word("--brand"), token_ref("--brand"));
  EXPECT_EQ(parse_colour_word("color.brand"), token_ref("color.brand"));
  EXPECT_EQ(parse_colour_word("#abc"), ColourValue{rgba(170, 187, 204, 255)});
  EXPECT_EQ(parse_colour_word("red"), ColourValue{rgba(255, 0, 0, 255)});
  EXPECT_FALSE(parse_colour_word("#red"));  // a bad hex colour is not tried further
  EXPECT_FALSE(parse_colour_word("brand"));
  EXPECT_EQ(parse_token_word("brand"), "brand");
  for (std::string_view bad : {"a..b", ".a", "a.", "-a.b", "--", "rgb(255,0,0)", ""}) {
    EXPECT_FALSE(parse_colour_word(bad)) << bad;
    EXPECT_FALSE(parse_token_word(bad)) << bad;
  }
  EXPECT_TRUE(is_token_path("a.b-c.d_1"));
  EXPECT_FALSE(is_token_ident("1abc"));
  EXPECT_TRUE(is_token_ident("_a-1"));
}

TEST(ParseNumberEntry, TypedTextsAgainstACurrentValue) {
  struct Case {
    std::string_view text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"+5", 205},
      {"×2", 400},
      {"*2", 400},
      {"/4", 50},
      {"-5", -5},
      {"50%", 100},
      {"+10%", 20},
      {"50% + 10", 110},
      {"2in", 144},
      {"1 + 2 × 3", 7},
      {"(1 + 2) × 3", 9},
      {"/0", std::nullopt},
      {"5/0", std::nullopt},
      {"  7  ", 7},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+ 5", 205},
      {"\u22125", std::nullopt},
      {"5 PX", 5},
      {"1e3", std::nullopt},
      {"1.2.3", std::nullopt},
      {".5", 0.5},
      {"(1", std::nullopt},
      {"5 mm", 72.0 / 25.4 * 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_number_entry(c.text, true, 200), c.expected) << c.text;
  EXPECT_EQ(parse_number_entry("2in", false, 200), std::nullopt);
  EXPECT_EQ(parse_number_entry("50%", true, 0), 0);
  EXPECT_EQ(parse_number_entry("*10", true, 1e308), std::nullopt);
}

TEST(ParseRelativeEntry, OperatorAndOperand) {
  EXPECT_EQ(parse_relative_entry("+ 5", false), (std::pair{RelOp::Add, 5.0}));
  EXPECT_EQ(parse_relative_entry("×2", false), (std::pair{RelOp::Multiply, 2.0}));
  EXPECT_EQ(parse_relative_entry("/4", false), (std::pair{RelOp::Divide, 4.0}));
  EXPECT_EQ(parse_relative_entry("+2mm", true), (std::pair{RelOp::Add, 72.0 / 25.4 * 2}));
  EXPECT_FALSE(parse_relative_entry("-5", false));
  EXPECT_FALSE(parse_relative_entry("+10%", false));
  EXPECT_FALSE(parse_relative_entry("/0", false));
  EXPECT_FALSE(parse_relative_entry("+", false));
  EXPECT_FALSE(parse_relative_entry("5", false));
}

TEST(FormatNumbers, ForFieldsAndExactly) {
  EXPECT_EQ(format_number(2.996), "3");
  EXPECT_EQ(format_number(2.994), "2.99");
  EXPECT_EQ(format_number(-0.001), "0");
  EXPECT_EQ(format_number(1e20), "100000000000000000000");
  EXPECT_EQ(format_number(std::nan("")), "NaN");
  EXPECT_EQ(format_number(-INFINITY), "-inf");
  EXPECT_EQ(format_exact(3.0), "3");
  EXPECT_EQ(format_exact(0.1), "0.1");
  EXPECT_EQ(format_exact(1e15), "1000000000000000");
  EXPECT_EQ(format_exact(-2.5), "-2.5");
  EXPECT_EQ(format_exact(28.34645669291339), "28.34645669291339");
}

TEST(Words, RunsOfLettersDigitsAndApostrophes) {
  EXPECT_EQ(words("don't move it!"), (std::vector<std::string>{"don't", "move", "it"}));
  EXPECT_EQ(words("x2 3px"), (std::vector<std::string>{"x2", "3px"}));
  EXPECT_EQ(words("left\u2014right"), (std::vector<std::string>{"left", "right"}));
  EXPECT_EQ(words("don\u2019t"), (std::vector<std::string>{"don", "t"}));
  EXPECT_EQ(words("Ärger ²"), (std::vector<std::string>{"Ärger", "²"}));
  EXPECT_TRUE(words("   ").empty());
  EXPECT_EQ(chars_without_spaces("# ab cd ef"), "#abcdef");
  EXPECT_EQ(chars_without_spaces("a\tb c"), "a\tbc");
}

TEST(ArgValueText, ChosenWordsNamesAndDescriptions) {
  EXPECT_EQ((ArgValue{ArgValue::Choice{"motion"}}.text()), "motion");
  EXPECT_EQ((ArgValue{ArgValue::Desc{{"red", "circles"}}}.text()), "red circles");
  EXPECT_EQ((ArgValue{ArgValue::Number{5, RelOp::Set}}.text()), std::nullopt);
}

}  // namespace
}  // namespace commands::value
