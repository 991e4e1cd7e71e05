#pragma once

// The choices of one export in the Export dialog and every text the dialog
// shows from them: the offered scales, the output size, the file size of
// the last preview. No widget here.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export/format.hpp"

namespace exporter {

struct SubjectSize {
  double width = 0;
  double height = 0;
};

// A size in units, or the sentence saying why there is none.
using SizeOrMessage = std::variant<SubjectSize, std::string>;

// W × H fits 30,000 a side and 200 million pixels.
[[nodiscard]] bool scale_fits(double width, double height, double scale);
// 1, 2, 3, 4 that fit; else 0.5 down to 0.001 that fit; may be empty.
[[nodiscard]] std::vector<double> offered_scales(double width, double height);
// The largest scale that fits (1 for an empty size).
[[nodiscard]] double largest_fitting_scale(double width, double height);
// Six significant digits while the whole part has fewer than six, without
// trailing zeros.
[[nodiscard]] std::string format_decimal(double x);
// 1,234,567.
[[nodiscard]] std::string group_digits(std::uint64_t n);
// "2× · 144 ppi".
[[nodiscard]] std::string scale_label(double scale);

struct ExportDialogModel {
  std::optional<std::uint64_t> estimate;  // bytes of the last preview
  std::vector<double> scales;
  SizeOrMessage size = std::string();
  double scale = 1;
  bool transparent = false;
  bool reduced_preview = false;
  ExportFormat format = ExportFormat::Png;
  std::uint8_t quality = 90;

  // `quality` clamped to 0..100, 90 when none.
  [[nodiscard]] static ExportDialogModel make(ExportFormat format, SizeOrMessage size,
                                              std::optional<std::int64_t> quality);
  void set_size(SizeOrMessage size);
  std::uint8_t set_quality(std::uint8_t q);
  // What would be written changed: the estimate is stale.
  void forget_estimate() {
    estimate.reset();
    reduced_preview = false;
  }
  [[nodiscard]] const SubjectSize* known_size() const { return std::get_if<SubjectSize>(&size); }
  // The size is known and, for pictures, the scale fits.
  [[nodiscard]] bool can_export() const;
  [[nodiscard]] std::string quality_text() const;
  [[nodiscard]] std::string dimensions_text() const;
  [[nodiscard]] std::string size_text() const;
};

}  // namespace exporter
