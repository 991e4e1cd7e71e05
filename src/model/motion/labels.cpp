#include "model/motion/labels.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "model/trim.hpp"

namespace model::motion {

std::optional<MotionProperty> parse_property(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  std::string word(trimmed);
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  static constexpr std::array<std::pair<std::string_view, MotionProperty::Value>, 11> kSpellings{{
      {"x", MotionProperty::X},
      {"y", MotionProperty::Y},
      {"s", MotionProperty::Scale},
      {"o", MotionProperty::Opacity},
      {"path", MotionProperty::Path},
      {"scale", MotionProperty::Scale},
      {"color", MotionProperty::Colour},
      {"colour", MotionProperty::Colour},
      {"rotate", MotionProperty::Rotation},
      {"opacity", MotionProperty::Opacity},
      {"rotation", MotionProperty::Rotation},
  }};
  for (const auto& [spelling, property] : kSpellings) {
    if (word == spelling) return property;
  }
  return std::nullopt;
}

namespace page {

std::string group_label(std::string_view label, std::span<const std::string> selectors) {
  const std::set<std::string_view> distinct(selectors.begin(), selectors.end());
  const std::size_t count = distinct.size();
  if (count < 2) return {};

  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t space = label.find(' ', start);
    if (space == std::string_view::npos) {
      pieces.push_back(label.substr(start));
      break;
    }
    pieces.push_back(label.substr(start, space - start));
    start = space + 1;
  }

  // "parent .class × n" and ".class × n" name the class; "tag × n" the tag.
  std::string_view word;
  if (pieces.size() >= 3 && !pieces[pieces.size() - 3].empty() &&
      pieces[pieces.size() - 3].front() == '.') {
    word = pieces[pieces.size() - 3].substr(1);
  } else {
    word = pieces.front();
    if (!word.empty() && word.front() == '.') word.remove_prefix(1);
  }

  std::string plural(word);
  std::replace(plural.begin(), plural.end(), '-', ' ');
  std::replace(plural.begin(), plural.end(), '_', ' ');
  if (plural.empty() || plural.back() != 's') plural = fmt::format("{}s", plural);
  return fmt::format("Group \u00b7 {} {}", count, plural);
}

std::string_view forced_state(std::string_view kind, std::string_view trigger) {
  if (kind != "css-transition") return {};
  static constexpr std::array<std::string_view, 5> kHeld{"hover", "focus", "active", "focus-within",
                                                         "focus-visible"};
  if (std::find(kHeld.begin(), kHeld.end(), trigger) != kHeld.end()) return trigger;
  return {};
}

}  // namespace page
}  // namespace model::motion
