#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "model/motion/length_setting.hpp"
#include "model/motion/track.hpp"
#include "model/tx/apply.hpp"

namespace model::motion {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const Easing kLinear = Easing::linear();
const Easing kBounce = Easing::bounce();

Keyframe key(double time, double value, Easing easing = kLinear) {
  return Keyframe{easing, KeyValue::number(value), time};
}

Track track_of(MotionProperty p, std::vector<Keyframe> keys) {
  return Track{std::make_shared<const std::vector<Keyframe>>(std::move(keys)), p};
}

std::vector<double> times(const Motion& m, MotionProperty p) {
  std::vector<double> out;
  if (const Track* t = Motion::track(m, p)) {
    for (const Keyframe& k : *t->keys) out.push_back(k.time);
  }
  return out;
}

// x keys at 250 and 1000, y key at 1000.
Motion sample() {
  Motion m;
  m.tracks.push_back(track_of(MotionProperty::X, {key(250, 1), key(1000, 2, kBounce)}));
  m.tracks.push_back(track_of(MotionProperty::Y, {key(1000, 5)}));
  return m;
}

TEST(MotionEdit, SetKeyReplacesAKeyWithinOneMillisecondElseAdds) {
  struct Case {
    const char* what;
    double time;
    std::optional<Easing> easing;
    std::vector<double> x_times;
    double value_at_1000;
    Easing easing_at_1000;
  };
  const Case cases[] = {
      {"499.6 ms away from nothing adds", 499.6, std::nullopt, {250, 499.6, 1000}, 2, kBounce},
      {"999.6 ms replaces the key at 1000, keeping its time and easing",
       999.6,
       std::nullopt,
       {250, 1000},
       9,
       kBounce},
      {"with an easing it replaces that too", 1000.4, kLinear, {250, 1000}, 9, kLinear},
      {"1001 ms adds", 1001, std::nullopt, {250, 1000, 1001}, 2, kBounce},
  };
  for (const Case& c : cases) {
    const Motion m =
        Motion::set_key(sample(), MotionProperty::X, KeyValue::number(9), c.easing, c.time);
    EXPECT_EQ(times(m, MotionProperty::X), c.x_times) << c.what;
    const auto& keys = *Motion::track(m, MotionProperty::X)->keys;
    const auto at =
        std::find_if(keys.begin(), keys.end(), [](const Keyframe& k) { return k.time == 1000; });
    ASSERT_NE(at, keys.end()) << c.what;
    EXPECT_EQ(*at->value.as_number(), c.value_at_1000) << c.what;
    EXPECT_EQ(at->easing, c.easing_at_1000) << c.what;
  }
}

TEST(MotionEdit, SetKeyDefaultsAndOutsideNumbers) {
  const Motion base = sample();
  // A new key without an easing gets "ease-out"; a new track is put in code order.
  Motion m =
      Motion::set_key(base, MotionProperty::Rotation, KeyValue::number(90), std::nullopt, 10);
  ASSERT_EQ(m.tracks.size(), 3u);
  EXPECT_EQ(m.tracks[2].property, MotionProperty::Rotation);
  EXPECT_EQ((*m.tracks[2].keys)[0].easing, Easing{});
  EXPECT_EQ(Easing::keyword((*m.tracks[2].keys)[0].easing), "ease-out");
  // Untouched tracks keep sharing their key lists.
  EXPECT_EQ(m.tracks[0].keys, base.tracks[0].keys);
  EXPECT_EQ(m.tracks[1].keys, base.tracks[1].keys);

  for (const double t : {-20.0, kNaN, -kInf, kInf}) {
    const Motion at = Motion::set_key(Motion{}, MotionProperty::Y, KeyValue::number(1), {}, t);
    EXPECT_EQ(times(at, MotionProperty::Y), std::vector<double>{0}) << t;
  }
  // A value that is not finite never reaches a motion.
  EXPECT_EQ(Motion::set_key(base, MotionProperty::X, KeyValue::number(kNaN), {}, 5), base);
  EXPECT_EQ(
      Motion::set_key(base, MotionProperty::Colour,
                      KeyValue::colour(paint::Rgba{1, 0, 0, static_cast<float>(kInf)}), {}, 5),
      base);
}

TEST(MotionEdit, SetEasingAtChangesEveryTrackWithAKeyThere) {
  const Motion base = sample();
  const Motion m = Motion::set_easing_at(base, 1000.5, kLinear);
  EXPECT_EQ((*m.tracks[0].keys)[1].easing, kLinear);
  EXPECT_EQ((*m.tracks[0].keys)[0].easing, kLinear);  // 250 was linear already
  EXPECT_EQ((*m.tracks[1].keys)[0].easing, kLinear);
  EXPECT_EQ(*(*m.tracks[1].keys)[0].value.as_number(), 5);

  const Motion none = Motion::set_easing_at(base, 600, kBounce);
  EXPECT_EQ(none.tracks[0].keys, base.tracks[0].keys);
}

TEST(MotionEdit, MoveKeys) {
  const Motion base = sample();
  // The key at 1000 lands on the key at 250 and replaces it.
  const Motion m = Motion::move_keys(base, 1000, 250);
  ASSERT_EQ(times(m, MotionProperty::X), std::vector<double>{250});
  EXPECT_EQ(*(*m.tracks[0].keys)[0].value.as_number(), 2);
  EXPECT_EQ((*m.tracks[0].keys)[0].easing, kBounce);
  EXPECT_EQ(times(m, MotionProperty::Y), std::vector<double>{250});

  EXPECT_EQ(Motion::move_keys(base, 600, 100), base);
  EXPECT_EQ(times(Motion::move_keys(base, 250, -30), MotionProperty::X),
            (std::vector<double>{0, 1000}));
  EXPECT_EQ(times(Motion::move_keys(base, 250, 2000), MotionProperty::X),
            (std::vector<double>{1000, 2000}));
}

TEST(MotionEdit, RemoveKeysDropsEmptyTracksButNotThePath) {
  Motion m = sample();
  m.path = path::MotionPath::through_points(std::vector<geom::Point>{{0, 0}, {10, 0}});
  const Motion removed = Motion::remove_keys_at(m, 1000.9);
  ASSERT_EQ(removed.tracks.size(), 1u);
  EXPECT_EQ(times(removed, MotionProperty::X), std::vector<double>{250});
  EXPECT_TRUE(removed.path.has_value());
}

TEST(MotionEdit, ScaleTimesRoundsToHundredthsOfAMillisecond) {
  Motion m;
  m.tracks.push_back(track_of(MotionProperty::X, {key(333, 0), key(1000, 1)}));
  EXPECT_EQ(times(Motion::scale_times(m, 1.5), MotionProperty::X),
            (std::vector<double>{499.5, 1500}));
  EXPECT_EQ(times(Motion::scale_times(m, 1.0 / 3.0), MotionProperty::X),
            (std::vector<double>{111, 333.33}));
  // 0.005 × 100 = 0.5: halves go away from zero.
  Motion tiny;
  tiny.tracks.push_back(track_of(MotionProperty::X, {key(0.01, 0)}));
  EXPECT_EQ(times(Motion::scale_times(tiny, 0.5), MotionProperty::X), std::vector<double>{0.01});

  for (const double bad : {0.0, -2.0, kNaN, kInf, 1e308}) {
    EXPECT_EQ(Motion::scale_times(m, bad), m) << bad;
  }
}

TEST(MotionLengthSetting, ReadAndWrite) {
  struct Case {
    const char* what;
    nlohmann::json motion;  // null: no "motion" attribute
    bool has;
    nlohmann::json after_setting_4000;
  };
  const Case cases[] = {
      {"absent", nullptr, false, {{"length", 4000.0}}},
      {"a text", "slow", false, {{"length", 4000.0}}},
      {"length 0", {{"length", 0}}, false, {{"length", 4000.0}}},
      {"negative", {{"length", -5}}, false, {{"length", 4000.0}}},
      {"a number text", {{"length", "3000"}}, false, {{"length", 4000.0}}},
      {"usable, other keys kept",
       {{"length", 2500}, {"fps", 60}},
       true,
       {{"length", 4000.0}, {"fps", 60}}},
  };
  for (const Case& c : cases) {
    Document doc;
    if (!c.motion.is_null()) AttrMap::insert(doc.attrs, "motion", c.motion);
    EXPECT_EQ(has_length_setting(doc), c.has) << c.what;
    const auto applied = tx::apply(doc, tx::Tx::make("Length").with(set_length_setting(doc, 4000)));
    ASSERT_TRUE(applied.has_value()) << c.what;
    EXPECT_EQ(*applied->document.attrs.get("motion"), c.after_setting_4000) << c.what;
    EXPECT_TRUE(has_length_setting(applied->document)) << c.what;
  }
  // A length from outside that is not a finite positive number is not stored.
  Document doc;
  for (const double bad : {kNaN, kInf, 0.0, -1.0}) {
    const auto op = set_length_setting(doc, bad);
    EXPECT_EQ(op.get<tx::TxOp::SetDocumentAttrs>()->attrs, doc.attrs) << bad;
  }
}

}  // namespace
}  // namespace model::motion
