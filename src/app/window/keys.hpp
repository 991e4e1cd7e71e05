#pragma once

// The chord a key pressed on the window names in the command table.

#include <optional>

#include "app/window/app_state.hpp"
#include "commands/keys.hpp"

namespace app::window {

// The key with Ctrl, Alt, Super (as Meta) and Shift; GDK's names of the
// named keys ("Return", "KP_Enter", "Delete", "Page_Up", "F5"), else the
// character the key value types. None for a key that types nothing.
[[nodiscard]] std::optional<commands::keys::KeyChord> shortcut_from_key(const KeyEvent& key);

}  // namespace app::window
