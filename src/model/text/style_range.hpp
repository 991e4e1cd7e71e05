#pragma once

// The distinct styles over a range of a text, for panels that show mixed
// values.

#include <cstdint>
#include <vector>

#include "model/rich_text.hpp"

namespace model::text_ops {

struct StylePair {
  CharFormat chars;
  ParaFormat para;
  friend bool operator==(const StylePair&, const StylePair&) = default;
};

// The style pairs in force over [start, end), each once, in order of first
// appearance; for an empty range (the caret) the one pair at start.
// Offsets are lowered to the text length and moved back to a character
// boundary; an end before the start counts as the start. O(range + runs).
[[nodiscard]] std::vector<StylePair> style_of_range(const rich::TextRun& run, std::uint64_t start,
                                                    std::uint64_t end);

}  // namespace model::text_ops
