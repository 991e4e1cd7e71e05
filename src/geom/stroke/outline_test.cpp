#include "geom/stroke/outline.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geom/boolean/boolean.hpp"
#include "geom/stroke/arrows.hpp"
#include "geom/stroke/dashes.hpp"
#include "geom/stroke/fixed_width.hpp"
#include "geom/stroke/width_profile.hpp"

namespace geom::stroke {
namespace {

using path::FilledPath;

BezPath square(double x0, double y0, double size) {
  return {PathEl::move_to({x0, y0}), PathEl::line_to({x0 + size, y0}),
          PathEl::line_to({x0 + size, y0 + size}), PathEl::line_to({x0, y0 + size}),
          PathEl::close()};
}

BezPath line(Point a, Point b) {
  return {PathEl::move_to(a), PathEl::line_to(b)};
}

StrokeShape stroke(double width) {
  StrokeShape s;
  s.width = width;
  return s;
}

double area(const FilledPath& p) {
  return std::abs(signed_area(p.elements));
}

TEST(Outline, WidthPointsIgnoreShapeOptionsButKeepArrows) {
  FilledPath path{line({0, 0}, {50, 0}), FillRule::EvenOdd};
  StrokeShape s = stroke(2);
  s.width_points = {{0, 1, 1}, {1, 3, 3}};
  s.end_arrow = ArrowKind::Circle;
  FilledPath plain = outline(path, s, 0.05);
  EXPECT_EQ(plain.fill_rule, FillRule::NonZero);
  BezPath body = variable_width_outline(path.elements, s);
  BezPath heads = arrowheads(path.elements, s, 0.05);
  ASSERT_FALSE(heads.empty());
  EXPECT_EQ(plain.elements.size(), body.size() + heads.size());

  StrokeShape busy = s;
  busy.dashes = {3, 2};
  busy.align_dashes = true;
  busy.align = StrokeAlign::Outside;
  busy.cap = LineCap::Round;
  busy.join = LineJoin::Bevel;
  busy.miter_limit = 0;
  EXPECT_EQ(outline(path, busy, 0.05), plain);
}

TEST(Outline, InsideAndOutsideOfASquare) {
  FilledPath sq{square(0, 0, 10), FillRule::NonZero};
  struct Row {
    StrokeAlign align;
    LineJoin join;
    double area;
  };
  const double pi = std::numbers::pi;
  for (Row r : {Row{StrokeAlign::Inside, LineJoin::Miter, 64},
                Row{StrokeAlign::Inside, LineJoin::Round, 64},
                Row{StrokeAlign::Inside, LineJoin::Bevel, 64},
                Row{StrokeAlign::Outside, LineJoin::Miter, 96},
                Row{StrokeAlign::Outside, LineJoin::Round, 80 + 4 * pi},
                Row{StrokeAlign::Outside, LineJoin::Bevel, 88}}) {
    SCOPED_TRACE(int(r.align) * 10 + int(r.join));
    StrokeShape s = stroke(2);
    s.align = r.align;
    s.join = r.join;
    FilledPath out = outline(sq, s, 0.01);
    EXPECT_EQ(out.fill_rule, FillRule::EvenOdd);
    // Round joins are flattened at 0.01 along their four quarter circles.
    EXPECT_NEAR(area(out), r.area, r.join == LineJoin::Round ? 0.01 * 4 * pi : 1e-6);
    bool inside = r.align == StrokeAlign::Inside;
    EXPECT_EQ(boolean::contains_point(out, {1, 1}), inside);  // the sharp inner corner
    EXPECT_EQ(boolean::contains_point(out, {5, 1}), inside);
    EXPECT_FALSE(boolean::contains_point(out, {5, 5}));
    EXPECT_EQ(boolean::contains_point(out, {5, -1}), !inside);
    EXPECT_EQ(boolean::contains_point(out, {-1.9, -1.9}), !inside && r.join == LineJoin::Miter);
  }
}

TEST(Outline, AlignmentNeedsEveryOutlineClosed) {
  BezPath open_and_closed = square(0, 0, 10);
  BezPath extra = line({20, 0}, {30, 0});
  open_and_closed.insert(open_and_closed.end(), extra.begin(), extra.end());
  for (const BezPath& elements : {line({0, 0}, {10, 5}), open_and_closed}) {
    StrokeShape s = stroke(2);
    s.align = StrokeAlign::Inside;
    FilledPath out = outline({elements, FillRule::NonZero}, s, 0.05);
    EXPECT_EQ(out.fill_rule, FillRule::NonZero);
    EXPECT_EQ(out.elements,
              stroke_elements(elements, LineCap::Butt, LineJoin::Miter, {}, 2, 10, 0.05));
  }
}

TEST(Outline, DashesAreBoundedByTheEffectiveWidth) {
  FilledPath l{line({0, 0}, {10, 0}), FillRule::NonZero};
  StrokeShape s = stroke(2);
  s.dashes = {0.001};
  // 0.001 / 2 is raised to 0.01, times 2: dashes and gaps of 0.02.
  EXPECT_EQ(outline(l, s, 0.05).elements,
            stroke_elements(l.elements, LineCap::Butt, LineJoin::Miter,
                            std::vector<double>{0.02, 0.02}, 2, 10, 0.05));
  // Inside a closed shape the band is twice as wide, and so is the bound:
  // 0.03 on width 2 becomes 0.04.
  FilledPath sq{square(0, 0, 10), FillRule::NonZero};
  s.dashes = {0.03};
  s.align = StrokeAlign::Inside;
  FilledPath band{stroke_elements(sq.elements, LineCap::Butt, LineJoin::Miter,
                                  std::vector<double>{0.04, 0.04}, 4, 10, 0.05),
                  FillRule::NonZero};
  EXPECT_EQ(outline(sq, s, 0.05),
            boolean::boolean_op(band, sq, boolean::BooleanOp::Intersect, 0.05));
}

TEST(Outline, AlignedDashesAreCutBeforeStroking) {
  FilledPath l{line({0, 0}, {100, 0}), FillRule::NonZero};
  StrokeShape s = stroke(2);
  s.dashes = {10, 5};
  s.align_dashes = true;
  EXPECT_EQ(outline(l, s, 0.05).elements,
            stroke_elements(aligned_dashes(l.elements, s.dashes), LineCap::Butt, LineJoin::Miter,
                            {}, 2, 10, 0.05));
}

TEST(Outline, TrimThenDashThenStrokeThenHeads) {
  FilledPath l{line({0, 0}, {20, 0}), FillRule::NonZero};
  StrokeShape s = stroke(2);
  s.dashes = {3, 1};
  s.end_arrow = ArrowKind::Triangle;
  BezPath trimmed = trim_for_arrows(l.elements, s);
  EXPECT_EQ(*trimmed.back().end_point(), (Point{15.5, 0}));
  BezPath body = stroke_elements(trimmed, LineCap::Butt, LineJoin::Miter, std::vector<double>{3, 1},
                                 2, 10, 0.05);
  BezPath heads = arrowheads(l.elements, s, 0.05);
  EXPECT_EQ(heads[0].p[0], (Point{20, 0}));  // the whole triangle, tip on the untrimmed end
  EXPECT_EQ(outline(l, s, 0.05).elements, append_oriented(body, heads, signed_area(body)));
}

TEST(Outline, ZeroWidthLeavesOnlyTheArrowheads) {
  FilledPath l{line({0, 0}, {20, 0}), FillRule::NonZero};
  StrokeShape s = stroke(0);
  s.dashes = {2, 2};
  s.start_arrow = ArrowKind::Bar;
  s.end_arrow = ArrowKind::Triangle;
  FilledPath out = outline(l, s, 0.05);
  // With no body to follow, every head winds positively.
  EXPECT_EQ(out.elements, append_oriented({}, arrowheads(l.elements, s, 0.05), 1));
  EXPECT_GT(signed_area(out.elements), 0);
  // Sized with the width counted as 0.5: the bar is 2.5 tall, the triangle
  // 2.25 long.
  auto box = bounding_box(out.elements);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->x1, 20, 1e-12);
  EXPECT_NEAR(box->y1, 1.25, 1e-12);
  EXPECT_EQ(out.elements[6].p[0].x, 17.75);
}

TEST(AppendOriented, ExtraSubpathsWindAsTheBase) {
  BezPath cw = reversed(square(0, 0, 10));
  ASSERT_LT(signed_area(cw), 0);
  BezPath extra = square(20, 0, 5);
  BezPath more = reversed(square(40, 0, 5));
  extra.insert(extra.end(), more.begin(), more.end());
  BezPath out = append_oriented(cw, extra, signed_area(cw));
  EXPECT_DOUBLE_EQ(signed_area(out), -100 - 25 - 25);
  EXPECT_DOUBLE_EQ(signed_area(append_oriented({}, extra, 1)), 50);
}

TEST(OutlineFilled, NormalisesOverlaps) {
  // A path crossing itself: the crossing is filled twice by the non-zero
  // outline and once after normalising.
  FilledPath cross{{PathEl::move_to({0, 0}), PathEl::line_to({20, 20}), PathEl::move_to({0, 20}),
                    PathEl::line_to({20, 0})},
                   FillRule::NonZero};
  FilledPath filled = outline_filled(cross, stroke(2), 0.05);
  EXPECT_EQ(filled.fill_rule, FillRule::EvenOdd);
  double each = 2 * std::hypot(20, 20);
  double overlap = 2 * 2;  // the bands cross at right angles in a square
  EXPECT_NEAR(area(filled), 2 * each - overlap, 1e-3);
  EXPECT_TRUE(boolean::contains_point(filled, {10, 10}));
}

}  // namespace
}  // namespace geom::stroke
