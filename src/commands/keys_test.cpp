#include "commands/keys.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace commands::keys {
namespace {

std::string round_trip(std::string_view text) {
  const auto chord = KeyChord::parse(text);
  return chord ? chord->fmt() : "no chord";
}

TEST(KeyChordParse, WritesBackInTheFixedForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Ctrl+Shift+A", "Ctrl+Shift+A"},
      {"shift+CONTROL+a", "Ctrl+Shift+A"},
      {"Shift+Super+alt+ctrl+x", "Ctrl+Alt+Meta+Shift+X"},
      {"Ctrl+Ctrl+A", "Ctrl+A"},
      {"Ctrl+Alt+]", "Ctrl+Alt+]"},
      {"\\", "\\"},
      {"Ctrl+'", "Ctrl+'"},
      {"F12", "F12"},
      {"f12", "F12"},
      {"F007", "F7"},
      {"F255", "F255"},
      {"F", "F"},
      {"Delete", "Backspace"},
      {"del", "Backspace"},
      {"Backspace", "Backspace"},
      {"Return", "Enter"},
      {"Escape", "Esc"},
      {"pageup", "PageUp"},
      {"Shift+PageDown", "Shift+PageDown"},
      {"Space", "Space"},
      {"Ctrl+é", "Ctrl+é"},
      {"É", "É"},
      // Not chords.
      {"Hyper+A", "no chord"},
      {"Ctrl+", "no chord"},
      {"Ctrl++", "no chord"},
      {"+A", "no chord"},
      {"", "no chord"},
      {"F256", "no chord"},
      {"F1x", "no chord"},
      {"Home", "no chord"},
      {"AB", "no chord"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(round_trip(text), expected) << text;
}

TEST(KeyChordParse, SpellingsOfOneChordAreEqual) {
  EXPECT_EQ(KeyChord::parse("Ctrl+Shift+A"), KeyChord::parse("shift+control+a"));
  EXPECT_EQ(KeyChord::parse("Delete"), KeyChord::parse("Backspace"));
  EXPECT_NE(KeyChord::parse("F1"), KeyChord::parse("F2"));
  EXPECT_NE(KeyChord::parse("A"), KeyChord::parse("Shift+A"));
}

TEST(KeyChordTyped, ShiftedSymbolsBecomeTheirKeyWithShift) {
  EXPECT_EQ(KeyChord::from_typed_char(U'?', kCtrl).fmt(), "Ctrl+Shift+/");
  EXPECT_EQ(KeyChord::from_typed_char(U'A', kShift).fmt(), "Shift+A");
  EXPECT_EQ(KeyChord::from_typed_char(U'}', 0).fmt(), "Shift+]");
  EXPECT_EQ(KeyChord::from_typed_char(U'"', 0).fmt(), "Shift+'");
  EXPECT_EQ(KeyChord::from_typed_char(U'@', kAlt).fmt(), "Alt+Shift+2");
  EXPECT_EQ(KeyChord::from_typed_char(U'$', 0).fmt(), "$");
  EXPECT_EQ(KeyChord::from_typed_char(U'~', kCtrl).fmt(), "Ctrl+~");
  EXPECT_EQ(KeyChord::from_typed_char(U'q', 0).fmt(), "Q");
}

TEST(KeyChordKeyEquivalent, ReadsAndWritesTheStoredForm) {
  EXPECT_EQ(KeyChord::from_key_equivalent("\uF701", 4)->fmt(), "Meta+Down");
  EXPECT_EQ(KeyChord::from_key_equivalent("\r", 0)->fmt(), "Enter");
  EXPECT_EQ(KeyChord::from_key_equivalent("\t", 8)->fmt(), "Shift+Tab");
  EXPECT_EQ(KeyChord::from_key_equivalent("\x1b", 0)->fmt(), "Esc");
  EXPECT_EQ(KeyChord::from_key_equivalent("Z", 1)->fmt(), "Ctrl+Z");
  EXPECT_EQ(KeyChord::from_key_equivalent("f", 0)->fmt(), "F");
  EXPECT_FALSE(KeyChord::from_key_equivalent("a", 16));
  EXPECT_FALSE(KeyChord::from_key_equivalent("", 0));
  EXPECT_FALSE(KeyChord::from_key_equivalent("ab", 0));
  EXPECT_FALSE(KeyChord::from_key_equivalent("\x01", 0));
  EXPECT_FALSE(KeyChord::from_key_equivalent("f256", 0));
  EXPECT_FALSE(KeyChord::from_key_equivalent("f1234", 0));
  EXPECT_FALSE(KeyChord::from_key_equivalent("f1a", 0));

  const auto [key, mods] = KeyChord::parse("Ctrl+PageUp")->to_key_equivalent();
  EXPECT_EQ(key, "\uF72C");
  EXPECT_EQ(mods, kCtrl);
}

TEST(KeyChordKeyEquivalent, EveryKindRoundTripsFunctionKeysIncluded) {
  const std::string_view chords[] = {"Enter",     "Esc",    "Tab",        "Space",
                                     "Backspace", "Left",   "Right",      "Up",
                                     "Down",      "PageUp", "PageDown",   "Ctrl+F0",
                                     "F2",        "Alt+F7", "Shift+F255", "Ctrl+Alt+Meta+Shift+Q",
                                     "]",         "é"};
  for (std::string_view text : chords) {
    const KeyChord chord = *KeyChord::parse(text);
    const auto [key, mods] = chord.to_key_equivalent();
    const auto back = KeyChord::from_key_equivalent(key, mods);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, chord) << text;
  }
  EXPECT_EQ(KeyChord::parse("F12")->to_key_equivalent().first, "f12");
}

}  // namespace
}  // namespace commands::keys
