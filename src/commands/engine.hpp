#pragma once

// The command bar's state machine: every change of the typed text runs the
// line against the committed document and, when the whole line is made of
// previewable edits, shows it as the history's live preview; Enter commits
// it as one undo step (or hands a line that did not run over), Escape
// cancels. The window renders the status and performs what a commit returns.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/line.hpp"
#include "model/history/history.hpp"

namespace commands::engine {

using registry::LineError;
using registry::LineOutcome;

struct LineStatus {
  struct Idle {};
  struct Previewing {};
  struct NotPreviewable {};
  struct Error {
    LineError error;
  };
  std::variant<Idle, Previewing, NotPreviewable, Error> state;
};

struct LineEngine {
  std::string line;  // the last text previewed; emptied by commit and cancel
  std::optional<LineOutcome> pending;
  LineStatus status;
};

struct CommitResult {
  struct Nothing {};
  struct HandOver {
    std::string line;  // normalised, for the window to pass on
  };
  struct HistoryFailed {
    model::HistoryError error;
  };
  struct Done {
    std::vector<CommandEffect> effects;
    std::optional<std::vector<model::NodeId>> selection;  // when it changed
    std::size_t steps = 0;
    bool edited = false;   // the line's steps had document operations
    bool changed = false;  // the document is not what it was before the line
  };
  std::variant<Nothing, HandOver, HistoryFailed, Done> result;
};

// The undo step of a line: the transaction keeps the line as its label, the
// step's operation id is the single step's command id, or "chain".
[[nodiscard]] model::history::EditMeta edit_meta(const LineOutcome& outcome, const CommandEnv& env);

void preview_line(LineEngine& engine, const registry::Registry& registry,
                  model::history::EditHistory& history, const CommandEnv& env,
                  std::string_view text);
[[nodiscard]] CommitResult commit_line(LineEngine& engine, model::history::EditHistory& history,
                                       const CommandEnv& env);
void cancel_line(LineEngine& engine, model::history::EditHistory& history);

// What the bar shows: "", "Preview: {line}", "Enter runs it", "For Claude: {error}".
[[nodiscard]] std::string status_text(const LineEngine& engine);

}  // namespace commands::engine
