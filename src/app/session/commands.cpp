// Running commands against the session: the environment it describes itself
// with, named commands, typed lines, the side effects commands ask for, the
// drawing tools' settings and edits recorded under a caller's label.

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "commands/cmds/draw.hpp"
#include "commands/cmds/frames.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/cmds/motion_commands.hpp"
#include "commands/engine.hpp"
#include "commands/geometry.hpp"
#include "commands/line.hpp"
#include "commands/registry.hpp"
#include "model/components/follow_ups.hpp"

namespace app::session {

namespace changes = shared::changes;

using model::HistoryError;
using model::NodeId;

namespace {

bool is_browser_view_frame(const model::NodeEntry& entry) {
  return commands::cmds::frames::browser_view_in_use(*entry.node);
}

// A page given over to one Browser View frame: the frame alone on the page,
// or alone inside one frame it fills to within a point.
bool is_browser_view_page(const model::Document& doc, model::PageId page) {
  const model::Page* p = doc.page(page);
  if (!p || p->children.size() != 1) return false;
  const model::NodeEntry* top = doc.node(p->children[0]);
  if (!top) return false;
  if (is_browser_view_frame(*top)) return true;
  if (top->node->kind.tag() != model::NodeKind::Tag::Frame || top->children.size() != 1) {
    return false;
  }
  const model::NodeEntry* inner = doc.node(top->children[0]);
  if (!inner || !is_browser_view_frame(*inner)) return false;
  const geom::Rect outer_box = commands::node_world_bounds(doc, top->id);
  const geom::Rect inner_box = commands::node_world_bounds(doc, inner->id);
  return std::abs(outer_box.x0 - inner_box.x0) <= 1.0 &&
         std::abs(outer_box.y0 - inner_box.y0) <= 1.0 &&
         std::abs(outer_box.x1 - inner_box.x1) <= 1.0 &&
         std::abs(outer_box.y1 - inner_box.y1) <= 1.0;
}

// Every node a transaction carries gets its own copy, so the recorded step
// shares no node content with the document the caller built it from.
void unshare_nodes(model::tx::Tx& tx) {
  for (model::tx::TxOp& op : tx.ops) {
    if (auto* insert = std::get_if<model::tx::TxOp::Insert>(&op.value)) {
      for (model::NodeEntry& entry : insert->entries) {
        entry.node = std::make_shared<const model::Node>(*entry.node);
      }
    } else if (auto* set = std::get_if<model::tx::TxOp::SetNode>(&op.value)) {
      if (set->node) set->node = std::make_shared<const model::Node>(*set->node);
    }
  }
}

}  // namespace

bool Session::browser_view_flag() const {
  const model::Document& doc = committed();
  for (NodeId id : selection_) {
    // Bounded by the number of nodes, whatever the parent links say.
    std::size_t steps = doc.nodes_iter().size() + 1;
    for (const model::NodeEntry* entry = doc.node(id); entry && steps > 0; --steps) {
      if (is_browser_view_frame(*entry)) return true;
      const std::optional<NodeId> parent = entry->parent.node_id();
      if (!parent) break;
      entry = doc.node(*parent);
    }
  }
  return is_browser_view_page(doc, current_page_);
}

commands::CommandEnv Session::command_env() const {
  commands::CommandEnv env = commands::CommandEnv::make(current_page_);
  env.player = player_;
  env.draw = draw_;
  env.selection = selection_;
  env.length_scale = 1.0;
  env.nudge = keyboard_increment_;
  env.browser_view = browser_view_flag();
  env.mode = mode_;
  return env;
}

void Session::apply_tool_setting(const commands::DrawSetting& setting) {
  commands::cmds::draw::apply_draw_setting(draw_, setting);
  if (std::holds_alternative<commands::DrawSetting::Shape>(setting.setting)) {
    set_tool("shape");
  } else if (const auto* named = std::get_if<commands::DrawSetting::Tool>(&setting.setting)) {
    set_tool(named->name);
  }
  changes::queue(*this, changes::kProperties);
}

void Session::set_mode(commands::AppMode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  // Directly: a mode switch tells the agent nothing about the selection.
  selection_.clear();
  player_.selected_keyframes.clear();
  player_.playing = false;
  changes::queue(*this, changes::kMode);
}

void Session::set_tool(std::string id) {
  tool_ = std::move(id);
  changes::queue(*this, changes::kTool);
}

void Session::apply_command_effects(std::vector<commands::CommandEffect> effects) {
  using Effect = commands::CommandEffect;
  for (Effect& effect : effects) {
    if (auto* select = std::get_if<Effect::Select>(&effect.effect)) {
      select_nodes(std::move(select->ids));
    } else if (const auto* set = std::get_if<Effect::SetMode>(&effect.effect)) {
      set_mode(set->mode);
    } else if (auto* tool_set = std::get_if<Effect::SetTool>(&effect.effect)) {
      set_tool(std::move(tool_set->name));
    } else if (const auto* page = std::get_if<Effect::GoToPage>(&effect.effect)) {
      go_to_page(page->page);
    } else if (const auto* request = std::get_if<commands::Playback>(&effect.effect)) {
      commands::cmds::motion::apply(player_, *request, timeline_length_now());
      changes::queue(*this, changes::kTimelineState);
    } else if (const auto* setting = std::get_if<commands::DrawSetting>(&effect.effect)) {
      apply_tool_setting(*setting);
    } else {
      window_requests_.push_back(std::move(effect));  // view toggles and frame steps
    }
  }
}

std::expected<void, HistoryError> Session::apply_labelled_edit(model::tx::Tx tx,
                                                               std::string_view label) {
  end_text_edit();
  if (history_.preview_open()) (void)history_.cancel_preview();
  unshare_nodes(tx);
  auto meta = model::history::EditMeta::make(label).with_selection(selection_, selection_);
  meta.page_before = current_page_;
  tx.label = model::SharedText(label);
  return apply_edit(std::move(tx), std::move(meta), false);
}

const commands::registry::Registry& Session::command_table() const {
  return registry_ ? *registry_ : commands::registry::registry();
}

std::expected<std::string, std::string> Session::run_command(
    std::string_view id, std::optional<std::string_view> agent) {
  auto run = run_command_with(id, agent, std::nullopt, {});
  if (!run) return std::unexpected(std::move(run.error()));
  return std::move(run->label);
}

std::expected<CommandRun, std::string> Session::run_command_with(
    std::string_view id, std::optional<std::string_view> agent,
    std::optional<std::vector<NodeId>> selection,
    std::span<const commands::value::CommandArg> args) {
  const commands::registry::Registry& table =
      registry_ ? *registry_ : commands::registry::registry();
  const commands::Command* command = table.find(id);
  if (!command) return std::unexpected(fmt::format("No command {}", id));
  if (command->handler == nullptr) {
    return std::unexpected(fmt::format("{} is not built yet", command->label));
  }
  commands::CommandEnv env = command_env();
  if (agent) env.owner = model::SharedText(*agent);
  if (selection) env.selection = std::move(*selection);
  const bool into_proposal = proposal_ && agent && coop_proposals_;
  model::Document snapshot = into_proposal ? proposal_->fork.working() : committed();
  const commands::CommandContext ctx(std::move(env), std::move(snapshot));
  if (!commands::needs_met(ctx, command->needs)) {
    return std::unexpected(fmt::format("{} needs a selection", command->label));
  }
  commands::HandlerResult result = commands::run_handler(*command, ctx, args);
  if (!result) return std::unexpected(commands::message(result.error()));
  if (std::holds_alternative<commands::CommandOutcome::Dialog>(result->outcome)) {
    return std::unexpected(fmt::format("{} needs a dialog", command->label));
  }
  if (auto* effect = std::get_if<commands::CommandOutcome::Effect>(&result->outcome)) {
    std::vector<commands::CommandEffect> effects;
    effects.push_back(std::move(effect->effect));
    apply_command_effects(std::move(effects));
    return CommandRun{std::string(command->label), std::nullopt};
  }
  auto& edit = std::get<commands::CommandOutcome::Edit>(result->outcome);
  if (!id.starts_with("motion.")) {
    edit.tx = commands::cmds::motion::key_edit_in_motion(ctx, std::move(edit.tx));
  }
  const bool changed = edit.selection && *edit.selection != ctx.selection;
  CommandRun run{std::string(command->label), edit.selection};
  if (!edit.tx.ops.empty()) {
    std::optional<std::vector<NodeId>> after;
    if (changed) after = std::move(*edit.selection);
    if (auto done = commit(std::move(edit.tx), id, std::move(after)); !done) {
      return std::unexpected(model::message(done.error()));
    }
  } else if (changed) {
    select_nodes(std::move(*edit.selection));
  }
  return run;
}

namespace {

// A failed line as one sentence, the same for the person and an agent;
// `line` is the normalised text. Steps count from one.
std::string failure_sentence(const commands::registry::LineError& e, std::string_view line,
                             const commands::registry::Registry& table) {
  using commands::CommandNeeds;
  using commands::registry::LineError;
  using commands::registry::LineParseError;
  const auto at = [&](std::size_t step) {
    return step == 0 ? fmt::format("“{}”", line) : fmt::format("Step {} of “{}”", step + 1, line);
  };
  if (const auto* parse = std::get_if<LineError::Parse>(&e.error)) {
    const auto& p = parse->error.error;
    if (std::holds_alternative<LineParseError::Empty>(p))
      return "Type a command, such as “rotate 15”.";
    if (const auto* q = std::get_if<LineParseError::UnterminatedQuote>(&p)) {
      return fmt::format("The quote at character {} is never closed.", q->offset + 1);
    }
    if (const auto* s = std::get_if<LineParseError::EmptyStep>(&p)) {
      return fmt::format("{} is empty.", at(s->step));
    }
    const auto& m = std::get<LineParseError::NoMatch>(p);
    if (m.near) return fmt::format("{} is not a command. Did you mean {}?", at(m.step), *m.near);
    return fmt::format("{} is not a command.", at(m.step));
  }
  if (std::holds_alternative<LineError::Unavailable>(e.error)) {
    return fmt::format("{} is not available here ({}).", at(e.step), e.id);
  }
  if (const auto* n = std::get_if<LineError::Needs>(&e.error)) {
    switch (n->needs) {
      case CommandNeeds::Selection:
        return fmt::format("{} needs a selection. Select objects first.", at(e.step));
      case CommandNeeds::Several:
        return fmt::format("{} needs two or more selected objects.", at(e.step));
      case CommandNeeds::Group:
        return fmt::format("{} needs a selected group.", at(e.step));
      case CommandNeeds::TextSelection:
        return fmt::format("{} needs selected text.", at(e.step));
      case CommandNeeds::BrowserView:
        return fmt::format("{} works in the browser view only.", at(e.step));
      case CommandNeeds::Instance:
        return fmt::format("{} needs a selected instance.", at(e.step));
      case CommandNeeds::TwoPages:
        return fmt::format("{} needs two pages.", at(e.step));
      case CommandNeeds::Nothing:
        break;
    }
    return fmt::format("{} cannot run now ({}).", at(e.step), e.id);
  }
  if (std::holds_alternative<LineError::NoPlan>(e.error)) {
    // A command without a handler of its own ("undo", "zoom in") is the
    // window's to run: its command bar, keys and menus do.
    if (const commands::Command* command = table.find(e.id);
        command != nullptr && command->handler == nullptr) {
      return fmt::format("{} runs in the window: use its command bar, keys or menus ({}).",
                         at(e.step), e.id);
    }
    return fmt::format("{} cannot be done with what is selected ({}).", at(e.step), e.id);
  }
  return fmt::format("{} failed: {}", at(e.step),
                     commands::message(std::get<LineError::Failed>(e.error).error));
}

}  // namespace

std::expected<std::size_t, std::string> Session::run_command_line(
    std::string_view line, std::optional<std::string_view> owner,
    std::optional<std::vector<NodeId>> selection, bool stamp_now) {
  if (history_.preview_open()) (void)history_.cancel_preview();
  commands::CommandEnv env = command_env();
  if (owner) env.owner = model::SharedText(*owner);
  if (selection) env.selection = std::move(*selection);
  const bool into_proposal = proposal_ && owner && coop_proposals_;
  const model::Document doc = into_proposal ? proposal_->fork.working() : committed();
  const std::vector<NodeId> started = env.selection;
  commands::CommandContext ctx(env, doc);
  commands::registry::LineResult result = commands::registry::run_line(
      registry_ ? *registry_ : commands::registry::registry(), line, ctx);
  if (std::holds_alternative<std::monostate>(result)) {
    return std::unexpected(std::string("Nothing to run"));
  }
  if (const auto* failure = std::get_if<commands::registry::LineFailure>(&result)) {
    return std::unexpected(failure_sentence(
        failure->error, failure->line, registry_ ? *registry_ : commands::registry::registry()));
  }
  auto& outcome = std::get<commands::registry::LineOutcome>(result);
  const bool selection_changed = outcome.selection != started;
  if (!outcome.tx.ops.empty()) {
    model::history::EditMeta meta = commands::engine::edit_meta(outcome, env);
    meta.selection_before = std::make_shared<const std::vector<NodeId>>(selection_);
    meta.selection_after = std::make_shared<const std::vector<NodeId>>(
        selection_changed ? outcome.selection : selection_);
    meta.page_before = current_page_;
    model::tx::Tx tx = std::move(outcome.tx);
    if (owner) tx.owner = model::SharedText(*owner);
    if (auto applied = apply_edit(std::move(tx), std::move(meta), stamp_now); !applied) {
      return std::unexpected(model::message(applied.error()));
    }
  }
  if (selection_changed) select_nodes(outcome.selection);
  apply_command_effects(std::move(outcome.effects));
  return outcome.steps.size();
}

// ---------------------------------------------------------------- the typed line

void Session::preview_typed_line(std::string_view text) {
  commands::engine::preview_line(typed_line_, command_table(), history_, command_env(), text);
  typed_line_revision_ = revision_;
}

bool Session::typed_line_current(std::string_view text) const {
  if (typed_line_.line != text || typed_line_revision_ != revision_) return false;
  // Something else closed the preview (an undo, another edit): build it again.
  return !std::holds_alternative<commands::engine::LineStatus::Previewing>(
             typed_line_.status.state) ||
         history_.preview_open();
}

commands::engine::CommitResult Session::commit_typed_line(std::string_view text) {
  using commands::engine::CommitResult;
  const commands::CommandEnv env = command_env();
  if (!typed_line_current(text)) preview_typed_line(text);
  // What the instances do in answer belongs to the line's step.
  if (history_.preview_open()) {
    model::components::add_follow_ups_to_preview(history_);
  } else if (typed_line_.pending) {
    model::components::append_follow_ups(committed(), typed_line_.pending->tx);
  }
  CommitResult result = commands::engine::commit_line(typed_line_, history_, env);
  if (auto* done = std::get_if<CommitResult::Done>(&result.result)) {
    end_proposal("edit");
    if (done->changed) after_edit();
    if (done->selection) select_nodes(std::move(*done->selection));
    apply_command_effects(std::exchange(done->effects, {}));
    return result;
  }
  changes::queue(*this, changes::kDocument);
  return result;
}

void Session::cancel_typed_line() {
  commands::engine::cancel_line(typed_line_, history_);
  changes::queue(*this, changes::kDocument);
}

// ---------------------------------------------------------------- settings

void Session::set_coop(bool on) {
  if (coop_on_ == on) return;
  coop_on_ = on;
  changes::queue(*this, changes::kCoopSwitched);
}

void Session::set_coop_proposals(bool on) { coop_proposals_ = on; }

void Session::set_keyboard_increment(double step) {
  if (!std::isfinite(step) || !(step > 0.0)) return;
  keyboard_increment_ = step;
}

void Session::set_undo_limit(std::size_t steps) { history_.set_step_limit(steps); }

void Session::set_shortcuts(std::map<std::string, commands::keys::KeyChord, std::less<>> remaps) {
  shortcuts_ = std::move(remaps);
}

void Session::set_settings_folder(std::filesystem::path folder) {
  settings_folder_ = std::move(folder);
}

}  // namespace app::session
