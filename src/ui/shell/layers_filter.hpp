#pragma once

// What the layers panel's search and chips keep, apart from any widget: the
// case-folded name search with the byte range it highlights, the kind chips,
// and the per-row "matches" and "something below matches" flags, computed
// in one pass over the rows whenever the filter or the rows change.

#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/app_state/layer_object.hpp"

namespace ui::shell::layers {

// Kind chips: 0 All, 1 Text, 2 Auto layout, 3 Frames, 4 Images, 5 Shapes.
inline constexpr std::uint8_t kKindChipCount = 6;
[[nodiscard]] std::string_view kind_chip_label(std::uint8_t tag);
[[nodiscard]] bool kind_passes(std::uint8_t chip, std::uint32_t kind, bool image);

// The first place `needle` occurs in `name` when both are compared one
// lower-cased character at a time: the byte range in `name` as stored. An
// empty needle matches at 0 with no length. Linear in both lengths.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> find_folded(
    std::string_view name, std::string_view needle);

struct LayerFilter {
  std::string search;     // as typed
  std::uint8_t kind = 0;  // kind chip
  // Searching or a kind chip other than All.
  [[nodiscard]] bool active() const;
  [[nodiscard]] std::string_view trimmed() const;
  // The row's own match.
  [[nodiscard]] bool matches(std::string_view name, std::uint32_t kind, bool image) const;
};

// How the rows a filter keeps change from `before` to `after`: +1 a
// subset stays (the search grew around the old one), -1 a superset (it
// shrank to a part of it), 0 anything else. Lets the list re-check only
// the rows that can change.
[[nodiscard]] int strictness(const LayerFilter& before, const LayerFilter& after);

// Per row, marked on the row object by one pass: bit 0 the row matches
// itself, bit 1 it or something below it matches, bit 2 it or something
// below it belongs to a shown mode. A row the pass did not reach reads
// none of them.
struct MatchFlags {
  std::uint64_t pass = 0;
  std::size_t rows = 0;      // every row at every depth
  std::size_t matching = 0;  // rows matching themselves

  [[nodiscard]] bool self(const MqlLayerObject* row) const;
  [[nodiscard]] bool subtree(const MqlLayerObject* row) const;
  [[nodiscard]] bool mode_shown(const MqlLayerObject* row) const;
};

// One pass over the rows of `root` and every child store below it, with its
// own stack: O(rows) whatever the depth.
// `modes` is a mask of shown modes (bit n: mode n; a row's mode above 3
// counts as 3).
[[nodiscard]] MatchFlags compute_matches(GListModel* root, const LayerFilter& filter,
                                         std::uint8_t modes);

// Modes shown as a mask (bit n: mode n); an empty list shows all four.
[[nodiscard]] std::uint8_t mode_mask(std::span<const std::uint8_t> modes);

}  // namespace ui::shell::layers
