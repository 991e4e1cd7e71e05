#include "base/persist/map.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Uuid = std::array<std::uint8_t, 16>;

// Key order written out independently of std::less.
bool reference_less(std::uint64_t a, std::uint64_t b) {
  return a < b;
}
bool reference_less(const Uuid& a, const Uuid& b) {
  return std::memcmp(a.data(), b.data(), a.size()) < 0;
}
bool reference_less(const std::string& a, const std::string& b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Per key type: random keys that collide often, a hand-ordered list, and
// nth(i), increasing with i.
template <class K>
struct Keys;

template <>
struct Keys<std::uint64_t> {
  // Clusters at the bottom, around 2^63 and at the top, so a signed
  // comparison would misplace keys.
  static std::uint64_t random(std::mt19937_64& rng) {
    static constexpr std::uint64_t kBases[] = {0, (std::uint64_t{1} << 63) - 1500,
                                               ~std::uint64_t{0} - 3000};
    return kBases[rng() % 3] + rng() % 3000;
  }
  static std::vector<std::uint64_t> ordered() {
    return {0,
            1,
            255,
            256,
            std::uint64_t{1} << 31,
            std::uint64_t{1} << 32,
            (std::uint64_t{1} << 63) - 1,
            std::uint64_t{1} << 63,
            ~std::uint64_t{0} - 1,
            ~std::uint64_t{0}};
  }
  static std::uint64_t nth(std::uint64_t i) { return i; }
};

template <>
struct Keys<Uuid> {
  static Uuid random(std::mt19937_64& rng) {
    static constexpr std::uint8_t kFirst[] = {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff};
    Uuid u{};
    u[0] = kFirst[rng() % 6];
    u[1] = static_cast<std::uint8_t>(rng() % 256);
    u[15] = static_cast<std::uint8_t>(0x7e + rng() % 4);
    return u;
  }
  static std::vector<Uuid> ordered() {
    auto make = [](std::uint8_t first, std::uint8_t mid, std::uint8_t last) {
      Uuid u{};
      u[0] = first;
      u[7] = mid;
      u[15] = last;
      return u;
    };
    return {make(0x00, 0x00, 0x00), make(0x00, 0x00, 0x01), make(0x00, 0x80, 0x00),
            make(0x01, 0x00, 0x00), make(0x7f, 0xff, 0xff), make(0x80, 0x00, 0x00),
            make(0xff, 0xff, 0xfe), make(0xff, 0xff, 0xff)};
  }
  static Uuid nth(std::uint64_t i) {
    Uuid u{};
    u[0] = 0x80;
    for (int b = 0; b < 8; ++b) u[8 + b] = static_cast<std::uint8_t>(i >> (56 - 8 * b));
    return u;
  }
};

template <>
struct Keys<std::string> {
  // Short strings over a small alphabet: many prefixes of each other and
  // bytes on both sides of 0x80.
  static std::string random(std::mt19937_64& rng) {
    static constexpr char kAlphabet[] = {'a', 'b', '\x7f', '\x80', '\xff'};
    std::string s(rng() % 6, ' ');
    for (char& c : s) c = kAlphabet[rng() % 5];
    return s;
  }
  static std::vector<std::string> ordered() {
    return {"",         "a",    "ab",      "a\x7f", "a\x80",
            "a\xff",    "b",    "\x7f",    "\x80",  std::string("\x80\0", 2),
            "\x80\x01", "\xff", "\xff\xff"};
  }
  static std::string nth(std::uint64_t i) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "\xc3node-%010llu", static_cast<unsigned long long>(i));
    return std::string(buf, static_cast<std::size_t>(n));
  }
};

struct Rec {
  persist::ChangeKind kind;
  std::string key;  // printed for failure messages
  std::optional<std::uint32_t> old_value, new_value;
  bool operator==(const Rec&) const = default;
};

template <class K>
std::string show(const K& key) {
  if constexpr (std::is_same_v<K, std::uint64_t>) {
    return std::to_string(key);
  } else {
    std::string out;
    char buf[4];
    for (unsigned char c : key) {
      std::snprintf(buf, sizeof buf, "%02x", c);
      out += buf;
    }
    return out;
  }
}

