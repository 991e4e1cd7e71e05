#pragma once

// Run arithmetic shared by the text range operations and the format edits.
// Internal to model/text.

#include <cstdint>
#include <span>
#include <vector>

#include "model/rich_text.hpp"

namespace model::rich::runs {

// True when the runs that cover bytes are in order and do not overlap
// (empty or inverted runs cover nothing and are ignored).
[[nodiscard]] bool well_ordered(std::span<const Run> runs);

// The canonical form of well-ordered runs: cut at `length`, empty runs and
// runs equal to `base` dropped, touching equal runs merged. Equals what
// one format per byte would give. O(runs).
[[nodiscard]] std::vector<Run> canonical(std::span<const Run> runs, const CharFormat& base,
                                         std::uint64_t length);

// Runs from one format per byte (entries past `length` ignored).
[[nodiscard]] std::vector<Run> from_bytes(std::span<const CharFormat> formats,
                                          const CharFormat& base, std::uint64_t length);

// The run's runs in canonical form; the per-byte road for overlapping runs.
[[nodiscard]] std::vector<Run> normalised(const TextRun& run);

// Stores `next` as the run's runs unless it equals them.
void write(TextRun& run, std::vector<Run> next);

}  // namespace model::rich::runs
