#include "geom/layout/auto_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geom/test_print.hpp"

namespace geom::auto_layout {
namespace {

LayoutItem fixed(double w, double h) {
  return {std::nullopt, std::nullopt, std::nullopt, w, h, Sizing::Fixed, Sizing::Fixed};
}
LayoutItem fill_w(double w, double h, std::optional<double> min = {},
                  std::optional<double> max = {}) {
  return {min, max, std::nullopt, w, h, Sizing::Fill, Sizing::Fixed};
}

LayoutSettings row(double w, double h) {
  LayoutSettings s;
  s.frame = {0, 0, w, h};
  return s;
}

struct Case {
  std::string name;
  LayoutSettings settings;
  std::vector<LayoutItem> items;
  std::vector<Rect> want;
  double width, height;
  bool changed;
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    LayoutResult r = layout(c.settings, c.items);
    EXPECT_EQ(r.rects, c.want) << c.name;
    EXPECT_EQ(r.width, c.width) << c.name;
    EXPECT_EQ(r.height, c.height) << c.name;
    EXPECT_EQ(r.changed, c.changed) << c.name;
  }
}

TEST(AutoLayout, SingleLinePlacementAndAlignment) {
  std::vector<Case> cases;
  {
    LayoutSettings s = row(300, 100);
    s.frame = {300, 100, 0, 0};  // corners in any order
    s.padding = {10, 20, 30, 40};
    s.gap = 5;
    s.counter = Alignment::Center;
    cases.push_back({"row, start, cross centred",
                     s,
                     {fixed(50, 30), fixed(60, 40)},
                     {{10, 25, 60, 55}, {65, 20, 125, 60}},
                     300,
                     100,
                     false});
    s.primary = Alignment::End;
    s.counter = Alignment::End;
    // inner 260 wide, used 115: start 145.
    cases.push_back({"row, end, cross end",
                     s,
                     {fixed(50, 30), fixed(60, 40)},
                     {{155, 30, 205, 60}, {210, 20, 270, 60}},
                     300,
                     100,
                     false});
    s.primary = Alignment::Center;
    cases.push_back({"row, centred",
                     s,
                     {fixed(50, 30), fixed(60, 40)},
                     {{82.5, 30, 132.5, 60}, {137.5, 20, 197.5, 60}},
                     300,
                     100,
                     false});
  }
  {
    LayoutSettings s = row(100, 300);
    s.direction = Direction::Vertical;
    s.gap = 0.1;
    s.primary = Alignment::End;
    // Nothing rounded: 0.1 gaps and thirds stay as computed.
    double y1 = 300 - (0.1 + 1.0 / 3 + 0.2);
    cases.push_back(
        {"column, end",
         s,
         {fixed(10, 1.0 / 3), fixed(20, 0.2)},
         {{0, y1, 10, y1 + 1.0 / 3}, {0, y1 + 1.0 / 3 + 0.1, 20, y1 + 1.0 / 3 + 0.1 + 0.2}},
         100,
         300,
         false});
  }
  {
    LayoutSettings s = row(300, 50);
    s.spaceBetween = true;
    s.gap = 99;  // ignored
    s.primary = Alignment::End;
    cases.push_back({"space between spreads the gaps",
                     s,
                     {fixed(10, 5), fixed(20, 5), fixed(30, 5)},
                     {{0, 0, 10, 5}, {130, 0, 150, 5}, {270, 0, 300, 5}},
                     300,
                     50,
                     false});
    cases.push_back({"space between with one item uses the alignment",
                     s,
                     {fixed(10, 5)},
                     {{290, 0, 300, 5}},
                     300,
                     50,
                     false});
    cases.push_back({"space between never overlaps",
                     s,
                     {fixed(200, 5), fixed(200, 5)},
                     {{0, 0, 200, 5}, {200, 0, 400, 5}},
                     300,
                     50,
                     false});
  }
  {
    LayoutSettings s = row(0, 0);
    s.width = s.height = Sizing::Hug;
    s.padding = {1, 2, 3, 4};
    cases.push_back({"hug both, no items: the padding", s, {}, {}, 4, 6, true});
    s.frame = {0, 0, 4 + 1e-7, 6 - 1e-7};
    cases.push_back(
        {"unchanged within 1e-6 keeps the current size", s, {}, {}, 4 + 1e-7, 6 - 1e-7, false});
    s.frame = {0, 0, 50, 50};
    s.gap = 10;
    s.minWidth = 100;
    cases.push_back({"hug width at least minWidth; items start left",
                     s,
                     {fixed(20, 8), fixed(30, 9)},
                     {{1, 2, 21, 10}, {31, 2, 61, 11}},
                     100,
                     15,
                     true});
    s.minWidth.reset();
    s.maxWidth = 40;
    cases.push_back({"hug width at most maxWidth",
                     s,
                     {fixed(20, 8), fixed(30, 9)},
                     {{1, 2, 21, 10}, {31, 2, 61, 11}},
                     40,
                     15,
                     true});
    LayoutSettings z = row(5, 5);
    z.width = z.height = Sizing::Hug;
    // Without items there is no content height: the cross axis keeps the
    // frame's own size, the main axis shrinks to nothing, held at 0.01.
    cases.push_back({"a frame never shrinks below 0.01", z, {}, {}, 0.01, 5, true});
  }
  run(cases);
}

TEST(AutoLayout, FillDistributionWithLimits) {
  const double third = 100.0 / 3;
  std::vector<Case> cases = {
      {"three fills share equally",
       row(100, 10),
       {fill_w(5, 10), fill_w(5, 10), fill_w(5, 10)},
       {{0, 0, third, 10},
        {third, 0, third + third, 10},
        {third + third, 0, third + third + third, 10}},
       100,
       10,
       false},
      {"a minimum is frozen, the rest share what is left",
       row(100, 10),
       {fill_w(5, 10, 50), fill_w(5, 10), fill_w(5, 10)},
       {{0, 0, 50, 10}, {50, 0, 75, 10}, {75, 0, 100, 10}},
       100,
       10,
       false},
      {"a maximum is frozen, the rest share what is left",
       row(100, 10),
       {fill_w(5, 10), fill_w(5, 10, std::nullopt, 20), fill_w(5, 10)},
       {{0, 0, 40, 10}, {40, 0, 60, 10}, {60, 0, 100, 10}},
       100,
       10,
       false},
      // share 25: min 40 exceeds by 15, max 20 falls short by 5: the
      // minimum side is frozen first, then 60 / 3 = 20 for the rest, which
      // no longer violates the maximum.
      {"larger excess side is frozen first",
       row(100, 10),
       {fill_w(5, 10, 40), fill_w(5, 10, std::nullopt, 20), fill_w(5, 10), fill_w(5, 10)},
       {{0, 0, 40, 10}, {40, 0, 60, 10}, {60, 0, 80, 10}, {80, 0, 100, 10}},
       100,
       10,
       false},
      {"fills share around fixed items and gaps",
       [] {
         LayoutSettings s = row(100, 10);
         s.gap = 10;
         return s;
       }(),
       {fixed(20, 5), fill_w(0, 5)},
       {{0, 0, 20, 5}, {30, 0, 100, 5}},
       100,
       10,
       false},
      {"a share below 1 is raised to 1",
       row(2, 10),
       {fill_w(0, 1), fill_w(0, 1), fill_w(0, 1)},
       {{0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1}},
       2,
       10,
       false},
      {"a filling row ignores end alignment when nothing is left",
       [] {
         LayoutSettings s = row(100, 10);
         s.primary = Alignment::End;
         return s;
       }(),
       {fill_w(0, 1, std::nullopt, 30)},
       {{70, 0, 100, 1}},
       100,
       10,
       false},
  };
  {
    // Column: the main axis is y and fills get no width limits there; a
    // stretched width is limited by the item's own min and max.
    LayoutSettings s = row(100, 100);
    s.direction = Direction::Vertical;
    s.padding = {10, 0, 10, 0};
    LayoutItem a{std::nullopt, 30, std::nullopt, 5, 5, Sizing::Fill, Sizing::Fill};
    LayoutItem b{90, std::nullopt, std::nullopt, 5, 30, Sizing::Fill, Sizing::Fixed};
    LayoutItem c{std::nullopt, 1, std::nullopt, 5, 40, Sizing::Fixed, Sizing::Fill};
    // a: 35 tall (its maxWidth 30 does not limit heights), stretched width
    // capped at 30; b: stretched width raised to its minimum 90; c: fixed
    // width, so neither stretched nor limited.
    cases.push_back({"column fills and stretches",
                     s,
                     {a, b, c},
                     {{10, 0, 40, 35}, {10, 35, 100, 65}, {10, 65, 15, 100}},
                     100,
                     100,
                     false});
  }
  {
    // A hugging main axis makes nothing fill.
    LayoutSettings s = row(500, 10);
    s.width = Sizing::Hug;
    cases.push_back({"hugging frame: fills keep their width",
                     s,
                     {fill_w(7, 3, 9), fill_w(12, 3)},
                     {{0, 0, 9, 3}, {9, 0, 21, 3}},
                     21,
                     10,
                     true});
  }
  run(cases);
}

TEST(AutoLayout, StackingBelowAWidth) {
  LayoutSettings s = row(300, 100);
  s.stackBelow = 400;
  s.gap = 5;
  s.primary = Alignment::End;     // becomes the cross alignment
  s.counter = Alignment::Center;  // becomes the main alignment
  s.height = Sizing::Hug;
  LayoutItem tall{std::nullopt, std::nullopt, 25, 50, 999, Sizing::Fixed, Sizing::Fill};
  std::vector<LayoutItem> items = {fixed(100, 20), tall};

  std::vector<Case> cases;
  cases.push_back({"column with exchanged alignments and hug heights",
                   s,
                   items,
                   {{200, 0, 300, 20}, {250, 25, 300, 50}},
                   300,
                   50,
                   true});
  LayoutSettings hug = s;
  hug.width = Sizing::Hug;
  // Still a row: the stretched item fills the hugged height, which the
  // stack-below rule measures by its hugHeight.
  cases.push_back({"hugging width ignores stackBelow",
                   hug,
                   items,
                   {{0, 0, 100, 20}, {105, 0, 155, 20}},
                   155,
                   20,
                   true});
  LayoutSettings wide = s;
  wide.stackBelow = 300;
  cases.push_back({"exactly at the width stays a row",
                   wide,
                   items,
                   {{145, 0, 245, 20}, {250, 0, 300, 20}},
                   300,
                   20,
                   true});
  LayoutSettings all_stretch = hug;
  LayoutItem t2 = tall;
  t2.hugHeight.reset();
  t2.item_height = 33;
  cases.push_back({"all stretch: content height from hugHeight or height",
                   all_stretch,
                   {tall, t2},
                   {{0, 0, 50, 33}, {55, 0, 105, 33}},
                   105,
                   33,
                   true});
  run(cases);
}

TEST(AutoLayout, WrappedRows) {
  LayoutSettings s = row(100, 200);
  s.wrap = true;
  s.gap = 10;
  s.counterGap = 7;
  std::vector<Case> cases = {
      {"an item exactly as wide as the rest stays in the row",
       s,
       {fixed(40, 10), fixed(50, 20), fixed(30, 5)},
       {{0, 0, 40, 10}, {50, 0, 100, 20}, {0, 27, 30, 32}},
       100,
       200,
       false},
      {"a hair wider goes to the next row",
       s,
       {fixed(40, 10), fixed(50.001, 20), fixed(30, 5)},
       {{0, 0, 40, 10}, {0, 17, 50.001, 37}, {60.001, 17, 90.001, 22}},
       100,
       200,
       false},
      {"first item wider than the frame stays alone",
       s,
       {fixed(150, 10), fixed(10, 10)},
       {{0, 0, 150, 10}, {0, 17, 10, 27}},
       100,
       200,
       false},
  };
  {
    LayoutSettings c = s;
    c.primary = Alignment::Center;
    c.counter = Alignment::End;
    // Rows 40+10+30 = 80 (height 20) and 60 (height 10): content 37.
    cases.push_back({"rows centred, block and items at the end",
                     c,
                     {fixed(40, 20), fixed(30, 10), fixed(60, 10)},
                     {{10, 163, 50, 183}, {60, 173, 90, 183}, {20, 190, 80, 200}},
                     100,
                     200,
                     false});
  }
  {
    // Fill items: base is the minimum; the free 43 goes to the fills with
    // limits: 21.5 each would take the second past its maximum 25, so it
    // stops there and the first takes the remaining 28. The third fill has
    // no limits and keeps its width.
    cases.push_back({"fills with limits share the free width",
                     s,
                     {fill_w(5, 10, 20), fill_w(5, 10, 10, 25), fill_w(7, 10)},
                     {{0, 0, 48, 10}, {58, 0, 83, 10}, {93, 0, 100, 10}},
                     100,
                     200,
                     false});
  }
  {
    LayoutSettings h = s;
    h.width = h.height = Sizing::Hug;
    h.padding = {1, 2, 3, 4};
    h.maxWidth = 500;
    // Hugging width: one row of everything, nothing shared.
    cases.push_back({"hugging width never wraps",
                     h,
                     {fixed(40, 10), fill_w(50, 20, 30)},
                     {{1, 2, 41, 12}, {51, 2, 81, 22}},
                     84,
                     26,
                     true});
    h.maxWidth = 50;
    cases.push_back({"hugging width is limited by maxWidth",
                     h,
                     {fixed(40, 10), fill_w(50, 20, 30)},
                     {{1, 2, 41, 12}, {51, 2, 81, 22}},
                     50,
                     26,
                     true});
  }
  {
    LayoutSettings v = s;
    v.direction = Direction::Vertical;  // wrap is for rows only
    cases.push_back({"wrap in a column is a single line",
                     v,
                     {fixed(40, 10), fixed(80, 10)},
                     {{0, 0, 40, 10}, {0, 20, 80, 30}},
                     100,
                     200,
                     false});
  }
  run(cases);
}

TEST(ConstrainChild, EveryConstraint) {
  const Rect old_frame{100, 100, 300, 200};
  const Rect new_frame{110, 90, 410, 290};  // left +10, right +110; top −10, bottom +90
  const Rect child{120, 130, 170, 150};
  struct C {
    const char* name;
    Constraint h, v;
    Rect want;
  };
  const std::vector<C> cases = {
      {"start", ConstraintStart, ConstraintStart, {130, 120, 180, 140}},
      {"end", ConstraintEnd, ConstraintEnd, {230, 220, 280, 240}},
      {"both", ConstraintBoth, ConstraintBoth, {130, 120, 280, 240}},
      {"center", ConstraintCenter, ConstraintCenter, {180, 170, 230, 190}},
      {"scale", ConstraintScale, ConstraintScale, {140, 150, 215, 190}},
      {"unknown values act as start",
       static_cast<Constraint>(9),
       static_cast<Constraint>(255),
       {130, 120, 180, 140}},
  };
  for (const C& c : cases)
    EXPECT_EQ(constrain_child(child, old_frame, new_frame, c.h, c.v), c.want) << c.name;

  // Both never makes the child narrower than 0.01.
  Rect shrunk{100, 100, 110, 200};
  EXPECT_EQ(constrain_child(child, old_frame, shrunk, ConstraintBoth, ConstraintStart),
            (Rect{120, 130, 120.01, 150}));
  // Scale across a frame of zero width follows the new left edge.
  Rect flat{100, 100, 100, 200};
  EXPECT_EQ(constrain_child({100, 120, 100, 130}, flat, {150, 100, 250, 200}, ConstraintScale,
                            ConstraintStart),
            (Rect{150, 120, 150, 130}));
  // Scale by a third keeps the exact quotient.
  EXPECT_EQ(
      constrain_child({0, 0, 1, 1}, {0, 0, 3, 3}, {0, 0, 1, 1}, ConstraintScale, ConstraintScale),
      (Rect{0, 0, 1.0 / 3, 1.0 / 3}));
}

}  // namespace
}  // namespace geom::auto_layout
