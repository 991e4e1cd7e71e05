// Persistent map and vector: the operations a document of 100,000 nodes leans
// on (one edit, a diff after one edit, a snapshot copy, a batch build).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "base/persist/map.hpp"
#include "base/persist/vector.hpp"

namespace {

// Shaped like the document's node map: 64-bit ids to shared records.
struct Record {
  std::uint64_t id;
  double x, y;
};
using Value = std::shared_ptr<const Record>;
using NodeMap = persist::Map<std::uint64_t, Value>;

Value record(std::uint64_t id) {
  return std::make_shared<const Record>(Record{id, 1.0, 2.0});
}

// Keys 0, 2, 4, ...: the odd keys are free for inserts.
NodeMap even_map(std::size_t n) {
  std::vector<std::pair<std::uint64_t, Value>> sorted;
  sorted.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) sorted.emplace_back(2 * i, record(2 * i));
  return NodeMap::from_sorted(sorted.begin(), sorted.end());
}

std::vector<std::uint64_t> random_numbers(std::size_t count, std::uint64_t below) {
  std::mt19937_64 rng(42);
  std::vector<std::uint64_t> out(count);
  for (auto& k : out) k = rng() % below;
  return out;
}
std::vector<std::uint64_t> odd_keys(std::size_t count, std::uint64_t below) {
  auto keys = random_numbers(count, below);
  for (auto& k : keys) k |= 1;
  return keys;
}

void BM_MapInsert(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const NodeMap base = even_map(n);
  const auto keys = odd_keys(4096, 2 * n);
  const Value value = record(1);
  std::size_t i = 0;
  for (auto _ : state) {
    NodeMap next = base.insert(keys[i++ % keys.size()], value);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_MapInsert)->Arg(1000)->Arg(100000);

void BM_MapDiffOneChange(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const NodeMap before = even_map(n);
  const NodeMap after = before.insert(n, record(n));  // a new value for the middle key
  std::size_t changes = 0;
  for (auto _ : state) {
    NodeMap::diff(before, after,
                  [&](const persist::MapChange<std::uint64_t, Value>&) { ++changes; });
    benchmark::DoNotOptimize(changes);
  }
  if (changes != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("diff did not report exactly one change");
}
BENCHMARK(BM_MapDiffOneChange)->Arg(1000)->Arg(100000);

void BM_MapCopy(benchmark::State& state) {
  const NodeMap base = even_map(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    NodeMap copy = base;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_MapCopy)->Arg(100000);

// 50,000 inserts in one batch, into an empty map and into a map of 100,000.
void BM_MapTransientInsert50000(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const NodeMap base = even_map(n);
  const auto keys = odd_keys(50000, 2 * (n + 50000));
  const Value value = record(1);
  for (auto _ : state) {
    auto t = base.transient();
    for (std::uint64_t k : keys) t.insert(k, value);
    NodeMap built = std::move(t).persistent();
    benchmark::DoNotOptimize(built);
  }
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_MapTransientInsert50000)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same 50,000 inserts one persistent version at a time, for comparison.
void BM_MapPersistentInsert50000(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const NodeMap base = even_map(n);
  const auto keys = odd_keys(50000, 2 * (n + 50000));
  const Value value = record(1);
  for (auto _ : state) {
    NodeMap m = base;
    for (std::uint64_t k : keys) m = m.insert(k, value);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_MapPersistentInsert50000)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MapFind(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const NodeMap base = even_map(n);
  const auto keys = random_numbers(4096, 2 * n);
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(base.find(keys[i++ % keys.size()]));
}
BENCHMARK(BM_MapFind)->Arg(1000)->Arg(100000);

// A children list: insert one id at a random position.
void BM_VectorInsert(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = i;
  const auto base = persist::Vector<std::uint64_t>::from(ids.begin(), ids.end());
  const auto positions = random_numbers(4096, n + 1);
  std::size_t i = 0;
  for (auto _ : state) {
    auto next = base.insert(positions[i++ % positions.size()], 7);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_VectorInsert)->Arg(8)->Arg(1000)->Arg(100000);

}  // namespace
