#include "commands/measure.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace commands::measure {

void PrintTo(const MeasureLine& l, std::ostream* os) {
  *os << "(" << l.x0 << ", " << l.y0 << ")-(" << l.x1 << ", " << l.y1 << ")";
}

namespace {

using Lines = std::vector<MeasureLine>;

Corners box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y1}}; }

TEST(DistanceLines, Cases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* what;
    Corners a, b;
    Lines want;
  } cases[] = {
      {"inside: the four gaps along the centre lines", box(10, 10, 20, 20), box(0, 0, 100, 50),
       {{0, 15, 10, 15}, {20, 15, 100, 15}, {15, 0, 15, 10}, {15, 20, 15, 50}}},
      {"inside, corners in any order", box(20, 20, 10, 10), box(100, 0, 0, 50),
       {{0, 15, 10, 15}, {20, 15, 100, 15}, {15, 0, 15, 10}, {15, 20, 15, 50}}},
      {"inside and touching", box(0, 0, 10, 10), box(0, 0, 10, 10),
       {{0, 5, 0, 5}, {10, 5, 10, 5}, {5, 0, 5, 0}, {5, 10, 5, 10}}},
      {"to the right, rows overlapping", box(0, 0, 10, 10), box(30, 5, 40, 20),
       {{10, 7.5, 30, 7.5}}},
      {"to the lower right", box(0, 0, 10, 10), box(30, 40, 40, 50),
       {{10, 5, 30, 5}, {5, 10, 5, 40}}},
      {"to the upper left", box(30, 40, 40, 50), box(0, 0, 10, 10),
       {{10, 5, 30, 5}, {5, 10, 5, 40}}},
      {"below, columns overlapping", box(0, 0, 10, 10), box(4, 30, 20, 40), {{7, 10, 7, 30}}},
      // Rows apart: the left box's centre; columns apart: the upper box's.
      {"to the upper right", box(0, 50, 10, 60), box(30, 0, 40, 10),
       {{10, 55, 30, 55}, {35, 10, 35, 50}}},
      {"overlapping", box(0, 0, 10, 10), box(5, 5, 20, 20), {}},
      {"B inside A", box(0, 0, 100, 100), box(10, 10, 20, 20), {}},
      {"touching edges side by side", box(0, 0, 10, 10), box(10, 0, 20, 10), {}},
      // A NaN corner keeps the first value, so the box ends at NaN and no
      // comparison with it holds.
      {"not a number", box(nan, 0, 10, 10), box(30, 0, 40, 10), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(distance_lines(c.a, c.b), c.want) << c.what;
  }
}

TEST(LengthLabel, Cases) {
  const struct {
    double length;
    const char* text;
  } cases[] = {
      {12.3456, "12.35"}, {10, "10"},     {0.5, "0.5"},        {-0.001, "0"},
      {100, "100"},       {99.999, "100"}, {0.125, "0.13"},    {-0.125, "-0.13"},
      {0, "0"},           {-0.0, "0"},     {-2.5, "-2.5"},     {1e6, "1000000"},
      {0.004, "0"},       {0.005, "0.01"}, {1234.5, "1234.5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(length_label(c.length), c.text) << c.length;
  }
}

}  // namespace
}  // namespace commands::measure
