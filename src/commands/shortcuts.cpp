#include "commands/shortcuts.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/check.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "commands/filters.hpp"

namespace commands::shortcuts {
namespace {

bool is_fixed_group(std::string_view group) { return group == kCanvasGroup || group == kTextGroup; }

// A member that names a key no chord can hold: validation refuses it.
constexpr KeyChord kUnbuildable{keys::KeyKind::Function, 0, 0, 0};

bool same_key(const KeyChord& a, const KeyChord& b) {
  KeyChord bare = b;
  bare.modifiers = a.modifiers;
  return a == bare;
}

KeyChord without_modifiers(KeyChord chord, std::uint8_t modifiers = 0) {
  chord.modifiers = modifiers;
  return chord;
}

const KeyChord* remap_of(const ShortcutBinding& b, const ShortcutRemaps& remaps) {
  if (b.alternate) return nullptr;
  const auto it = remaps.find(b.binding_key);
  return it == remaps.end() ? nullptr : &it->second;
}

// The chord of a stored member: exactly one key character and modifiers
// 0 to 15; anything else is the chord validation refuses.
KeyChord stored_chord(std::string_view key, std::int64_t modifiers) {
  if (modifiers < 0 || modifiers > 15 || key.empty()) return kUnbuildable;
  std::size_t pos = 0;
  (void)base::decode_utf8(key, pos);
  if (pos != key.size()) return kUnbuildable;
  const auto chord = KeyChord::from_key_equivalent(key, static_cast<unsigned>(modifiers));
  return chord ? *chord : kUnbuildable;
}

// Older stored names: "{group}:{label}"; the nudges were once labelled in
// points.
const ShortcutBinding* binding_by_old_name(const std::vector<ShortcutBinding>& list,
                                           std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return nullptr;
  const std::string_view group = name.substr(0, colon);
  std::string label(name.substr(colon + 1));
  if (group == kCanvasGroup && label.starts_with("Nudge ")) {
    const auto replace_all = [&](std::string_view from, std::string_view to) {
      std::string out;
      std::size_t at = 0;
      for (std::size_t hit; (hit = label.find(from, at)) != std::string::npos; at = hit + from.size()) {
        out.append(label, at, hit - at);
        out += to;
      }
      out.append(label, at);
      label = std::move(out);
    };
    replace_all(" 10 pt", " \u00D710");
    replace_all(" 1 pt", "");
  }
  for (const ShortcutBinding& b : list) {
    if (b.alternate || b.label != label) continue;
    if (group == "Menus" ? b.in_menus : b.group == group) return &b;
  }
  return nullptr;
}

}  // namespace

std::vector<ShortcutBinding> bindings(const registry::Registry& registry) {
  std::vector<ShortcutBinding> out;
  for (const Command& c : registry.commands()) {
    if (c.hidden) continue;
    const auto push = [&](std::string key, std::string_view text, bool alternate) {
      const auto chord = KeyChord::parse(text);
      MQL_CHECK(chord.has_value(), "checked by the registry");
      out.push_back({std::move(key), c.id, c.label, c.group, *chord, alternate,
                     !is_fixed_group(c.group), c.modes});
    };
    for (std::size_t n = 0; n < c.shortcuts.size(); ++n) {
      push(n == 0 ? std::string(c.id) : fmt::format("{}#{}", c.id, n), c.shortcuts[n], false);
    }
    for (std::size_t n = 0; n < c.alt_shortcuts.size(); ++n) {
      push(fmt::format("{}!{}", c.id, n), c.alt_shortcuts[n], true);
    }
  }
  return out;
}

KeyChord effective_chord(const ShortcutBinding& binding, const ShortcutRemaps& remaps) {
  const KeyChord* remap = remap_of(binding, remaps);
  return remap ? *remap : binding.default_chord;
}

std::optional<std::string> validate_remaps(const registry::Registry& registry,
                                           const ShortcutRemaps& remaps) {
  struct Accepted {
    KeyChord chord;
    ModeMask modes;
    std::string_view label;
  };
  std::vector<Accepted> accepted;
  for (const ShortcutBinding& b : bindings(registry)) {
    const KeyChord chord = effective_chord(b, remaps);
    if (chord.modifiers > 15 || (chord.key == keys::KeyKind::Function && chord.number == 0)) {
      return "Choose a single key with optional modifiers.";
    }
    if (b.group == kTextGroup && (chord.modifiers & (keys::kCtrl | keys::kAlt | keys::kMeta)) == 0) {
      return "Text-editing shortcuts need Ctrl, Alt or Meta so they do not replace normal typing.";
    }
    for (const Accepted& a : accepted) {
      if (a.chord == chord && (a.modes & b.modes) != 0) {
        return fmt::format("{} is assigned to both {} and {}.", chord.fmt(), a.label, b.label);
      }
    }
    accepted.push_back({chord, b.modes, b.label});
  }
  return std::nullopt;
}

std::optional<std::string> replace_remaps(ShortcutRemaps& held, const registry::Registry& registry,
                                          ShortcutRemaps next) {
  if (auto message = validate_remaps(registry, next)) return message;
  held = std::move(next);
  return std::nullopt;
}

namespace {

// The members of the stored text that name a binding, unvalidated.
ShortcutRemaps read_remaps(const registry::Registry& registry, std::string_view text) {
  ShortcutRemaps out;
  const auto json = base::json::parse(text);
  if (!json || !json->is_object()) return out;
  const std::vector<ShortcutBinding> list = bindings(registry);
  // nlohmann keeps object members in name order, the last of a repeated name.
  for (const auto& [name, member] : json->items()) {
    if (!member.is_object()) continue;
    const auto key = member.find("key");
    const auto modifiers = member.find("modifiers");
    if (key == member.end() || !key->is_string()) continue;
    if (modifiers == member.end() || !modifiers->is_number_integer()) continue;
    if (modifiers->is_number_unsigned() &&
        modifiers->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      continue;
    }
    const KeyChord chord =
        stored_chord(key->get_ref<const std::string&>(), modifiers->get<std::int64_t>());
    const ShortcutBinding* binding = nullptr;
    for (const ShortcutBinding& b : list) {
      if (!b.alternate && b.binding_key == name) {
        binding = &b;
        break;
      }
    }
    if (binding == nullptr) binding = binding_by_old_name(list, name);
    if (binding == nullptr) continue;
    out.insert_or_assign(binding->binding_key, chord);
  }
  return out;
}

}  // namespace

ParsedRemaps parse_remaps(const registry::Registry& registry, std::string_view text) {
  ParsedRemaps out;
  out.remaps = read_remaps(registry, text);
  if (auto message = validate_remaps(registry, out.remaps)) {
    out.remaps.clear();
    out.message = std::move(message);
  }
  return out;
}

ParsedRemaps parse_remaps_skipping(const registry::Registry& registry, std::string_view text) {
  ParsedRemaps out;
  const ShortcutRemaps read = read_remaps(registry, text);
  if (!validate_remaps(registry, read)) {
    out.remaps = read;
    return out;
  }
  // At most one entry per binding of the table, each tried against those kept.
  for (const auto& [key, chord] : read) {
    out.remaps.insert_or_assign(key, chord);
    if (auto message = validate_remaps(registry, out.remaps)) {
      out.remaps.erase(key);
      out.message = out.message ? fmt::format("{} {}", *out.message, *message) : *message;
    }
  }
  return out;
}

std::string remaps_to_json(const ShortcutRemaps& remaps) {
  auto out = nlohmann::ordered_json::object();
  for (const auto& [key, chord] : remaps) {
    auto [text, modifiers] = chord.to_key_equivalent();
    nlohmann::ordered_json entry;
    entry["key"] = std::move(text);
    entry["modifiers"] = modifiers;
    out[key] = std::move(entry);
  }
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<std::string_view> commands_for_chord(const ShortcutRemaps& remaps,
                                                 const registry::Registry& registry,
                                                 const KeyChord& chord, ModeMask mode) {
  std::vector<std::string_view> out;
  for (const ShortcutBinding& b : bindings(registry)) {
    if ((b.modes & mode) != 0 && effective_chord(b, remaps) == chord) out.push_back(b.command_id);
  }
  return out;
}

std::vector<KeyChord> chords_for_command(const ShortcutRemaps& remaps,
                                         const registry::Registry& registry, std::string_view id) {
  std::vector<KeyChord> out;
  const Command* command = registry.find(id);
  if (command == nullptr || command->hidden) return out;
  // The bindings of one command, without listing the whole table.
  for (std::size_t n = 0; n < command->shortcuts.size(); ++n) {
    ShortcutBinding b;
    b.binding_key = n == 0 ? std::string(id) : fmt::format("{}#{}", id, n);
    b.default_chord = KeyChord::parse(command->shortcuts[n]).value();
    out.push_back(effective_chord(b, remaps));
  }
  for (std::string_view text : command->alt_shortcuts) out.push_back(KeyChord::parse(text).value());
  return out;
}

std::optional<ShortcutBinding> default_tool_binding(const registry::Registry& registry,
                                                    const KeyChord& chord) {
  const std::vector<ShortcutBinding> list = bindings(registry);
  const ShortcutBinding* found = filters::tool_binding_for_chord(list, chord);
  return found != nullptr ? std::optional(*found) : std::nullopt;
}

std::optional<KeyChord> canonical_chord(const ShortcutRemaps& remaps,
                                        const registry::Registry& registry,
                                        const KeyChord& pressed) {
  if (remaps.empty()) return pressed;
  const std::vector<ShortcutBinding> list = bindings(registry);
  for (const ShortcutBinding& b : list) {
    if (b.group == kCanvasGroup && !b.alternate && effective_chord(b, remaps) == pressed) {
      return b.default_chord;
    }
  }
  for (const ShortcutBinding& b : list) {
    if (b.group == kTextGroup || b.alternate || !(b.default_chord == pressed)) continue;
    if (const KeyChord* remap = remap_of(b, remaps); remap && !(*remap == pressed)) {
      return std::nullopt;
    }
  }
  if (pressed.modifiers != keys::kShift) return pressed;
  for (const ShortcutBinding& b : list) {
    if (b.alternate || !is_fixed_group(b.group) || b.default_chord.modifiers != 0) continue;
    const KeyChord effective = effective_chord(b, remaps);
    if (effective.modifiers != 0 || !same_key(effective, pressed)) continue;
    const KeyChord candidate = without_modifiers(b.default_chord, keys::kShift);
    if (!default_tool_binding(registry, candidate)) return candidate;
  }
  const KeyChord bare = without_modifiers(pressed);
  for (const ShortcutBinding& b : list) {
    if (b.alternate || !is_fixed_group(b.group) || !(b.default_chord == bare)) continue;
    const KeyChord* remap = remap_of(b, remaps);
    if (remap && !(*remap == bare) && !default_tool_binding(registry, pressed)) {
      return std::nullopt;
    }
  }
  return pressed;
}

}  // namespace commands::shortcuts
