#include "model/attr_map.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace model {
namespace {

using nlohmann::json;

std::vector<std::string> keys_of(const AttrMap& map) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : map) keys.emplace_back(key.view());
  return keys;
}

TEST(AttrMap, FreshMapsShareTheOneEmptyMap) {
  const AttrMap a = AttrMap::shared_empty();
  const AttrMap b = AttrMap::shared_empty();
  const AttrMap defaulted;
  EXPECT_TRUE(AttrMap::same(a, b));
  EXPECT_TRUE(AttrMap::same(a, defaulted));
  EXPECT_TRUE(AttrMap::eq(a, b));
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.get("anything"), nullptr);
}

TEST(AttrMap, InsertAndRemoveAgainIsEqualToEmptyButNotTheSameMap) {
  AttrMap m;
  AttrMap::insert(m, "rulers", json{{"unit", "mm"}});
  ASSERT_NE(m.get("rulers"), nullptr);
  EXPECT_EQ(m.get("rulers")->at("unit"), "mm");
  const auto removed = AttrMap::remove(m, "rulers");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->at("unit"), "mm");
  EXPECT_TRUE(AttrMap::eq(m, AttrMap::shared_empty()));
  EXPECT_FALSE(AttrMap::same(m, AttrMap::shared_empty()));
}

TEST(AttrMap, InsertIntoASharedMapLeavesOtherHoldersUnchanged) {
  AttrMap original;
  AttrMap::insert(original, "a", 1);
  AttrMap other = original;  // another record holds the same map
  ASSERT_TRUE(AttrMap::same(original, other));

  AttrMap::insert(original, "b", 2);
  EXPECT_FALSE(AttrMap::same(original, other));
  EXPECT_EQ(keys_of(original), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(keys_of(other), (std::vector<std::string>{"a"}));

  // Replacing a value in a shared map also copies first.
  AttrMap third = original;
  AttrMap::insert(third, "a", "changed");
  EXPECT_EQ(*original.get("a"), 1);
  EXPECT_EQ(*third.get("a"), "changed");

  // The shared empty map itself is never written.
  AttrMap fresh;
  AttrMap::insert(fresh, "x", true);
  EXPECT_EQ(AttrMap::shared_empty().size(), 0u);
}

TEST(AttrMap, ASoleHandleIsChangedInPlace) {
  AttrMap m;
  AttrMap::insert(m, "a", 1);  // now private
  const json* before = m.get("a");
  AttrMap::insert(m, "a", 2);
  EXPECT_EQ(m.get("a"), before) << "a private map was copied";
  EXPECT_EQ(*m.get("a"), 2);
}

TEST(AttrMap, ReplacingKeepsTheStoredKeyAndTheSize) {
  AttrMap m;
  AttrMap::insert(m, "draw", json{{"brush", "Fill"}});
  AttrMap::insert(m, "motion", json{{"length", 2.0}});
  const char* stored_key = m.begin()->first.view().data();
  AttrMap::insert(m, "draw", json{{"brush", "Stroke"}});
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.begin()->first.view().data(), stored_key);
  EXPECT_EQ(m.get("draw")->at("brush"), "Stroke");
}

TEST(AttrMap, RemovingAnAbsentKeyNeverCopies) {
  AttrMap m;
  AttrMap::insert(m, "a", 1);
  const AttrMap other = m;
  EXPECT_FALSE(AttrMap::remove(m, "b").has_value());
  EXPECT_TRUE(AttrMap::same(m, other));
  AttrMap empty;
  EXPECT_FALSE(AttrMap::remove(empty, "a").has_value());
  EXPECT_TRUE(AttrMap::same(empty, AttrMap::shared_empty()));
}

TEST(AttrMap, RemovingFromASharedMapGivesTheRemoverAPrivateCopy) {
  AttrMap m;
  AttrMap::insert(m, "a", 1);
  AttrMap::insert(m, "b", 2);
  const AttrMap other = m;
  const auto removed = AttrMap::remove(m, "a");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 1);
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"b"}));
  EXPECT_EQ(keys_of(other), (std::vector<std::string>{"a", "b"}));
}

TEST(AttrMap, KeysOrderByBytesAndDifferInCase) {
  AttrMap m;
  for (const char* key : {"b", "a", "ab", "Z", "\xc3\xa9", "A", ""}) AttrMap::insert(m, key, key);
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"", "A", "Z", "a", "ab", "b", "\xc3\xa9"}));
  EXPECT_EQ(*m.get("A"), "A");
  EXPECT_EQ(*m.get("a"), "a");
  EXPECT_EQ(m.get("B"), nullptr);
}

