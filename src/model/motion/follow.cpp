// Motion paths on a Motion: made from keyed positions, attached, reshaped
// and removed, with the "path" progress track kept in step.

#include <algorithm>
#include <cmath>

#include "model/motion/track.hpp"

namespace model::motion {

namespace {

// "ease-in-out".
const Easing kEaseInOut = Easing::cubic_bezier(0.65, 0.0, 0.35, 1.0);

constexpr double kSamePlace = 0.01;

std::optional<Easing> easing_at(const Track* track, double t) {
  if (!track) return std::nullopt;
  for (const Keyframe& k : *track->keys) {
    if (std::abs(k.time - t) < kSameTimeMs) return k.easing;
  }
  return std::nullopt;
}

}  // namespace

std::string message(Motion::PathError error) {
  switch (error) {
    case Motion::PathError::HasPath:
      return "it has a motion path already";
    case Motion::PathError::NotTwoPlaces:
      return "it needs two places: move it, and key it, first";
    case Motion::PathError::NoPath:
      return "it needs two places";
  }
  return "it needs two places";
}

Motion Motion::with_path(const Motion& motion, std::optional<path::MotionPath> path) {
  Motion out = motion;
  out.path = std::move(path);
  return out;
}

Motion Motion::remove_path(const Motion& motion) {
  Motion out;
  for (const Track& t : motion.tracks) {
    if (t.property != MotionProperty::Path) out.tracks.push_back(t);
  }
  return out;
}

std::expected<Motion, Motion::PathError> Motion::make_path_from_keys(const Motion& motion) {
  if (motion.path) return std::unexpected(PathError::HasPath);
  const Track* x = track(motion, MotionProperty::X);
  const Track* y = track(motion, MotionProperty::Y);
  std::vector<double> all;
  for (const Track* t : {x, y}) {
    if (!t) continue;
    for (const Keyframe& k : *t->keys) all.push_back(k.time);
  }
  std::stable_sort(all.begin(), all.end());
  std::vector<double> times;
  for (double t : all) {
    if (times.empty() || std::abs(t - times.back()) >= kSameTimeMs) times.push_back(t);
  }

  std::vector<geom::Point> places;
  places.reserve(times.size());
  const auto coordinate = [](const Track* t, double time) {
    if (!t) return 0.0;
    const auto v = Track::value_at(*t->keys, time);
    return v && v->as_number() ? *v->as_number() : 0.0;
  };
  for (double t : times) places.push_back(geom::Point{coordinate(x, t), coordinate(y, t)});
  bool moves = false;
  for (std::size_t i = 1; i < places.size() && !moves; ++i) {
    moves = geom::distance(places[i - 1], places[i]) > kSamePlace;
  }
  if (!moves) return std::unexpected(PathError::NotTwoPlaces);
  std::optional<path::MotionPath> made = path::MotionPath::through_points(places);
  if (!made) return std::unexpected(PathError::NoPath);

  const std::vector<double> progress = made->place_progress();
  Motion out = with_path(motion, std::move(made));
  for (std::size_t i = 0; i < times.size() && i < progress.size(); ++i) {
    std::optional<Easing> easing = easing_at(x, times[i]);
    if (!easing) easing = easing_at(y, times[i]);
    out = set_key(out, MotionProperty::Path, KeyValue::number(progress[i]), easing, times[i]);
  }
  return out;
}

Motion Motion::attach_path(const Motion& motion, path::MotionPath path, double duration) {
  double start = 0.0;
  bool any = false;
  for (const Track& t : motion.tracks) {
    if (t.keys->empty()) continue;
    start = any ? std::min(start, t.keys->front().time) : t.keys->front().time;
    any = true;
  }
  // Also catches a duration that is not a number or infinite.
  const double span = std::isfinite(duration) && duration > 2.0 ? duration : 2.0;
  Motion out = remove_path(motion);
  out.path = std::move(path);
  out = set_key(out, MotionProperty::Path, KeyValue::number(0.0), Easing::linear(), start);
  return set_key(out, MotionProperty::Path, KeyValue::number(1.0), kEaseInOut, start + span);
}

std::optional<Motion> Motion::move_path_place(const Motion& motion, std::size_t place,
                                              geom::Point point) {
  if (!motion.path || !geom::is_finite(point)) return std::nullopt;
  std::optional<path::MotionPath> moved = motion.path->move_place(place, point);
  if (!moved) return std::nullopt;
  Motion out = motion;
  const std::size_t old_places = motion.path->places().size();
  for (Track& t : out.tracks) {
    if (t.property != MotionProperty::Path) continue;
    if (t.keys->size() == old_places) {
      const std::vector<double> progress = moved->place_progress();
      std::vector<Keyframe> keys = *t.keys;
      for (std::size_t i = 0; i < keys.size() && i < progress.size(); ++i) {
        keys[i].value = KeyValue::number(progress[i]);
      }
      t.keys = std::make_shared<const std::vector<Keyframe>>(std::move(keys));
    }
    break;  // only the first path track
  }
  out.path = std::move(moved);
  return out;
}

}  // namespace model::motion
