#include "model/ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

namespace model {
namespace {

TEST(IdCounter, IdsGrowByOneAcrossKindsAndAreNeverZero) {
  const NodeId a = NodeId::fresh();
  const PageId b = PageId::fresh();
  const std::uint64_t c = next_id();
  const NodeId d = NodeId::fresh();
  EXPECT_NE(a.value, 0u);
  EXPECT_EQ(b.value, a.value + 1);
  EXPECT_EQ(c, a.value + 2);
  EXPECT_EQ(d.value, a.value + 3);
}

TEST(IdCounter, ManyThreadsNeverGetTheSameIdOrZero) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 50'000;
  std::vector<std::vector<std::uint64_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&taken, t] {
      taken[t].reserve(kPerThread);
      // Mix the three ways of taking an id: they share one counter.
      for (int i = 0; i < kPerThread; ++i) {
        switch (i % 3) {
          case 0:
            taken[t].push_back(NodeId::fresh().value);
            break;
          case 1:
            taken[t].push_back(PageId::fresh().value);
            break;
          default:
            taken[t].push_back(next_id());
            break;
        }
      }
    });
  }
  for (auto& th : threads) th.join();

  std::vector<std::uint64_t> all;
  for (const auto& ids : taken) {
    // Each thread sees its ids grow.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    all.insert(all.end(), ids.begin(), ids.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was handed out twice";
  EXPECT_NE(all.front(), 0u);
  // Nothing else took ids meanwhile, so the ids are one unbroken run.
  EXPECT_EQ(all.back() - all.front() + 1, all.size());
}

TEST(Ids, DiagnosticForms) {
  struct Case {
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {debug_string(NodeId(42)), "NodeId(42)"},
      {debug_string(PageId(3)), "PageId(3)"},
      {debug_string(PageId(0)), "PageId(0)"},
      {debug_string(NodeId(std::numeric_limits<std::uint64_t>::max())),
       "NodeId(18446744073709551615)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, c.want);
}

TEST(SharedText, OrdersByUnsignedBytesShorterPrefixFirst) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  const Case cases[] = {
      {"Z", "a"},       {"a", "ab"},       {"ab", "b"},
      {"", "a"},        {"z", "\xc3\xa9"},  // bytes past 0x7f sort after ASCII
      {"Page", "page"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " < " + c.higher);
    EXPECT_LT(SharedText(c.lower), SharedText(c.higher));
    EXPECT_GT(SharedText(c.higher), SharedText(c.lower));
    EXPECT_NE(SharedText(c.lower), SharedText(c.higher));
  }
}

TEST(SharedText, CopiesShareTheBytesAndEqualTextsBuiltApartAreEqual) {
  const SharedText a("Layer 1");
  const SharedText copy = a;
  const SharedText apart("Layer 1");
  EXPECT_TRUE(SharedText::same(a, copy));
  EXPECT_EQ(a.view().data(), copy.view().data());
  EXPECT_FALSE(SharedText::same(a, apart));
  EXPECT_EQ(a, apart);
  EXPECT_EQ(a, "Layer 1");
  // Every empty text is the same, whatever built it.
  EXPECT_TRUE(SharedText::same(SharedText(), SharedText("")));
  EXPECT_TRUE(SharedText().empty());
  EXPECT_EQ(SharedText().str(), "");
}

}  // namespace
}  // namespace model
