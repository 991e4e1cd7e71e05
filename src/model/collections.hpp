#pragma once

// Small list rules of the node-content code: dropping and gathering
// keyframes, reading positions and number lists, shifting text-run offsets,
// brush samples from points, and the sort orders the motion code uses. Each
// is a pure function: it returns a new list and keeps its input's order
// unless it says otherwise.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "model/brush.hpp"
#include "model/motion/track.hpp"

namespace model {

// A key ordering doubles in the IEEE 754 total order: -NaN, -inf, negatives,
// -0.0, +0.0, positives, +inf, +NaN. Compare keys with <.
[[nodiscard]] constexpr std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}
[[nodiscard]] constexpr bool total_order_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

}  // namespace model

namespace model::motion {

// CSS property name (ordered by bytes) to its value, as a keyframe from a
// page script lists them.
using KeyframeProps = std::map<std::string, nlohmann::json>;

// Copies of the keyframes whose time is at least 1 ms away from `t`; a
// difference that is not a number drops the key.
[[nodiscard]] std::vector<Keyframe> keyframes_apart_from(std::span<const Keyframe> keys, double t);

// For each code in order, the key times of the first track of that code.
[[nodiscard]] std::vector<double> keyframe_times_for(std::span<const Track> tracks,
                                                     std::span<const MotionProperty> codes);

// The times of every key, track after track (unsorted).
[[nodiscard]] std::vector<double> all_keyframe_times(std::span<const Track> tracks);

// One (x, y) per time; a missing or non-number value reads as 0.
[[nodiscard]] std::vector<std::pair<double, double>> positions_at(const Motion& motion,
                                                                  std::span<const double> times);

// The keys paired with the numbers as their new values, as many as the
// shorter list holds; every other field of a key is kept.
[[nodiscard]] std::vector<Keyframe> with_number_values(std::span<const Keyframe> keys,
                                                       std::span<const double> numbers);

// (name, text) per property in name order: a JSON string's content, the
// empty text for any other value.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> props_as_text(
    const KeyframeProps& props);

// A piece of a number list that is not a number.
struct NumberListError {
  std::size_t index = 0;  // the piece, counting from 0
  std::string piece;      // as written, trimmed
  friend bool operator==(const NumberListError&, const NumberListError&) = default;
};
[[nodiscard]] std::string message(const NumberListError& error);

// Splits at every `separator` (empty pieces kept), trims White_Space from
// each piece and reads it as a decimal number (optional sign, digits with an
// optional point, optional exponent; inf, infinity and nan in any case). The
// first piece that does not read fails the whole list.
[[nodiscard]] std::expected<std::vector<double>, NumberListError> parse_number_list(
    std::string_view text, char separator);

// Tracks ascending by property code, equal codes kept in order.
void sort_tracks(std::vector<Track>& tracks);
// Keys ascending by time in the total order, equal times kept in order.
void sort_keyframes(std::vector<Keyframe>& keys);
// Times ascending in the total order.
void sort_times(std::vector<double>& times);

namespace page {

// Each element's "selector" when it is a JSON string, else the empty text.
[[nodiscard]] std::vector<std::string> element_selectors(std::span<const nlohmann::json> elements);

// Moves every entry whose `timeline` is exactly "scroll" behind the others,
// each part keeping its order.
template <class Entry>
void order_scroll_last(std::vector<Entry>& entries) {
  std::stable_partition(entries.begin(), entries.end(),
                        [](const Entry& e) { return std::string_view(e.timeline) != "scroll"; });
}

// The box of an animated element on the page, CSS pixels.
struct ElementBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Sorts element indices by the centre x of their boxes, then the centre y,
// both in the total order; equal keys keep their order. Indices without a
// box go last.
void sort_by_box_centre(std::vector<std::size_t>& indices, std::span<const ElementBox> boxes);

}  // namespace page
}  // namespace model::motion

namespace model::text_ops {

using OffsetMap = std::map<std::uint64_t, double>;

// Drops the entries strictly between `lo` and `hi`, then adds `shift` (a
// wrapping addition, so it may stand for a negative shift) to every kept
// offset above `threshold`. Ordered by the old offsets.
[[nodiscard]] std::vector<std::pair<std::uint64_t, double>> rebase_offsets(const OffsetMap& map,
                                                                           std::uint64_t lo,
                                                                           std::uint64_t hi,
                                                                           std::uint64_t threshold,
                                                                           std::uint64_t shift);

// The entries whose value is not 0 (NaN kept, -0.0 dropped).
[[nodiscard]] std::vector<std::pair<std::uint64_t, double>> nonzero_entries(const OffsetMap& map);

}  // namespace model::text_ops

namespace model::paint {

// One brush sample per point, pressure 1 and every other field 0.
[[nodiscard]] std::vector<BrushPoint> samples_from_points(std::span<const geom::Point> points);

// The points mapped through the inverse of `transform`. A singular transform
// gives infinite or NaN coordinates; nothing checks it.
[[nodiscard]] std::vector<geom::Point> points_into(std::span<const geom::Point> points,
                                                   const geom::Affine& transform);

}  // namespace model::paint
