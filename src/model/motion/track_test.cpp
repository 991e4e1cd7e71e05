#include "model/motion/track.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace model::motion {
namespace {

using paint::Rgba;

Keyframe num(double time, double value, Easing easing = Easing::linear()) {
  return Keyframe{easing, KeyValue::number(value), time};
}

Keyframe col(double time, Rgba c, Easing easing = Easing::linear()) {
  return Keyframe{easing, KeyValue::colour(c), time};
}

KeyList keys(std::vector<Keyframe> k) {
  return std::make_shared<const std::vector<Keyframe>>(std::move(k));
}

TEST(TrackValue, NumbersAtTimes) {
  const std::vector<Keyframe> two{num(100, 10), num(300, 30, Easing::linear())};
  const std::vector<Keyframe> eased{num(0, 0), num(100, 100, Easing::bounce())};
  const std::vector<Keyframe> one{num(50, 7)};
  const std::vector<Keyframe> three{num(0, 0), num(100, 10), num(200, 0)};
  // Two keys at one time never form a pair: the later one wins from then on.
  const std::vector<Keyframe> same_time{num(0, 0), num(100, 5), num(100, 50), num(200, 60)};
  struct Row {
    const char* what;
    const std::vector<Keyframe>* keys;
    double t;
    double want;
  };
  const Row rows[] = {
      {"before the first key", &two, 0, 10},
      {"long before", &two, -1e9, 10},
      {"at the first key", &two, 100, 10},
      {"between, linear", &two, 150, 15},
      {"at the last key", &two, 300, 30},
      {"after the last key", &two, 1e12, 30},
      {"later key's easing applies", &eased, 50, 100 * Easing::apply(Easing::bounce(), 0.5)},
      {"one key before", &one, 0, 7},
      {"one key at", &one, 50, 7},
      {"one key after", &one, 5000, 7},
      {"middle key", &three, 100, 10},
      {"second stretch", &three, 150, 5},
      {"equal times: just before", &same_time, 99.999, 5 * 99.999 / 100},
      {"equal times: at", &same_time, 100, 50},
      {"equal times: after", &same_time, 150, 55},
  };
  for (const Row& row : rows) {
    const auto v = Track::value_at(*row.keys, row.t);
    ASSERT_TRUE(v && v->as_number()) << row.what;
    EXPECT_NEAR(*v->as_number(), row.want, 1e-9) << row.what;
  }
  EXPECT_FALSE(Track::value_at({}, 0));
}

TEST(TrackValue, DefaultEasingShapesTheStretch) {
  const std::vector<Keyframe> k{num(0, 0), Keyframe{Easing(), KeyValue::number(1), 1000}};
  const auto v = Track::value_at(k, 250);
  EXPECT_DOUBLE_EQ(*v->as_number(), Easing::apply(Easing(), 0.25));
  EXPECT_GT(*v->as_number(), 0.25);  // ease-out runs ahead of linear
}

TEST(TrackValue, ColoursMixWithPremultipliedAlpha) {
  const Rgba red{1, 0, 0, 1};
  const Rgba clear_blue{0, 0, 1, 0};
  const Rgba clear_green{0, 1, 0, 0};
  struct Row {
    const char* what;
    Rgba from, to;
    double t;
    Rgba want;
  };
  const Row rows[] = {
      {"opaque red to clear blue", red, clear_blue, 50, Rgba{1, 0, 0, 0.5f}},
      {"both transparent", clear_green, clear_blue, 50, Rgba{0, 0, 0, 0}},
      {"half alpha grey to white", Rgba{0.5f, 0.5f, 0.5f, 0.5f}, Rgba{1, 1, 1, 1}, 50,
       Rgba{(0.75f * 0.5f + 0.25f) / 0.75f, (0.75f * 0.5f + 0.25f) / 0.75f,
            (0.75f * 0.5f + 0.25f) / 0.75f, 0.75f}},
      {"out-of-range input clamps", Rgba{2, 0, 0, 1}, Rgba{2, 0, 0, 1}, 50, Rgba{1, 0, 0, 1}},
  };
  for (const Row& row : rows) {
    const std::vector<Keyframe> k{col(0, row.from), col(100, row.to)};
    const auto v = Track::value_at(k, row.t);
    ASSERT_TRUE(v && v->as_colour()) << row.what;
    const Rgba c = *v->as_colour();
    EXPECT_NEAR(c.r, row.want.r, 1e-6) << row.what;
    EXPECT_NEAR(c.g, row.want.g, 1e-6) << row.what;
    EXPECT_NEAR(c.b, row.want.b, 1e-6) << row.what;
    EXPECT_NEAR(c.a, row.want.a, 1e-6) << row.what;
  }
}

TEST(TrackValue, MixedKindsHoldTheEarlierValue) {
  const std::vector<Keyframe> k{col(0, Rgba{1, 0, 0, 1}), num(100, 5)};
  EXPECT_EQ(Track::value_at(k, 50), KeyValue::colour(Rgba{1, 0, 0, 1}));
  EXPECT_EQ(Track::value_at(k, 100), KeyValue::number(5));
}

Motion motion_of(std::vector<Track> tracks) {
  Motion m;
  m.tracks = std::move(tracks);
  return m;
}

TEST(Motion, EmptyMotionSamplesToDefaults) {
  const Motion m;
  EXPECT_EQ(Motion::sample(m, 123), (MotionSample{0, 0, 0, 1, 1, std::nullopt}));
  EXPECT_EQ(Motion::duration(m), 0.0);
  EXPECT_TRUE(Motion::key_times(m).empty());
  EXPECT_EQ(Motion::key_count(m), 0u);
  EXPECT_FALSE(Motion::key_near(m, 0));
  EXPECT_FALSE(Motion::value_at(m, MotionProperty::X, 0));
}

TEST(Motion, SampleReadsEveryProperty) {
  const Motion m = motion_of({
      Track{keys({num(0, 0), num(100, 100)}), MotionProperty::X},
      Track{keys({num(0, 10)}), MotionProperty::Y},
      Track{keys({num(0, 90)}), MotionProperty::Rotation},
      // A colour where a number belongs counts as 0.
      Track{keys({col(0, Rgba{})}), MotionProperty::Scale},
      // An empty track gives the default.
      Track{keys({}), MotionProperty::Opacity},
      Track{keys({col(0, Rgba{0, 1, 0, 1})}), MotionProperty::Colour},
  });
  const MotionSample s = Motion::sample(m, 25);
  EXPECT_DOUBLE_EQ(s.x, 25);
  EXPECT_DOUBLE_EQ(s.y, 10);
  EXPECT_DOUBLE_EQ(s.rotation, 90);
  EXPECT_DOUBLE_EQ(s.scale, 0);
  EXPECT_DOUBLE_EQ(s.opacity, 1);
  EXPECT_EQ(s.colour, (Rgba{0, 1, 0, 1}));

  // A number on the colour track gives no colour.
  const Motion n = motion_of({Track{keys({num(0, 1)}), MotionProperty::Colour}});
  EXPECT_FALSE(Motion::sample(n, 0).colour);
}

TEST(Motion, PositionFollowsThePathOnlyWithAPathTrack) {
  Motion m = motion_of({
      Track{keys({num(0, 5)}), MotionProperty::X},
      Track{keys({num(0, 6)}), MotionProperty::Y},
  });
  m.path = path::MotionPath::from_bezpath({geom::PathEl::move_to({0, 0}),
                                           geom::PathEl::line_to({100, 0}),
                                           geom::PathEl::line_to({100, 100})});
  EXPECT_EQ(Motion::position_at(m, 0), (geom::Point{5, 6}));

  Motion::track_mut(m, MotionProperty::Path).keys = keys({num(0, 0.5)});
  const geom::Point half = Motion::position_at(m, 0);
  EXPECT_NEAR(half.x, 100, 1e-6);
  EXPECT_NEAR(half.y, 0, 1e-6);
  EXPECT_EQ(Motion::sample(m, 0).x, half.x);

  // Without a path, a path track is ignored.
  Motion no_path = m;
  no_path.path.reset();
  EXPECT_EQ(Motion::position_at(no_path, 0), (geom::Point{5, 6}));
}

TEST(Motion, KeyTimesMergeTimesWithinAMillisecond) {
  const Motion m = motion_of({
      Track{keys({num(100, 0), num(101.7, 0)}), MotionProperty::X},
      Track{keys({num(100.6, 0), num(40, 0)}), MotionProperty::Y},
  });
  EXPECT_EQ(Motion::key_times(m), (std::vector<double>{40, 100, 101.7}));
  EXPECT_EQ(Motion::key_count(m), 4u);
  EXPECT_EQ(Motion::key_near(m, 100.9), 100.0);  // both within 1 ms: the first wins
  EXPECT_EQ(Motion::key_near(m, 101.0), 101.7);  // exactly 1 ms from 100 is not near
  EXPECT_EQ(Motion::key_near(m, 102.6), 101.7);
  EXPECT_FALSE(Motion::key_near(m, 102.7));
  // Duration: the largest last key, not the largest key overall.
  EXPECT_EQ(Motion::duration(m), 101.7);

  const Motion spaced =
      motion_of({Track{keys({num(0, 0), num(0.5, 0), num(1.2, 0), num(3, 0)}), MotionProperty::X}});
  EXPECT_EQ(Motion::key_times(spaced), (std::vector<double>{0, 1.2, 3}));
}

TEST(Motion, TrackMutKeepsTracksSortedAndFindsTheFirst) {
  Motion m;
  Motion::track_mut(m, MotionProperty::Opacity).keys = keys({num(0, 1)});
  Motion::track_mut(m, MotionProperty::X).keys = keys({num(0, 2)});
  Motion::track_mut(m, MotionProperty::Colour);
  ASSERT_EQ(m.tracks.size(), 3u);
  EXPECT_EQ(m.tracks[0].property, MotionProperty::X);
  EXPECT_EQ(m.tracks[1].property, MotionProperty::Opacity);
  EXPECT_EQ(m.tracks[2].property, MotionProperty::Colour);
  EXPECT_TRUE(m.tracks[2].keys->empty());
  // Asking again returns the existing track.
  EXPECT_EQ(Motion::track_mut(m, MotionProperty::X).keys->size(), 1u);
  EXPECT_EQ(m.tracks.size(), 3u);
  EXPECT_EQ(Motion::track(m, MotionProperty::Opacity), &m.tracks[1]);
  EXPECT_EQ(Motion::track(m, MotionProperty::Path), nullptr);
}

TEST(MotionProperty, NamesAndCodes) {
  struct Row {
    const char* text;
    std::optional<MotionProperty> p;
  };
  const Row rows[] = {
      {"x", MotionProperty::X},
      {" Y ", MotionProperty::Y},
      {"rotation", MotionProperty::Rotation},
      {"ROTATE", MotionProperty::Rotation},
      {"scale", MotionProperty::Scale},
      {"s", MotionProperty::Scale},
      {"opacity", MotionProperty::Opacity},
      {"O", MotionProperty::Opacity},
      {"colour", MotionProperty::Colour},
      {"Color", MotionProperty::Colour},
      {"path", MotionProperty::Path},
      {"", std::nullopt},
      {"z", std::nullopt},
      {"x y", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(MotionProperty::from_name(row.text), row.p) << row.text;
  for (std::uint8_t code = 0; code < MotionProperty::kCount; ++code) {
    const auto p = MotionProperty::from_code(code);
    ASSERT_TRUE(p);
    EXPECT_EQ(MotionProperty::from_name(MotionProperty::name(*p)), p);
  }
  EXPECT_FALSE(MotionProperty::from_code(7));
}

TEST(Motion, EqualityComparesKeysByValue) {
  const Motion a = motion_of({Track{keys({num(0, 1), num(10, 2)}), MotionProperty::X}});
  const Motion b = motion_of({Track{keys({num(0, 1), num(10, 2)}), MotionProperty::X}});
  EXPECT_EQ(a, b);
  const Motion c = motion_of({Track{keys({num(0, 1), num(10, 2, Easing())}), MotionProperty::X}});
  EXPECT_NE(a, c);
  const Motion nan = motion_of({Track{keys({num(0, std::nan(""))}), MotionProperty::X}});
  EXPECT_NE(nan, nan);
}

TEST(Motion, CheckedRefusesWhatTheFileCannotHold) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    Motion motion;
    ContentErrorKind kind;
    const char* field;
  };
  Motion bad_path;
  bad_path.path = path::MotionPath::from_bezpath(
      {geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({inf, 0})});
  const Row rows[] = {
      {"NaN value", motion_of({Track{keys({num(0, std::nan(""))}), MotionProperty::X}}),
       ContentErrorKind::NotFinite, "x[0].value"},
      {"infinite time", motion_of({Track{keys({num(0, 0), num(inf, 1)}), MotionProperty::Y}}),
       ContentErrorKind::NotFinite, "y[1].time"},
      {"negative time", motion_of({Track{keys({num(-1, 0)}), MotionProperty::X}}),
       ContentErrorKind::Negative, "x[0].time"},
      {"keys out of order", motion_of({Track{keys({num(5, 0), num(1, 0)}), MotionProperty::X}}),
       ContentErrorKind::OutOfRange, "x[1].time"},
      {"NaN colour",
       motion_of({Track{keys({col(0, Rgba{0, std::nanf(""), 0, 1})}), MotionProperty::Colour}}),
       ContentErrorKind::NotFinite, "colour[0].value"},
      {"NaN easing",
       motion_of({Track{keys({num(0, 0, Easing::spring(inf, 1))}), MotionProperty::X}}),
       ContentErrorKind::NotFinite, "x[0].easing"},
      {"two tracks of one property",
       motion_of({Track{keys({num(0, 0)}), MotionProperty::X},
                  Track{keys({num(0, 0)}), MotionProperty::X}}),
       ContentErrorKind::OutOfRange, "x"},
      {"path coordinate", bad_path, ContentErrorKind::NotFinite, "path"},
  };
  for (const Row& row : rows) {
    const auto r = Motion::checked(row.motion);
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().kind, row.kind) << row.what;
    EXPECT_EQ(r.error().field, row.field) << row.what;
  }
  const Motion good = motion_of({Track{keys({num(0, 0), num(0.2, 1)}), MotionProperty::X}});
  EXPECT_TRUE(Motion::checked(good));
}

}  // namespace
}  // namespace model::motion
