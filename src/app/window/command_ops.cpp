#include "app/window/command_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/agent_bridge/messages.hpp"
#include "app/motion_view/motion_view.hpp"
#include "app/shared/changes.hpp"
#include "app/shared/shared.hpp"
#include "base/utf8.hpp"
#include "commands/engine.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/tx/tx.hpp"
#include "ui/commands/view_commands.hpp"

namespace app::window {

namespace changes = shared::changes;
namespace engine = commands::engine;
using session::Session;

namespace {

constexpr std::string_view kGenerateNotBuilt = "Generating from a prompt is not in this build yet.";
constexpr std::string_view kEditNotBuilt = "Editing from a prompt is not in this build yet.";
constexpr std::string_view kNeedsKeys = "Select an object with two or more keys";


// Whether the line's failure is only that it names a command the window
// runs by id, one without a handler of its own ("undo", "zoom in").
bool window_runs(const Session& s, const commands::registry::LineError& error) {
  if (!std::holds_alternative<commands::registry::LineError::NoPlan>(error.error)) return false;
  const commands::Command* command = s.command_table().find(error.id);
  return command != nullptr && command->handler == nullptr;
}

// The outcome of Enter on a typed line.
struct Typed {
  struct Nothing {};
  struct Done {
    std::size_t steps = 0;
    bool unchanged = false;  // its edits left the document as it was
  };
  struct NotCommand {
    std::string text;
  };
  struct Failed {
    std::string text;
  };
  std::variant<Nothing, Done, NotCommand, Failed> outcome;
};

// The line is parsed again unless the hint just previewed this very text
// on the document as it still is.
Typed run_typed_line(Session& s, std::string_view text) {
  engine::CommitResult result = s.commit_typed_line(text);
  if (auto* done = std::get_if<engine::CommitResult::Done>(&result.result)) {
    return {Typed::Done{done->steps, done->edited && !done->changed}};
  }
  if (auto* over = std::get_if<engine::CommitResult::HandOver>(&result.result)) {
    return {Typed::NotCommand{std::move(over->line)}};
  }
  if (auto* failed = std::get_if<engine::CommitResult::HistoryFailed>(&result.result)) {
    return {Typed::Failed{model::message(failed->error)}};
  }
  return {Typed::Nothing{}};
}

// The view commands among the effects the session left for the window;
// the others stay queued in their order.
std::vector<commands::CommandEffect> take_view_commands(Session& s) {
  std::vector<commands::CommandEffect> views;
  std::vector<commands::CommandEffect> rest;
  for (commands::CommandEffect& effect : s.take_window_requests()) {
    std::string_view id;
    if (const auto* toggle = std::get_if<commands::CommandEffect::ToggleView>(&effect.effect)) {
      id = toggle->command_id;
    } else if (const auto* step = std::get_if<commands::CommandEffect::CanvasStep>(&effect.effect)) {
      id = step->command_id;
    }
    (ui::commands::is_view_command(id) ? views : rest).push_back(std::move(effect));
  }
  s.apply_command_effects(std::move(rest));
  return views;
}

std::expected<void, std::string> prompt_task(std::string_view text, std::uint8_t target) {
  if (base::trim_white_space(text).empty()) {
    return std::unexpected(std::string(target == kPromptGenerate ? "Say what to generate."
                                                                  : "Say what to change."));
  }
  return std::unexpected(std::string(target == kPromptGenerate ? kGenerateNotBuilt
                                                                : kEditNotBuilt));
}

Reply not_connected(std::string_view agent, std::string_view text) {
  return {fmt::format("{} is not connected. Not run: {}", agent, text), 0};
}

void note(shared::SharedHandle& handle, std::string_view title, const Reply& reply) {
  handle.edit([&](Session& s) { s.add_note(title, reply.text, kTypedDetail); });
}

// A text for a pending prompt, or for the agent when none is pending.
Reply prompt_road(shared::SharedHandle& handle, std::string_view text, std::uint8_t target) {
  const bool listening = handle.agent_listening();
  const std::string agent = handle.read([](const Session& s) { return s.coop().agent_name; });
  clear_line(handle);
  const std::string shown = display_line(text);
  Reply reply;
  if (target == kPromptGenerate || target == kPromptEdit) {
    auto started = prompt_task(shown, target);
    const std::string_view doing = target == kPromptGenerate ? "generating" : "editing";
    reply = started ? Reply{fmt::format("{} is {}", agent, doing), 1}
                    : Reply{std::move(started.error()), 0};
  } else {
    const bool sent = handle.edit(
        [&](Session& s) { return agent_bridge::send_to_agent(s, shown, "bar", listening); });
    reply = sent ? Reply{fmt::format("Sent to {}", agent), 1} : not_connected(agent, shown);
  }
  note(handle, shown, reply);
  return reply;
}

std::uint8_t take_prompt_target(shared::SharedHandle& handle) {
  return handle.edit([](Session& s) { return s.take_prompt_target(kNoPrompt); });
}

}  // namespace

std::string display_line(std::string_view text) {
  std::string_view line = base::trim_white_space(text);
  while (line.starts_with('/')) line.remove_prefix(1);
  return std::string(base::trim_white_space(line));
}

LineHint command_hint(shared::SharedHandle& handle, std::string_view text) {
  return handle.edit([&](Session& s) {
    s.preview_typed_line(text);
    changes::queue(s, changes::kDocument);
    LineHint hint;
    const auto& state = s.typed_line().status.state;
    if (std::holds_alternative<engine::LineStatus::Previewing>(state)) {
      hint = {1, fmt::format("Preview: {}", display_line(text)), 0};
    } else if (std::holds_alternative<engine::LineStatus::NotPreviewable>(state)) {
      hint = {1, "Enter runs it", 0};
    } else if (const auto* error = std::get_if<engine::LineStatus::Error>(&state);
               error != nullptr && window_runs(s, error->error)) {
      hint = {1, "Enter runs it", 0};
    } else if (error != nullptr) {
      const auto* needs = std::get_if<commands::registry::LineError::Needs>(&error->error.error);
      hint = {2, fmt::format("For Claude: {}", error->error.fmt()),
              needs != nullptr && needs->needs == commands::CommandNeeds::Selection &&
                  s.selection().empty()};
    }
    return hint;
  });
}

std::optional<std::string> line_action(shared::SharedHandle& handle, std::string_view text) {
  return handle.read([&](const Session& s) -> std::optional<std::string> {
    const commands::CommandEnv env = s.command_env();
    const commands::ModeMask mode = commands::mode_bit(env.mode, env.browser_view);
    const commands::registry::Registry& table = s.command_table();
    const auto steps = commands::registry::match_line(table, text, env.length_scale, mode);
    if (!steps || steps->size() != 1) return std::nullopt;
    const commands::Command& command = table.commands()[steps->front().command];
    if (command.handler != nullptr || (command.modes & mode) == 0) return std::nullopt;
    return std::string(command.id);
  });
}

Reply submit_line(shared::SharedHandle& handle, std::string_view text, const ViewRunner& run_view,
                  const ActionRunner& run_action) {
  if (const std::uint8_t target = take_prompt_target(handle); target != kNoPrompt) {
    return prompt_road(handle, text, target);
  }
  const std::string shown = display_line(text);
  if (run_action) {
    if (const std::optional<std::string> id = line_action(handle, text)) {
      clear_line(handle);
      const Reply reply{run_action(*id), 1};
      note(handle, shown, reply);
      return reply;
    }
  }
  Typed typed = handle.edit([&](Session& s) { return run_typed_line(s, text); });
  std::vector<commands::CommandEffect> views =
      handle.edit([](Session& s) { return take_view_commands(s); });
  if (run_view) {
    for (const commands::CommandEffect& effect : views) run_view(effect);
  }
  Reply reply{"", 1};
  if (const auto* done = std::get_if<Typed::Done>(&typed.outcome)) {
    if (done->unchanged) {
      reply = Reply{fmt::format("Nothing changed: {}", shown), 0};
    } else {
      reply = done->steps < 2 ? Reply{fmt::format("Done: {}", shown), 1}
                              : Reply{fmt::format("Done: {} steps", done->steps), 1};
    }
  } else if (const auto* other = std::get_if<Typed::NotCommand>(&typed.outcome)) {
    const bool listening = handle.agent_listening();
    const std::string agent = handle.read([](const Session& s) { return s.coop().agent_name; });
    const bool sent = handle.edit([&](Session& s) {
      return agent_bridge::send_to_agent(s, other->text, "bar", listening);
    });
    reply = sent ? Reply{fmt::format("Sent to {}", agent), 1} : not_connected(agent, other->text);
  } else if (auto* failed = std::get_if<Typed::Failed>(&typed.outcome)) {
    reply = {std::move(failed->text), 0};
  }
  note(handle, shown, reply);
  return reply;
}

Reply send_message(shared::SharedHandle& handle, std::string_view text) {
  return prompt_road(handle, text, take_prompt_target(handle));
}

void accept_command_preview(shared::SharedHandle& handle) {
  handle.edit([](Session& s) {
    if (!s.history().preview_open()) return;
    // The kept preview is a document change like any other: counted, saved
    // by autosave, its selection and effects applied.
    const std::string line = s.typed_line().line;
    (void)run_typed_line(s, line);
    changes::queue(s, changes::kTimeline);
  });
}

namespace {

// The line run on a snapshot of the committed document.
commands::registry::LineResult dry_run(const Session& s, std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  const commands::CommandContext ctx(s.command_env(), s.committed());
  return commands::registry::run_line(s.command_table(), text, ctx);
}

}  // namespace

Preview command_preview(shared::SharedHandle& handle, std::string_view text) {
  std::string shown = handle.read([&](const Session& s) -> std::string {
    const commands::registry::LineResult result = dry_run(s, text);
    if (const auto* outcome = std::get_if<commands::registry::LineOutcome>(&result)) {
      return outcome->previewable && !outcome->tx.ops.empty()
                 ? fmt::format("Preview: {}", outcome->line)
                 : std::string("Enter runs it");
    }
    if (const auto* failure = std::get_if<commands::registry::LineFailure>(&result)) {
      if (window_runs(s, failure->error)) return std::string("Enter runs it");
      return fmt::format("For Claude: {}", failure->line);
    }
    return {};
  });
  const bool visible = !shown.empty();
  return {std::move(shown), visible};
}

bool line_needs_canvas(shared::SharedHandle& handle, std::string_view text) {
  return handle.read([&](const Session& s) {
    const commands::registry::LineResult result = dry_run(s, text);
    const auto* outcome = std::get_if<commands::registry::LineOutcome>(&result);
    if (outcome == nullptr || s.command_env().browser_view) return false;
    return std::ranges::any_of(outcome->effects, [](const commands::CommandEffect& effect) {
      if (const auto* t = std::get_if<commands::CommandEffect::ToggleView>(&effect.effect)) {
        return ui::commands::is_view_command(t->command_id);
      }
      const auto* step = std::get_if<commands::CommandEffect::CanvasStep>(&effect.effect);
      return step != nullptr && ui::commands::is_view_command(step->command_id);
    });
  });
}

std::array<std::string_view, 3> example_phrases(shared::SharedHandle& handle) {
  using commands::AppMode;
  return handle.read([](const Session& s) -> std::array<std::string_view, 3> {
    switch (s.mode()) {
      case AppMode::Draw:
        return {"brush 12", "colour #F2B33D", "smoothing 60"};
      case AppMode::Motion:
        return {"ease bounce", "speed 0.5", "animate the headline in"};
      case AppMode::Optimize:
        return {"fix alt text", "fix all", "write a short answer"};
      case AppMode::Design:
        break;
    }
    switch (s.selection().size()) {
      case 0:
        if (s.coop_on()) return {"suggest a colour palette", "select all", "show all"};
        return {"select all", "show all", "suggest a colour palette"};
      case 1:
        return {"rotate 15", "opacity 80", "move down 20"};
      default:
        return {"opacity 60", "move down 20", "rotate 5"};
    }
  });
}

void clear_line(shared::SharedHandle& handle) {
  handle.edit([](Session& s) {
    s.cancel_typed_line();
  });
}

void set_prompt_target(shared::SharedHandle& handle, std::string_view id) {
  handle.edit([&](Session& s) {
    s.set_prompt_target(id == "ai.generate" ? kPromptGenerate : kPromptEdit);
  });
}

void clear_prompt_request(shared::SharedHandle& handle) {
  handle.edit([](Session& s) { s.set_prompt_target(kNoPrompt); });
}

void set_mode(shared::SharedHandle& handle, commands::AppMode mode) {
  handle.edit([&](Session& s) {
    std::vector<commands::CommandEffect> effects;
    effects.push_back({commands::CommandEffect::SetMode{mode}});
    s.apply_command_effects(std::move(effects));
  });
}

namespace {

void select_easing_key(Session& s) {
  const model::motion::Motion* motion = nullptr;
  model::NodeId node;
  if (!s.selection().empty()) {
    node = s.selection().front();
    if (const model::NodeEntry* entry = s.shown().node(node)) motion = entry->node->motion.get();
  }
  const std::vector<double> times =
      motion ? model::motion::Motion::key_times(*motion) : std::vector<double>{};
  if (times.size() < 2) {
    s.add_plain_note("easing", kNeedsKeys);
    return;
  }
  if (s.player().selected_keyframes.empty()) s.select_keyframes({{node, times[1]}});
}

}  // namespace

void choose_tool(shared::SharedHandle& handle, ToolMemory& memory, commands::AppMode mode,
                 std::string_view name) {
  if (mode == commands::AppMode::Motion && name == "easing") {
    handle.edit(select_easing_key);
    return;
  }
  if (mode == commands::AppMode::Motion && name == "keyframe") {
    handle.edit([](Session& s) {
      if (auto added = s.add_keyframes(); !added) s.add_plain_note("keyframe", added.error());
    });
    return;
  }
  memory.borrow_mut()->insert_or_assign(static_cast<std::uint8_t>(mode), std::string(name));
  handle.edit([&](Session& s) {
    std::vector<commands::CommandEffect> effects;
    effects.push_back({commands::CommandEffect::SetTool{std::string(name)}});
    s.apply_command_effects(std::move(effects));
  });
}

void rename_project(shared::SharedHandle& handle, std::string_view name) {
  const std::string_view clean = base::trim_white_space(name);
  if (clean.empty()) return;
  auto renamed = handle.edit([&](Session& s) -> std::expected<void, std::string> {
    model::tx::Tx tx = model::tx::Tx::make("Rename project");
    tx.ops.emplace_back(
        model::tx::TxOp::SetDocumentInfo{model::SharedText(clean), s.committed().locked});
    if (auto done = s.commit(std::move(tx), "file.rename"); !done) {
      return std::unexpected(model::message(done.error()));
    }
    return {};
  });
  handle.edit([&](Session& s) {
    if (renamed) {
      changes::queue(s, changes::kFile);
    } else {
      s.add_plain_note("Rename project", renamed.error());
    }
  });
}

void edit_motion_property(shared::SharedHandle& handle, std::string_view key,
                          const MotionValue& value) {
  if (std::holds_alternative<std::string>(value)) return;
  handle.edit([&](Session& s) {
    if (const bool* flag = std::get_if<bool>(&value)) {
      (void)s.set_motion_switch(key, *flag);
      return;
    }
    double number = 0.0;
    if (const Choice* choice = std::get_if<Choice>(&value)) {
      if (key == "m.ease" || key == "m.ease_first") {
        const auto& presets = motion_view::easing_presets();
        if (choice->index >= presets.size()) return;
        if (auto eased = s.set_easing(presets[choice->index].easing); !eased) {
          s.add_plain_note("easing", eased.error());
        }
        return;
      }
      number = static_cast<double>(choice->index);
    } else {
      number = std::get<double>(value);
    }
    (void)s.set_motion_number(key, true, number);
  });
}

void note_key_hint(shared::SharedHandle& handle) {
  handle.edit([](Session& s) { s.add_plain_note(kKeyAddedHint, ""); });
}

void note_select_to_animate(shared::SharedHandle& handle) {
  handle.edit([](Session& s) { s.add_plain_note("keyframe", "Select an object to animate"); });
}

}  // namespace app::window
