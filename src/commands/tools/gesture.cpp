#include "commands/tools/gesture.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace commands::tools {

namespace {

std::optional<double> number(std::string_view text) {
  double v = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<GestureEvent> parse_gesture_event(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view verb = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  GestureEvent event;
  if (verb == "key") {
    event.kind = GestureEvent::Kind::Key;
    if (rest == "enter")
      event.key = ToolKey::Enter;
    else if (rest == "escape")
      event.key = ToolKey::Escape;
    else if (rest == "delete")
      event.key = ToolKey::Delete;
    else if (rest == "backspace")
      event.key = ToolKey::Backspace;
    else
      return std::nullopt;
    return event;
  }
  if (verb == "press")
    event.kind = GestureEvent::Kind::Press;
  else if (verb == "move")
    event.kind = GestureEvent::Kind::Move;
  else if (verb == "release")
    event.kind = GestureEvent::Kind::Release;
  else
    return std::nullopt;

  // X, Y, then flags; an empty field (a stray comma) is refused.
  std::array<std::string_view, 5> fields;
  std::size_t count = 0;
  for (std::size_t start = 0;;) {
    const std::size_t comma = rest.find(',', start);
    const std::string_view field = rest.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (field.empty() || count == fields.size()) return std::nullopt;
    fields[count++] = field;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count < 2) return std::nullopt;
  const auto x = number(fields[0]);
  const auto y = number(fields[1]);
  if (!x || !y) return std::nullopt;
  event.at = {*x, *y};
  if (event.kind == GestureEvent::Kind::Release && count > 2) return std::nullopt;
  for (std::size_t i = 2; i < count; ++i) {
    if (fields[i] == "shift")
      event.mods.shift = true;
    else if (fields[i] == "alt")
      event.mods.alt = true;
    else if (fields[i] == "ctrl")
      event.mods.ctrl = true;
    else
      return std::nullopt;
  }
  return event;
}

void send_event(ToolStates& states, ToolHost& host, const GestureEvent& event, double zoom) {
  switch (event.kind) {
    case GestureEvent::Kind::Press:
      press(states, host, event.mods, 1, event.at.x, event.at.y, zoom);
      break;
    case GestureEvent::Kind::Move:
      if (states.gesture_in_progress()) {
        continue_gesture(states, host, event.mods, event.at.x, event.at.y, zoom);
      } else {
        (void)hover(states, host, event.mods, event.at.x, event.at.y, zoom);
      }
      break;
    case GestureEvent::Kind::Release:
      if (states.gesture_in_progress()) end_gesture(states, host, event.at.x, event.at.y, zoom);
      break;
    case GestureEvent::Kind::Key:
      (void)key_command(states, host, event.key);
      break;
  }
}

void replay(ToolStates& states, ToolHost& host, std::span<const GestureEvent> events, double zoom) {
  for (const GestureEvent& event : events) send_event(states, host, event, zoom);
}

}  // namespace commands::tools