template <class K>
std::vector<Rec> naive_diff(const std::map<K, std::uint32_t>& a,
                            const std::map<K, std::uint32_t>& b) {
  std::vector<Rec> out;
  auto i = a.begin(), j = b.begin();
  while (i != a.end() || j != b.end()) {
    if (j == b.end() || (i != a.end() && i->first < j->first)) {
      out.push_back({persist::ChangeKind::Removed, show(i->first), i->second, std::nullopt});
      ++i;
    } else if (i == a.end() || j->first < i->first) {
      out.push_back({persist::ChangeKind::Added, show(j->first), std::nullopt, j->second});
      ++j;
    } else {
      if (i->second != j->second)
        out.push_back({persist::ChangeKind::Changed, show(i->first), i->second, j->second});
      ++i;
      ++j;
    }
  }
  return out;
}

template <class K>
std::vector<Rec> map_diff(const persist::Map<K, std::uint32_t>& a,
                          const persist::Map<K, std::uint32_t>& b,
                          persist::DiffStats* stats = nullptr) {
  std::vector<Rec> out;
  auto record = [&](const persist::MapChange<K, std::uint32_t>& c) {
    Rec r{c.kind, show(c.key), std::nullopt, std::nullopt};
    if (c.old_value) r.old_value = *c.old_value;
    if (c.new_value) r.new_value = *c.new_value;
    out.push_back(r);
  };
  if (stats)
    persist::Map<K, std::uint32_t>::diff(a, b, record, *stats);
  else
    persist::Map<K, std::uint32_t>::diff(a, b, record);
  return out;
}

template <class K, class V>
std::vector<std::pair<K, V>> contents(const persist::Map<K, V>& m) {
  return {m.begin(), m.end()};
}
template <class K, class V>
std::vector<std::pair<K, V>> contents(const std::map<K, V>& m) {
  return {m.begin(), m.end()};
}

template <class K>
class MapByKey : public ::testing::Test {};
using KeyTypes = ::testing::Types<std::uint64_t, Uuid, std::string>;
TYPED_TEST_SUITE(MapByKey, KeyTypes);

TYPED_TEST(MapByKey, IteratesInUnsignedByteOrder) {
  using K = TypeParam;
  using M = persist::Map<K, int>;
  std::vector<K> expected = Keys<K>::ordered();
  ASSERT_TRUE(std::is_sorted(expected.begin(), expected.end(),
                             [](const K& a, const K& b) { return reference_less(a, b); }));
  std::vector<K> shuffled = expected;
  std::mt19937_64 rng(7);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  M m;
  for (std::size_t i = 0; i < shuffled.size(); ++i) m = m.insert(shuffled[i], static_cast<int>(i));

  std::vector<K> seen;
  for (const auto& [key, value] : m) seen.push_back(key);
  EXPECT_EQ(seen, expected);
  ASSERT_NE(m.first(), nullptr);
  EXPECT_EQ(m.first()->first, expected.front());
  EXPECT_EQ(m.last()->first, expected.back());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    auto it = m.lower_bound(expected[i]);
    ASSERT_NE(it, m.end());
    EXPECT_EQ(it->first, expected[i]);
  }
}

