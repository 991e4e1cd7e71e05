// The three mode commands and the placeholder of handlers still to come.

#include "commands/cmds/cmds.hpp"
#include "commands/frame.hpp"
#include "text/unicode.hpp"

namespace commands::cmds {
namespace {

HandlerResult set_mode(AppMode mode) {
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::SetMode{mode}}}};
}

AppMode cycled(AppMode mode, int step) {
  return static_cast<AppMode>((static_cast<int>(mode) + step) & 3);
}

}  // namespace

HandlerResult not_available(const CommandContext&, std::span<const value::CommandArg>) {
  // run_handler words the refusal with the command's id.
  return std::unexpected(CommandError::message("this command is not available in this build"));
}

HandlerResult switch_mode(const CommandContext&, std::span<const value::CommandArg> args) {
  for (const value::CommandArg& arg : args) {
    if (arg.name != "m") continue;
    if (const auto text = arg.value.text()) {
      const std::string word = text::unicode::to_lower(*text);
      if (word == "draw") return set_mode(AppMode::Draw);
      if (word == "design") return set_mode(AppMode::Design);
      if (word == "motion") return set_mode(AppMode::Motion);
      if (word == "optimize") return set_mode(AppMode::Optimize);
    }
    break;
  }
  return std::unexpected(CommandError::message("switch to which mode?"));
}

HandlerResult next_mode(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return set_mode(cycled(ctx.mode, 1));
}

HandlerResult previous_mode(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return set_mode(cycled(ctx.mode, 3));
}

}  // namespace commands::cmds
