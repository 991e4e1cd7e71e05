#pragma once

// Fitting one step of a typed line to one parsed phrase: every way the
// step's tokens fill the phrase's words and slots, with the arguments read
// from the slots and the two scores the line matcher ranks fits by.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/pattern.hpp"
#include "commands/value.hpp"

namespace commands::pattern {

// One word of a typed line: quotes removed, escapes resolved.
struct LineToken {
  std::string text;
  std::size_t start = 0;  // byte offsets in the typed line
  std::size_t end = 0;
  bool quoted = false;  // some part of it was written in quotes
  friend bool operator==(const LineToken&, const LineToken&) = default;
};

struct ArgSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const ArgSpan&, const ArgSpan&) = default;
};

// One partial fit of a phrase.
struct MatchState {
  std::size_t next = 0;  // the next unread token
  std::vector<value::CommandArg> args;
  std::vector<ArgSpan> spans;  // one per argument
  std::uint32_t words = 0;     // literal words matched
  std::uint32_t score = 0;     // weights of the filled slots
};

// The weight a filled slot of `kind` adds to a fit's score.
[[nodiscard]] std::uint32_t slot_weight(SlotKind kind);

// The states reached after the last item, in fit order; empty as soon as no
// state survives an item.
[[nodiscard]] std::vector<MatchState> match_sequence(std::span<const PatternItem> items,
                                                     std::span<const LineToken> tokens,
                                                     MatchState start, double length_scale);
[[nodiscard]] std::vector<MatchState> match_item(const PatternItem& item,
                                                 std::span<const LineToken> tokens,
                                                 const MatchState& state, double length_scale);
// Every state `match_item` gives from each of `states`, in order.
[[nodiscard]] std::vector<MatchState> expand_states(const PatternItem& item,
                                                    std::span<const LineToken> tokens,
                                                    std::span<const MatchState> states,
                                                    double length_scale);
// The fits of each alternative in written order.
[[nodiscard]] std::vector<MatchState> expand_choice(std::span<const ItemList> alternatives,
                                                    std::span<const LineToken> tokens,
                                                    const MatchState& state,
                                                    double length_scale);

// A token read as a value of `kind` (quoted tokens fill only name and node
// slots); none when it does not read. `choices` serves the enum kind.
[[nodiscard]] std::optional<value::ArgValue> read_slot_value(const Slot& slot,
                                                             const LineToken& token,
                                                             double length_scale);
// The first choice equal to `text` with ASCII letters folded.
[[nodiscard]] std::optional<std::string> find_enum_choice(std::span<const std::string> choices,
                                                          std::string_view text);
// The numbers of a call such as "spring(6,10)" (ASCII case ignored), when
// there are exactly `count` of them.
[[nodiscard]] std::optional<std::vector<double>> read_call(std::string_view text,
                                                           std::string_view name,
                                                           std::size_t count);
// The comma-separated finite decimal numbers of `text` (each piece trimmed);
// none when any piece is not one.
[[nodiscard]] std::optional<std::vector<double>> number_list(std::string_view text);

// Whether `token` lower-cased (full Unicode lower-casing) is `word`.
[[nodiscard]] bool folds_to(std::string_view token, std::string_view word);

}  // namespace commands::pattern