// Random edits of random earlier versions, against std::map; every version is
// kept and must still read the same at the end.
TYPED_TEST(MapByKey, MatchesStdMapAcrossManyVersions) {
  using K = TypeParam;
  using M = persist::Map<K, std::uint32_t>;
  using Model = std::map<K, std::uint32_t>;
  std::mt19937_64 rng(12345);
  std::vector<M> maps{M()};
  std::vector<Model> models{Model()};
  constexpr std::size_t kPool = 120;
  std::size_t latest = 0;

  auto some_key = [&](const Model& model) {
    if (!model.empty() && rng() % 2) {
      auto it = model.begin();
      std::advance(it, static_cast<long>(rng() % model.size()));
      return it->first;
    }
    return Keys<K>::random(rng);
  };
  auto add_version = [&](M m, Model model) {
    latest = maps.size() < kPool ? maps.size() : 1 + rng() % (kPool - 1);
    if (latest == maps.size()) {
      maps.push_back(std::move(m));
      models.push_back(std::move(model));
    } else {
      maps[latest] = std::move(m);
      models[latest] = std::move(model);
    }
  };

  for (int step = 0; step < 4000; ++step) {
    // Mostly extend the newest version, so that long chains of edits build up.
    std::size_t from = rng() % 4 ? latest : rng() % maps.size();
    const M base = maps[from];
    Model model = models[from];
    M next;
    bool changed = false;
    switch (rng() % 10) {
      case 0:
      case 1:
      case 2: {
        K key = some_key(model);
        auto value = static_cast<std::uint32_t>(rng() % 4);
        auto it = model.find(key);
        changed = it == model.end() || it->second != value;
        model[key] = value;
        next = base.insert(key, value);
        break;
      }
      case 3:
      case 4: {
        K key = some_key(model);
        changed = model.erase(key) > 0;
        next = base.erase(key);
        break;
      }
      case 5: {
        K key = some_key(model);
        auto f = [](const std::uint32_t* v) -> std::optional<std::uint32_t> {
          if (v && *v == 3) return std::nullopt;
          return v ? *v + 1 : 0;
        };
        auto it = model.find(key);
        changed = true;
        if (it == model.end())
          model[key] = 0;
        else if (it->second == 3)
          model.erase(it);
        else
          ++it->second;
        next = base.update(key, f);
        break;
      }
      case 6:
      case 7:
      case 8: {
        auto t = base.transient();
        Model before = model;
        int edits = 1 + static_cast<int>(rng() % 300);
        for (int e = 0; e < edits; ++e) {
          K key = some_key(model);
          if (rng() % 3) {
            auto value = static_cast<std::uint32_t>(rng() % 4);
            model[key] = value;
            t.insert(key, value);
          } else {
            model.erase(key);
            t.erase(key);
          }
          if (e % 37 == 0) {
            const std::uint32_t* got = t.find(key);
            auto it = model.find(key);
            ASSERT_EQ(got != nullptr, it != model.end());
            if (got) {
              ASSERT_EQ(*got, it->second);
            }
          }
        }
        ASSERT_EQ(t.size(), model.size());
        changed = before != model;
        next = std::move(t).persistent();
        ASSERT_EQ(t.size(), 0u);
        break;
      }
      default: {
        std::vector<std::pair<K, std::uint32_t>> sorted(model.begin(), model.end());
        next = M::from_sorted(sorted.begin(), sorted.end());
        changed = !model.empty();  // fresh nodes, never the old root
        break;
      }
    }
    ASSERT_EQ(next.size(), model.size());
    ASSERT_EQ(M::same(base, next), !changed)
        << "a root survives exactly the edits that change nothing";
    add_version(std::move(next), std::move(model));

    if (step % 500 == 499) {
      for (std::size_t v = 0; v < maps.size(); ++v) {
        ASSERT_TRUE(maps[v].check_invariants()) << "version " << v;
        ASSERT_EQ(contents(maps[v]), contents(models[v])) << "version " << v;
      }
    }
  }

  for (std::size_t v = 0; v < maps.size(); ++v) {
    const Model& model = models[v];
    for (int probe = 0; probe < 50; ++probe) {
      K key = some_key(model);
      const std::uint32_t* got = maps[v].find(key);
      auto it = model.find(key);
      ASSERT_EQ(got != nullptr, it != model.end());
      ASSERT_EQ(maps[v].contains(key), it != model.end());
      if (got) {
        ASSERT_EQ(*got, it->second);
      }
      auto lb = maps[v].lower_bound(key);
      auto mlb = model.lower_bound(key);
      ASSERT_EQ(lb == maps[v].end(), mlb == model.end());
      if (mlb != model.end()) {
        ASSERT_EQ(lb->first, mlb->first);
      }
    }
  }

  // Diffs between random pairs of versions (related through edits,
  // transients, rebuilt by from_sorted, or unrelated) equal a naive diff.
  for (int pair = 0; pair < 400; ++pair) {
    std::size_t a = rng() % maps.size(), b = rng() % maps.size();
    ASSERT_EQ(map_diff(maps[a], maps[b]), naive_diff(models[a], models[b]))
        << "versions " << a << " -> " << b;
  }
}

