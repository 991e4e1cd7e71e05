#include "base/persist/vector.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

template <class T>
T make_value(std::uint64_t i);
template <>
int make_value<int>(std::uint64_t i) {
  return static_cast<int>(i);
}
template <>
std::string make_value<std::string>(std::uint64_t i) {
  // Long enough to live on the heap, so a bad copy or double free shows.
  return "element number " + std::to_string(i) + " of the sequence";
}

template <class T>
class VectorOf : public ::testing::Test {};
using ElementTypes = ::testing::Types<int, std::string>;
TYPED_TEST_SUITE(VectorOf, ElementTypes);

// Random edits of random earlier versions against std::vector; every kept
// version must still read the same at the end.
TYPED_TEST(VectorOf, MatchesStdVectorAcrossManyVersions) {
  using T = TypeParam;
  using V = persist::Vector<T>;
  std::mt19937_64 rng(2024);
  std::vector<T> start;
  for (std::uint64_t i = 0; i < 3000; ++i) start.push_back(make_value<T>(i));
  std::vector<V> vectors{V(), V::from(start.begin(), start.end())};
  std::vector<std::vector<T>> models{{}, start};
  constexpr std::size_t kPool = 100;
  std::size_t latest = 1;
  std::uint64_t fresh = 1000000;

  for (int step = 0; step < 6000; ++step) {
    // Mostly extend the newest version, so that long chains of edits build up.
    std::size_t from = rng() % 4 ? latest : rng() % vectors.size();
    const V base = vectors[from];
    std::vector<T> model = models[from];
    V next;
    std::size_t n = model.size();
    unsigned op = n == 0 ? 0 : static_cast<unsigned>(rng() % 6);
    switch (op) {
      case 0: {
        T value = make_value<T>(fresh++);
        model.push_back(value);
        next = base.push_back(value);
        break;
      }
      case 1: {
        std::size_t at = rng() % (n + 1);
        T value = make_value<T>(fresh++);
        model.insert(model.begin() + static_cast<long>(at), value);
        next = base.insert(at, value);
        break;
      }
      case 2:
      case 3: {
        std::size_t at = rng() % n;
        model.erase(model.begin() + static_cast<long>(at));
        next = base.erase(at);
        break;
      }
      case 4: {
        std::size_t at = rng() % n;
        T value = make_value<T>(fresh++);
        model[at] = value;
        next = base.set(at, value);
        break;
      }
      default: {
        std::size_t a = rng() % n, b = rng() % n;
        T moved = model[a];
        model.erase(model.begin() + static_cast<long>(a));
        model.insert(model.begin() + static_cast<long>(b), moved);
        next = base.move(a, b);
        ASSERT_EQ(V::same(base, next), a == b);
        break;
      }
    }
    ASSERT_EQ(next.size(), model.size());
    if (!model.empty()) {
      std::size_t probe = rng() % model.size();
      ASSERT_EQ(next[probe], model[probe]);
    }
    latest = vectors.size() < kPool ? vectors.size() : 1 + rng() % (kPool - 1);
    if (latest == vectors.size()) {
      vectors.push_back(std::move(next));
      models.push_back(std::move(model));
    } else {
      vectors[latest] = std::move(next);
      models[latest] = std::move(model);
    }
    if (step % 1000 == 999) {
      for (std::size_t v = 0; v < vectors.size(); ++v) {
        ASSERT_TRUE(vectors[v].check_invariants()) << "version " << v;
        ASSERT_EQ(vectors[v].to_vector(), models[v]) << "version " << v;
      }
    }
  }
  for (std::size_t v = 0; v < vectors.size(); ++v) {
    const auto& model = models[v];
    ASSERT_EQ(vectors[v].size(), model.size());
    for (std::size_t i = 0; i < model.size(); i += 1 + rng() % 7) {
      ASSERT_EQ(vectors[v][i], model[i]);
      ASSERT_EQ(*vectors[v].at(i), model[i]);
    }
    ASSERT_EQ(vectors[v].at(model.size()), nullptr);
    ASSERT_TRUE(vectors[v] == V::from(model.begin(), model.end()));
  }
}

TYPED_TEST(VectorOf, GrowsAndShrinksAtBothEnds) {
  using T = TypeParam;
  using V = persist::Vector<T>;
  V v;
  std::vector<T> model;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    v = i % 2 ? v.push_back(make_value<T>(i)) : v.insert(0, make_value<T>(i));
    if (i % 2)
      model.push_back(make_value<T>(i));
    else
      model.insert(model.begin(), make_value<T>(i));
  }
  ASSERT_TRUE(v.check_invariants());
  ASSERT_EQ(v.to_vector(), model);
  while (!model.empty()) {
    bool front = model.size() % 3 == 0;
    v = v.erase(front ? 0 : model.size() - 1);
    model.erase(front ? model.begin() : model.end() - 1);
    if (model.size() % 500 == 0) {
      ASSERT_TRUE(v.check_invariants()) << model.size();
      ASSERT_EQ(v.to_vector(), model);
    }
  }
  EXPECT_TRUE(V::same(v, V())) << "an emptied vector must drop its storage";
  EXPECT_EQ(v.begin(), v.end());
}

