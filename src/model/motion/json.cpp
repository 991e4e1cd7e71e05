// The file form of a Motion.

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "geom/svg_path.hpp"
#include "model/motion/track.hpp"

namespace model::motion {

namespace {

using nlohmann::json;

const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

json value_json(const KeyValue& v) {
  if (const double* n = v.as_number()) return *n;
  const paint::Rgba& c = *v.as_colour();
  return json::array({static_cast<double>(c.r), static_cast<double>(c.g), static_cast<double>(c.b),
                      static_cast<double>(c.a)});
}

// A colour component in single precision; none when it does not fit one.
std::optional<float> component(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (!(std::abs(v) <= kMax)) return std::nullopt;
  return static_cast<float>(v);
}

enum class KeyRead { Key, Skip, Unreadable };

// One keyframe element; Unreadable only for a colour holding a non-number.
KeyRead read_key(const json& element, MotionProperty property, Keyframe& out) {
  if (!element.is_object()) return KeyRead::Skip;
  const json* t = member(element, "t");
  if (!t || !t->is_number()) return KeyRead::Skip;
  const double time = t->get<double>();
  if (!std::isfinite(time)) return KeyRead::Skip;
  out.time = std::max(time, 0.0);

  const json* v = member(element, "v");
  if (!v) return KeyRead::Skip;
  if (property == MotionProperty::Colour) {
    if (!v->is_array() || v->size() != 4) return KeyRead::Skip;
    float c[4] = {};
    for (std::size_t i = 0; i < 4; ++i) {
      if (!(*v)[i].is_number()) return KeyRead::Unreadable;
      const auto f = component((*v)[i].get<double>());
      if (!f) return KeyRead::Skip;
      c[i] = *f;
    }
    out.value = KeyValue::colour(paint::Rgba{c[0], c[1], c[2], c[3]});
  } else {
    if (!v->is_number()) return KeyRead::Skip;
    const double n = v->get<double>();
    if (!std::isfinite(n)) return KeyRead::Skip;
    out.value = KeyValue::number(n);
  }

  out.easing = Easing{};
  if (const json* e = member(element, "e"); e && e->is_string()) {
    if (auto easing = Easing::from_text(e->get_ref<const std::string&>())) out.easing = *easing;
  }
  return KeyRead::Key;
}

}  // namespace

json Motion::to_json(const Motion& motion) {
  json tracks = json::array();
  for (const Track& track : motion.tracks) {
    json keys = json::array();
    for (const Keyframe& k : *track.keys) {
      keys.push_back(
          json{{"t", k.time}, {"v", value_json(k.value)}, {"e", Easing::to_text(k.easing)}});
    }
    tracks.push_back(json{{"prop", std::string(MotionProperty::name(track.property))},
                          {"keys", std::move(keys)}});
  }
  json out{{"tracks", std::move(tracks)}};
  if (motion.path) {
    std::string data = geom::write_svg_path(*motion.path->path);
    // The writer closes subpaths with "z"; written all-absolute it is "Z" (no
    // number holds the letter).
    std::replace(data.begin(), data.end(), 'z', 'Z');
    out["path"] = std::move(data);
  }
  return out;
}

std::optional<Motion> Motion::from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const json* tracks = member(value, "tracks");
  if (!tracks || !tracks->is_array()) return std::nullopt;

  Motion out;
  for (const json& element : *tracks) {
    if (!element.is_object()) continue;
    const json* prop = member(element, "prop");
    if (!prop || !prop->is_string()) continue;
    const auto property = MotionProperty::from_name(prop->get_ref<const std::string&>());
    if (!property) continue;

    std::vector<Keyframe> keys;
    if (const json* list = member(element, "keys"); list && list->is_array()) {
      for (const json& k : *list) {
        Keyframe key;
        switch (read_key(k, *property, key)) {
          case KeyRead::Key:
            keys.push_back(std::move(key));
            break;
          case KeyRead::Skip:
            break;
          case KeyRead::Unreadable:
            return std::nullopt;
        }
      }
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    std::vector<Keyframe> kept;
    for (Keyframe& k : keys) {
      // The first of a cluster closer than kSameTimeMs wins.
      if (kept.empty() || k.time - kept.back().time >= kSameTimeMs) kept.push_back(std::move(k));
    }
    if (kept.empty()) continue;
    std::erase_if(out.tracks, [&](const Track& t) { return t.property == *property; });
    out.tracks.push_back(
        Track{std::make_shared<const std::vector<Keyframe>>(std::move(kept)), *property});
  }
  std::stable_sort(out.tracks.begin(), out.tracks.end(), [](const Track& a, const Track& b) {
    return a.property.code() < b.property.code();
  });

  if (const json* path = member(value, "path"); path && path->is_string()) {
    if (auto elements = geom::read_svg_path(path->get_ref<const std::string&>())) {
      out.path = path::MotionPath::from_bezpath(std::move(*elements));
    }
  }
  if (out.tracks.empty() && !out.path) return std::nullopt;
  return out;
}

}  // namespace model::motion