TYPED_TEST(MapByKey, DiffOpensOnlyThePathsOfTheChanges) {
  using K = TypeParam;
  using M = persist::Map<K, std::uint32_t>;
  constexpr std::uint64_t kSize = 100000;
  std::vector<std::pair<K, std::uint32_t>> sorted;
  // Even positions are present; odd ones are free for inserts.
  for (std::uint64_t i = 0; i < kSize; ++i) sorted.emplace_back(Keys<K>::nth(2 * i), 1);
  // Two shapes: full nodes from a bulk build, half-full nodes from random inserts.
  M bulk = M::from_sorted(sorted.begin(), sorted.end());
  std::vector<std::pair<K, std::uint32_t>> shuffled = sorted;
  std::mt19937_64 rng(99);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  auto t = M().transient();
  for (auto& [k, v] : shuffled) t.insert(k, v);
  M grown = std::move(t).persistent();
  ASSERT_TRUE(grown.check_invariants());

  for (const M* base : {&bulk, &grown}) {
    const std::size_t h = base->height();
    ASSERT_GE(h, 3u);
    // Each edit: one change or a handful of adjacent ones that split or merge
    // a leaf.
    struct Edit {
      const char* name;
      std::uint64_t at;
      int inserts, erases, value_changes;
    };
    const Edit edits[] = {
        {"change one value", 50000, 0, 0, 1},        {"insert one key", 777, 1, 0, 0},
        {"erase one key", 99999, 0, 1, 0},           {"insert 40 adjacent keys", 300, 40, 0, 0},
        {"erase 40 adjacent keys", 60000, 0, 40, 0}, {"change the first key", 0, 0, 0, 1},
    };
    for (const Edit& e : edits) {
      M next = *base;
      std::size_t changes = 0;
      for (int k = 0; k < e.inserts; ++k, ++changes)
        next = next.insert(Keys<K>::nth(2 * (e.at + static_cast<std::uint64_t>(k)) + 1), 5);
      for (int k = 0; k < e.erases; ++k, ++changes)
        next = next.erase(Keys<K>::nth(2 * (e.at + static_cast<std::uint64_t>(k))));
      for (int k = 0; k < e.value_changes; ++k, ++changes)
        next = next.insert(Keys<K>::nth(2 * (e.at + static_cast<std::uint64_t>(k))), 2);
      ASSERT_TRUE(next.check_invariants()) << e.name;
      for (bool forward : {true, false}) {
        persist::DiffStats stats;
        auto found = forward ? map_diff(*base, next, &stats) : map_diff(next, *base, &stats);
        EXPECT_EQ(found.size(), changes) << e.name;
        // One path per side, plus a neighbour where a leaf split or merged.
        if (changes == 1) {
          EXPECT_LE(stats.nodes_visited, 2 * h + 2) << e.name;
        }
        EXPECT_LE(stats.nodes_visited, 2 * h * changes + 2) << e.name;
      }
    }

    // Scattered changes: visits grow with changes times height.
    for (int changes : {10, 100}) {
      auto tr = base->transient();
      for (int k = 0; k < changes; ++k)
        tr.insert(Keys<K>::nth(2 * (rng() % kSize)), 100 + static_cast<std::uint32_t>(k));
      M next = std::move(tr).persistent();
      persist::DiffStats stats;
      auto found = map_diff(*base, next, &stats);
      EXPECT_LE(found.size(), static_cast<std::size_t>(changes));
      EXPECT_LE(stats.nodes_visited, 2 * h * static_cast<std::size_t>(changes));
    }

    persist::DiffStats stats;
    EXPECT_TRUE(map_diff(*base, M(*base), &stats).empty());
    EXPECT_EQ(stats.nodes_visited, 0u);
  }
}

