#pragma once

// Typed-command phrases: "select <n:node>", "(deselect/select none)",
// "keyframe [at <t:duration>]". Each phrase of the command table is parsed
// once, when the registry is built; typed lines are matched against the
// parsed items only.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace commands::pattern {

enum class SlotKind : std::uint8_t {
  Number,
  Length,
  Angle,
  Percent,
  Duration,
  Colour,
  Token,
  Name,
  Node,
  Dir,
  Easing,
  Enum,
  Desc,
};

struct PatternItem;
using ItemList = std::vector<PatternItem>;

struct Word {
  std::string text;  // lower-cased
  friend bool operator==(const Word&, const Word&) = default;
};
struct Slot {
  std::string name;  // as written, may be empty
  SlotKind kind = SlotKind::Name;
  std::vector<std::string> choices;  // the enum kind only, case kept
  friend bool operator==(const Slot&, const Slot&) = default;
};
struct Optional {
  ItemList items;
  friend bool operator==(const Optional&, const Optional&) = default;
};
struct Choice {
  std::vector<ItemList> alternatives;  // at least one; each may be empty
  friend bool operator==(const Choice&, const Choice&) = default;
};

struct PatternItem {
  enum class Tag : std::uint8_t { Word, Slot, Optional, Choice };
  // Exactly one of the four is in use, named by `tag`. Kept as plain members
  // (not a variant) so the recursive lists need no indirection.
  Tag tag = Tag::Word;
  Word word;
  Slot slot;
  Optional optional;
  Choice choice;

  friend bool operator==(const PatternItem&, const PatternItem&) = default;
};

// Nesting of "(" and "[" deeper than this refuses the phrase, so that no
// phrase can exhaust the stack of the recursive reader.
inline constexpr int kMaxNesting = 64;

struct CommandPattern {
  std::string source;
  ItemList items;

  // The items of a phrase, or the first error's text ("unclosed `(`",
  // "unexpected `]`", "unknown slot type `Name`", ...).
  [[nodiscard]] static std::expected<CommandPattern, std::string> parse(std::string_view phrase);
};

// The pieces of `text` between separators, each trimmed of Unicode white
// space; empty pieces (a trailing one too) stay. An empty text gives one
// empty piece.
[[nodiscard]] std::vector<std::string> split_trimmed(std::string_view text, char32_t separator);

}  // namespace commands::pattern
