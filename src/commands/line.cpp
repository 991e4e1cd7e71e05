#include "commands/line.hpp"

#include <fmt/format.h>

#include <utility>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "commands/cmds/motion_commands.hpp"
#include "commands/layout_edit.hpp"
#include "model/tx/apply.hpp"
#include "text/unicode.hpp"

namespace commands::registry {
namespace {

using pattern::ArgSpan;
using pattern::MatchState;
using pattern::PatternItem;

// Reads a line token by token, so that a long line is never held as tokens
// all at once.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {
    skip_white();
    if (pos_ < text_.size() && text_[pos_] == '/') ++pos_;
    start_ = pos_;
  }

  [[nodiscard]] std::size_t start() const { return start_; }

  // The next token or separator; none at the end of the line.
  std::expected<std::optional<LexedToken>, LineParseError> next() {
    skip_white();
    if (pos_ >= text_.size()) return std::nullopt;
    if (text_[pos_] == '|') {
      LexedToken sep{LineToken{{}, pos_, pos_ + 1, false}, true};
      ++pos_;
      return sep;
    }
    LexedToken word;
    word.token.start = pos_;
    std::string& out = word.token.text;
    while (pos_ < text_.size()) {
      std::size_t after = pos_;
      const char32_t c = base::decode_utf8(text_, after);
      if (c == U'|' || base::is_white_space(c)) break;
      if (c != U'"' && c != U'\'') {
        base::append_utf8(out, c);
        pos_ = after;
        continue;
      }
      const std::size_t quote_at = pos_;
      word.token.quoted = true;
      pos_ = after;
      bool closed = false;
      while (pos_ < text_.size()) {
        std::size_t next = pos_;
        const char32_t q = base::decode_utf8(text_, next);
        if (q == c) {
          pos_ = next;
          closed = true;
          break;
        }
        if (q == U'\\' && next < text_.size() &&
            (text_[next] == static_cast<char>(c) || text_[next] == '\\')) {
          out.push_back(text_[next]);
          pos_ = next + 1;
          continue;
        }
        base::append_utf8(out, q);
        pos_ = next;
      }
      if (!closed) return std::unexpected(LineParseError{LineParseError::UnterminatedQuote{quote_at}});
    }
    word.token.end = pos_;
    const std::string& t = word.token.text;
    if (!word.token.quoted && t.size() == 4 && pattern::folds_to(t, "then")) {
      word.separator = true;
      word.token.text.clear();
    }
    return word;
  }