TEST(MapIdentity, EditsThatChangeNothingKeepTheRoot) {
  using Value = std::shared_ptr<const int>;
  using M = persist::Map<std::uint64_t, Value>;
  std::vector<std::pair<std::uint64_t, Value>> sorted;
  for (std::uint64_t i = 0; i < 1000; ++i)
    sorted.emplace_back(i * 3, std::make_shared<const int>(1));
  const M base = M::from_sorted(sorted.begin(), sorted.end());
  const Value existing = *base.find(300);

  struct Case {
    const char* name;
    std::function<M(const M&)> edit;
    bool same;
    std::size_t diff_changes;  // also whether the maps compare equal
  };
  const Case cases[] = {
      {"insert the same handle", [&](const M& m) { return m.insert(300, existing); }, true, 0},
      {"insert an equal value in a new handle",
       [](const M& m) { return m.insert(300, std::make_shared<const int>(1)); }, false, 1},
      {"erase an absent key", [](const M& m) { return m.erase(301); }, true, 0},
      {"update returning the current handle",
       [](const M& m) { return m.update(300, [](const Value* v) { return std::optional(*v); }); },
       true, 0},
      {"update erasing an absent key",
       [](const M& m) {
         return m.update(301, [](const Value*) { return std::optional<Value>(); });
       },
       true, 0},
      {"erase and insert back the same handle",
       [&](const M& m) { return m.erase(300).insert(300, existing); }, false, 0},
      {"transient re-inserting existing pairs and erasing absent keys",
       [&](const M& m) {
         auto t = m.transient();
         t.insert(300, existing);
         t.erase(1);
         return std::move(t).persistent();
       },
       true, 0},
  };
  for (const Case& c : cases) {
    M next = c.edit(base);
    EXPECT_EQ(M::same(base, next), c.same) << c.name;
    std::size_t changes = 0;
    M::diff(base, next, [&](const persist::MapChange<std::uint64_t, Value>& ch) {
      ++changes;
      EXPECT_EQ(ch.kind, persist::ChangeKind::Changed) << c.name;
    });
    EXPECT_EQ(changes, c.diff_changes) << c.name;
    EXPECT_EQ(base == next, c.diff_changes == 0) << c.name;
  }

  EXPECT_TRUE(M::same(M(), M()));
  M one = M().insert(5, existing);
  EXPECT_FALSE(M::same(M(), one));
  M emptied = one.erase(5);
  EXPECT_TRUE(emptied.empty());
  EXPECT_TRUE(M::same(M(), emptied)) << "an emptied map must drop its root";
  EXPECT_EQ(emptied.height(), 0u);
  EXPECT_EQ(emptied.begin(), emptied.end());
  EXPECT_EQ(emptied.first(), nullptr);
  EXPECT_EQ(emptied.last(), nullptr);
  EXPECT_EQ(emptied.lower_bound(0), emptied.end());
  EXPECT_EQ(emptied.find(5), nullptr);
}

TEST(MapIdentity, NestedMapsCompareByStorage) {
  using Inner = persist::Map<int, int>;
  using Outer = persist::Map<int, Inner>;
  Inner a = Inner().insert(1, 1);
  Inner a_again = Inner().insert(1, 1);
  Outer o = Outer().insert(0, a);
  EXPECT_TRUE(Outer::same(o, o.insert(0, a)));
  Outer replaced = o.insert(0, a_again);
  EXPECT_FALSE(Outer::same(o, replaced));
  int changes = 0;
  Outer::diff(o, replaced, [&](const auto&) { ++changes; });
  EXPECT_EQ(changes, 1);
}

// Values may hold containers of their own type.
struct Tree {
  int label = 0;
  persist::Map<int, Tree> named;
  bool operator==(const Tree&) const = default;
};

TEST(MapValues, MayNestTheirOwnType) {
  Tree leaf{1, {}};
  Tree root{0, persist::Map<int, Tree>().insert(5, leaf)};
  Tree grown = root;
  grown.named = grown.named.insert(6, leaf);
  EXPECT_EQ(root.named.size(), 1u);
  EXPECT_EQ(grown.named.find(6)->label, 1);
  EXPECT_FALSE(root == grown);
  Tree rebuilt{0, persist::Map<int, Tree>().insert(5, leaf)};
  EXPECT_TRUE(root == rebuilt);
}

