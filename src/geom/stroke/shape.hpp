#pragma once

// The geometry-side copy of a stroke without its paint: everything the
// outliners read. Callers (render, export, tools, commands) build it from
// their own stroke records; the enumerations here are numbered by geometry
// and mapped by meaning.

#include <cstdint>
#include <vector>

namespace geom::stroke {

enum class LineCap : std::uint8_t { Butt, Square, Round };
enum class LineJoin : std::uint8_t { Miter, Bevel, Round };
enum class StrokeAlign : std::uint8_t { Center, Inside, Outside };
// Which named profile the width points came from; carried, never read here.
enum class WidthProfile : std::uint8_t { Uniform, TaperStart, TaperEnd, Bulge, Custom };
enum class ArrowKind : std::uint8_t { None, Arrow, Triangle, Circle, Square, Bar };

// `t` is a fraction of the whole outline's length; `left` and `right` are
// absolute half-widths in document units on the two sides of the line.
struct WidthPoint {
  double t = 0.0;
  double left = 0.0;
  double right = 0.0;
  friend bool operator==(const WidthPoint&, const WidthPoint&) = default;
};

struct StrokeShape {
  std::vector<double> dashes;  // dash, gap, dash, ... in document units
  std::vector<WidthPoint> width_points;
  double width = 1.0;
  double miter_limit = 10.0;   // reach past the offset edges, in widths
  double arrow_scale = 100.0;  // percent
  bool align_dashes = false;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  StrokeAlign align = StrokeAlign::Center;
  WidthProfile width_profile = WidthProfile::Uniform;
  ArrowKind start_arrow = ArrowKind::None;
  ArrowKind end_arrow = ArrowKind::None;
  friend bool operator==(const StrokeShape&, const StrokeShape&) = default;
};

}  // namespace geom::stroke