 private:
  void skip_white() {
    while (pos_ < text_.size()) {
      std::size_t after = pos_;
      if (!base::is_white_space(base::decode_utf8(text_, after))) break;
      pos_ = after;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
};

bool offered(const Command& command, ModeMask mode) { return (command.modes & mode) != 0; }

std::string_view needs_name(CommandNeeds needs) {
  switch (needs) {
    case CommandNeeds::Nothing: return "Nothing";
    case CommandNeeds::Selection: return "Selection";
    case CommandNeeds::Several: return "Several";
    case CommandNeeds::Group: return "Group";
    case CommandNeeds::TextSelection: return "TextSelection";
    case CommandNeeds::BrowserView: return "BrowserView";
    case CommandNeeds::Instance: return "Instance";
    case CommandNeeds::TwoPages: return "TwoPages";
  }
  return "Nothing";
}

// The id of the first command with a phrase that begins with `word`.
std::optional<std::string_view> near_hint(const Registry& registry, const LineToken& first) {
  if (first.quoted) return std::nullopt;
  const std::string word = text::unicode::to_lower(first.text);
  for (std::size_t c = 0; c < registry.commands().size(); ++c) {
    const Command& command = registry.commands()[c];
    if (command.hidden) continue;
    for (const pattern::CommandPattern& phrase : registry.patterns(c)) {
      if (phrase.items.empty()) continue;
      const PatternItem& item = phrase.items.front();
      if (item.tag == PatternItem::Tag::Word && item.word.text == word) return command.id;
      if (item.tag != PatternItem::Tag::Choice) continue;
      for (const pattern::ItemList& alt : item.choice.alternatives) {
        if (alt.empty() || alt.front().tag != PatternItem::Tag::Word) continue;
        if (alt.front().word.text == word) return command.id;
        break;
      }
    }
  }
  return std::nullopt;
}

struct Best {
  std::size_t command = 0;
  MatchState state;
};

// A step that no phrase fits but that names a command as a whole ("undo",
// "zoom in"): that command without arguments, the one offered in `mode`
// first.
std::optional<LineStep> named_step(const Registry& registry, std::span<const LineToken> tokens,
                                   ModeMask mode) {
  std::string text;
  for (const LineToken& token : tokens) {
    if (token.quoted) return std::nullopt;
    if (!text.empty()) text.push_back(' ');
    text += token.text;
  }
  const std::span<const std::uint32_t> found = registry.named(text);
  if (found.empty()) return std::nullopt;
  std::uint32_t chosen = found.front();
  for (std::uint32_t c : found) {
    if (offered(registry.commands()[c], mode)) {
      chosen = c;
      break;
    }
  }
  LineStep step;
  step.command = chosen;
  step.id = registry.commands()[chosen].id;
  step.words = static_cast<std::uint32_t>(tokens.size());
  return step;
}

std::expected<LineStep, LineParseError> match_step(const Registry& registry,
                                                   std::span<const LineToken> tokens,
                                                   std::size_t k, double length_scale,
                                                   ModeMask mode) {
  std::optional<Best> best;
  const auto consider = [&](Registry::PhraseRef ref) {
    const Command& command = registry.commands()[ref.command];
    const pattern::CommandPattern& phrase = registry.patterns(ref.command)[ref.phrase];
    std::vector<MatchState> fits =
        pattern::match_sequence(phrase.items, tokens, MatchState{}, length_scale);
    for (MatchState& fit : fits) {
      if (fit.next != tokens.size()) continue;
      bool better = !best;
      if (best) {
        const MatchState& b = best->state;
        if (fit.words != b.words) {
          better = fit.words > b.words;
        } else if (fit.score != b.score) {
          better = fit.score > b.score;
        } else {
          better = offered(command, mode) && !offered(registry.commands()[best->command], mode);
        }
      }
      if (better) best = Best{ref.command, std::move(fit)};
    }
  };
  for (const Registry::PhraseRef ref :
       registry.candidates(tokens.front().text, tokens.front().quoted)) {
    consider(ref);
  }
  if (!best) {
    if (auto named = named_step(registry, tokens, mode)) return std::move(*named);
    return std::unexpected(LineParseError{LineParseError::NoMatch{k, near_hint(registry, tokens.front())}});
  }
  LineStep step;
  step.command = best->command;
  step.id = registry.commands()[best->command].id;
  step.args = std::move(best->state.args);
  step.spans = std::move(best->state.spans);
  step.words = best->state.words;
  step.weight = best->state.score;
  return step;
}

}  // namespace

std::string LineError::fmt() const {
  struct Visitor {
    const LineError& e;
    std::string operator()(const Parse& p) const {
      struct ParseVisitor {
        std::string operator()(const LineParseError::Empty&) const { return "empty"; }
        std::string operator()(const LineParseError::UnterminatedQuote& q) const {
          return fmt::format("unterminated-quote@{}", q.offset);
        }
        std::string operator()(const LineParseError::EmptyStep& s) const {
          return fmt::format("empty-step#{}", s.step);
        }
        std::string operator()(const LineParseError::NoMatch& m) const {
          if (m.near) return fmt::format("no-match#{} near {}", m.step, *m.near);
          return fmt::format("no-match#{}", m.step);
        }
      };
      return std::visit(ParseVisitor{}, p.error.error);
    }
    std::string operator()(const Unavailable&) const {
      return fmt::format("unavailable#{} {}", e.step, e.id);
    }
    std::string operator()(const Needs& n) const {
      return fmt::format("needs#{} {} {}", e.step, e.id, needs_name(n.needs));
    }
    std::string operator()(const NoPlan&) const {
      return fmt::format("no-plan#{} {}", e.step, e.id);
    }
    std::string operator()(const Failed& f) const {
      return fmt::format("failed#{} {}: {}", e.step, e.id, message(f.error));
    }
  };
  return std::visit(Visitor{*this}, error);
}

std::string normalise_line(std::string_view text) {
  std::size_t pos = 0;
  const auto white_at = [&](std::size_t at, std::size_t& after) {
    after = at;
    return base::is_white_space(base::decode_utf8(text, after));
  };
  std::size_t after = 0;
  while (pos < text.size() && white_at(pos, after)) pos = after;
  if (pos < text.size() && text[pos] == '/') ++pos;
  while (pos < text.size() && white_at(pos, after)) pos = after;
  std::size_t end = pos;
  for (std::size_t at = pos; at < text.size(); at = after) {
    if (!white_at(at, after)) end = after;
  }
  return std::string(text.substr(pos, end - pos));
}

std::expected<std::vector<LexedToken>, LineParseError> tokenize_line(std::string_view text) {
  Lexer lexer(text);
  std::vector<LexedToken> out;
  while (true) {
    auto next = lexer.next();
    if (!next) return std::unexpected(next.error());
    if (!*next) return out;
    out.push_back(std::move(**next));
  }
}

LineSteps split_steps(std::vector<LexedToken> tokens, std::size_t line_length) {
  LineSteps out;
  std::size_t start = 0;
  bool have_start = false;
  std::vector<LineToken> current;
  for (LexedToken& t : tokens) {
    if (!have_start) {
      start = t.token.start;
      have_start = true;
    }
    if (t.separator) {
      out.steps.push_back(std::move(current));
      out.spans.push_back({start, t.token.start});
      current.clear();
      start = t.token.end;
      continue;
    }
    current.push_back(std::move(t.token));
  }
  out.steps.push_back(std::move(current));
  out.spans.push_back({start, std::max(line_length, start)});
  return out;
}

std::expected<std::vector<LineStep>, LineParseError> match_line(const Registry& registry,
                                                                std::string_view text,
                                                                double length_scale,
                                                                ModeMask mode) {
  // A first pass finds an unterminated quote anywhere before any step is
  // judged; the second matches step by step.
  {
    Lexer check(text);
    bool any = false;
    while (true) {
      auto next = check.next();
      if (!next) return std::unexpected(next.error());
      if (!*next) break;
      any = true;
    }
    if (!any) return std::unexpected(LineParseError{LineParseError::Empty{}});
  }
  Lexer lexer(text);
  std::vector<LineStep> steps;
  std::vector<LineToken> current;
  std::size_t k = 0;
  while (true) {
    auto next = lexer.next();
    MQL_CHECK(next.has_value(), "the line was checked");
    const bool end = !*next;
    if (!end && !(*next)->separator) {
      current.push_back(std::move((*next)->token));
      continue;
    }
    if (current.empty()) return std::unexpected(LineParseError{LineParseError::EmptyStep{k}});
    auto step = match_step(registry, current, k, length_scale, mode);
    if (!step) return std::unexpected(step.error());
    steps.push_back(std::move(*step));
    current.clear();
    ++k;
    if (end) break;
  }
  return steps;
}

LineResult run_line(const Registry& registry, std::string_view text, const CommandContext& ctx) {
  std::string line = normalise_line(text);
  const ModeMask mode = mode_bit(ctx.mode, ctx.browser_view);
  auto matched = match_line(registry, text, ctx.length_scale, mode);
  if (!matched) {
    if (std::holds_alternative<LineParseError::Empty>(matched.error().error)) return {};
    return LineFailure{std::move(line), LineError::parse(std::move(matched.error()))};
  }
  CommandContext running = ctx;
  model::tx::Tx combined = model::tx::Tx::make(line).with_owner(ctx.owner);
  std::vector<CommandEffect> effects;
  bool previewable = true;
  const auto fail = [&](std::size_t k, std::string_view id, auto error) -> LineResult {
    return LineFailure{std::move(line), LineError{std::move(error), k, id}};
  };
  for (std::size_t k = 0; k < matched->size(); ++k) {
    const LineStep& step = (*matched)[k];
    MQL_CHECK(step.command < registry.commands().size(), "a matched command is in the registry");
    const Command& command = registry.commands()[step.command];
    if (!offered(command, mode)) return fail(k, command.id, LineError::Unavailable{});
    bool met = false;
    if (command.needs == CommandNeeds::Selection) {
      for (const value::CommandArg& arg : step.args) met = met || arg.name == "node";
    }
    if (!met && !needs_met(running, command.needs)) {
      return fail(k, command.id, LineError::Needs{command.needs});
    }
    if (command.handler == nullptr) return fail(k, command.id, LineError::NoPlan{});
    HandlerResult result = run_handler(command, running, step.args);
    if (!result) return fail(k, command.id, LineError::Failed{std::move(result.error())});
    if (auto* effect = std::get_if<CommandOutcome::Effect>(&result->outcome)) {
      if (const auto* select = std::get_if<CommandEffect::Select>(&effect->effect.effect)) {
        running.selection = select->ids;
      }
      effects.push_back(std::move(effect->effect));
      continue;
    }
    if (std::holds_alternative<CommandOutcome::Dialog>(result->outcome)) {
      return fail(k, command.id, LineError::NoPlan{});
    }
    auto& edit = std::get<CommandOutcome::Edit>(result->outcome);
    // The motion commands' edits are animation already.
    if (!command.id.starts_with("motion.")) {
      edit.tx = cmds::motion::key_edit_in_motion(running, std::move(edit.tx));
    }
    previewable = previewable && command.live_preview;
    // The next step sees the document laid out, as it would after Enter.
    edit.tx = apply_with_layout(std::move(edit.tx), running.document);
    auto applied = model::tx::apply(running.document, edit.tx);
    if (!applied) {
      return fail(k, command.id,
                  LineError::Failed{CommandError{CommandError::TxFailed{applied.error()}}});
    }
    running.document = std::move(applied->document);
    for (model::tx::TxOp& op : edit.tx.ops) combined.push(std::move(op));
    if (edit.selection) running.selection = std::move(*edit.selection);
  }
  LineOutcome outcome;
  outcome.line = std::move(line);
  outcome.steps = std::move(*matched);
  outcome.tx = std::move(combined);
  outcome.effects = std::move(effects);
  outcome.selection = std::move(running.selection);
  outcome.previewable = previewable;
  return outcome;
}

}  // namespace commands::registry
