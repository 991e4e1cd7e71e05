#include "commands/pattern.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "base/utf8.hpp"
#include "text/unicode.hpp"

namespace commands::pattern {
namespace {

using Chars = std::u32string;

std::string to_utf8(std::u32string_view chars) {
  std::string out;
  for (char32_t c : chars) base::append_utf8(out, c);
  return out;
}

Chars decode(std::string_view text) {
  Chars out;
  std::size_t pos = 0;
  while (pos < text.size()) out.push_back(base::decode_utf8(text, pos));
  return out;
}

std::string quoted_char(char32_t c) {
  std::string out = "`";
  base::append_utf8(out, c);
  out += '`';
  return out;
}

struct SlotType {
  std::string_view word;
  SlotKind kind;
};
constexpr std::array<SlotType, 12> kSlotTypes{{
    {"number", SlotKind::Number},
    {"length", SlotKind::Length},
    {"angle", SlotKind::Angle},
    {"percent", SlotKind::Percent},
    {"duration", SlotKind::Duration},
    {"colour", SlotKind::Colour},
    {"token", SlotKind::Token},
    {"name", SlotKind::Name},
    {"node", SlotKind::Node},
    {"dir", SlotKind::Dir},
    {"easing", SlotKind::Easing},
    {"desc", SlotKind::Desc},
}};

std::expected<Slot, std::string> read_slot_text(std::u32string_view text) {
  const auto colon = text.find(U':');
  if (colon == std::u32string_view::npos) return std::unexpected("slot needs name:type");
  Slot slot;
  slot.name = to_utf8(text.substr(0, colon));
  const std::string type = to_utf8(text.substr(colon + 1));
  for (const SlotType& t : kSlotTypes) {
    if (type == t.word) {
      slot.kind = t.kind;
      return slot;
    }
  }
  if (type.size() >= 6 && type.starts_with("enum(") && type.ends_with(")")) {
    slot.kind = SlotKind::Enum;
    slot.choices = split_trimmed(std::string_view(type).substr(5, type.size() - 6), U',');
    return slot;
  }
  return std::unexpected(fmt::format("unknown slot type `{}`", type));
}

bool is_word_end(char32_t c) {
  switch (c) {
    case U' ':
    case U'[':
    case U']':
    case U'(':
    case U')':
    case U'<':
    case U'>':
    case U'/':
      return true;
    default:
      return false;
  }
}

// Reads one sequence up to (not over) one of `stops`. Recursion depth is
// bounded by kMaxNesting.
std::expected<ItemList, std::string> parse_items(const Chars& chars, std::size_t& pos,
                                                 std::u32string_view stops, int depth) {
  ItemList items;
  while (pos < chars.size()) {
    const char32_t c = chars[pos];
    if (c == U' ') {
      ++pos;
      continue;
    }
    if (stops.find(c) != std::u32string_view::npos) break;
    if (c == U'(' || c == U'[') {
      if (depth >= kMaxNesting) return std::unexpected("pattern nests too deeply");
    }
    if (c == U'(') {
      ++pos;
      Choice choice;
      while (true) {
        auto alt = parse_items(chars, pos, U"/)", depth + 1);
        if (!alt) return std::unexpected(std::move(alt.error()));
        choice.alternatives.push_back(std::move(*alt));
        if (pos < chars.size() && chars[pos] == U'/') {
          ++pos;
          continue;
        }
        break;
      }
      if (pos >= chars.size() || chars[pos] != U')') return std::unexpected("unclosed `(`");
      ++pos;
      PatternItem item;
      item.tag = PatternItem::Tag::Choice;
      item.choice = std::move(choice);
      items.push_back(std::move(item));
    } else if (c == U'[') {
      ++pos;
      auto inner = parse_items(chars, pos, U"]", depth + 1);
      if (!inner) return std::unexpected(std::move(inner.error()));
      if (pos >= chars.size() || chars[pos] != U']') return std::unexpected("unclosed `[`");
      ++pos;
      PatternItem item;
      item.tag = PatternItem::Tag::Optional;
      item.optional.items = std::move(*inner);
      items.push_back(std::move(item));
    } else if (c == U'<') {
      const std::size_t close = chars.find(U'>', pos + 1);
      if (close == Chars::npos) return std::unexpected("unclosed `<`");
      auto slot = read_slot_text(std::u32string_view(chars).substr(pos + 1, close - pos - 1));
      if (!slot) return std::unexpected(std::move(slot.error()));
      pos = close + 1;
      PatternItem item;
      item.tag = PatternItem::Tag::Slot;
      item.slot = std::move(*slot);
      items.push_back(std::move(item));
    } else if (c == U')' || c == U'/' || c == U'>' || c == U']') {
      return std::unexpected(fmt::format("unexpected {}", quoted_char(c)));
    } else {
      const std::size_t start = pos;
      while (pos < chars.size() && !is_word_end(chars[pos])) ++pos;
      PatternItem item;
      item.tag = PatternItem::Tag::Word;
      item.word.text =
          text::unicode::to_lower(to_utf8(std::u32string_view(chars).substr(start, pos - start)));
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace

std::expected<CommandPattern, std::string> CommandPattern::parse(std::string_view phrase) {
  const Chars chars = decode(phrase);
  std::size_t pos = 0;
  auto items = parse_items(chars, pos, U"", 0);
  if (!items) return std::unexpected(std::move(items.error()));
  if (pos < chars.size()) {
    return std::unexpected(
        fmt::format("unexpected {} in pattern `{}`", quoted_char(chars[pos]), phrase));
  }
  return CommandPattern{std::string(phrase), std::move(*items)};
}

std::vector<std::string> split_trimmed(std::string_view text, char32_t separator) {
  std::vector<std::string> pieces;
  const Chars chars = decode(text);
  std::size_t start = 0;
  while (true) {
    std::size_t end = chars.find(separator, start);
    const bool last = end == Chars::npos;
    if (last) end = chars.size();
    std::size_t a = start;
    std::size_t b = end;
    while (a < b && base::is_white_space(chars[a])) ++a;
    while (b > a && base::is_white_space(chars[b - 1])) --b;
    pieces.push_back(to_utf8(std::u32string_view(chars).substr(a, b - a)));
    if (last) break;
    start = end + 1;
  }
  return pieces;
}

}  // namespace commands::pattern
