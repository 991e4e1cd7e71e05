#pragma once

// Keyboard shortcuts: one key and a set of modifiers, with the one text
// form every menu, palette row and settings file uses ("Ctrl+Shift+A").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace commands::keys {

enum class KeyKind : std::uint8_t {
  Char,
  Enter,
  Esc,
  Tab,
  Space,
  Backspace,
  Left,
  Right,
  Up,
  Down,
  PageUp,
  PageDown,
  Function,
};

// Modifier bits.
inline constexpr std::uint8_t kCtrl = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kMeta = 4;
inline constexpr std::uint8_t kShift = 8;

struct KeyChord {
  KeyKind key = KeyKind::Char;
  char32_t character = 0;   // Char only; a to z always lower-case
  std::uint8_t number = 0;  // Function only
  std::uint8_t modifiers = 0;

  // "Ctrl+Alt+]", "shift+enter", "F12"; none for anything that is not a
  // whole chord (unknown modifier, empty piece, unnamed key).
  [[nodiscard]] static std::optional<KeyChord> parse(std::string_view text);
  // Modifiers in the fixed order Ctrl, Alt, Meta, Shift, then the key.
  [[nodiscard]] std::string fmt() const;
  // A key press that is none of the named keys: letters lowered, the
  // shifted symbols of a US keyboard turned into their key plus Shift.
  [[nodiscard]] static KeyChord from_typed_char(char32_t c, std::uint8_t modifiers);
  // The stored form: one key character (or "f" and 1 to 3 digits up to 255
  // for a function key) and a modifiers number below 16.
  [[nodiscard]] static std::optional<KeyChord> from_key_equivalent(std::string_view key,
                                                                   unsigned modifiers);
  [[nodiscard]] std::pair<std::string, std::uint8_t> to_key_equivalent() const;

  // Same key (with its character or number) and same modifiers.
  friend bool operator==(const KeyChord& a, const KeyChord& b) {
    if (a.key != b.key || a.modifiers != b.modifiers) return false;
    if (a.key == KeyKind::Char) return a.character == b.character;
    if (a.key == KeyKind::Function) return a.number == b.number;
    return true;
  }
};

}  // namespace commands::keys
