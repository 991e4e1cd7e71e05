#include "model/collections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace model {
namespace {

using motion::Keyframe;
using motion::KeyValue;
using motion::Motion;
using motion::MotionProperty;
using motion::Track;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Keyframe key(double time, double value = 0.0) {
  Keyframe k;
  k.time = time;
  k.value = KeyValue::number(value);
  return k;
}

Track track(MotionProperty property, std::vector<Keyframe> keys) {
  return Track{std::make_shared<const std::vector<Keyframe>>(std::move(keys)), property};
}

std::vector<double> times_of(const std::vector<Keyframe>& keys) {
  std::vector<double> out;
  for (const auto& k : keys) out.push_back(k.time);
  return out;
}

TEST(TotalOrder, OrdersSignedZerosInfinitiesAndNans) {
  const double neg_nan = -kNan;
  std::vector<double> values{kNan, 1.0, -0.0, kInf, neg_nan, 0.0, -kInf, -2.0};
  motion::sort_times(values);
  EXPECT_TRUE(std::isnan(values[0]) && std::signbit(values[0]));
  EXPECT_EQ(values[1], -kInf);
  EXPECT_EQ(values[2], -2.0);
  EXPECT_TRUE(values[3] == 0.0 && std::signbit(values[3]));
  EXPECT_TRUE(values[4] == 0.0 && !std::signbit(values[4]));
  EXPECT_EQ(values[5], 1.0);
  EXPECT_EQ(values[6], kInf);
  EXPECT_TRUE(std::isnan(values[7]) && !std::signbit(values[7]));
}

TEST(Keyframes, SortIsStableAndPutsNanLast) {
  std::vector<Keyframe> keys{key(2.0, 1), key(kNan, 2), key(-1.0, 3), key(0.5, 4), key(2.0, 5)};
  motion::sort_keyframes(keys);
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].time, -1.0);
  EXPECT_EQ(keys[1].time, 0.5);
  EXPECT_EQ(*keys[2].value.as_number(), 1.0);  // the two keys at 2.0 keep their order
  EXPECT_EQ(*keys[3].value.as_number(), 5.0);
  EXPECT_TRUE(std::isnan(keys[4].time));
}

TEST(Keyframes, TracksSortByCodeStably) {
  std::vector<Track> tracks{track(MotionProperty::Opacity, {key(1)}), track(MotionProperty::X, {}),
                            track(MotionProperty::Opacity, {key(2)})};
  motion::sort_tracks(tracks);
  EXPECT_EQ(tracks[0].property, MotionProperty::X);
  EXPECT_EQ(tracks[1].keys->front().time, 1.0);
  EXPECT_EQ(tracks[2].keys->front().time, 2.0);
}

TEST(Keyframes, ApartFromDropsKeysWithinOneMillisecond) {
  const std::vector<Keyframe> keys{key(0), key(999.5), key(1000), key(1001), key(kNan)};
  EXPECT_EQ(times_of(motion::keyframes_apart_from(keys, 1000.0)), (std::vector<double>{0, 1001}));
  // A time that is not a number keeps nothing.
  EXPECT_TRUE(motion::keyframes_apart_from(keys, kNan).empty());
}

TEST(Keyframes, TimesOfChosenTracksFollowTheCodeOrder) {
  const std::vector<Track> tracks{
      track(MotionProperty::Y, {key(5), key(7)}), track(MotionProperty::Opacity, {key(3)}),
      track(MotionProperty::Y, {key(99)}),  // a second y track is ignored
  };
  const std::vector<MotionProperty> xy{MotionProperty::X, MotionProperty::Y};
  EXPECT_EQ(motion::keyframe_times_for(tracks, xy), (std::vector<double>{5, 7}));
  const std::vector<MotionProperty> oy{MotionProperty::Opacity, MotionProperty::Y};
  EXPECT_EQ(motion::keyframe_times_for(tracks, oy), (std::vector<double>{3, 5, 7}));
  EXPECT_EQ(motion::all_keyframe_times(tracks), (std::vector<double>{5, 7, 3, 99}));
}

