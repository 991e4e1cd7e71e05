#include "model/brush.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace model {
namespace {

using nlohmann::json;

BrushPoint pt(double x, double y, float pressure = 1, float tx = 0, float ty = 0, float time = 0) {
  return BrushPoint{x, y, pressure, tx, ty, time};
}

TEST(BrushStroke, MakeClampsSmoothing) {
  struct Row {
    float in, out;
  };
  const Row rows[] = {{-5, 0},
                      {250, 100},
                      {42.5f, 42.5f},
                      {0, 0},
                      {100, 100},
                      {std::numeric_limits<float>::quiet_NaN(), 0},
                      {std::numeric_limits<float>::infinity(), 100}};
  for (const Row& row : rows) {
    EXPECT_EQ(BrushStroke::make("brush", {}, 1, row.in).smoothing, row.out) << row.in;
  }
  const BrushStroke s = BrushStroke::make("pencil", {pt(1, 2)}, 3, 10);
  EXPECT_EQ(s.brush, "pencil");
  EXPECT_EQ(s.width, 3.0);
  ASSERT_EQ(s.points->size(), 1u);
}

TEST(BrushStroke, WithPointsKeepsTheRest) {
  const BrushStroke s = BrushStroke::make("pencil", {pt(1, 2)}, 3, 10);
  const BrushStroke t = BrushStroke::with_points(s, {pt(5, 6), pt(7, 8)});
  EXPECT_EQ(t.brush, "pencil");
  EXPECT_EQ(t.width, 3.0);
  EXPECT_EQ(t.smoothing, 10.0f);
  EXPECT_EQ(t.points->size(), 2u);
  EXPECT_EQ(s.points->size(), 1u);
}

TEST(BrushStroke, Bounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* what;
    std::vector<BrushPoint> points;
    double width;
    geom::Rect want;
  };
  const Row rows[] = {
      {"no points", {}, 4, {-3, -3, 3, 3}},
      {"one point, negative width", {pt(10, 20)}, -1, {9, 19, 11, 21}},
      {"NaN width counts as 0", {pt(10, 20)}, nan, {9, 19, 11, 21}},
      {"several", {pt(0, 5), pt(-2, 1), pt(4, 3)}, 2, {-4, -1, 6, 7}},
      {"NaN coordinates ignored", {pt(nan, 5), pt(1, nan), pt(3, 2)}, 0, {0, 1, 4, 6}},
  };
  for (const Row& row : rows) {
    const geom::Rect r = BrushStroke::bounds(BrushStroke::make("b", row.points, row.width, 0));
    EXPECT_EQ(r, row.want) << row.what;
  }
}

TEST(BrushStroke, ToJsonRoundsOnlyWhereItMust) {
  const BrushStroke s = BrushStroke::make(
      "brush", {pt(1.123456789, -2.5, 0.1234567f, -45.0000049f, 12.3f, 16.666666f)}, 3.25,
      12.34567f);
  const json j = BrushStroke::to_json(s);
  EXPECT_EQ(j.size(), 4u);
  EXPECT_EQ(j["brush"], "brush");
  EXPECT_EQ(j["width"].get<double>(), 3.25);
  EXPECT_DOUBLE_EQ(j["smoothing"].get<double>(), 12.346);
  const json& p = j["points"][0];
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].get<double>(), 1.123456789);  // coordinates as they are
  EXPECT_EQ(p[1].get<double>(), -2.5);
  EXPECT_DOUBLE_EQ(p[2].get<double>(), 0.12346);
  EXPECT_DOUBLE_EQ(p[3].get<double>(), -45.0);
  EXPECT_DOUBLE_EQ(p[4].get<double>(), 12.3);
  EXPECT_DOUBLE_EQ(p[5].get<double>(), 16.66667);

  BrushStroke inf = s;
  inf.width = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(BrushStroke::to_json(inf)["width"].is_null());
}

