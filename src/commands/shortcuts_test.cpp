#include "commands/shortcuts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commands::shortcuts {
namespace {

const registry::Registry& reg() { return registry::registry(); }

KeyChord chord(std::string_view text) { return KeyChord::parse(text).value(); }

std::string canonical_text(const ShortcutRemaps& remaps, std::string_view pressed) {
  const auto c = canonical_chord(remaps, reg(), chord(pressed));
  return c ? c->fmt() : "none";
}

// A small table with the fixed groups for the rules the shipped one does
// not exercise.
const registry::Registry& fixed_registry() {
  static constexpr std::string_view kA[] = {"Ctrl+B"};
  static constexpr std::string_view kB[] = {"Ctrl+I"};
  static constexpr std::string_view kLeft[] = {"Left"};
  static constexpr std::string_view kTool[] = {"Shift+Left"};
  static constexpr std::string_view kSave[] = {"Ctrl+S", "F5"};
  static constexpr std::string_view kSaveAlt[] = {"Ctrl+Alt+S"};
  static const registry::Registry r = [] {
    std::vector<Command> table{
        {.id = "text.bold", .label = "Bold", .shortcuts = kA, .group = kTextGroup, .modes = 1},
        {.id = "text.italic", .label = "Italic", .shortcuts = kB, .group = kTextGroup, .modes = 1},
        {.id = "nudge.left", .label = "Nudge Left", .shortcuts = kLeft, .group = kCanvasGroup,
         .modes = 3},
        {.id = "tool.sideways", .label = "Sideways", .shortcuts = kTool, .group = kCanvasGroup,
         .modes = 4},
        {.id = "file.save", .label = "Save", .shortcuts = kSave, .alt_shortcuts = kSaveAlt,
         .group = "Menus", .modes = 31},
        {.id = "file.hidden", .label = "Hidden", .shortcuts = kB, .group = "Menus", .modes = 16,
         .hidden = true},
    };
    return std::move(registry::Registry::build(std::move(table)).value());
  }();
  return r;
}

TEST(ShortcutBindings, KeysGroupsAndDefaults) {
  const auto list = bindings(fixed_registry());
  std::vector<std::string> keys;
  for (const auto& b : list) keys.push_back(b.binding_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"text.bold", "text.italic", "nudge.left",
                                            "tool.sideways", "file.save", "file.save#1",
                                            "file.save!0"}));
  EXPECT_FALSE(list[0].in_menus);
  EXPECT_TRUE(list[4].in_menus);
  EXPECT_TRUE(list[6].alternate);
  EXPECT_EQ(list[5].default_chord, chord("F5"));

  // The shipped table: every default is valid, hidden commands have none.
  EXPECT_EQ(validate_remaps(reg(), {}), std::nullopt);
  EXPECT_TRUE(chords_for_command({}, reg(), "view.timeline").empty());
  EXPECT_EQ(chords_for_command({}, reg(), "help.command_palette"),
            (std::vector<KeyChord>{chord("Ctrl+K"), chord("Ctrl+/")}));
}

TEST(ShortcutBindings, LookupsFollowRemapsOfPrimaryBindingsOnly) {
  ShortcutRemaps remaps{{"file.save", chord("Ctrl+Shift+S")}, {"file.save!0", chord("F9")}};
  EXPECT_EQ(chords_for_command(remaps, fixed_registry(), "file.save"),
            (std::vector<KeyChord>{chord("Ctrl+Shift+S"), chord("F5"), chord("Ctrl+Alt+S")}));
  EXPECT_EQ(commands_for_chord(remaps, fixed_registry(), chord("Ctrl+Shift+S"), 1),
            (std::vector<std::string_view>{"file.save"}));
  EXPECT_TRUE(commands_for_chord(remaps, fixed_registry(), chord("Ctrl+S"), 1).empty());
  EXPECT_TRUE(commands_for_chord(remaps, fixed_registry(), chord("F9"), 1).empty());
  // Hidden commands bind nothing; modes filter.
  EXPECT_TRUE(commands_for_chord({}, fixed_registry(), chord("Ctrl+I"), 16).empty());
  EXPECT_EQ(commands_for_chord({}, fixed_registry(), chord("Ctrl+I"), 1),
            (std::vector<std::string_view>{"text.italic"}));
  // Two commands on one chord in one mode come back in table order; Space
  // is the hand tool outside Motion and Play or Pause in it.
  EXPECT_EQ(commands_for_chord({}, reg(), chord("Space"), mode_bits::kMotion),
            (std::vector<std::string_view>{"motion.play_pause"}));
  EXPECT_EQ(commands_for_chord({}, reg(), chord("Space"), mode_bits::kDesign),
            (std::vector<std::string_view>{"view.hand_temporary"}));
  EXPECT_EQ(commands_for_chord({}, reg(), chord("Ctrl+Shift+K"), mode_bits::kDesign),
            (std::vector<std::string_view>{}));
}

