#pragma once

// What an agent's proposal changes, in plain sentences: read from the
// document it started from and its working copy. Reads only. The lines are
// capped (8 detailed objects, 4 names per list) so the text stays short and
// its cost follows the diff, not the document.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.hpp"

namespace app::summary {

struct ValueChange {
  enum class Kind : std::uint8_t { Added = 0, Changed = 1, Removed = 2 };
  std::string name;
  std::string before;  // empty when the item is new
  std::string after;   // empty when the item was removed
  Kind kind = Kind::Changed;
  friend bool operator==(const ValueChange&, const ValueChange&) = default;
};

struct ChangeSummary {
  std::string title;
  std::string summary;
  std::vector<std::string> lines;
  std::vector<ValueChange> values;  // tokens, then mode variables, then text styles
  bool finished = false;
};

[[nodiscard]] ChangeSummary proposal_summary(const model::Document& before,
                                             const model::Document& after, std::string_view title,
                                             std::string_view summary, bool finished);

// The names of the first four ids that exist in `doc`, then "{n} more" for
// the ids past four, joined by ", ".
[[nodiscard]] std::string name_list(const model::Document& doc, std::span<const model::NodeId> ids);

// A whole number (within 1e-9) in digits, else two decimals: 2 → "2",
// 2.5 → "2.50".
[[nodiscard]] std::string number_text(double v);

}  // namespace app::summary
