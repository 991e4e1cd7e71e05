#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "model/motion/page.hpp"

namespace model::motion::page {
namespace {

using Places = std::vector<std::uint64_t>;

ElementBox at_x(double centre_x, double centre_y = 0) {
  return ElementBox{centre_x - 5, centre_y - 5, 10, 10};
}

TEST(Stagger, Orders) {
  const std::vector<ElementBox> row{at_x(300), at_x(100), at_x(200)};
  struct Case {
    const char* what;
    StaggerOrder order;
    std::vector<ElementBox> boxes;
    Places places;
  };
  const Case cases[] = {
      {"none", StaggerOrder::LeftToRight, {}, {}},
      {"one box", StaggerOrder::CentreOut, {at_x(4)}, {0}},
      {"as picked", StaggerOrder::AsPicked, row, {0, 1, 2}},
      {"left to right", StaggerOrder::LeftToRight, row, {2, 0, 1}},
      {"equal x by y", StaggerOrder::LeftToRight, {at_x(1, 9), at_x(1, 3)}, {1, 0}},
      {"-0 before +0",
       StaggerOrder::LeftToRight,
       {ElementBox{0, 0, 0, 0}, ElementBox{-0.0, 0, -0.0, 0}},
       {1, 0}},
      {"no number after everything",
       StaggerOrder::LeftToRight,
       {at_x(std::nan("")), at_x(1e300)},
       {1, 0}},
      {"any other value is left to right", static_cast<StaggerOrder>(7), row, {2, 0, 1}},
      {"centre out: middle first, then left, then right",
       StaggerOrder::CentreOut,
       {at_x(0), at_x(100), at_x(200)},
       {1, 0, 2}},
      // The outer pair pins the mean at 0.475: the first two lie 11.425 and
      // 10.475 from it, both in ring 3, so x decides; the outer pair ties too.
      {"same ring orders by x",
       StaggerOrder::CentreOut,
       {at_x(11.9), at_x(-10), at_x(-100), at_x(100)},
       {1, 0, 2, 3}},
      {"two boxes, seed 1: the first step keeps the order",
       StaggerOrder::Shuffle,
       {at_x(0), at_x(1)},
       {0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stagger_positions(c.order, c.boxes, 1), c.places) << c.what;
  }
}

TEST(Stagger, ShuffleIsASeededPermutation) {
  std::vector<ElementBox> boxes;
  for (int i = 0; i < 50; ++i) boxes.push_back(at_x(i));
  const Places a = stagger_positions(StaggerOrder::Shuffle, boxes, 1);
  EXPECT_EQ(stagger_positions(StaggerOrder::Shuffle, boxes, 0), a);  // 0 counts as 1
  EXPECT_EQ(stagger_positions(StaggerOrder::Shuffle, boxes, 1), a);
  EXPECT_NE(stagger_positions(StaggerOrder::Shuffle, boxes, 99), a);
  const std::set<std::uint64_t> distinct(a.begin(), a.end());
  EXPECT_EQ(distinct.size(), 50u);
  EXPECT_EQ(*distinct.rbegin(), 49u);

  // Three boxes with seed 1, worked by hand: states 270369 (i = 3, j = 0)
  // then 67634689 (i = 2, j = 1).
  EXPECT_EQ(stagger_positions(StaggerOrder::Shuffle, {at_x(0), at_x(1), at_x(2)}, 1),
            (Places{2, 1, 0}));
}

TEST(Stagger, Labels) {
  EXPECT_EQ(label(StaggerOrder::AsPicked), "As picked");
  EXPECT_EQ(label(StaggerOrder::LeftToRight), "Left \xE2\x86\x92 right");
  EXPECT_EQ(label(StaggerOrder::CentreOut), "Centre out");
  EXPECT_EQ(label(StaggerOrder::Shuffle), "Shuffle");
}

}  // namespace
}  // namespace model::motion::page