TEST(ShortcutRemapsRules, ValidationMessages) {
  struct Case {
    ShortcutRemaps remaps;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {{{"file.save", chord("Ctrl+S")}}, std::nullopt},
      {{{"file.save", chord("F0")}}, "Choose a single key with optional modifiers."},
      {{{"text.bold", chord("B")}},
       "Text-editing shortcuts need Ctrl, Alt or Meta so they do not replace normal typing."},
      {{{"file.save", chord("Ctrl+I")}}, "Ctrl+I is assigned to both Italic and Save."},
      {{{"text.bold", chord("Ctrl+S")}}, "Ctrl+S is assigned to both Bold and Save."},
      // Disjoint modes may share a chord.
      {{{"tool.sideways", chord("Left")}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(validate_remaps(fixed_registry(), c.remaps), c.message);
  }
  ShortcutRemaps held{{"file.save", chord("Ctrl+Y")}};
  EXPECT_EQ(replace_remaps(held, fixed_registry(), {{"file.save", chord("Ctrl+I")}}),
            "Ctrl+I is assigned to both Italic and Save.");
  EXPECT_EQ(held.at("file.save"), chord("Ctrl+Y"));
  EXPECT_EQ(replace_remaps(held, fixed_registry(), {}), std::nullopt);
  EXPECT_TRUE(held.empty());
}

TEST(ShortcutRemapsRules, CanonicalChordPhases) {
  EXPECT_EQ(canonical_text({}, "Left"), "Left");
  const ShortcutRemaps to_j{{"object.nudge_left", chord("J")}};
  EXPECT_EQ(canonical_text(to_j, "J"), "Left");
  EXPECT_EQ(canonical_text(to_j, "Left"), "none");
  EXPECT_EQ(canonical_text(to_j, "Shift+J"), "Shift+Left");
  EXPECT_EQ(canonical_text(to_j, "Ctrl+S"), "Ctrl+S");
  // A displaced menu default means nothing any more.
  EXPECT_EQ(canonical_text({{"file.save", chord("Ctrl+Y")}}, "Ctrl+S"), "none");
  // A tool bound by default to Shift+Left keeps it.
  const ShortcutRemaps moved{{"nudge.left", chord("J")}};
  const auto in_fixed = [&](std::string_view pressed) {
    const auto c = canonical_chord(moved, fixed_registry(), chord(pressed));
    return c ? c->fmt() : "none";
  };
  EXPECT_EQ(in_fixed("J"), "Left");
  EXPECT_EQ(in_fixed("Shift+J"), "Shift+J");
  EXPECT_EQ(in_fixed("Shift+Left"), "Shift+Left");
  // The nudge moved away from Left: Shift+Left without a tool means nothing.
  EXPECT_EQ(canonical_text(to_j, "Shift+Left"), "Shift+Left");
  const ShortcutRemaps both{{"object.nudge_left", chord("J")},
                            {"object.nudge_left10", chord("Ctrl+J")}};
  EXPECT_EQ(canonical_text(both, "Shift+Left"), "none");
}

TEST(ShortcutRemapsRules, StoredTextReadAndWritten) {
  struct Case {
    std::string_view text;
    std::string json;  // what is kept, written back
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {R"({"file.save":{"key":"U","modifiers":15}})", R"({"file.save":{"key":"u","modifiers":15}})",
       std::nullopt},
      {R"({"Menus:Save":{"key":"u","modifiers":5}})", R"({"file.save":{"key":"u","modifiers":5}})",
       std::nullopt},
      {R"({"Canvas & Layers:Nudge Left 10 pt":{"key":"j","modifiers":8},)"
       R"("Canvas & Layers:Nudge Left 1 pt":{"key":"j","modifiers":0}})",
       R"({"object.nudge_left":{"key":"j","modifiers":0},"object.nudge_left10":{"key":"j","modifiers":8}})",
       std::nullopt},
      {R"({"object.nudge_up":{"key":"\uf701","modifiers":0},"object.nudge_down":{"key":"\uf700","modifiers":0}})",
       R"({"object.nudge_down":{"key":"","modifiers":0},"object.nudge_up":{"key":"","modifiers":0}})",
       std::nullopt},
      {R"({"help.command_palette!0":{"key":"p","modifiers":1}})", "{}", std::nullopt},
      {R"({"file.save":3,"x":{"key":"s","modifiers":1}})", "{}", std::nullopt},
      {R"({"file.save":{"key":"s","modifiers":1.0}})", "{}", std::nullopt},
      {R"({"file.save":{"key":"s","modifiers":18446744073709551615}})", "{}", std::nullopt},
      {R"({"file.save":{"key":"s","modifiers":16}})", "{}",
       "Choose a single key with optional modifiers."},
      {R"({"file.save":{"key":"ss","modifiers":1}})", "{}",
       "Choose a single key with optional modifiers."},
      {R"({"file.save":{"key":"s","modifiers":-1}})", "{}",
       "Choose a single key with optional modifiers."},
      {R"({"file.save":{"key":"o","modifiers":1}})", "{}",
       "Ctrl+O is assigned to both Open… and Save."},
      {R"({"file.save":{"key":"a","modifiers":1},"file.save":{"key":"u","modifiers":5}})",
       R"({"file.save":{"key":"u","modifiers":5}})", std::nullopt},
      {"not json", "{}", std::nullopt},
      {"[1,2]", "{}", std::nullopt},
  };
  for (const Case& c : cases) {
    const ParsedRemaps parsed = parse_remaps(reg(), c.text);
    EXPECT_EQ(parsed.message, c.message) << c.text;
    const std::string written = remaps_to_json(parsed.remaps);
    // Written keys are single characters by the same table.
    if (std::string_view(c.text).find("\\uf7") != std::string_view::npos) {
      EXPECT_EQ(written, "{\"object.nudge_down\":{\"key\":\"\xEF\x9C\x80\",\"modifiers\":0},"
                         "\"object.nudge_up\":{\"key\":\"\xEF\x9C\x81\",\"modifiers\":0}}");
      EXPECT_EQ(parsed.remaps.at("object.nudge_up"), chord("Down"));
      continue;
    }
    EXPECT_EQ(written, c.json) << c.text;
  }
  EXPECT_EQ(remaps_to_json({{"file.save", chord("Ctrl+Shift+S")}}),
            R"({"file.save":{"key":"s","modifiers":9}})");
}

}  // namespace
}  // namespace commands::shortcuts
