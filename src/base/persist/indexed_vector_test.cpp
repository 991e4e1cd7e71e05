#include "base/persist/indexed_vector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using IV = persist::IndexedVector<std::uint64_t>;

void expect_same(const IV& v, const std::vector<std::uint64_t>& model) {
  ASSERT_TRUE(v.check_invariants());
  ASSERT_EQ(v.to_vector(), model);
  for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(v.position_of(model[i]), i);
}

// Random edits of random earlier versions against std::vector, with the
// places where labels run out (inserting again and again at one spot, at
// the front and at the back) weighted in.
TEST(IndexedVector, FindsEveryPlaceAcrossManyVersions) {
  std::mt19937_64 rng(11);
  std::vector<IV> versions{IV()};
  std::vector<std::vector<std::uint64_t>> models{{}};
  std::uint64_t next_value = 1;
  for (int step = 0; step < 6000; ++step) {
    const std::size_t pick = rng() % 4 == 0 ? rng() % versions.size() : versions.size() - 1;
    IV v = versions[pick];
    std::vector<std::uint64_t> model = models[pick];
    const unsigned op = model.empty() ? 0 : static_cast<unsigned>(rng() % 8);
    if (op <= 4) {
      // 0: at one hot spot, 1: front, 2: back, 3-4: anywhere.
      const std::size_t at = op == 0   ? std::min<std::size_t>(model.size(), 40)
                             : op == 1 ? 0
                             : op == 2 ? model.size()
                                       : rng() % (model.size() + 1);
      v = v.insert(at, next_value);
      model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), next_value);
      ++next_value;
    } else if (op <= 6) {
      const std::size_t at = rng() % model.size();
      v = v.erase(at);
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
      const std::size_t at = rng() % model.size();
      v = v.set(at, next_value);
      model[at] = next_value++;
    }
    ASSERT_TRUE(v.check_invariants()) << "step " << step;
    ASSERT_EQ(v.size(), model.size());
    if (!model.empty()) {
      const std::size_t probe = rng() % model.size();
      ASSERT_EQ(v.position_of(model[probe]), probe) << "step " << step;
    }
    ASSERT_FALSE(v.position_of(next_value + 5).has_value());
    versions.push_back(v);
    models.push_back(std::move(model));
  }
  for (std::size_t i = 0; i < versions.size(); i += 97) expect_same(versions[i], models[i]);
  expect_same(versions.back(), models.back());
}

// Thousands of values put in at one place, each before the last: the labels
// must be spread again and again, and every place stays right.
TEST(IndexedVector, OneSpotFilledAgainAndAgain) {
  std::vector<std::uint64_t> start(100);
  for (std::uint64_t i = 0; i < start.size(); ++i) start[i] = i;
  IV v = IV::from(start.begin(), start.end());
  std::vector<std::uint64_t> model = start;
  for (std::uint64_t k = 0; k < 5000; ++k) {
    v = v.insert(50, 1000 + k);
    model.insert(model.begin() + 50, 1000 + k);
  }
  expect_same(v, model);
}

// A list holding a value twice (a broken input) still answers, by scanning;
// a short list answers without labels.
TEST(IndexedVector, DuplicatesAndShortLists) {
  std::vector<std::uint64_t> twice(100);
  for (std::uint64_t i = 0; i < twice.size(); ++i) twice[i] = i % 60;
  const IV broken = IV::from(twice.begin(), twice.end());
  EXPECT_TRUE(broken.check_invariants());
  EXPECT_EQ(broken.position_of(70), std::nullopt);
  EXPECT_EQ(broken.position_of(10), 0u + 10);
  EXPECT_EQ(broken.insert(3, 500).position_of(500), 3u);
  EXPECT_EQ(broken.erase(10).position_of(10), 69u);  // the second 10

  const IV small{4, 5, 6};
  EXPECT_EQ(small.position_of(6), 2u);
  EXPECT_EQ(small.position_of(7), std::nullopt);
  EXPECT_TRUE(small == (IV{4, 5, 6}));
  EXPECT_FALSE(small == (IV{4, 6, 5}));
}

}  // namespace
