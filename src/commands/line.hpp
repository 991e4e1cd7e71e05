#pragma once

// Typed command lines ("move 10 right then rotate 45", "group | lock"): the
// line cut into tokens and steps, each step matched against every phrase of
// the registry, and the matched steps run one after another on a private
// copy of the context. People in the command bar, spoken commands and
// agents all come through here and get the same results and error texts.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/frame.hpp"
#include "commands/match.hpp"
#include "commands/registry.hpp"

namespace commands::registry {

using pattern::LineToken;

struct LineParseError {
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct UnterminatedQuote {
    std::size_t offset = 0;  // of the opening quote, in the typed text
    friend bool operator==(const UnterminatedQuote&, const UnterminatedQuote&) = default;
  };
  struct EmptyStep {
    std::size_t step = 0;
    friend bool operator==(const EmptyStep&, const EmptyStep&) = default;
  };
  struct NoMatch {
    std::size_t step = 0;
    std::optional<std::string_view> near;  // a command id
    friend bool operator==(const NoMatch&, const NoMatch&) = default;
  };
  std::variant<Empty, UnterminatedQuote, EmptyStep, NoMatch> error;
  friend bool operator==(const LineParseError&, const LineParseError&) = default;
};

// Tokens and separators of a line; `separator` tokens have no text.
struct LexedToken {
  LineToken token;
  bool separator = false;
};

struct LineSteps {
  std::vector<std::vector<LineToken>> steps;
  std::vector<pattern::ArgSpan> spans;  // one per step
};

// One matched step.
struct LineStep {
  std::size_t command = 0;  // index in the registry
  std::string_view id;
  std::vector<value::CommandArg> args;
  std::vector<pattern::ArgSpan> spans;  // one per argument
  std::uint32_t words = 0;
  std::uint32_t weight = 0;
};

struct LineError {
  struct Parse {
    LineParseError error;
  };
  struct Unavailable {};
  struct Needs {
    CommandNeeds needs = CommandNeeds::Nothing;
  };
  struct NoPlan {};
  struct Failed {
    CommandError error;
  };
  std::variant<Parse, Unavailable, Needs, NoPlan, Failed> error;
  std::size_t step = 0;  // not used by Parse
  std::string_view id;   // not used by Parse

  [[nodiscard]] static LineError parse(LineParseError e) { return {Parse{std::move(e)}, 0, {}}; }

  // "empty", "unterminated-quote@4", "no-match#0 near object.move",
  // "needs#0 object.group Selection", "failed#1 object.lock: ..."
  [[nodiscard]] std::string fmt() const;
};

struct LineOutcome {
  std::string line;  // normalised
  std::vector<LineStep> steps;
  model::tx::Tx tx;  // labelled with the line: every step's operations in order
  std::vector<CommandEffect> effects;
  std::vector<model::NodeId> selection;  // after the last step
  bool previewable = true;  // every step that edited allows live preview
};

struct LineFailure {
  std::string line;  // normalised
  LineError error;
};

// Nothing to run (an empty line), a failure, or what the line did.
using LineResult = std::variant<std::monostate, LineFailure, LineOutcome>;

// Leading white space and one slash skipped, white space trimmed at both ends.
[[nodiscard]] std::string normalise_line(std::string_view text);
// The tokens and separators of `text` (after leading white space and one
// slash), or the unterminated quote.
[[nodiscard]] std::expected<std::vector<LexedToken>, LineParseError> tokenize_line(
    std::string_view text);
// The word tokens between separators; steps may be empty.
[[nodiscard]] LineSteps split_steps(std::vector<LexedToken> tokens, std::size_t line_length);

// Each step's best fit over every phrase of the commands that are not
// hidden: most literal words, then highest slot score, then offered in
// `mode`, then earliest. Linear in the line's length.
[[nodiscard]] std::expected<std::vector<LineStep>, LineParseError> match_line(
    const Registry& registry, std::string_view text, double length_scale, ModeMask mode);

// Matches the line and runs its steps on a copy of `ctx`: each step sees
// the edits and selection of those before it. Never changes `ctx`.
[[nodiscard]] LineResult run_line(const Registry& registry, std::string_view text,
                                  const CommandContext& ctx);

}  // namespace commands::registry
