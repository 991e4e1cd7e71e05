#include "commands/palette.hpp"

#include <gtest/gtest.h>

#include "commands/test_support.hpp"

namespace commands::palette {
namespace {

using namespace commands::testing;

TEST(PaletteScore, WorkedTable) {
  struct Case {
    std::string_view query;
    std::string_view label;
    Score result;
  };
  const Case cases[] = {
      {"new", "New Layer", {true, 894}},
      {"layer", "New Layer", {true, 698}},
      {"lay new", "New Layer", {true, 698}},
      {"N L", "New Layer", {true, 748}},
      {"ew", "New Layer", {true, 599}},
      {"nl", "New Layer", {true, 550}},
      {"nwlyr", "New Layer", {true, 116}},
      {"ea", "New Layer", {false, 96}},
      {"sa", "Save As…", {true, 895}},
      {"zm", "Zoom In", {true, 108}},
      {"   ", "Zoom In", {true, 0}},
      {"SAVE  as", "Save As…", {true, 1000}},
      {"select same fill stroke", "Select Same Fill & Stroke", {true, 1000}},
      {"//", "Zoom In", {false, 550}},
      {"q", "Zoom In", {false, 550}},
      {"i", "Zoom In", {true, 698}},
      {"ΟΔΟΣ", "οδος", {true, 1000}},
  };
  for (const Case& c : cases) {
    const Score s = score(c.query, c.label);
    EXPECT_EQ(s.matched, c.result.matched) << c.query << " / " << c.label;
    EXPECT_EQ(s.score, c.result.score) << c.query;
  }
  EXPECT_EQ(normalize("  Save   As…  "), "save as");
  EXPECT_EQ(normalize("Select Same Fill & Stroke"), "select same fill stroke");
  EXPECT_EQ(strip_prefix(" / ? zoom"), "zoom");
  EXPECT_EQ(strip_prefix("//?"), "");
  EXPECT_TRUE(all_words_match({}, {}));
  EXPECT_FALSE(all_words_match(std::vector<std::string>{"a"}, {}));
}

TEST(PaletteRows, ModesPagesAndAsk) {
  const auto modes = mode_entries(AppMode::Design);
  ASSERT_EQ(modes.size(), 4u);
  EXPECT_EQ(modes[1].id, "app.mode:design");
  EXPECT_EQ(modes[1].label, "Switch to Design");
  EXPECT_EQ(modes[1].category, "Mode");
  EXPECT_EQ(modes[0].keywords, "switch mode go to draw mode");
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(modes[i].current, i == 1);
    EXPECT_EQ(modes[i].enabled, i != 1);
  }

  Document doc;
  EXPECT_TRUE(page_entries(doc, doc.pages[0].id, true).empty());
  const PageId second = add_page(doc, "Two");
  add_page(doc, "Three");
  const auto rows = page_entries(doc, second, true);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[1].id, "go_to_page:" + std::to_string(second.value));
  EXPECT_EQ(rows[1].label, "Go to Page: Two");
  EXPECT_TRUE(rows[1].current);
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_EQ(rows[3].category, "Object \u203A Pages");
  EXPECT_TRUE(rows[3].enabled);
  EXPECT_FALSE(rows[4].enabled);
  EXPECT_FALSE(page_entries(doc, second, false)[3].enabled);
  doc.locked = true;
  EXPECT_EQ(page_entries(doc, second, true).size(), 3u);

  const PaletteEntry ask = ask_entry("Claude", "make a logo", AskTarget::GenerateArt);
  EXPECT_EQ(ask.id, "ask");
  EXPECT_EQ(ask.label, "Ask Claude: make a logo");
  EXPECT_EQ(ask.category, "Generate new art");
  EXPECT_EQ(keywords("help.shortcuts"), "keys keyboard remap shortcuts");
  EXPECT_EQ(keywords("file.save"), "");
  EXPECT_EQ(unavailable_message(ask), "Ask Claude: make a logo isn't available right now.");
}

TEST(PaletteRequests, FillerWordsNewArtAndAskTarget) {
  EXPECT_EQ(skip_filler_words({"please", "could", "you", "draw", "a", "cat"}),
            (std::vector<std::string>{"draw", "a", "cat"}));
  EXPECT_EQ(skip_filler_words({"to", "do", "to", "list"}),
            (std::vector<std::string>{"do", "to", "list"}));
  EXPECT_TRUE(skip_filler_words({"please", "please"}).empty());
  struct Case {
    std::string_view text;
    bool art;
  };
  const Case cases[] = {
      {"make a logo", true},   {"An owl", true},         {"make", false},
      {"make it red", false},  {"?!", false},            {"Please could you draw a cat", true},
      {"let's make a logo", true}, {"I'd like a poster", true}, {"align these", false},
  };
  for (const Case& c : cases) EXPECT_EQ(wants_new_art(c.text), c.art) << c.text;
  EXPECT_EQ(ask_target(true, true, "make a logo"), AskTarget::EditSelection);
  EXPECT_EQ(ask_target(false, true, "align"), AskTarget::GenerateArt);
  EXPECT_EQ(ask_target(false, false, "please draw a fox"), AskTarget::GenerateArt);
  EXPECT_EQ(ask_target(false, false, "align these"), AskTarget::EditDocument);
}

TEST(PaletteRecents, NewestFirstWithoutRepeats) {
  std::vector<std::string> recents;
  remember_recent(recents, "ask");
  EXPECT_TRUE(recents.empty());
  remember_recent(recents, "a");
  remember_recent(recents, "b");
  remember_recent(recents, "a");
  EXPECT_EQ(recents, (std::vector<std::string>{"a", "b"}));
  for (char c = '1'; c <= '9'; ++c) remember_recent(recents, std::string(1, c));
  EXPECT_EQ(recents, (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2"}));
  EXPECT_EQ(recent_index(recents, "7"), 2u);
  recents.push_back("View.Zoom");
  EXPECT_EQ(recent_index(recents, "view.zoom"), std::nullopt);
}

}  // namespace
}  // namespace commands::palette