TEST(Keyframes, PositionsReadMissingValuesAsZero) {
  Motion m;
  m.tracks.push_back(track(MotionProperty::X, {key(0, 10), key(100, 20)}));
  Keyframe colour = key(0);
  colour.value = KeyValue::colour(paint::Rgba{1, 0, 0, 1});
  m.tracks.push_back(track(MotionProperty::Y, {colour}));
  const std::vector<double> times{0.0, 100.0};
  const auto got = motion::positions_at(m, times);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<double, double>{10.0, 0.0}));
  EXPECT_EQ(got[1], (std::pair<double, double>{20.0, 0.0}));
}

TEST(Keyframes, NumberValuesPairUpToTheShorterList) {
  Keyframe eased = key(4, 1);
  eased.easing = motion::Easing{};
  const std::vector<Keyframe> keys{key(1), key(2), key(3), eased};
  const std::vector<double> numbers{7, 8};
  const auto got = motion::with_number_values(keys, numbers);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].time, 2.0);
  EXPECT_EQ(*got[1].value.as_number(), 8.0);
  const std::vector<double> many{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(motion::with_number_values(keys, many).size(), 4u);
}

TEST(Keyframes, PropsAsTextKeepsOnlyStrings) {
  motion::KeyframeProps props;
  props["translate"] = 12;
  props["opacity"] = "0.5";
  props["filter"] = nlohmann::json::array({"a"});
  const auto got = motion::props_as_text(props);
  const std::vector<std::pair<std::string, std::string>> want{
      {"filter", ""}, {"opacity", "0.5"}, {"translate", ""}};
  EXPECT_EQ(got, want);
}

TEST(NumberList, ReadsTrimmedPiecesOrFailsWhole) {
  const auto ok = motion::parse_number_list(" 0.25, .1 ,1e0,1", ',');
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, (std::vector<double>{0.25, 0.1, 1.0, 1.0}));

  const auto signs = motion::parse_number_list("+2,-3.5e-1,\u2003-0\u00a0", ',');
  ASSERT_TRUE(signs.has_value());
  EXPECT_EQ((*signs)[0], 2.0);
  EXPECT_EQ((*signs)[1], -0.35);
  EXPECT_TRUE((*signs)[2] == 0.0 && std::signbit((*signs)[2]));

  const auto words = motion::parse_number_list("inf;-Infinity;NaN;1e400;-1e-400", ';');
  ASSERT_TRUE(words.has_value());
  EXPECT_EQ((*words)[0], kInf);
  EXPECT_EQ((*words)[1], -kInf);
  EXPECT_TRUE(std::isnan((*words)[2]));
  EXPECT_EQ((*words)[3], kInf);
  EXPECT_TRUE((*words)[4] == 0.0 && std::signbit((*words)[4]));

  struct Bad {
    std::string text;
    char sep;
    std::size_t index;
  };
  const Bad bad[] = {
      {"0.25,,1", ',', 1}, {"", ',', 0},        {"1;2", ',', 0},    {"1,2,x", ',', 2},
      {"+-1", ',', 0},     {"0x10", ',', 0},    {"nan(1)", ',', 0}, {"1 2", ',', 0},
      {"1,", ',', 1},      {"infinit", ',', 0}, {"1e", ',', 0},     {".", ',', 0},
  };
  for (const Bad& b : bad) {
    const auto got = motion::parse_number_list(b.text, b.sep);
    ASSERT_FALSE(got.has_value()) << b.text;
    EXPECT_EQ(got.error().index, b.index) << b.text;
  }
  EXPECT_EQ(message(motion::parse_number_list("a", ',').error()), "\u201ca\u201d is not a number.");
}

