// The window's keys, before GTK's own handling: the agent's finished
// proposal, keyframes, nudges, then the commands bound to the key.

#include "app/window/keys.hpp"

#include <gdk/gdk.h>

#include <array>

#include "app/shared/facade_ops.hpp"
#include "app/text_steps/text_steps.hpp"
#include "app/window/app_state.hpp"
#include "app/props_host/props_host.hpp"
#include "app/window/command_ops.hpp"
#include "ui/commands/view_commands.hpp"

namespace app::window {

namespace keys = commands::keys;

namespace {

struct NamedKey {
  std::string_view name;
  keys::KeyKind key;
};
constexpr std::array<NamedKey, 23> kNamedKeys{{
    {"Return", keys::KeyKind::Enter},       {"KP_Enter", keys::KeyKind::Enter},
    {"ISO_Enter", keys::KeyKind::Enter},    {"Escape", keys::KeyKind::Esc},
    {"Tab", keys::KeyKind::Tab},            {"ISO_Left_Tab", keys::KeyKind::Tab},
    {"KP_Tab", keys::KeyKind::Tab},         {"space", keys::KeyKind::Space},
    {"KP_Space", keys::KeyKind::Space},     {"BackSpace", keys::KeyKind::Backspace},
    {"Delete", keys::KeyKind::Backspace},   {"KP_Delete", keys::KeyKind::Backspace},
    {"Left", keys::KeyKind::Left},          {"KP_Left", keys::KeyKind::Left},
    {"Right", keys::KeyKind::Right},        {"KP_Right", keys::KeyKind::Right},
    {"Up", keys::KeyKind::Up},              {"KP_Up", keys::KeyKind::Up},
    {"Down", keys::KeyKind::Down},          {"KP_Down", keys::KeyKind::Down},
    {"Page_Up", keys::KeyKind::PageUp},     {"Page_Down", keys::KeyKind::PageDown},
    {"Prior", keys::KeyKind::PageUp},
}};

// Ids a key may run although the registry has no handler for them: the
// window and the session carry them out. Copy and paste are among them, as
// no other key handling of the window reaches them; so is every id the
// window registered an action for.
constexpr std::string_view kRunnableIds[] = {"file.new",
                                             "edit.undo",
                                             "edit.redo",
                                             "file.save",
                                             "file.open",
                                             "file.quit",
                                             "file.close",
                                             "layer.new",
                                             "page.next",
                                             "file.save_as",
                                             "page.previous",
                                             "help.command_palette",
                                             "edit.copy",
                                             "edit.cut",
                                             "edit.paste",
                                             "edit.paste_in_place",
                                             "edit.paste_in_front",
                                             "edit.paste_in_back"};

bool is_delete(std::string_view name) { return name == "Delete" || name == "BackSpace"; }

// Restores the keyed-action flag however the run ends.
class KeyedFlag {
 public:
  explicit KeyedFlag(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
  ~KeyedFlag() { flag_ = before_; }
  KeyedFlag(const KeyedFlag&) = delete;
  KeyedFlag& operator=(const KeyedFlag&) = delete;

 private:
  bool& flag_;
  bool before_;
};

}  // namespace

std::optional<keys::KeyChord> shortcut_from_key(const KeyEvent& key) {
  std::uint8_t modifiers = 0;
  if (key.ctrl) modifiers |= keys::kCtrl;
  if (key.alt) modifiers |= keys::kAlt;
  if (key.super) modifiers |= keys::kMeta;
  if (key.shift) modifiers |= keys::kShift;
  for (const NamedKey& named : kNamedKeys) {
    if (named.name == key.name) return keys::KeyChord{named.key, 0, 0, modifiers};
  }
  if (key.name == "Next") return keys::KeyChord{keys::KeyKind::PageDown, 0, 0, modifiers};
  if (key.name.size() >= 2 && key.name.size() <= 3 && key.name[0] == 'F') {
    unsigned number = 0;
    bool digits = true;
    for (char c : std::string_view(key.name).substr(1)) {
      if (c < '0' || c > '9') digits = false;
      number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (digits && number >= 1 && number <= 35) {
      return keys::KeyChord{keys::KeyKind::Function, 0, static_cast<std::uint8_t>(number),
                            modifiers};
    }
  }
  const char32_t c = gdk_keyval_to_unicode(key.keyval);
  // Control characters and keys without a character (modifiers alone) bind nothing.
  if (c < 0x20 || c == 0x7f) return std::nullopt;
  return keys::KeyChord::from_typed_char(c, modifiers);
}

bool AppState::key_pressed(const KeyEvent& key) {
  const bool modified = key.ctrl || key.alt || key.super;
  bool keyframe_keys = false;
  if (modified) {
    keyframe_keys = is_delete(key.name) && !key.ctrl;
  } else if (is_delete(key.name)) {
    keyframe_keys = true;
  } else if ((key.name == "Return" || key.name == "KP_Enter") &&
             shared::read_proposal_ready(*shared_)) {
    accept_proposal();
    return true;
  } else if (key.name == "Escape" && shared::read_proposal_ready(*shared_)) {
    deny_proposal();
    return true;
  }

  if (keyframe_keys && shared::read_motion_keys_selected(*shared_)) {
    if (shared::edit_delete_keyframe(*shared_)) return true;
  }

  props_host::KeyPress press{key.name, std::nullopt, key.ctrl, key.alt, key.shift, key.super};
  if (const char32_t c = gdk_keyval_to_unicode(key.keyval); c >= 0x20 && c != 0x7f) {
    press.character = c;
  }
  if (props_host_->key_pressed(press)) return true;

  return run_bound_commands(key);
}

bool AppState::run_bound_commands(const KeyEvent& key) {
  const std::optional<keys::KeyChord> chord = shortcut_from_key(key);
  if (!chord) return false;
  bool keyframe_unavailable = false;
  for (const std::string& id : shared::read_key_commands(*shared_, *chord)) {
    if (!shared::read_command_ready(*shared_, id)) {
      if (id == "motion.add_keyframe") keyframe_unavailable = true;
      continue;
    }
    bool runnable = id.starts_with("tool.");
    for (std::string_view listed : kRunnableIds) runnable = runnable || listed == id;
    runnable = runnable || props_host::PropsHost::claims(id) ||
               (canvas_ && ui::commands::is_view_command(id)) ||
               shared::read_text_step_applies(*shared_, id) || has_window_action(id) ||
               shared::read_command_exists(*shared_, id);
    if (!runnable) continue;
    ActionOutcome outcome;
    {
      KeyedFlag keyed(from_key);
      outcome = run_action(id);
    }
    if (id.starts_with("motion.") && outcome.text == kKeyAddedHint) note_key_hint(*shared_);
    if (outcome.success != 0) return true;
  }
  if (keyframe_unavailable) note_select_to_animate(*shared_);
  return false;
}

bool AppState::shortcut_action(const KeyEvent& key) {
  const std::optional<keys::KeyChord> chord = shortcut_from_key(key);
  if (!chord) return false;
  const std::vector<std::string> bound = shared::read_key_commands(*shared_, *chord);
  if (bound.empty()) return false;
  KeyedFlag keyed(from_key);
  return run_action(bound.front()).success != 0;
}

}  // namespace app::window
