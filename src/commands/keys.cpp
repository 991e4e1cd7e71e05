#include "commands/keys.hpp"

#include <array>

#include "base/utf8.hpp"

namespace commands::keys {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

char32_t lower_az(char32_t c) {
  return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c;
}

struct NamedKey {
  std::string_view name;
  KeyKind key;
};
constexpr std::array<NamedKey, 15> kNamedKeys{{
    {"enter", KeyKind::Enter},
    {"return", KeyKind::Enter},
    {"esc", KeyKind::Esc},
    {"escape", KeyKind::Esc},
    {"tab", KeyKind::Tab},
    {"space", KeyKind::Space},
    {"backspace", KeyKind::Backspace},
    {"delete", KeyKind::Backspace},
    {"del", KeyKind::Backspace},
    {"left", KeyKind::Left},
    {"right", KeyKind::Right},
    {"up", KeyKind::Up},
    {"down", KeyKind::Down},
    {"pageup", KeyKind::PageUp},
    {"pagedown", KeyKind::PageDown},
}};

struct Equivalent {
  KeyKind key;
  char32_t character;
};
constexpr std::array<Equivalent, 11> kEquivalents{{
    {KeyKind::Enter, U'\r'},
    {KeyKind::Esc, U'\x1b'},
    {KeyKind::Tab, U'\t'},
    {KeyKind::Space, U' '},
    {KeyKind::Backspace, U'\x7f'},
    {KeyKind::Up, U'\uF700'},
    {KeyKind::Down, U'\uF701'},
    {KeyKind::Left, U'\uF702'},
    {KeyKind::Right, U'\uF703'},
    {KeyKind::PageUp, U'\uF72C'},
    {KeyKind::PageDown, U'\uF72D'},
}};

}  // namespace

std::optional<KeyChord> KeyChord::parse(std::string_view text) {
  KeyChord chord;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) break;
    const std::string piece = ascii_lowered(text.substr(start, plus - start));
    if (piece == "ctrl" || piece == "control") {
      chord.modifiers |= kCtrl;
    } else if (piece == "alt") {
      chord.modifiers |= kAlt;
    } else if (piece == "meta" || piece == "super") {
      chord.modifiers |= kMeta;
    } else if (piece == "shift") {
      chord.modifiers |= kShift;
    } else {
      return std::nullopt;
    }
    start = plus + 1;
  }
  const std::string_view key_text = text.substr(start);
  if (key_text.empty()) return std::nullopt;
  const std::string lowered = ascii_lowered(key_text);
  for (const NamedKey& named : kNamedKeys) {
    if (lowered == named.name) {
      chord.key = named.key;
      return chord;
    }
  }
  if (lowered.size() >= 2 && lowered[0] == 'f') {
    unsigned value = 0;
    for (char c : std::string_view(lowered).substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (value > 255) return std::nullopt;
    }
    chord.key = KeyKind::Function;
    chord.number = static_cast<std::uint8_t>(value);
    return chord;
  }
  std::size_t pos = 0;
  const char32_t c = base::decode_utf8(key_text, pos);
  if (pos != key_text.size()) return std::nullopt;
  chord.key = KeyKind::Char;
  chord.character = lower_az(c);
  return chord;
}

std::string KeyChord::fmt() const {
  std::string out;
  if (modifiers & kCtrl) out += "Ctrl+";
  if (modifiers & kAlt) out += "Alt+";
  if (modifiers & kMeta) out += "Meta+";
  if (modifiers & kShift) out += "Shift+";
  switch (key) {
    case KeyKind::Char:
      base::append_utf8(
          out, character >= U'a' && character <= U'z' ? character - U'a' + U'A' : character);
      break;
    case KeyKind::Enter:
      out += "Enter";
      break;
    case KeyKind::Esc:
      out += "Esc";
      break;
    case KeyKind::Tab:
      out += "Tab";
      break;
    case KeyKind::Space:
      out += "Space";
      break;
    case KeyKind::Backspace:
      out += "Backspace";
      break;
    case KeyKind::Left:
      out += "Left";
      break;
    case KeyKind::Right:
      out += "Right";
      break;
    case KeyKind::Up:
      out += "Up";
      break;
    case KeyKind::Down:
      out += "Down";
      break;
    case KeyKind::PageUp:
      out += "PageUp";
      break;
    case KeyKind::PageDown:
      out += "PageDown";
      break;
    case KeyKind::Function:
      out += 'F';
      out += std::to_string(number);
      break;
  }
  return out;
}

KeyChord KeyChord::from_typed_char(char32_t c, std::uint8_t modifiers) {
  struct Shifted {
    char32_t typed;
    char32_t key;
  };
  static constexpr std::array<Shifted, 13> kShifted{{
      {U'?', U'/'},
      {U'{', U'['},
      {U'}', U']'},
      {U'+', U'='},
      {U'_', U'-'},
      {U'"', U'\''},
      {U'!', U'1'},
      {U'@', U'2'},
      {U'#', U'3'},
      {U'&', U'7'},
      {U'*', U'8'},
      {U'>', U'.'},
      {U'<', U','},
  }};
  KeyChord chord;
  chord.key = KeyKind::Char;
  chord.character = lower_az(c);
  chord.modifiers = modifiers;
  for (const Shifted& s : kShifted) {
    if (s.typed == c) {
      chord.character = s.key;
      chord.modifiers |= kShift;
      break;
    }
  }
  return chord;
}

std::optional<KeyChord> KeyChord::from_key_equivalent(std::string_view key, unsigned modifiers) {
  if (modifiers >= 16 || key.empty()) return std::nullopt;
  KeyChord chord;
  chord.modifiers = static_cast<std::uint8_t>(modifiers);
  // Function keys are stored as "f" and their number: 1 to 3 digits.
  if (key.size() >= 2 && key.size() <= 4 && key[0] == 'f') {
    unsigned value = 0;
    bool digits = true;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!digits || value > 255) return std::nullopt;
    chord.key = KeyKind::Function;
    chord.number = static_cast<std::uint8_t>(value);
    return chord;
  }
  std::size_t pos = 0;
  const char32_t c = base::decode_utf8(key, pos);
  if (pos != key.size()) return std::nullopt;
  for (const Equivalent& e : kEquivalents) {
    if (e.character == c) {
      chord.key = e.key;
      return chord;
    }
  }
  if (c < 0x20) return std::nullopt;
  chord.key = KeyKind::Char;
  chord.character = lower_az(c);
  return chord;
}

std::pair<std::string, std::uint8_t> KeyChord::to_key_equivalent() const {
  std::string text;
  if (key == KeyKind::Function) {
    text = "f";
    text += std::to_string(number);
  } else if (key == KeyKind::Char) {
    base::append_utf8(text, character);
  } else {
    for (const Equivalent& e : kEquivalents) {
      if (e.key == key) base::append_utf8(text, e.character);
    }
  }
  return {text, modifiers};
}

}  // namespace commands::keys