TEST(VectorIdentity, SameMeansSameStorage) {
  using V = persist::Vector<std::uint64_t>;
  const V a{1, 2, 3};
  struct Case {
    const char* name;
    V other;
    bool same;
    bool equal;
  };
  const Case cases[] = {
      {"a copy", a, true, true},
      {"an equal vector built on its own", V{1, 2, 3}, false, true},
      {"setting the value already there", a.set(1, 2), true, true},
      {"moving an element onto itself", a.move(2, 2), true, true},
      {"setting another value", a.set(1, 9), false, false},
      {"push then erase", a.push_back(4).erase(3), false, true},
      {"two moves that cancel", a.move(0, 2).move(2, 0), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(V::same(a, c.other), c.same) << c.name;
    EXPECT_EQ(a == c.other, c.equal) << c.name;
  }
  EXPECT_TRUE(V::same(V(), V()));
  EXPECT_TRUE(V() == V{});
  EXPECT_FALSE(V() == a);
  EXPECT_FALSE(a == (V{1, 2}));
}

// Versions of one vector share subtrees at shifted places; equality steps
// over the shared ones and must still see every difference.
TEST(VectorEquality, VersionsCompareByContent) {
  using V = persist::Vector<std::uint64_t>;
  std::vector<std::uint64_t> items(20000);
  for (std::uint64_t i = 0; i < items.size(); ++i) items[i] = i;
  const V base = V::from(items.begin(), items.end());
  std::mt19937_64 rng(7);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = base.size();
    const std::size_t from = rng() % n;
    const std::size_t to = rng() % n;
    // A move and its undo: equal content, other storage.
    const V moved = base.move(from, to);
    const V back = moved.move(to, from);
    ASSERT_TRUE(back == base) << from << " " << to;
    ASSERT_EQ(moved == base, from == to) << from << " " << to;
    // A changed element, then a changed element put back.
    const V changed = base.set(from, n + 1);
    ASSERT_FALSE(changed == base);
    ASSERT_TRUE(changed.set(from, from) == base);
    // Removed and inserted elsewhere: same size, shifted shared leaves.
    const V shifted = base.erase(from).insert(to, from);
    ASSERT_EQ(shifted == base, from == to);
    ASSERT_EQ(shifted.to_vector() == items, from == to);
  }
}

