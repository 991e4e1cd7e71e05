#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "model/motion/length_setting.hpp"
#include "model/motion/track.hpp"

namespace model::motion {

namespace {

using KeyVector = std::vector<Keyframe>;

// Negative, infinite and not-a-number times become 0.
double usable_time(double t) {
  return std::isfinite(t) && t > 0.0 ? t : 0.0;
}

bool at_time(const Keyframe& key, double t) {
  return std::abs(key.time - t) < kSameTimeMs;
}

bool finite_value(const KeyValue& v) {
  if (const double* n = v.as_number()) return std::isfinite(*n);
  const paint::Rgba& c = *v.as_colour();
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

void sort_by_time(KeyVector& keys) {
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

KeyList share(KeyVector keys) {
  return std::make_shared<const KeyVector>(std::move(keys));
}

}  // namespace

Motion Motion::set_key(const Motion& motion, MotionProperty property, KeyValue value,
                       std::optional<Easing> easing, double time) {
  if (!finite_value(value)) return motion;
  Motion out = motion;
  Track& track = track_mut(out, property);
  time = usable_time(time);
  KeyVector keys = *track.keys;
  const auto hit =
      std::find_if(keys.begin(), keys.end(), [&](const Keyframe& k) { return at_time(k, time); });
  if (hit != keys.end()) {
    hit->value = std::move(value);
    if (easing) hit->easing = *easing;
  } else {
    keys.push_back(Keyframe{easing.value_or(Easing{}), std::move(value), time});
    sort_by_time(keys);
  }
  track.keys = share(std::move(keys));
  return out;
}

Motion Motion::set_easing_at(const Motion& motion, double time, const Easing& easing) {
  Motion out = motion;
  for (Track& track : out.tracks) {
    if (std::none_of(track.keys->begin(), track.keys->end(),
                     [&](const Keyframe& k) { return at_time(k, time); })) {
      continue;
    }
    KeyVector keys = *track.keys;
    for (Keyframe& k : keys) {
      if (at_time(k, time)) k.easing = easing;
    }
    track.keys = share(std::move(keys));
  }
  return out;
}

Motion Motion::move_keys(const Motion& motion, double from, double to) {
  to = usable_time(to);
  Motion out = motion;
  for (Track& track : out.tracks) {
    const KeyVector& present = *track.keys;
    const auto hit = std::find_if(present.begin(), present.end(),
                                  [&](const Keyframe& k) { return at_time(k, from); });
    if (hit == present.end()) continue;
    Keyframe moved = *hit;
    KeyVector keys;
    keys.reserve(present.size());
    for (auto it = present.begin(); it != present.end(); ++it) {
      if (it != hit && !at_time(*it, to)) keys.push_back(*it);
    }
    moved.time = to;
    keys.push_back(std::move(moved));
    sort_by_time(keys);
    track.keys = share(std::move(keys));
  }
  return out;
}

Motion Motion::remove_keys_at(const Motion& motion, double time) {
  Motion out;
  out.path = motion.path;
  for (const Track& track : motion.tracks) {
    KeyVector keys;
    for (const Keyframe& k : *track.keys) {
      if (!at_time(k, time)) keys.push_back(k);
    }
    if (!keys.empty()) out.tracks.push_back(Track{share(std::move(keys)), track.property});
  }
  return out;
}

Motion Motion::scale_times(const Motion& motion, double factor) {
  if (!std::isfinite(factor) || !(factor > 0.0)) return motion;
  Motion out;
  out.path = motion.path;
  for (const Track& track : motion.tracks) {
    KeyVector keys = *track.keys;
    for (Keyframe& k : keys) {
      // Halves away from zero, as std::round does.
      k.time = std::round(k.time * factor * 100.0) / 100.0;
      if (!std::isfinite(k.time)) return motion;
    }
    out.tracks.push_back(Track{share(std::move(keys)), track.property});
  }
  return out;
}

bool has_length_setting(const Document& doc) {
  const nlohmann::json* motion = doc.attrs.get("motion");
  if (!motion || !motion->is_object()) return false;
  const auto length = motion->find("length");
  if (length == motion->end() || !length->is_number()) return false;
  const double v = length->get<double>();
  return std::isfinite(v) && v > 0.0;
}

tx::TxOp set_length_setting(const Document& doc, double length_ms) {
  AttrMap attrs = doc.attrs;
  if (std::isfinite(length_ms) && length_ms > 0.0) {
    const nlohmann::json* present = attrs.get("motion");
    nlohmann::json motion = present && present->is_object() ? *present : nlohmann::json::object();
    motion["length"] = length_ms;
    AttrMap::insert(attrs, "motion", std::move(motion));
  }
  return tx::TxOp::SetDocumentAttrs{std::move(attrs)};
}

}  // namespace model::motion
