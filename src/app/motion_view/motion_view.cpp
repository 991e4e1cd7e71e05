#include "app/motion_view/motion_view.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "commands/cmds/motion.hpp"
#include "model/node.hpp"

namespace app::motion_view {

using model::NodeId;
using model::motion::Easing;
using model::motion::KeyValue;
using model::motion::Motion;
using model::motion::MotionProperty;
using ui::props::ChoiceRow;
using ui::props::KeyListEntry;
using ui::props::KeyListRow;
using ui::props::NumberRow;
using ui::props::PairRow;
using ui::props::PanelSection;
using ui::props::SegmentedRow;
using ui::props::ToggleRow;
namespace motion_cmds = commands::cmds::motion;

namespace {

// Halves away from zero; a value too large or not finite reads 0.
std::int64_t whole(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 9e15) return 0;
  return static_cast<std::int64_t>(std::round(v));
}

std::string upper(std::string_view text) {
  gchar* up = g_utf8_strup(text.data(), static_cast<gssize>(text.size()));
  std::string out(up);
  g_free(up);
  return out;
}

bool has_track(const Motion& motion, MotionProperty p) {
  return Motion::track(motion, p) != nullptr;
}

// The number a track samples to at `ms`; none without keys, `colour` when
// it samples to a colour.
std::optional<double> number_at(const Motion& motion, MotionProperty p, double ms, double colour) {
  const std::optional<KeyValue> value = Motion::value_at(motion, p, ms);
  if (!value) return std::nullopt;
  if (const double* n = value->as_number()) return *n;
  return colour;
}

// The easing of the first keyframe within 1 ms of `ms`, tracks in order.
std::optional<Easing> easing_near(const Motion& motion, double ms) {
  for (const model::motion::Track& track : motion.tracks) {
    for (const model::motion::Keyframe& key : *track.keys) {
      if (std::fabs(key.time - ms) < model::motion::kSameTimeMs) return key.easing;
    }
  }
  return std::nullopt;
}

std::string easing_id(const std::optional<Easing>& easing) {
  return easing ? Easing::to_text(*easing) : std::string();
}

std::size_t preset_index(const std::optional<Easing>& easing) {
  if (!easing) return 0;
  const std::optional<std::string_view> word = Easing::keyword(*easing);
  if (!word) return 0;
  const auto& presets = easing_presets();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (presets[i].id == *word) return i;
  }
  return 0;
}

// The index of the first time within 1 ms of `ms`.
std::optional<std::size_t> time_index(const std::vector<double>& times, double ms) {
  for (std::size_t i = 0; i < times.size(); ++i) {
    if (std::fabs(times[i] - ms) < model::motion::kSameTimeMs) return i;
  }
  return std::nullopt;
}

PanelSection timing_section(const session::Session& s) {
  const commands::TimelinePlayer& player = s.player();
  const double length = motion_cmds::timeline_length(s.shown(), s.current_page());
  std::size_t speed = 2;
  if (std::fabs(player.speed - 0.25) <= 1e-6) {
    speed = 0;
  } else if (std::fabs(player.speed - 0.5) <= 1e-6) {
    speed = 1;
  }
  return PanelSection{
      "TIMING",
      {NumberRow{"Length", "s", "m.length", length / 1000.0},
       SegmentedRow{"Speed", {"0.25\u00d7", "0.5\u00d7", "1\u00d7"}, "m.speed", speed},
       ToggleRow{"Loop", "m.loop", player.loop}, ToggleRow{"Auto-key", "m.autokey", player.auto_key}}};
}

}  // namespace

const std::array<EasingPreset, 5>& easing_presets() {
  static const std::array<EasingPreset, 5> kPresets{{
      {"linear", "Linear", Easing::linear()},
      {"ease-out", "Ease out", Easing::cubic_bezier(0.2, 0.9, 0.3, 1.0)},
      {"ease-in-out", "In-out", Easing::cubic_bezier(0.65, 0.0, 0.35, 1.0)},
      {"spring", "Spring", Easing::spring(6.0, 10.5)},
      {"bounce", "Bounce", Easing::bounce()},
  }};
  return kPresets;
}