TEST(BrushStroke, JsonRoundTrip) {
  const BrushStroke s = BrushStroke::make(
      "rect", {pt(0, 0), pt(10.5, -3, 0.5f, 10, -20, 33), pt(1e6, 2e-6, 0.25f, 0, 0, 100)}, 2, 50);
  const auto back = BrushStroke::from_json(BrushStroke::to_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  // And once more through text, as the document file does.
  const auto again = BrushStroke::from_json(json::parse(BrushStroke::to_json(s).dump()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, s);
}

TEST(BrushStroke, FromJsonReadsShortPointsWithDefaults) {
  const auto s = BrushStroke::from_json(json::parse(
      R"({"brush":"pencil","width":2,"points":[[1,2],[3,4,"x"],[5,6,0.5,1,2,3,99,100]]})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->smoothing, 0.0f);
  ASSERT_EQ(s->points->size(), 3u);
  EXPECT_EQ((*s->points)[0], pt(1, 2, 1, 0, 0, 0));
  EXPECT_EQ((*s->points)[1], pt(3, 4, 1, 0, 0, 0));
  EXPECT_EQ((*s->points)[2], pt(5, 6, 0.5f, 1, 2, 3));

  const auto smooth = BrushStroke::from_json(
      json::parse(R"({"brush":"b","width":1,"points":[],"smoothing":"high"})"));
  ASSERT_TRUE(smooth);
  EXPECT_EQ(smooth->smoothing, 0.0f);
  const auto clamped =
      BrushStroke::from_json(json::parse(R"({"brush":"b","width":1,"points":[],"smoothing":400})"));
  EXPECT_EQ(clamped->smoothing, 100.0f);
}

TEST(BrushStroke, FromJsonRefusesBrokenStrokes) {
  const char* bad[] = {
      R"([])",
      R"("brush")",
      R"({"width":1,"points":[]})",
      R"({"brush":1,"width":1,"points":[]})",
      R"({"brush":"b","width":"1","points":[]})",
      R"({"brush":"b","points":[]})",
      R"({"brush":"b","width":1})",
      R"({"brush":"b","width":1,"points":{}})",
      R"({"brush":"b","width":1,"points":[[1]]})",
      R"({"brush":"b","width":1,"points":[["1",2]]})",
      R"({"brush":"b","width":1,"points":[[1,null]]})",
      R"({"brush":"b","width":1,"points":[5]})",
      R"({"brush":"b","width":1,"points":[[1,2],{"x":1}]})",
      // Numbers that do not fit the point's fields.
      R"({"brush":"b","width":1,"points":[[1,2,1e300]]})",
  };
  for (const char* text : bad) EXPECT_FALSE(BrushStroke::from_json(json::parse(text))) << text;

  json nan_width = {{"brush", "b"}, {"width", std::nan("")}, {"points", json::array()}};
  EXPECT_FALSE(BrushStroke::from_json(nan_width));
  json nan_point = {{"brush", "b"}, {"width", 1}, {"points", {{1.0, std::nan("")}}}};
  EXPECT_FALSE(BrushStroke::from_json(nan_point));
  json inf_point = {
      {"brush", "b"}, {"width", 1}, {"points", {{std::numeric_limits<double>::infinity(), 0.0}}}};
  EXPECT_FALSE(BrushStroke::from_json(inf_point));
}

TEST(BrushStroke, CheckedRefusesNonFiniteInput) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    std::vector<BrushPoint> points;
    double width;
    const char* field;
  };
  const Row rows[] = {
      {"width", {}, inf, "width"},
      {"x", {pt(0, 0), pt(inf, 0)}, 1, "points[1]"},
      {"pressure", {pt(0, 0, std::nanf(""))}, 1, "points[0]"},
      {"time", {pt(0, 0, 1, 0, 0, std::numeric_limits<float>::infinity())}, 1, "points[0]"},
  };
  for (const Row& row : rows) {
    const auto r = BrushStroke::checked("b", row.points, row.width, 0);
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().field, row.field) << row.what;
  }
  const auto ok = BrushStroke::checked("b", {pt(1, 2)}, -3, 500);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->smoothing, 100.0f);
  EXPECT_EQ(ok->width, -3.0);  // a negative width is kept; it draws as 0
}

