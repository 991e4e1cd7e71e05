#include "model/motion/track.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace model::motion {

namespace {

constexpr std::array<std::string_view, MotionProperty::kCount> kNames{
    "x", "y", "rotation", "scale", "opacity", "colour", "path"};


paint::Rgba mix_colours(const paint::Rgba& p, const paint::Rgba& n, float s) {
  const float alpha = p.a + (n.a - p.a) * s;
  if (!(alpha > 0.0f)) return paint::Rgba{0.0f, 0.0f, 0.0f, 0.0f};
  const auto channel = [&](float pc, float nc) {
    const float v = ((nc * n.a - pc * p.a) * s + pc * p.a) / alpha;
    return std::clamp(v, 0.0f, 1.0f);
  };
  return paint::Rgba{channel(p.r, n.r), channel(p.g, n.g), channel(p.b, n.b),
                     std::clamp(alpha, 0.0f, 1.0f)};
}

bool finite_value(const KeyValue& v) {
  if (const double* n = v.as_number()) return std::isfinite(*n);
  const paint::Rgba& c = *v.as_colour();
  return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

ContentError error(ContentErrorKind kind, std::string field) {
  return ContentError{kind, std::move(field), 0};
}

}  // namespace

std::optional<MotionProperty> MotionProperty::from_code(std::uint8_t code) {
  if (code >= kCount) return std::nullopt;
  return MotionProperty(static_cast<Value>(code));
}

std::string_view MotionProperty::name(MotionProperty p) {
  return kNames[p.code()];
}

std::optional<MotionProperty> MotionProperty::from_name(std::string_view text) {
  std::string word(base::trim_ascii_space(text));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (word == "x") return X;
  if (word == "y") return Y;
  if (word == "rotation" || word == "rotate") return Rotation;
  if (word == "scale" || word == "s") return Scale;
  if (word == "opacity" || word == "o") return Opacity;
  if (word == "colour" || word == "color") return Colour;
  if (word == "path") return Path;
  return std::nullopt;
}

std::expected<Keyframe, ContentError> Keyframe::checked(Keyframe key) {
  if (!std::isfinite(key.time)) return std::unexpected(error(ContentErrorKind::NotFinite, "time"));
  if (key.time < 0.0) return std::unexpected(error(ContentErrorKind::Negative, "time"));
  if (!finite_value(key.value)) {
    return std::unexpected(error(ContentErrorKind::NotFinite, "value"));
  }
  auto easing = Easing::checked(key.easing);
  if (!easing) return std::unexpected(std::move(easing.error()));
  return key;
}

std::optional<KeyValue> Track::value_at(std::span<const Keyframe> keys, double t) {
  if (keys.empty()) return std::nullopt;
  // Number of keys at or before t.
  const auto after = std::upper_bound(keys.begin(), keys.end(), t,
                                      [](double time, const Keyframe& k) { return time < k.time; });
  const auto a = static_cast<std::size_t>(after - keys.begin());
  if (a == 0) return keys.front().value;
  if (a == keys.size()) return keys.back().value;
  const Keyframe& p = keys[a - 1];
  const Keyframe& n = keys[a];
  // p.time <= t < n.time, so the span is positive: equal times never pair.
  const double s = Easing::apply(n.easing, (t - p.time) / (n.time - p.time));
  const double* pn = p.value.as_number();
  const double* nn = n.value.as_number();
  if (pn && nn) return KeyValue::number(*pn + (*nn - *pn) * s);
  const paint::Rgba* pc = p.value.as_colour();
  const paint::Rgba* nc = n.value.as_colour();
  if (pc && nc) return KeyValue::colour(mix_colours(*pc, *nc, static_cast<float>(s)));
  return p.value;
}

bool operator==(const Track& a, const Track& b) {
  if (a.property != b.property) return false;
  // Element by element even for one shared list: a NaN never equals.
  const std::size_t na = a.keys ? a.keys->size() : 0;
  const std::size_t nb = b.keys ? b.keys->size() : 0;
  return na == nb && (na == 0 || *a.keys == *b.keys);
}

const Track* Motion::track(const Motion& motion, MotionProperty property) {
  for (const Track& t : motion.tracks) {
    if (t.property == property) return &t;
  }
  return nullptr;
}

Track& Motion::track_mut(Motion& motion, MotionProperty property) {
  for (Track& t : motion.tracks) {
    if (t.property == property) return t;
  }
  motion.tracks.push_back(Track{std::make_shared<const std::vector<Keyframe>>(), property});
  std::stable_sort(motion.tracks.begin(), motion.tracks.end(), [](const Track& a, const Track& b) {
    return a.property.code() < b.property.code();
  });
  for (Track& t : motion.tracks) {
    if (t.property == property) return t;
  }
  return motion.tracks.back();  // not reached: the track was just added
}

std::optional<KeyValue> Motion::value_at(const Motion& motion, MotionProperty property, double t) {
  const Track* track = Motion::track(motion, property);
  if (!track || !track->keys) return std::nullopt;
  return Track::value_at(*track->keys, t);
}

geom::Point Motion::position_at(const Motion& motion, double t) {
  if (motion.path) {
    if (const Track* track = Motion::track(motion, MotionProperty::Path); track && track->keys) {
      const auto v = Track::value_at(*track->keys, t);
      if (v && v->as_number()) return motion.path->point_at(*v->as_number());
    }
  }
  const auto number_or_zero = [&](MotionProperty p) {
    const auto v = value_at(motion, p, t);
    return v && v->as_number() ? *v->as_number() : 0.0;
  };
  return geom::Point{number_or_zero(MotionProperty::X), number_or_zero(MotionProperty::Y)};
}

MotionSample Motion::sample(const Motion& motion, double t) {
  MotionSample out;
  const geom::Point p = position_at(motion, t);
  out.x = p.x;
  out.y = p.y;
  const auto number = [&](MotionProperty property, double fallback) {
    const auto v = value_at(motion, property, t);
    if (!v) return fallback;
    return v->as_number() ? *v->as_number() : 0.0;
  };
  out.rotation = number(MotionProperty::Rotation, 0.0);
  out.scale = number(MotionProperty::Scale, 1.0);
  out.opacity = number(MotionProperty::Opacity, 1.0);
  if (const auto c = value_at(motion, MotionProperty::Colour, t); c && c->as_colour()) {
    out.colour = *c->as_colour();
  }
  return out;
}

double Motion::duration(const Motion& motion) {
  double d = 0.0;
  for (const Track& t : motion.tracks) {
    if (t.keys && !t.keys->empty()) d = std::max(d, t.keys->back().time);
  }
  return d;
}

std::vector<double> Motion::key_times(const Motion& motion) {
  std::vector<double> all;
  for (const Track& t : motion.tracks) {
    if (!t.keys) continue;
    for (const Keyframe& k : *t.keys) all.push_back(k.time);
  }
  std::stable_sort(all.begin(), all.end());
  std::vector<double> kept;
  for (double time : all) {
    if (kept.empty() || time - kept.back() >= kSameTimeMs) kept.push_back(time);
  }
  return kept;
}

std::size_t Motion::key_count(const Motion& motion) {
  std::size_t n = 0;
  for (const Track& t : motion.tracks) n += t.keys ? t.keys->size() : 0;
  return n;
}

std::optional<double> Motion::key_near(const Motion& motion, double t) {
  for (double time : key_times(motion)) {
    if (std::abs(time - t) < kSameTimeMs) return time;
  }
  return std::nullopt;
}

std::expected<Motion, ContentError> Motion::checked(Motion motion) {
  std::optional<std::uint8_t> last_code;
  for (Track& track : motion.tracks) {
    const std::string name(MotionProperty::name(track.property));
    if (track.property.code() >= MotionProperty::kCount) {
      return std::unexpected(error(ContentErrorKind::OutOfRange, "tracks"));
    }
    if (last_code && *last_code >= track.property.code()) {
      return std::unexpected(error(ContentErrorKind::OutOfRange, name));
    }
    last_code = track.property.code();
    if (!track.keys) track.keys = std::make_shared<const std::vector<Keyframe>>();
    const std::vector<Keyframe>& keys = *track.keys;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto key = Keyframe::checked(keys[i]);
      if (!key) {
        ContentError e = std::move(key.error());
        e.field = name + "[" + std::to_string(i) + "]." + e.field;
        return std::unexpected(std::move(e));
      }
      if (i > 0 && keys[i].time < keys[i - 1].time) {
        return std::unexpected(
            error(ContentErrorKind::OutOfRange, name + "[" + std::to_string(i) + "].time"));
      }
    }
  }
  if (motion.path && !geom::all_finite(*motion.path->path)) {
    return std::unexpected(error(ContentErrorKind::NotFinite, "path"));
  }
  return motion;
}

bool operator==(const Motion& a, const Motion& b) {
  return a.tracks == b.tracks && a.path == b.path;
}

}  // namespace model::motion
