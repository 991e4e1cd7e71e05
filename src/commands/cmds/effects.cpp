// The commands whose whole work is one side effect for the application:
// playback requests and clearing the selection.

#include "commands/cmds/cmds.hpp"
#include "commands/frame.hpp"

namespace commands::cmds {
namespace {

template <class Request>
HandlerResult playback() {
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{Playback{Request{}}}}};
}

}  // namespace

HandlerResult play(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::Play>();
}
HandlerResult pause(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::Pause>();
}
HandlerResult play_pause(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::PlayPause>();
}
HandlerResult toggle_loop(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::ToggleLoop>();
}
HandlerResult toggle_auto_key(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::ToggleAutoKey>();
}
HandlerResult toggle_motion_paths(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::ToggleMotionPaths>();
}
HandlerResult toggle_onion_skin(const CommandContext&, std::span<const value::CommandArg>) {
  return playback<Playback::ToggleOnionSkin>();
}
HandlerResult select_none(const CommandContext&, std::span<const value::CommandArg>) {
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::Select{}}}};
}

}  // namespace commands::cmds