TEST(BrushStroke, EqualityComparesEveryPointField) {
  const BrushStroke a = BrushStroke::make("b", {pt(1, 2, 0.5f, 1, 2, 3)}, 1, 5);
  EXPECT_EQ(a, BrushStroke::make("b", {pt(1, 2, 0.5f, 1, 2, 3)}, 1, 5));
  EXPECT_NE(a, BrushStroke::make("b", {pt(1, 2, 0.5f, 1, 2, 4)}, 1, 5));
  EXPECT_NE(a, BrushStroke::make("c", {pt(1, 2, 0.5f, 1, 2, 3)}, 1, 5));
  EXPECT_NE(a, BrushStroke::make("b", {pt(1, 2, 0.5f, 1, 2, 3)}, 2, 5));
  EXPECT_NE(a, BrushStroke::make("b", {pt(1, 2, 0.5f, 1, 2, 3)}, 1, 6));
  const BrushStroke nan = BrushStroke::make("b", {pt(std::nan(""), 0)}, 1, 0);
  EXPECT_NE(nan, nan);
}

TEST(ShapeBrush, PointCounts) {
  struct Row {
    const char* brush;
    geom::Point a, b;
    std::size_t count;
  };
  const Row rows[] = {
      {"ellipse", {0, 0}, {2, 2}, 25},
      {"ellipse", {0, 0}, {0, 0}, 25},
      {"ellipse", {0, 0}, {200, 200}, 211},
      {"ellipse", {-1e9, 0}, {1e9, 5}, 361},
      {"rect", {0, 0}, {9, 3}, 9},
      {"rect", {0, 0}, {0, 0}, 5},
      {"line", {0, 0}, {100, 100}, 2},
      {"brush", {0, 0}, {5, 5}, 2},
      {"", {0, 0}, {5, 5}, 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(paint::shape_brush_points(row.brush, row.a, row.b).size(), row.count)
        << row.brush << " to " << row.b.x << "," << row.b.y;
  }
}

TEST(ShapeBrush, PointsLieOnTheShape) {
  const auto e = paint::shape_brush_points("ellipse", {10, 20}, {30, 60});
  for (const BrushPoint& p : e) {
    const double u = (p.x - 20) / 10;
    const double v = (p.y - 40) / 20;
    EXPECT_NEAR(u * u + v * v, 1.0, 1e-12);
    EXPECT_EQ(p.pressure, 1.0f);
    EXPECT_EQ(p.time, 0.0f);
  }
  EXPECT_NEAR(e.front().x, e.back().x, 1e-9);
  EXPECT_NEAR(e.front().y, e.back().y, 1e-9);

  const auto r = paint::shape_brush_points("rect", {0, 0}, {9, 3});
  // Edges of 9, 3, 9 and 3 units: 3, 1, 3 and 1 points, then the first corner.
  const std::vector<geom::Point> want{{0, 0}, {3, 0}, {6, 0}, {9, 0}, {9, 3},
                                      {6, 3}, {3, 3}, {0, 3}, {0, 0}};
  ASSERT_EQ(r.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(r[i].x, want[i].x, 1e-12) << i;
    EXPECT_NEAR(r[i].y, want[i].y, 1e-12) << i;
  }
  const auto line = paint::shape_brush_points("line", {1, 2}, {3, 4});
  EXPECT_EQ(line[0], pt(1, 2));
  EXPECT_EQ(line[1], pt(3, 4));
}

TEST(ShapeBrush, HugeOrBrokenDragsStayBounded) {
  const double inf = std::numeric_limits<double>::infinity();
  const auto huge = paint::shape_brush_points("rect", {0, 0}, {1e15, 1e15});
  EXPECT_EQ(huge.size(), 4 * paint::kMaxRectEdgePoints + 1);
  EXPECT_LE(paint::shape_brush_points("rect", {0, 0}, {inf, 1}).size(),
            4 * paint::kMaxRectEdgePoints + 1);
  EXPECT_EQ(paint::shape_brush_points("rect", {0, 0}, {std::nan(""), 1}).size(), 5u);
  EXPECT_EQ(paint::shape_brush_points("ellipse", {0, 0}, {std::nan(""), 1}).size(), 25u);
}

}  // namespace
}  // namespace model
