#include "commands/engine.hpp"

#include <utility>

#include "model/equality.hpp"

namespace commands::engine {
namespace {

void close_preview(model::history::EditHistory& history) {
  if (history.preview_open()) (void)history.cancel_preview();
}

}  // namespace

model::history::EditMeta edit_meta(const LineOutcome& outcome, const CommandEnv& env) {
  const std::string_view op = outcome.steps.size() == 1 ? outcome.steps.front().id : "chain";
  model::history::EditMeta meta =
      model::history::EditMeta::make(op).with_selection(env.selection, outcome.selection);
  meta.page_before = env.page;
  return meta;
}

void preview_line(LineEngine& engine, const registry::Registry& registry,
                  model::history::EditHistory& history, const CommandEnv& env,
                  std::string_view text) {
  engine.line = std::string(text);
  const CommandContext ctx(env, history.base());
  registry::LineResult result = registry::run_line(registry, text, ctx);
  if (std::holds_alternative<std::monostate>(result)) {
    close_preview(history);
    engine.pending.reset();
    engine.status.state = LineStatus::Idle{};
    return;
  }
  if (auto* failure = std::get_if<registry::LineFailure>(&result)) {
    close_preview(history);
    engine.pending.reset();
    engine.status.state = LineStatus::Error{std::move(failure->error)};
    return;
  }
  LineOutcome& outcome = std::get<LineOutcome>(result);
  if (outcome.previewable && !outcome.tx.ops.empty()) {
    if (history.preview(outcome.tx, edit_meta(outcome, env))) {
      engine.status.state = LineStatus::Previewing{};
    } else {
      close_preview(history);
      engine.status.state = LineStatus::NotPreviewable{};
    }
  } else {
    close_preview(history);
    engine.status.state = LineStatus::NotPreviewable{};
  }
  engine.pending = std::move(outcome);
}

CommitResult commit_line(LineEngine& engine, model::history::EditHistory& history,
                         const CommandEnv& env) {
  std::optional<LineOutcome> pending = std::exchange(engine.pending, std::nullopt);
  if (!pending) {
    if (!std::holds_alternative<LineStatus::Error>(engine.status.state)) {
      return {CommitResult::Nothing{}};
    }
    std::string line = registry::normalise_line(engine.line);
    engine.line.clear();
    engine.status.state = LineStatus::Idle{};
    return {CommitResult::HandOver{std::move(line)}};
  }
  const model::Document before = history.base();
  std::optional<model::HistoryError> refused;
  if (history.preview_open()) {
    if (auto done = history.commit_preview(); !done) refused = done.error();
  } else if (!pending->tx.ops.empty()) {
    if (auto done = history.apply_at(pending->tx, edit_meta(*pending, env)); !done) {
      refused = done.error();
    }
  }
  engine.line.clear();
  engine.status.state = LineStatus::Idle{};
  if (refused) return {CommitResult::HistoryFailed{std::move(*refused)}};
  CommitResult::Done done;
  done.steps = pending->steps.size();
  done.edited = !pending->tx.ops.empty();
  done.changed = done.edited && !model::content_equal(before, history.document());
  if (pending->selection != env.selection) done.selection = pending->selection;
  done.effects = std::move(pending->effects);
  return {std::move(done)};
}

void cancel_line(LineEngine& engine, model::history::EditHistory& history) {
  close_preview(history);
  engine.pending.reset();
  engine.line.clear();
  engine.status.state = LineStatus::Idle{};
}

std::string status_text(const LineEngine& engine) {
  struct Visitor {
    const LineEngine& engine;
    std::string operator()(const LineStatus::Idle&) const { return {}; }
    std::string operator()(const LineStatus::Previewing&) const {
      std::string_view line = engine.line;
      while (line.starts_with('/')) line.remove_prefix(1);
      return "Preview: " + std::string(line);
    }
    std::string operator()(const LineStatus::NotPreviewable&) const { return "Enter runs it"; }
    std::string operator()(const LineStatus::Error& e) const {
      return "For Claude: " + e.error.fmt();
    }
  };
  return std::visit(Visitor{engine}, engine.status.state);
}

}  // namespace commands::engine
