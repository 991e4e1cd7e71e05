#include "commands/match.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "text/unicode.hpp"

namespace commands::pattern {
namespace {

using value::ArgValue;
using value::EasingArg;

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::optional<double> read_number(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  if (ec != std::errc() || end != piece.data() + piece.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

constexpr std::string_view kEasingKeywords[] = {
    "in",     "out",      "ease",     "linear",      "in-out",
    "spring", "bounce",   "ease-in",  "ease-out",    "ease-in-out",
};

std::optional<EasingArg> read_easing(std::string_view text) {
  // Keywords are short; a long text can only be a call.
  const std::string lowered = text.size() <= 16 ? lower_ascii(text) : std::string();
  for (std::string_view keyword : kEasingKeywords) {
    if (lowered == keyword) return EasingArg{EasingArg::Keyword{lowered}};
  }
  if (const auto n = read_call(text, "cubic-bezier", 4)) {
    return EasingArg{EasingArg::CubicBezier{{(*n)[0], (*n)[1], (*n)[2], (*n)[3]}}};
  }
  if (const auto n = read_call(text, "spring", 2)) {
    return EasingArg{EasingArg::Spring{(*n)[0], (*n)[1]}};
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t slot_weight(SlotKind kind) {
  switch (kind) {
    case SlotKind::Number:
    case SlotKind::Length:
    case SlotKind::Angle:
    case SlotKind::Percent:
    case SlotKind::Duration: return 5;
    case SlotKind::Colour: return 4;
    case SlotKind::Token: return 3;
    case SlotKind::Node: return 2;
    case SlotKind::Name: return 1;
    case SlotKind::Dir:
    case SlotKind::Easing:
    case SlotKind::Enum: return 6;
    case SlotKind::Desc: return 0;
  }
  return 0;
}

bool folds_to(std::string_view token, std::string_view word) {
  if (is_ascii(token)) return token.size() == word.size() && lower_ascii(token) == word;
  // Lower-casing shrinks a character to no less than a third of its bytes,
  // so a long token is never lowered only to be compared with a short word.
  if (token.size() > 3 * word.size()) return false;
  return text::unicode::to_lower(token) == word;
}

std::optional<std::vector<double>> number_list(std::string_view text) {
  std::vector<double> out;
  for (const std::string& piece : split_trimmed(text, U',')) {
    const auto v = read_number(piece);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

std::optional<std::vector<double>> read_call(std::string_view text, std::string_view name,
                                             std::size_t count) {
  if (text.size() < name.size() + 2) return std::nullopt;
  if (lower_ascii(text.substr(0, name.size())) != name) return std::nullopt;
  if (text[name.size()] != '(' || text.back() != ')') return std::nullopt;
  auto numbers = number_list(text.substr(name.size() + 1, text.size() - name.size() - 2));
  if (!numbers || numbers->size() != count) return std::nullopt;
  return numbers;
}

std::optional<std::string> find_enum_choice(std::span<const std::string> choices,
                                            std::string_view text) {
  for (const std::string& choice : choices) {
    if (choice.size() == text.size() && lower_ascii(choice) == lower_ascii(text)) return choice;
  }
  return std::nullopt;
}

std::optional<ArgValue> read_slot_value(const Slot& slot, const LineToken& token,
                                        double length_scale) {
  const std::string& text = token.text;
  if (token.quoted) {
    if (slot.kind == SlotKind::Name) return ArgValue{ArgValue::Name{text}};
    if (slot.kind == SlotKind::Node) return ArgValue{ArgValue::Node{text}};
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  switch (slot.kind) {
    case SlotKind::Number:
    case SlotKind::Length:
    case SlotKind::Angle:
    case SlotKind::Percent:
    case SlotKind::Duration: return value::parse_slot_number(text, slot.kind, length_scale);
    case SlotKind::Colour:
      if (auto colour = value::parse_colour_word(text)) {
        return ArgValue{ArgValue::Colour{std::move(*colour)}};
      }
      return std::nullopt;
    case SlotKind::Token:
      if (auto token_text = value::parse_token_word(text)) {
        return ArgValue{ArgValue::Token{std::move(*token_text)}};
      }
      return std::nullopt;
    case SlotKind::Name: return ArgValue{ArgValue::Name{text}};
    case SlotKind::Node: return ArgValue{ArgValue::Node{text}};
    case SlotKind::Dir: {
      if (text.size() > 5) return std::nullopt;
      const std::string lowered = lower_ascii(text);
      if (lowered == "up") return ArgValue{ArgValue::Dir{value::Direction::Up}};
      if (lowered == "down") return ArgValue{ArgValue::Dir{value::Direction::Down}};
      if (lowered == "left") return ArgValue{ArgValue::Dir{value::Direction::Left}};
      if (lowered == "right") return ArgValue{ArgValue::Dir{value::Direction::Right}};
      return std::nullopt;
    }
    case SlotKind::Easing:
      if (auto easing = read_easing(text)) return ArgValue{ArgValue::Easing{std::move(*easing)}};
      return std::nullopt;
    case SlotKind::Enum:
      if (auto choice = find_enum_choice(slot.choices, text)) {
        return ArgValue{ArgValue::Choice{std::move(*choice)}};
      }
      return std::nullopt;
    case SlotKind::Desc: return std::nullopt;  // read by match_item: it takes several tokens
  }
  return std::nullopt;
}

std::vector<MatchState> match_item(const PatternItem& item, std::span<const LineToken> tokens,
                                   const MatchState& state, double length_scale) {
  const std::size_t i = state.next;
  const std::size_t n = tokens.size();
  std::vector<MatchState> out;
  switch (item.tag) {
    case PatternItem::Tag::Word:
      if (i < n && !tokens[i].quoted && folds_to(tokens[i].text, item.word.text)) {
        MatchState next = state;
        ++next.next;
        ++next.words;
        out.push_back(std::move(next));
      }
      break;
    case PatternItem::Tag::Slot: {
      if (i >= n) break;
      if (item.slot.kind == SlotKind::Desc) {
        value::ArgValue::Desc desc;
        desc.words.reserve(n - i);
        for (std::size_t k = i; k < n; ++k) desc.words.push_back(tokens[k].text);
        MatchState next = state;
        next.next = n;
        next.args.push_back({item.slot.name, ArgValue{std::move(desc)}});
        next.spans.push_back({tokens[i].start, tokens[n - 1].end});
        out.push_back(std::move(next));
        break;
      }
      auto v = read_slot_value(item.slot, tokens[i], length_scale);
      if (!v) break;
      MatchState next = state;
      ++next.next;
      next.args.push_back({item.slot.name, std::move(*v)});
      next.spans.push_back({tokens[i].start, tokens[i].end});
      next.score += slot_weight(item.slot.kind);
      out.push_back(std::move(next));
      break;
    }
    case PatternItem::Tag::Optional:
      out = match_sequence(item.optional.items, tokens, state, length_scale);
      out.push_back(state);
      break;
    case PatternItem::Tag::Choice:
      out = expand_choice(item.choice.alternatives, tokens, state, length_scale);
      break;
  }
  return out;
}

std::vector<MatchState> expand_states(const PatternItem& item, std::span<const LineToken> tokens,
                                      std::span<const MatchState> states, double length_scale) {
  std::vector<MatchState> out;
  for (const MatchState& state : states) {
    std::vector<MatchState> more = match_item(item, tokens, state, length_scale);
    for (MatchState& s : more) out.push_back(std::move(s));
  }
  return out;
}

std::vector<MatchState> expand_choice(std::span<const ItemList> alternatives,
                                      std::span<const LineToken> tokens, const MatchState& state,
                                      double length_scale) {
  std::vector<MatchState> out;
  for (const ItemList& alternative : alternatives) {
    std::vector<MatchState> more = match_sequence(alternative, tokens, state, length_scale);
    for (MatchState& s : more) out.push_back(std::move(s));
  }
  return out;
}

std::vector<MatchState> match_sequence(std::span<const PatternItem> items,
                                       std::span<const LineToken> tokens, MatchState start,
                                       double length_scale) {
  std::vector<MatchState> current;
  current.push_back(std::move(start));
  for (const PatternItem& item : items) {
    current = expand_states(item, tokens, current, length_scale);
    if (current.empty()) break;
  }
  return current;
}

}  // namespace commands::pattern
