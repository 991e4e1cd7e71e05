#include <gtest/gtest.h>

#include <cmath>

#include "model/motion/track.hpp"

namespace model::motion {
namespace {

const Easing kLinear = Easing::linear();
const Easing kBounce = Easing::bounce();

Keyframe key(double time, double value, Easing easing = kLinear) {
  return Keyframe{easing, KeyValue::number(value), time};
}

Track track_of(MotionProperty p, std::vector<Keyframe> keys) {
  return Track{std::make_shared<const std::vector<Keyframe>>(std::move(keys)), p};
}

const std::vector<Keyframe>& keys_of(const Motion& m, MotionProperty p) {
  static const std::vector<Keyframe> none;
  const Track* t = Motion::track(m, p);
  return t ? *t->keys : none;
}

double near(geom::Point a, geom::Point b) {
  return geom::distance(a, b);
}

TEST(MotionPathFromKeys, AStraightMoveGivesAStraightPathAndProgressKeys) {
  Motion m;
  m.tracks.push_back(track_of(MotionProperty::X, {key(0, 0, kBounce), key(1000, 100)}));
  const auto made = Motion::make_path_from_keys(m);
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE(made->path.has_value());
  EXPECT_NEAR(made->path->total_length(), 100.0, 1e-3);
  EXPECT_LT(near(made->path->point_at(0.5), {50, 0}), 1e-3);
  const auto& path_keys = keys_of(*made, MotionProperty::Path);
  ASSERT_EQ(path_keys.size(), 2u);
  EXPECT_EQ(path_keys[0].time, 0);
  EXPECT_EQ(*path_keys[0].value.as_number(), 0);
  EXPECT_EQ(path_keys[0].easing, kBounce);  // the x key's easing
  EXPECT_EQ(path_keys[1].time, 1000);
  EXPECT_EQ(*path_keys[1].value.as_number(), 1);
  EXPECT_EQ(keys_of(*made, MotionProperty::X).size(), 2u);  // x stays
  // The object now travels along the path.
  EXPECT_LT(near(Motion::position_at(*made, 1000), {100, 0}), 1e-3);
}

TEST(MotionPathFromKeys, Refusals) {
  Motion still;
  still.tracks.push_back(track_of(MotionProperty::X, {key(0, 5), key(500, 5), key(900, 5.005)}));
  EXPECT_EQ(Motion::make_path_from_keys(still).error(), Motion::PathError::NotTwoPlaces);
  EXPECT_EQ(message(Motion::PathError::NotTwoPlaces),
            "it needs two places: move it, and key it, first");

  // An x key at 500 and a y key at 500.4 are one time: one place.
  Motion one;
  one.tracks.push_back(track_of(MotionProperty::X, {key(500, 10)}));
  one.tracks.push_back(track_of(MotionProperty::Y, {key(500.4, 20)}));
  EXPECT_EQ(Motion::make_path_from_keys(one).error(), Motion::PathError::NotTwoPlaces);

  EXPECT_EQ(Motion::make_path_from_keys(Motion{}).error(), Motion::PathError::NotTwoPlaces);

  Motion has = one;
  has.path = path::MotionPath::through_points(std::vector<geom::Point>{{0, 0}, {1, 1}});
  EXPECT_EQ(Motion::make_path_from_keys(has).error(), Motion::PathError::HasPath);
  EXPECT_EQ(message(Motion::PathError::HasPath), "it has a motion path already");
  EXPECT_EQ(message(Motion::PathError::NoPath), "it needs two places");
}

TEST(MotionPathFromKeys, KeysOnlyOnTheYTrackWork) {
  Motion m;
  m.tracks.push_back(track_of(MotionProperty::Y, {key(0, 0), key(400, 30, kBounce), key(800, 0)}));
  const auto made = Motion::make_path_from_keys(m);
  ASSERT_TRUE(made.has_value());
  const auto& path_keys = keys_of(*made, MotionProperty::Path);
  ASSERT_EQ(path_keys.size(), 3u);
  EXPECT_EQ(path_keys[1].easing, kBounce);
  EXPECT_NEAR(*path_keys[1].value.as_number(), 0.5, 1e-6);
}

TEST(MotionPath, AttachFollowsFromTheFirstKey) {
  const auto path = *path::MotionPath::through_points(std::vector<geom::Point>{{0, 0}, {50, 50}});
  struct Case {
    const char* what;
    Motion motion;
    double duration;
    double start, end;
  };
  Motion keyed;
  keyed.tracks.push_back(track_of(MotionProperty::Opacity, {key(300, 1)}));
  keyed.tracks.push_back(track_of(MotionProperty::Path, {key(100, 0.2), key(900, 0.7)}));
  const Case cases[] = {
      {"no keys, 1000 ms", Motion{}, 1000, 0, 1000},
      {"no keys, 1 ms", Motion{}, 1, 0, 2},
      {"no keys, not a number", Motion{}, std::nan(""), 0, 2},
      {"starts at the earliest key, path keys included", keyed, 500, 100, 600},
  };
  for (const Case& c : cases) {
    const Motion m = Motion::attach_path(c.motion, path, c.duration);
    const auto& keys = keys_of(m, MotionProperty::Path);
    ASSERT_EQ(keys.size(), 2u) << c.what;
    EXPECT_EQ(keys[0].time, c.start) << c.what;
    EXPECT_EQ(keys[0].easing, kLinear) << c.what;
    EXPECT_EQ(*keys[0].value.as_number(), 0) << c.what;
    EXPECT_EQ(keys[1].time, c.end) << c.what;
    EXPECT_EQ(keys[1].easing, Easing::cubic_bezier(0.65, 0, 0.35, 1)) << c.what;
    EXPECT_EQ(*keys[1].value.as_number(), 1) << c.what;
    EXPECT_EQ(m.path, path) << c.what;
  }
}

TEST(MotionPath, RemoveDropsPathAndPathTracksOnly) {
  Motion m = Motion::attach_path(
      Motion{}, *path::MotionPath::through_points(std::vector<geom::Point>{{0, 0}, {5, 5}}), 1000);
  m = Motion::set_key(m, MotionProperty::Scale, KeyValue::number(2), std::nullopt, 0);
  const Motion removed = Motion::remove_path(m);
  EXPECT_FALSE(removed.path.has_value());
  ASSERT_EQ(removed.tracks.size(), 1u);
  EXPECT_EQ(removed.tracks[0].property, MotionProperty::Scale);
  EXPECT_TRUE(Motion::with_path(removed, m.path).path.has_value());
}

TEST(MotionPath, MovingAPlaceKeepsTheKeysOnTheirPlaces) {
  Motion m;
  m.tracks.push_back(track_of(MotionProperty::X, {key(0, 0), key(500, 100), key(1000, 100)}));
  m.tracks.push_back(track_of(MotionProperty::Y, {key(0, 0), key(500, 0), key(1000, 100)}));
  const Motion made = *Motion::make_path_from_keys(m);
  const auto moved = Motion::move_path_place(made, 1, {150, -40});
  ASSERT_TRUE(moved.has_value());
  EXPECT_LT(near(Motion::position_at(*moved, 500), {150, -40}), 1e-3);
  EXPECT_LT(near(Motion::position_at(*moved, 1000), {100, 100}), 1e-3);
  EXPECT_LT(near(Motion::position_at(*moved, 0), {0, 0}), 1e-3);

  EXPECT_FALSE(Motion::move_path_place(made, 3, {0, 0}).has_value());
  EXPECT_FALSE(Motion::move_path_place(m, 0, {0, 0}).has_value());  // no path
  EXPECT_FALSE(Motion::move_path_place(made, 0, {std::nan(""), 0}).has_value());

  // Path keys that do not match the places keep their values.
  Motion odd = made;
  odd = Motion::set_key(odd, MotionProperty::Path, KeyValue::number(0.9), std::nullopt, 1500);
  const auto kept = Motion::move_path_place(odd, 1, {150, -40});
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(keys_of(*kept, MotionProperty::Path), keys_of(odd, MotionProperty::Path));
}

}  // namespace
}  // namespace model::motion