// Values that count themselves, to catch nodes that are leaked or freed twice.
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

TEST(MapLifetime, EveryValueIsDestroyedExactlyOnce) {
  Tracked::live = 0;
  {
    using M = persist::Map<std::string, Tracked>;
    std::mt19937_64 rng(5);
    std::vector<M> versions{M()};
    for (int step = 0; step < 3000; ++step) {
      const M& base = versions[rng() % versions.size()];
      std::string key = Keys<std::string>::random(rng) + Keys<std::string>::random(rng);
      switch (rng() % 4) {
        case 0:
          versions.push_back(base.insert(key, Tracked(static_cast<int>(rng() % 3))));
          break;
        case 1:
          versions.push_back(base.erase(key));
          break;
        case 2: {
          auto t = base.transient();
          for (int k = 0; k < 100; ++k) {
            std::string key2 = Keys<std::string>::random(rng) + Keys<std::string>::random(rng);
            if (rng() % 2)
              t.insert(key2, Tracked(k));
            else
              t.erase(key2);
          }
          versions.push_back(std::move(t).persistent());
          break;
        }
        default: {
          std::vector<std::pair<std::string, Tracked>> all(base.begin(), base.end());
          versions.push_back(M::from_sorted(all.begin(), all.end()));
        }
      }
      if (versions.size() > 50) versions.erase(versions.begin() + static_cast<long>(rng() % 50));
    }
    for (const M& m : versions) ASSERT_TRUE(m.check_invariants());
    // A transient dropped without persistent() frees what it built.
    auto abandoned = versions.back().transient();
    for (int k = 0; k < 500; ++k) abandoned.insert(std::to_string(k), Tracked(k));
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(MapTransient, BatchInsertChangesNodesInPlace) {
  using M = persist::Map<std::uint64_t, std::uint64_t>;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted;
  for (std::uint64_t i = 0; i < 100000; ++i) sorted.emplace_back(i * 2, i);
  const M base = M::from_sorted(sorted.begin(), sorted.end());
  std::map<std::uint64_t, std::uint64_t> model(sorted.begin(), sorted.end());

  std::mt19937_64 rng(3);
  constexpr int kInserts = 50000;
  std::uint64_t before = persist::detail::node_allocations;
  auto t = base.transient();
  for (int i = 0; i < kInserts; ++i) {
    std::uint64_t key = (rng() % 300000) | 1;  // odd: between the existing keys
    t.insert(key, key);
    model[key] = key;
  }
  M grown = std::move(t).persistent();
  std::uint64_t allocated = persist::detail::node_allocations - before;
  // Copying a path per insert would allocate height (4) nodes per insert; in
  // place, each shared node is copied once and splits add the rest.
  EXPECT_LT(allocated, static_cast<std::uint64_t>(kInserts) / 3);
  EXPECT_TRUE(grown.check_invariants());
  EXPECT_EQ(contents(grown), contents(model));
  EXPECT_EQ(contents(base), sorted) << "the source map must not change";

  // A persistent insert after the batch copies only its path again.
  before = persist::detail::node_allocations;
  M once = grown.insert(1000001, 1);
  EXPECT_LE(persist::detail::node_allocations - before, grown.height() + 2);
  EXPECT_EQ(grown.size() + 1, once.size());
}

// A single-pass range of (n * 10, n) pairs read from text.
struct NumberPairs {
  std::istream_iterator<int> it;
  using iterator_category = std::input_iterator_tag;
  using value_type = std::pair<std::uint64_t, int>;
  using difference_type = std::ptrdiff_t;
  value_type operator*() const { return {static_cast<std::uint64_t>(*it) * 10, *it}; }
  NumberPairs& operator++() {
    ++it;
    return *this;
  }
  void operator++(int) { ++it; }
  bool operator==(const NumberPairs& o) const { return it == o.it; }
};

TEST(MapFromSorted, BuildsValidTreesOfEverySize) {
  using M = persist::Map<std::uint64_t, int>;
  for (std::size_t n : {0u, 1u, 2u, 16u, 31u, 32u, 33u, 64u, 65u, 1023u, 1024u, 1025u, 33000u}) {
    std::vector<std::pair<std::uint64_t, int>> sorted;
    for (std::size_t i = 0; i < n; ++i) sorted.emplace_back(i * 5, static_cast<int>(i));
    M m = M::from_sorted(sorted.begin(), sorted.end());
    EXPECT_TRUE(m.check_invariants()) << n;
    EXPECT_EQ(m.size(), n);
    EXPECT_EQ(contents(m), sorted) << n;
    // Edits keep the tree valid from every starting shape.
    M e = m.erase(0).insert(7, 1).erase(n * 5 / 2 - n * 5 / 2 % 5);
    EXPECT_TRUE(e.check_invariants()) << n;
  }

  // From a single-pass input range, and from std::map's pair<const K, V>.
  std::istringstream text("1 2 3 4 5");
  M from_input = M::from_sorted(NumberPairs{std::istream_iterator<int>(text)}, NumberPairs{});
  EXPECT_EQ(contents(from_input), (std::vector<std::pair<std::uint64_t, int>>{
                                      {10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}}));
  std::map<std::uint64_t, int> std_map{{3, 1}, {1, 2}};
  EXPECT_EQ(contents(M::from_sorted(std_map.begin(), std_map.end())), contents(std_map));
}

TEST(MapFromSortedDeathTest, RefusesKeysOutOfOrder) {
  using M = persist::Map<std::uint64_t, int>;
  std::vector<std::pair<std::uint64_t, int>> duplicate{{1, 0}, {2, 0}, {2, 0}};
  EXPECT_DEATH((void)M::from_sorted(duplicate.begin(), duplicate.end()), "strictly increasing");
}

// Readers walk snapshots on other threads while the main thread derives new
// versions and drops old ones.
TEST(MapConcurrency, ReadersSeeConsistentSnapshotsWhileVersionsChange) {
  using Value = std::shared_ptr<const std::uint64_t>;
  using M = persist::Map<std::uint64_t, Value>;
  auto value_for = [](std::uint64_t key) { return std::make_shared<const std::uint64_t>(key * 2); };
  std::vector<std::pair<std::uint64_t, Value>> sorted;
  for (std::uint64_t i = 0; i < 20000; ++i) sorted.emplace_back(i * 3, value_for(i * 3));

  std::mutex mu;
  M current = M::from_sorted(sorted.begin(), sorted.end());
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::atomic<std::uint64_t> walks{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      std::mt19937_64 rng(static_cast<std::uint64_t>(r));
      while (!stop.load()) {
        M snap;
        {
          std::lock_guard lock(mu);
          snap = current;
        }
        std::size_t n = 0;
        std::uint64_t prev = 0;
        for (const auto& [key, value] : snap) {
          if ((n > 0 && key <= prev) || *value != key * 2) failures.fetch_add(1);
          prev = key;
          ++n;
        }
        if (n != snap.size()) failures.fetch_add(1);
        std::uint64_t probe = rng() % 70000;
        if (const Value* v = snap.find(probe); v && **v != probe * 2) failures.fetch_add(1);
        walks.fetch_add(1);
      }
    });
  }

  std::mt19937_64 rng(11);
  for (int step = 0; step < 3000 || walks.load() < 40; ++step) {
    M next;
    {
      std::lock_guard lock(mu);
      next = current;
    }
    if (step % 10 == 0) {
      auto t = next.transient();
      for (int k = 0; k < 200; ++k) {
        std::uint64_t key = rng() % 70000;
        if (rng() % 2)
          t.insert(key, value_for(key));
        else
          t.erase(key);
      }
      next = std::move(t).persistent();
    } else {
      std::uint64_t key = rng() % 70000;
      next = rng() % 2 ? next.insert(key, value_for(key)) : next.erase(key);
    }
    std::lock_guard lock(mu);
    current = std::move(next);
  }
  stop.store(true);
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(walks.load(), 0u);
  EXPECT_TRUE(current.check_invariants());
}

}  // namespace
