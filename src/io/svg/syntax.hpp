#pragma once

// The small readers of SVG attribute values: a number at a position, a
// length with its unit, number lists, transform lists and
// preserveAspectRatio. Pure; none fails: what cannot be read gives no
// number, the caller's default, or what was read before the problem.

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace io::svg::syntax {

// x' = a x + c y + e, y' = b x + d y + f.
struct Transform {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  bool operator==(const Transform&) const = default;
};

// `first` applied first, then `second`.
[[nodiscard]] Transform then(const Transform& first, const Transform& second);

struct PreserveAspectRatio {
  double align_x = 0.5;
  double align_y = 0.5;
  bool none = false;
  bool slice = false;
  bool operator==(const PreserveAspectRatio&) const = default;
};

// The number starting exactly at `start` and the offset after it; never
// infinite or NaN.
[[nodiscard]] std::optional<std::pair<double, std::size_t>> parse_number_at(std::string_view text,
                                                                           std::size_t start);
// In px; `fallback` when no number leads the text.
[[nodiscard]] double parse_length(std::string_view text, double fallback, double font_size,
                                  double percent_base);
[[nodiscard]] std::vector<double> parse_number_list(std::string_view text);
[[nodiscard]] Transform parse_transform(std::string_view text);
[[nodiscard]] PreserveAspectRatio parse_preserve_aspect_ratio(std::string_view text);

}  // namespace io::svg::syntax