TEST(VectorMove, EndsUpAtTheTargetIndex) {
  using V = persist::Vector<int>;
  struct Case {
    std::size_t from, to;
    std::vector<int> expected;
  };
  const V v{0, 1, 2, 3, 4};
  const Case cases[] = {
      {0, 4, {1, 2, 3, 4, 0}}, {4, 0, {4, 0, 1, 2, 3}}, {1, 3, {0, 2, 3, 1, 4}},
      {3, 1, {0, 3, 1, 2, 4}}, {2, 2, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(v.move(c.from, c.to).to_vector(), c.expected) << c.from << " -> " << c.to;
  EXPECT_EQ(v.to_vector(), (std::vector<int>{0, 1, 2, 3, 4}));

  // Across chunk boundaries of a large vector.
  std::vector<int> model(10000);
  for (int i = 0; i < 10000; ++i) model[static_cast<std::size_t>(i)] = i;
  V big = V::from(model.begin(), model.end());
  big = big.move(9999, 0).move(17, 5000);
  int moved = model[9999];
  model.erase(model.end() - 1);
  model.insert(model.begin(), moved);
  moved = model[17];
  model.erase(model.begin() + 17);
  model.insert(model.begin() + 5000, moved);
  EXPECT_EQ(big.to_vector(), model);
  EXPECT_TRUE(big.check_invariants());
}

TEST(VectorCost, SmallVectorsAreOneAllocationAndEditsCopyOnlyAPath) {
  using V = persist::Vector<std::uint64_t>;
  std::uint64_t before = persist::detail::node_allocations;
  V small{1, 2, 3};
  EXPECT_EQ(persist::detail::node_allocations - before, 1u);
  before = persist::detail::node_allocations;
  V pushed = small.push_back(4);
  EXPECT_EQ(persist::detail::node_allocations - before, 1u);
  EXPECT_EQ(small.size(), 3u);
  before = persist::detail::node_allocations;
  V copy = pushed;
  EXPECT_EQ(persist::detail::node_allocations - before, 0u);

  std::vector<std::uint64_t> items(200000);
  for (std::size_t i = 0; i < items.size(); ++i) items[i] = i;
  const V big = V::from(items.begin(), items.end());
  ASSERT_TRUE(big.check_invariants());
  // Inserting and erasing in the middle rebuilds a chunk and the path above
  // it, never the whole sequence.
  before = persist::detail::node_allocations;
  V inserted = big.insert(123457, 7);
  EXPECT_LE(persist::detail::node_allocations - before, 8u);
  before = persist::detail::node_allocations;
  V erased = big.erase(99999);
  EXPECT_LE(persist::detail::node_allocations - before, 8u);
  EXPECT_EQ(inserted[123457], 7u);
  EXPECT_EQ(inserted[123458], 123457u);
  EXPECT_EQ(erased[99999], 100000u);
  EXPECT_EQ(big[99999], 99999u);
}

TEST(VectorBuild, FromAnyRangeAndEveryChunkSize) {
  using V = persist::Vector<int>;
  for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 128u, 129u, 2047u, 2048u, 2049u, 70000u}) {
    std::vector<int> items(n);
    for (std::size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i * 3);
    V v = V::from(items.begin(), items.end());
    EXPECT_TRUE(v.check_invariants()) << n;
    EXPECT_EQ(v.to_vector(), items) << n;
    if (n > 0) {
      EXPECT_EQ(v[n - 1], items[n - 1]);
    }
  }
  std::istringstream text("4 5 6");
  V from_input = V::from(std::istream_iterator<int>(text), std::istream_iterator<int>());
  EXPECT_EQ(from_input.to_vector(), (std::vector<int>{4, 5, 6}));
  EXPECT_EQ(std::distance(from_input.begin(), from_input.end()), 3);
}

// Elements may hold vectors of their own type.
struct Outline {
  int label = 0;
  persist::Vector<Outline> children;
  bool operator==(const Outline&) const = default;
};

TEST(VectorElements, MayNestTheirOwnType) {
  Outline root{0, {Outline{1, {}}, Outline{2, {Outline{3, {}}}}}};
  Outline edited = root;
  edited.children = edited.children.set(0, Outline{9, {}});
  EXPECT_EQ(root.children[0].label, 1);
  EXPECT_EQ(edited.children[1].children[0].label, 3);
  EXPECT_FALSE(root == edited);
  EXPECT_TRUE(
      persist::Vector<Outline>::same(root.children[1].children, edited.children[1].children));
}

// Elements that count themselves, to catch chunks leaked or freed twice.
struct Tracked {
  static inline int live = 0;
  int v;
  explicit Tracked(int x) : v(x) { ++live; }
  Tracked(const Tracked& o) : v(o.v) { ++live; }
  Tracked(Tracked&& o) noexcept : v(o.v) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& o) const { return v == o.v; }
};

TEST(VectorLifetime, EveryElementIsDestroyedExactlyOnce) {
  Tracked::live = 0;
  {
    using V = persist::Vector<Tracked>;
    std::mt19937_64 rng(8);
    std::vector<Tracked> start;
    for (int i = 0; i < 5000; ++i) start.emplace_back(i);
    std::vector<V> versions{V(), V::from(start.begin(), start.end())};
    start.clear();
    for (int step = 0; step < 5000; ++step) {
      const V& base = versions[rng() % versions.size()];
      std::size_t n = base.size();
      switch (n == 0 ? 0 : rng() % 4) {
        case 0:
          versions.push_back(base.insert(rng() % (n + 1), Tracked(step)));
          break;
        case 1:
          versions.push_back(base.erase(rng() % n));
          break;
        case 2:
          versions.push_back(base.set(rng() % n, Tracked(step)));
          break;
        default:
          versions.push_back(base.move(rng() % n, rng() % n));
      }
      if (versions.size() > 40) versions.erase(versions.begin() + static_cast<long>(rng() % 40));
    }
    for (const V& v : versions) ASSERT_TRUE(v.check_invariants());
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(VectorDeathTest, IndexOutOfRangeIsAProgrammingError) {
  using V = persist::Vector<int>;
  const V v{1, 2, 3};
  EXPECT_EQ(v.at(3), nullptr);
  EXPECT_EQ(V().at(0), nullptr);
  EXPECT_DEATH((void)v[3], "out of range");
  EXPECT_DEATH((void)v.insert(4, 0), "out of range");
  EXPECT_DEATH((void)v.erase(3), "out of range");
}

}  // namespace