TEST(PageMotion, SelectorsOfElements) {
  const std::vector<nlohmann::json> elements{
      {{"selector", "#a"}}, {{"tag", "li"}}, {{"selector", 3}}, nlohmann::json("x")};
  EXPECT_EQ(motion::page::element_selectors(elements),
            (std::vector<std::string>{"#a", "", "", ""}));
}

TEST(PageMotion, ScrollDrivenEntriesGoLast) {
  struct Entry {
    std::string timeline;
    int n;
  };
  std::vector<Entry> entries{{"scroll", 1}, {"view", 2}, {"scroll", 3}, {"", 4}};
  motion::page::order_scroll_last(entries);
  std::vector<int> order;
  for (const auto& e : entries) order.push_back(e.n);
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

TEST(PageMotion, ElementsSortByBoxCentre) {
  using motion::page::ElementBox;
  const std::vector<ElementBox> boxes{
      {100, 0, 10, 10},  // centre x 105
      {0, 50, 20, 10},   // centre 10, 55
      {5, 0, 10, 10},    // centre 10, 5
      {kNan, 0, 1, 1},   // NaN sorts after every number
      {0, 0, 20, 10},    // centre 10, 5: ties with 2, keeps its place
  };
  std::vector<std::size_t> indices{0, 1, 2, 3, 4, 9};
  motion::page::sort_by_box_centre(indices, boxes);
  EXPECT_EQ(indices, (std::vector<std::size_t>{2, 4, 1, 0, 3, 9}));
}

TEST(TextRuns, RebaseDropsTheRangeAndShiftsLaterOffsets) {
  const text_ops::OffsetMap map{{0, 1.0}, {3, 2.0}, {5, 3.0}, {7, 4.0}, {9, 5.0}};
  const auto got = text_ops::rebase_offsets(map, 3, 7, 3, static_cast<std::uint64_t>(-4));
  const std::vector<std::pair<std::uint64_t, double>> want{{0, 1.0}, {3, 2.0}, {3, 4.0}, {5, 5.0}};
  EXPECT_EQ(got, want);
  // An insertion: nothing dropped (lo == hi), later offsets move up.
  const auto ins = text_ops::rebase_offsets(map, 5, 5, 4, 2);
  const std::vector<std::pair<std::uint64_t, double>> want_ins{
      {0, 1.0}, {3, 2.0}, {7, 3.0}, {9, 4.0}, {11, 5.0}};
  EXPECT_EQ(ins, want_ins);
}

TEST(TextRuns, NonzeroEntriesKeepNan) {
  const text_ops::OffsetMap map{{0, 0.0}, {4, -0.0}, {8, 2.5}, {12, kNan}};
  const auto got = text_ops::nonzero_entries(map);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<std::uint64_t, double>{8, 2.5}));
  EXPECT_EQ(got[1].first, 12u);
  EXPECT_TRUE(std::isnan(got[1].second));
}

TEST(BrushPoints, SamplesAndInverseMapping) {
  const std::vector<geom::Point> pts{{30, 8}, {-1, 2}};
  const auto samples = paint::samples_from_points(pts);
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0], (BrushPoint{30, 8, 1.0f, 0.0f, 0.0f, 0.0f}));

  const geom::Affine m{2, 0, 0, 2, 10, 0};
  const auto local = paint::points_into(pts, m);
  EXPECT_EQ(local[0], (geom::Point{10, 4}));
  // Round trip through a sheared, rotated, moved transform.
  const geom::Affine r = geom::Affine::rotate(0.7) * geom::Affine{1, 0.3, 0.2, 1, 5, -3};
  const auto back = paint::points_into(pts, r);
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const geom::Point p = r.apply(back[i]);
    EXPECT_NEAR(p.x, pts[i].x, 1e-9);
    EXPECT_NEAR(p.y, pts[i].y, 1e-9);
  }
  const auto singular = paint::points_into(pts, geom::Affine{0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(std::isfinite(singular[0].x));
}

}  // namespace
}  // namespace model