MotionPanel build_panel(const session::Session& s) {
  PanelSection timing = timing_section(s);
  const model::Document& doc = s.shown();
  const model::NodeEntry* entry = s.selection().empty() ? nullptr : doc.node(s.selection().front());
  if (entry == nullptr) return MotionPanel{"Timing", {std::move(timing)}};

  const NodeId node = s.selection().front();
  const std::string_view name = entry->node->name.view();
  const Motion motion = entry->node->motion ? *entry->node->motion : Motion{};
  const std::vector<double> times = Motion::key_times(motion);
  MotionPanel panel{fmt::format("Animation \u00b7 {}", name), {}};

  if (!times.empty()) {
    KeyListRow keys;
    keys.entries.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
      std::string label = i == 0 ? std::string("Key 1 \u00b7 start")
                                 : fmt::format("Key {} \u00b7 {}", i + 1,
                                               easing_id(easing_near(motion, times[i])));
      keys.entries.push_back(KeyListEntry{std::move(label), fmt::format("{:.2f} s", times[i] / 1000.0),
                                          fmt::format("motion.pick_key:{}", i)});
    }
    panel.sections.push_back(
        PanelSection{fmt::format("KEYFRAMES \u00b7 {}", upper(name)), {std::move(keys)}});
  }

  const auto& selected = s.player().selected_keyframes;
  const auto mine = std::find_if(selected.begin(), selected.end(),
                                 [&](const auto& key) { return key.first == node; });
  if (mine != selected.end()) {
    const double ms = mine->second;
    const std::optional<std::size_t> at = time_index(times, ms);
    std::vector<std::string> options;
    for (const EasingPreset& preset : easing_presets()) options.emplace_back(preset.label);
    panel.sections.push_back(PanelSection{
        "SELECTED KEY",
        {NumberRow{"Time", "s", "m.key_time", std::round(ms / 10.0) / 100.0},
         ChoiceRow{"Easing in", std::move(options), (!at || *at == 0) ? "m.ease_first" : "m.ease",
                   preset_index(easing_near(motion, ms))}}});
  }

  const double playhead = s.player().playhead;
  const geom::Point position = Motion::position_at(motion, playhead);
  const auto percent = [&](MotionProperty p) {
    const std::optional<double> v = number_at(motion, p, playhead, 0.0);
    return static_cast<double>(v ? whole(*v * 100.0) : 100);
  };
  panel.sections.push_back(PanelSection{
      upper(fmt::format("AT THE PLAYHEAD \u00b7 {:.2f} s", playhead / 1000.0)),
      {PairRow{"X", "m.x", "Y", "m.y", static_cast<double>(whole(position.x)),
               static_cast<double>(whole(position.y))},
       NumberRow{"Rotation", "\u00b0", "m.rotation",
                 static_cast<double>(whole(number_at(motion, MotionProperty::Rotation, playhead, 0.0)
                                               .value_or(0.0)))},
       NumberRow{"Opacity", "%", "m.opacity", percent(MotionProperty::Opacity)},
       NumberRow{"Scale", "%", "m.scale", percent(MotionProperty::Scale)}}});
  panel.sections.push_back(std::move(timing));
  return panel;
}

std::string values_at(const Motion& motion, double ms) {
  std::vector<std::string> parts;
  if (has_track(motion, MotionProperty::X) || has_track(motion, MotionProperty::Y) ||
      motion.path) {
    const geom::Point p = Motion::position_at(motion, ms);
    parts.push_back(fmt::format("x {} \u00b7 y {}", whole(p.x), whole(p.y)));
  }
  if (has_track(motion, MotionProperty::Rotation)) {
    parts.push_back(fmt::format(
        "{}\u00b0", whole(number_at(motion, MotionProperty::Rotation, ms, 0.0).value_or(0.0))));
  }
  if (has_track(motion, MotionProperty::Scale)) {
    parts.push_back(fmt::format(
        "{}%", whole(number_at(motion, MotionProperty::Scale, ms, 0.0).value_or(1.0) * 100.0)));
  }
  if (has_track(motion, MotionProperty::Opacity)) {
    parts.push_back(fmt::format(
        "opacity {}%",
        whole(number_at(motion, MotionProperty::Opacity, ms, 0.0).value_or(1.0) * 100.0)));
  }
  if (has_track(motion, MotionProperty::Colour)) {
    const std::optional<KeyValue> value = Motion::value_at(motion, MotionProperty::Colour, ms);
    if (const model::paint::Rgba* c = value ? value->as_colour() : nullptr) {
      const auto channel = [](float v) { return std::clamp<std::int64_t>(whole(v * 255.0), 0, 255); };
      parts.push_back(fmt::format("#{:02x}{:02x}{:02x}", channel(c->r), channel(c->g), channel(c->b)));
    }
  }
  if (parts.empty()) return "no keys";
  std::string out = std::move(parts.front());
  for (std::size_t i = 1; i < parts.size(); ++i) {
    out += " \u00b7 ";
    out += parts[i];
  }
  return out;
}

void pick_key(session::Session& s, std::uint64_t index) {
  if (s.selection().empty()) return;
  const NodeId node = s.selection().front();
  const model::NodeEntry* entry = s.shown().node(node);
  if (entry == nullptr || !entry->node->motion) return;
  const std::vector<double> times = Motion::key_times(*entry->node->motion);
  if (index >= times.size()) return;
  const double ms = times[index];
  s.select_keyframes({{node, ms}});
  s.apply_playback(commands::Playback{commands::Playback::Seek{ms}});
}

}  // namespace app::motion_view
