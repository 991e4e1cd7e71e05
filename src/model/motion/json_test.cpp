#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/json.hpp"
#include "base/process.hpp"
#include "model/motion/track.hpp"
#include "base/testing/test_paths.hpp"

namespace model::motion {
namespace {

using nlohmann::json;

Keyframe key(double time, double value, Easing easing = Easing{}) {
  return Keyframe{easing, KeyValue::number(value), time};
}

Track track_of(MotionProperty p, std::vector<Keyframe> keys) {
  return Track{std::make_shared<const std::vector<Keyframe>>(std::move(keys)), p};
}

json parse(std::string_view text) {
  auto v = base::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json();
}

// A motion with every kind of key and a path of every element kind.
Motion full_motion() {
  Motion m;
  m.tracks.push_back(
      track_of(MotionProperty::X, {key(0, -12.5, Easing::linear()), key(1000, 3e-7)}));
  m.tracks.push_back(track_of(MotionProperty::Rotation, {key(250.25, 90, Easing::spring(4, 9.5)),
                                                         key(600, 0, Easing::bounce())}));
  m.tracks.push_back(
      Track{std::make_shared<const std::vector<Keyframe>>(std::vector<Keyframe>{
                Keyframe{Easing::cubic_bezier(0.1, 0.2, 0.3, 0.4),
                         KeyValue::colour(paint::Rgba{0.1f, 0.5f, 1.0f, 0.25f}), 40}}),
            MotionProperty::Colour});
  geom::BezPath path{geom::PathEl::move_to({0.1, -2}),
                     geom::PathEl::line_to({10, 1e-5}),
                     geom::PathEl::quad_to({20, 30}, {40, -0.3333333333333333}),
                     geom::PathEl::curve_to({1e6, 2}, {3.14159, 4}, {5, 6}),
                     geom::PathEl::close(),
                     geom::PathEl::move_to({100, 100}),
                     geom::PathEl::line_to({120, 90})};
  m.path = path::MotionPath::from_bezpath(std::move(path));
  return m;
}

TEST(MotionJson, RoundTripsEveryMotionTheEditsMake) {
  Motion made;
  made.tracks.push_back(track_of(MotionProperty::X, {key(0, 0), key(500, 100), key(1000, 100)}));
  made.tracks.push_back(track_of(MotionProperty::Y, {key(0, 0), key(1000, 80)}));
  made = *Motion::make_path_from_keys(made);
  made =
      Motion::set_key(made, MotionProperty::Opacity, KeyValue::number(0.5), Easing::bounce(), 300);
  const Motion scaled = Motion::scale_times(made, 1.37);

  for (const Motion& m : {full_motion(), made, scaled, Motion::remove_path(made)}) {
    const json written = Motion::to_json(m);
    // Through text, as a file holds it.
    const auto read = Motion::from_json(parse(written.dump()));
    ASSERT_TRUE(read.has_value()) << written.dump();
    EXPECT_TRUE(*read == m) << written.dump();
  }
}

TEST(MotionJson, ReadingIsLenient) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<std::vector<std::pair<MotionProperty, std::vector<double>>>> tracks;
  };
  using Tracks = std::vector<std::pair<MotionProperty, std::vector<double>>>;
  const Case cases[] = {
      {"keys within 1 ms are one key, the first wins",
       R"({"tracks":[{"prop":"x","keys":[{"t":2,"v":1},{"t":0.4,"v":2},{"t":0,"v":3}]}]})",
       Tracks{{MotionProperty::X, {0, 2}}}},
      {"a later track of the same property wins",
       R"({"tracks":[{"prop":"x","keys":[{"t":1,"v":1}]},{"prop":" X ","keys":[{"t":5,"v":2}]}]})",
       Tracks{{MotionProperty::X, {5}}}},
      {"a later track without readable keys does not replace",
       R"({"tracks":[{"prop":"x","keys":[{"t":1,"v":1}]},{"prop":"x","keys":[{"t":"a","v":2}]}]})",
       Tracks{{MotionProperty::X, {1}}}},
      {"tracks are sorted by property",
       R"({"tracks":[{"prop":"o","keys":[{"t":1,"v":1}]},{"prop":"rotate","keys":[{"t":1,"v":1}]}]})",
       Tracks{{MotionProperty::Rotation, {1}}, {MotionProperty::Opacity, {1}}}},
      {"unknown properties and broken elements are skipped",
       R"({"tracks":[{"prop":"wobble","keys":[{"t":1,"v":1}]},5,{"prop":3},{"prop":"y","keys":[7,{"t":-4,"v":1},{"v":1},{"t":2}]}]})",
       Tracks{{MotionProperty::Y, {0}}}},
      {"a scale key holding a text is skipped",
       R"({"tracks":[{"prop":"scale","keys":[{"t":1,"v":"2"},{"t":3,"v":2}]}]})",
       Tracks{{MotionProperty::Scale, {3}}}},
      {"a colour key of three numbers is skipped",
       R"({"tracks":[{"prop":"colour","keys":[{"t":1,"v":[1,0,0]},{"t":2,"v":[1,0,0,1]}]}]})",
       Tracks{{MotionProperty::Colour, {2}}}},
      {"a colour key holding a text makes the motion unreadable",
       R"({"tracks":[{"prop":"color","keys":[{"t":2,"v":[1,0,"red",1]}]}]})", std::nullopt},
      {"a colour beyond single precision is skipped",
       R"({"tracks":[{"prop":"colour","keys":[{"t":1,"v":[1e300,0,0,1]},{"t":2,"v":[1,0,0,1]}]}]})",
       Tracks{{MotionProperty::Colour, {2}}}},
      {"no tracks array", R"({"path":"M0 0L1 1"})", std::nullopt},
      {"not an object", R"([1,2])", std::nullopt},
      {"nothing readable", R"({"tracks":[{"prop":"x","keys":[]}]})", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto m = Motion::from_json(parse(c.text));
    ASSERT_EQ(m.has_value(), c.tracks.has_value()) << c.what;
    if (!m) continue;
    Tracks got;
    for (const Track& t : m->tracks) {
      std::vector<double> times;
      for (const Keyframe& k : *t.keys) times.push_back(k.time);
      got.emplace_back(t.property, times);
    }
    EXPECT_EQ(got, *c.tracks) << c.what;
  }
}

TEST(MotionJson, EasingsAndPaths) {
  // A key without "e" reads as ease-out and writes it back.
  const auto m = Motion::from_json(parse(R"({"tracks":[{"prop":"x","keys":[{"t":0,"v":1}]}]})"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(Motion::to_json(*m)["tracks"][0]["keys"][0]["e"], "ease-out");
  const auto bad_e = Motion::from_json(parse(
      R"({"tracks":[{"prop":"x","keys":[{"t":0,"v":1,"e":"wobbly"},{"t":5,"v":1,"e":7}]}]})"));
  ASSERT_TRUE(bad_e.has_value());
  for (const Keyframe& k : *bad_e->tracks[0].keys) EXPECT_EQ(k.easing, Easing{});

  // A path alone, with no keys, round-trips.
  Motion path_only;
  path_only.path =
      path::MotionPath::through_points(std::vector<geom::Point>{{0, 0}, {3, 4}, {9, 0}});
  const json written = Motion::to_json(path_only);
  EXPECT_EQ(written["tracks"], json::array());
  const auto read = Motion::from_json(written);
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(*read == path_only);

  // Path data that cannot be read leaves the motion without path.
  const auto unreadable = Motion::from_json(
      parse(R"({"tracks":[{"prop":"x","keys":[{"t":0,"v":1}]}],"path":"M0 0 L"})"));
  ASSERT_TRUE(unreadable.has_value());
  EXPECT_FALSE(unreadable->path.has_value());
  EXPECT_FALSE(Motion::from_json(parse(R"({"tracks":[],"path":"Q"})")).has_value());
}

// The "path" text is read back by an outside SVG path parser (the svgpath
// package, installed by scripts/install-deps into tests/js) to the very same
// points, with absolute commands only.
TEST(MotionJson, PathDataReadsBackInAnOutsideParser) {
  const std::filesystem::path dir = std::filesystem::path(MQL_SOURCE_DIR) / "tests" / "js";
  ASSERT_TRUE(std::filesystem::exists(dir / "node_modules" / "svgpath"))
      << "run scripts/install-deps to install the test oracles of tests/js";
  const Motion m = full_motion();
  const std::string data = Motion::to_json(m)["path"].get<std::string>();

  base::process::Command cmd;
  cmd.program = "node";
  cmd.args = {(dir / "svgpath_read.js").string()};
  cmd.cwd = dir;
  cmd.stdin_mode = base::process::Stdio::Pipe;
  cmd.stdin_data = data;
  cmd.time_limit = std::chrono::seconds(30);
  const auto outcome = base::process::run(cmd);
  ASSERT_TRUE(outcome.has_value()) << base::process::message(outcome.error());
  ASSERT_TRUE(outcome->success()) << outcome->err;
  const json answer = parse(outcome->out);
  EXPECT_EQ(answer["error"], "") << data;
  EXPECT_EQ(answer["absolute"], true) << data;

  const geom::BezPath& elements = *m.path->path;
  const json& segments = answer["segments"];
  ASSERT_EQ(segments.size(), elements.size()) << data;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const geom::PathEl& e = elements[i];
    const json& s = segments[i];
    const char* letter = "MLQCZ" + static_cast<int>(e.kind);
    EXPECT_EQ(s[0], std::string(1, *letter)) << "element " << i << " of " << data;
    const int n = e.point_count();
    ASSERT_EQ(s.size(), static_cast<std::size_t>(1 + 2 * n)) << "element " << i;
    for (int p = 0; p < n; ++p) {
      // Exactly the same doubles.
      EXPECT_EQ(s[1 + 2 * p].get<double>(), e.p[p].x) << "element " << i;
      EXPECT_EQ(s[2 + 2 * p].get<double>(), e.p[p].y) << "element " << i;
    }
  }
}

}  // namespace
}  // namespace model::motion
