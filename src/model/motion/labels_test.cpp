#include "model/motion/labels.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace model::motion {
namespace {

TEST(ParseProperty, AcceptsSpellingsAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<MotionProperty::Value> want;
  };
  const Case cases[] = {
      {" Opacity ", MotionProperty::Opacity},
      {"O", MotionProperty::Opacity},
      {"ROTATE", MotionProperty::Rotation},
      {"rotation", MotionProperty::Rotation},
      {"Color", MotionProperty::Colour},
      {"colour", MotionProperty::Colour},
      {"s", MotionProperty::Scale},
      {"x", MotionProperty::X},
      {"\u00a0y\u2003", MotionProperty::Y},  // no-break and em space trimmed
      {"\x0bpath\x85", std::nullopt},        // a lone 0x85 byte is not U+0085
      {"\x0bpath\u0085", MotionProperty::Path},
      {"colours", std::nullopt},
      {"rot", std::nullopt},
      {"r", std::nullopt},
      {"c", std::nullopt},
      {"p", std::nullopt},
      {"x y", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"\u00d8", std::nullopt},  // non-ASCII letters are not folded
  };
  for (const Case& c : cases) {
    const auto got = parse_property(c.text);
    if (!c.want) {
      EXPECT_FALSE(got.has_value()) << c.text;
    } else {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(got->code(), static_cast<int>(*c.want)) << c.text;
    }
  }
}

TEST(GroupLabel, NamesTheClassOrTagWithACount) {
  const std::vector<std::string> three{"#a", "#b", "#c"};
  const std::vector<std::string> two{"#a", "#b"};
  struct Case {
    std::string label;
    const std::vector<std::string>* selectors;
    std::string want;
  };
  const Case cases[] = {
      {"section .card-item \u00d7 3", &three, "Group \u00b7 3 card items"},
      {".tile \u00d7 2", &two, "Group \u00b7 2 tiles"},
      {"li \u00d7 4", &two, "Group \u00b7 2 lis"},
      {"news \u00d7 2", &two, "Group \u00b7 2 news"},
      {"section .Cards \u00d7 2", &two, "Group \u00b7 2 Cards"},
      {"section .CARDS \u00d7 2", &two, "Group \u00b7 2 CARDSs"},
      {"ul .snake_case \u00d7 2", &two, "Group \u00b7 2 snake cases"},
      {"", &two, "Group \u00b7 2 s"},
      {"box", &two, "Group \u00b7 2 boxs"},
      // Two spaces in a row leave an empty third-from-last piece: the first
      // piece is the word.
      {"div  \u00d7 2", &two, "Group \u00b7 2 divs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page::group_label(c.label, *c.selectors), c.want) << c.label;
  }
}

TEST(GroupLabel, CountsDistinctSelectorsOnly) {
  const std::vector<std::string> same(5, "#x");
  EXPECT_EQ(page::group_label(".tile \u00d7 5", same), "");
  EXPECT_EQ(page::group_label(".tile \u00d7 0", {}), "");
  // An empty selector is a selector like any other.
  const std::vector<std::string> with_empty{"", "#x", ""};
  EXPECT_EQ(page::group_label(".tile \u00d7 2", with_empty), "Group \u00b7 2 tiles");
}

TEST(ForcedState, OnlyHeldStatesOfTransitions) {
  struct Case {
    std::string kind;
    std::string trigger;
    std::string want;
  };
  const Case cases[] = {
      {"css-transition", "hover", "hover"},
      {"css-transition", "focus-visible", "focus-visible"},
      {"css-transition", "focus-within", "focus-within"},
      {"css-transition", "active", "active"},
      {"css-transition", "Hover", ""},
      {"css-transition", "change", ""},
      {"css-animation", "hover", ""},
      {"CSS-transition", "hover", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page::forced_state(c.kind, c.trigger), c.want) << c.kind << " " << c.trigger;
  }
  page::PageAnimation entry;
  entry.kind = "css-transition";
  entry.trigger = "hover";
  entry.label = ".tile \u00d7 2";
  entry.selectors = {"#a", "#b"};
  EXPECT_EQ(page::forced_state(entry), "hover");
  EXPECT_EQ(page::forced_state(entry).data(), entry.trigger.data());
  EXPECT_EQ(page::group_label(entry), "Group \u00b7 2 tiles");
  const std::string trigger = "focus";
  EXPECT_EQ(page::forced_state("css-transition", trigger).data(), trigger.data());
}

}  // namespace
}  // namespace model::motion
