#include "base/checked_cell.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace base {
namespace {

TEST(CheckedCell, SharedBorrowsCoexistAndBlockExclusive) {
  CheckedCell<std::vector<int>> cell(3, 7);
  {
    auto a = cell.borrow();
    auto b = cell.borrow();
    EXPECT_EQ(a->size(), 3u);
    EXPECT_EQ((*b)[0], 7);
    EXPECT_FALSE(cell.try_borrow_mut());
    EXPECT_TRUE(cell.try_borrow());
  }
  EXPECT_FALSE(cell.is_borrowed());
  {
    auto m = cell.borrow_mut();
    m->push_back(9);
    EXPECT_TRUE(cell.is_mutably_borrowed());
    EXPECT_FALSE(cell.try_borrow());
    EXPECT_FALSE(cell.try_borrow_mut());
  }
  EXPECT_EQ(cell.borrow()->back(), 9);
}

TEST(CheckedCell, MovedGuardsReleaseExactlyOnce) {
  CheckedCell<std::string> cell("x");
  {
    auto m = cell.borrow_mut();
    auto moved = std::move(m);
    *moved += "y";
    EXPECT_TRUE(cell.is_mutably_borrowed());
  }
  EXPECT_FALSE(cell.is_borrowed());

  // A moved shared guard must not release twice (which would let an
  // exclusive borrow through while another reader still holds the cell).
  auto keep = cell.borrow();
  {
    auto r = cell.borrow();
    auto r2 = std::move(r);
  }
  EXPECT_FALSE(cell.try_borrow_mut());
  EXPECT_EQ(*keep, "xy");

  // Assigning over a guard releases what it held.
  std::optional<CheckedCell<std::string>::Ref> slot = cell.try_borrow();
  ASSERT_TRUE(slot);
  *slot = std::move(keep);
  slot.reset();
  auto got = cell.try_borrow_mut();
  ASSERT_TRUE(got);
  EXPECT_EQ(**got, "xy");
}

using CheckedCellDeathTest = testing::Test;

TEST_F(CheckedCellDeathTest, ConflictingBorrowsAbortWithTheirMessage) {
  EXPECT_DEATH(
      {
        CheckedCell<int> cell(1);
        auto outer = cell.borrow_mut();
        auto inner = cell.borrow_mut();
      },
      "already mutably borrowed.*borrow_mut");
  EXPECT_DEATH(
      {
        CheckedCell<int> cell(1);
        auto reader = cell.borrow();
        auto writer = cell.borrow_mut();
      },
      "already borrowed");
  EXPECT_DEATH(
      {
        CheckedCell<int> cell(1);
        auto writer = cell.borrow_mut();
        auto reader = cell.borrow();
      },
      "already mutably borrowed");
}

TEST_F(CheckedCellDeathTest, MessageNamesTheCallersLine) {
  EXPECT_DEATH(
      {
        CheckedCell<int> cell(1);
        auto outer = cell.borrow_mut();
        auto inner = cell.borrow_mut();
      },
      "checked_cell_test\\.cpp:[0-9]+");
}

}  // namespace
}  // namespace base