TEST(AttrMap, InsertionOrderDoesNotMatter) {
  AttrMap forward, backward;
  const std::vector<std::pair<std::string, json>> entries = {
      {"a", 1}, {"b", json::array({1, 2})}, {"c", json{{"k", nullptr}}}, {"d", "text"}};
  for (const auto& [k, v] : entries) AttrMap::insert(forward, k, v);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    AttrMap::insert(backward, it->first, it->second);
  }
  EXPECT_TRUE(AttrMap::eq(forward, backward));
  EXPECT_EQ(keys_of(forward), keys_of(backward));
}

TEST(AttrMap, EqualityKeepsNumberKindsApart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    json a;
    json b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"1 vs 1.0", json(1u), json(1.0), false},
      {"-1 vs -1.0", json(-1), json(-1.0), false},
      {"1 vs 1", json(1u), json(1u), true},
      {"0.0 vs -0.0", json(0.0), json(-0.0), true},
      {"NaN vs NaN", json(nan), json(nan), false},
      {"1.5 vs 1.5", json(1.5), json(1.5), true},
      {"text 1 vs number 1", json("1"), json(1u), false},
      {"null vs false", json(nullptr), json(false), false},
      {"true vs true", json(true), json(true), true},
      {"[1] vs [1.0]", json::array({1u}), json::array({1.0}), false},
      {"[1,2] vs [1]", json::array({1u, 2u}), json::array({1u}), false},
      {"{a:1} vs {a:1.0}", json{{"a", 1u}}, json{{"a", 1.0}}, false},
      {"{a:[x]} vs {a:[x]}", json{{"a", json::array({"x"})}}, json{{"a", json::array({"x"})}},
       true},
      {"{} vs []", json::object(), json::array(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AttrMap x, y;
    AttrMap::insert(x, "k", c.a);
    AttrMap::insert(y, "k", c.b);
    EXPECT_EQ(AttrMap::eq(x, y), c.equal);
    EXPECT_EQ(x == y, c.equal);
  }
}

TEST(AttrMap, MapsOfDifferentKeysOrSizesDiffer) {
  AttrMap a, b, c;
  AttrMap::insert(a, "k", 1u);
  AttrMap::insert(b, "K", 1u);
  AttrMap::insert(c, "k", 1u);
  AttrMap::insert(c, "l", 1u);
  EXPECT_FALSE(AttrMap::eq(a, b));
  EXPECT_FALSE(AttrMap::eq(a, c));
  EXPECT_FALSE(AttrMap::eq(a, AttrMap::shared_empty()));
}

TEST(AttrMap, BuiltFromPairsInKeyOrderWithTheLastOfRepeatedKeys) {
  const AttrMap m = AttrMap::from_pairs({{"b", 1u}, {"a", 2u}, {"b", 3u}, {"c", 4u}});
  EXPECT_EQ(keys_of(m), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*m.get("b"), 3u);
  EXPECT_TRUE(AttrMap::same(AttrMap::from_pairs({}), AttrMap::shared_empty()));
}

TEST(AttrMap, SizeEstimateCountsKeysAndCompactValues) {
  EXPECT_EQ(AttrMap::size_estimate(AttrMap::shared_empty()), 0u);
  AttrMap m;
  AttrMap::insert(m, "a", 1u);                   // 1 + "1"
  AttrMap::insert(m, "bb", "x");                 // 2 + "\"x\""
  AttrMap::insert(m, "c", json{{"k", {1, 2}}});  // 1 + {"k":[1,2]}
  EXPECT_EQ(AttrMap::size_estimate(m), (1u + 1u) + (2u + 3u) + (1u + 11u));
}

TEST(AttrMap, HandlesCanBeCopiedAndChangedOnManyThreads) {
  AttrMap base;
  AttrMap::insert(base, "shared", "value");
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<int> ok(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&base, &ok, t] {
      bool good = AttrMap::same(AttrMap::shared_empty(), AttrMap());
      for (int i = 0; i < 2000; ++i) {
        AttrMap mine = base;  // copy on another thread
        AttrMap::insert(mine, "thread", t);
        good = good && mine.size() == 2 && *mine.get("thread") == t;
        good = good && AttrMap::eq(base, base) && base.size() == 1;
      }
      ok[t] = good ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(ok[t]) << "thread " << t;
  EXPECT_EQ(base.size(), 1u);
  EXPECT_EQ(base.get("thread"), nullptr);
}

}  // namespace
}  // namespace model
