#pragma once

// Components of imported design files: the path texts that name the
// descendants of a main component (the keys of an instance's overrides and
// the names the ids of copies are made from), and the expansion of every
// instance of an imported object list into fresh copies of its main
// component's art, placed where the instance sits, overrides applied.
//
// Expansion is linear in the objects it reads and makes: lookups go through
// an id index and child lists kept up to date as copies go in, and the list
// is laid out once at the end. It is bounded too: a file whose components
// nest instances of each other can ask for billions of copies from a few
// bytes, so an import makes at most kMaxObjects objects in all; instances
// past that stay empty groups.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"

namespace io::import::components {

// (path text, id) of each descendant below the root, depth first, parents
// before their children; the naming rule of io::import::MasterPaths.
using SubtreeEntry = std::pair<std::string, mqli::Uuid>;
[[nodiscard]] std::vector<SubtreeEntry> subtree_paths(const mqli::MqliDocument& doc,
                                                      const mqli::Uuid& root);

inline constexpr std::uint64_t kMaxObjects = 2'000'000;
// The keys of one main component's listing may take at most this much;
// keys grow with depth times name length.
inline constexpr std::uint64_t kMaxListingBytes = 268'435'456;
inline constexpr std::string_view kTooLargeNote =
    "Some components were too large to expand and were left empty.";

struct ResolveReport {
  // Some instance was left an empty group by the budget.
  bool over_budget = false;
  // Index lookups, child visits and listing entries: what the run cost.
  std::uint64_t steps = 0;
};

// Expands every instance of the list. An instance whose master is missing,
// is no main component, is the instance itself or lies on its ancestor
// chain becomes a plain group with its own children. Instances inside main
// components are expanded first, so that copies of those components carry
// their expanded content. The list must keep each child after its parent.
ResolveReport resolve_instances(mqli::MqliDocument& doc, std::uint64_t max_objects = kMaxObjects);
// The same, recording kTooLargeNote once when the budget left some empty.
void resolve_instances(mqli::MqliDocument& doc, std::vector<std::string>& notes);

// The order of expansion: ids flagged (lying inside a main component) before
// the others. `flags` must hold both ids.
using Flags = std::unordered_map<mqli::Uuid, bool, mqli::util::UuidHash>;
[[nodiscard]] bool flagged_first(const Flags& flags, const mqli::Uuid& a, const mqli::Uuid& b);

}  // namespace io::import::components
