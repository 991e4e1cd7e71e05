#pragma once

// Pointer and key events written as words, replayed through the dispatch as
// the canvas's tools layer sends them: "press:X,Y[,shift][,alt][,ctrl]",
// "move:X,Y[,...]", "release:X,Y" and "key:enter|escape|delete|backspace".
// A move goes to the running gesture, else it is a hover.

#include <optional>
#include <span>
#include <string_view>

#include "commands/tools/dispatch.hpp"

namespace commands::tools {

struct GestureEvent {
  enum class Kind : std::uint8_t { Press, Move, Release, Key };
  Kind kind = Kind::Press;
  geom::Point at;
  ToolModifiers mods;
  ToolKey key = ToolKey::Enter;
  friend bool operator==(const GestureEvent&, const GestureEvent&) = default;
};

// None for anything else, non-finite coordinates included.
[[nodiscard]] std::optional<GestureEvent> parse_gesture_event(std::string_view text);

// Sends one event at `zoom`.
void send_event(ToolStates& states, ToolHost& host, const GestureEvent& event, double zoom);
void replay(ToolStates& states, ToolHost& host, std::span<const GestureEvent> events, double zoom);

}  // namespace commands::tools
