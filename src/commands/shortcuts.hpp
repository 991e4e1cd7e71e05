#pragma once

// Shortcut bindings: the command table as a flat list of assignable key
// slots, the user's remapped shortcuts (which remaps are valid, their stored
// JSON form and its older naming), which commands a pressed chord runs in a
// mode, which chords a command has now, and how a pressed chord translates
// for the canvas's fixed key handlers. Pure computation; the window holds
// the one ShortcutRemaps value.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "commands/keys.hpp"
#include "commands/registry.hpp"

namespace commands::shortcuts {

using keys::KeyChord;

// The groups whose keys fixed code in the canvas and text editor handles.
inline constexpr std::string_view kCanvasGroup = "Canvas & Layers";
inline constexpr std::string_view kTextGroup = "Text Editing";

struct ShortcutBinding {
  // The command id for its first shortcut, "{id}#{n}" for its n-th further
  // one (from 1), "{id}!{n}" for its n-th alternative (from 0).
  std::string binding_key;
  std::string_view command_id;
  std::string_view label;
  std::string_view group;
  KeyChord default_chord;
  bool alternate = false;
  bool in_menus = true;  // clear for the fixed groups
  ModeMask modes = 0;
};

// Binding key to chord, ordered byte by byte. Only primary bindings read it.
using ShortcutRemaps = std::map<std::string, KeyChord, std::less<>>;

// The bindings of the commands that are not hidden, in table order.
[[nodiscard]] std::vector<ShortcutBinding> bindings(const registry::Registry& registry);

// The remap when the binding is primary and remapped, else its default.
[[nodiscard]] KeyChord effective_chord(const ShortcutBinding& binding,
                                       const ShortcutRemaps& remaps);

// None when valid, else the first fault's sentence.
[[nodiscard]] std::optional<std::string> validate_remaps(const registry::Registry& registry,
                                                         const ShortcutRemaps& remaps);
// Takes `next` when it validates; otherwise keeps `held` and gives the reason.
[[nodiscard]] std::optional<std::string> replace_remaps(ShortcutRemaps& held,
                                                        const registry::Registry& registry,
                                                        ShortcutRemaps next);

struct ParsedRemaps {
  ShortcutRemaps remaps;
  std::optional<std::string> message;  // why a stored set was set aside
};
// The stored text, read leniently: unreadable text and malformed members
// are dropped silently; a set that does not validate is set aside whole.
[[nodiscard]] ParsedRemaps parse_remaps(const registry::Registry& registry, std::string_view text);
// As parse_remaps, but an entry that does not validate with those before it
// is left out alone; the message gives each fault.
[[nodiscard]] ParsedRemaps parse_remaps_skipping(const registry::Registry& registry,
                                                 std::string_view text);
// One compact JSON object in binding-key order.
[[nodiscard]] std::string remaps_to_json(const ShortcutRemaps& remaps);

// The command ids whose bindings are live in `mode` (one bit) and whose
// effective chord is `chord`, once per binding, in binding order.
[[nodiscard]] std::vector<std::string_view> commands_for_chord(const ShortcutRemaps& remaps,
                                                               const registry::Registry& registry,
                                                               const KeyChord& chord,
                                                               ModeMask mode);
[[nodiscard]] std::vector<KeyChord> chords_for_command(const ShortcutRemaps& remaps,
                                                       const registry::Registry& registry,
                                                       std::string_view id);
// The chord a pressed chord means to the fixed key handlers and the default
// bindings; none when its default has moved elsewhere.
[[nodiscard]] std::optional<KeyChord> canonical_chord(const ShortcutRemaps& remaps,
                                                      const registry::Registry& registry,
                                                      const KeyChord& pressed);
// The first binding of a "tool." command whose default chord is `chord`.
[[nodiscard]] std::optional<ShortcutBinding> default_tool_binding(
    const registry::Registry& registry, const KeyChord& chord);

}  // namespace commands::shortcuts
