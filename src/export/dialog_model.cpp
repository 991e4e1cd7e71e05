#include "export/dialog_model.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "export/render.hpp"

namespace exporter {

bool scale_fits(double width, double height, double scale) {
  const double w = std::ceil(width * scale), h = std::ceil(height * scale);
  return w <= render::kMaxSide && h <= render::kMaxSide && w * h <= render::kMaxPixels;
}

std::vector<double> offered_scales(double width, double height) {
  std::vector<double> out;
  for (double s : {1.0, 2.0, 3.0, 4.0}) {
    if (scale_fits(width, height, s)) out.push_back(s);
  }
  if (!out.empty()) return out;
  for (double s : {0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001}) {
    if (scale_fits(width, height, s)) out.push_back(s);
  }
  return out;
}

double largest_fitting_scale(double width, double height) {
  if (!(width > 0) || !(height > 0)) return 1;
  auto least = [](double a, double b) { return std::isnan(a) ? a : (b < a ? b : a); };
  double s = least(least(render::kMaxSide / width, render::kMaxSide / height),
                   std::sqrt(render::kMaxPixels / (width * height)));
  for (int i = 0; i < 200 && !scale_fits(width, height, s); ++i) s *= 0.9999;
  return s;
}

std::string format_decimal(double x) {
  const int d = static_cast<int>(std::floor(std::log10(std::max(std::abs(x), 1e-12))));
  const int decimals = std::clamp(5 - d, 0, 12);
  std::string text = fmt::format("{:.{}f}", x, decimals);
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

std::string group_digits(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string scale_label(double scale) {
  return fmt::format("{}\u00d7 \u00b7 {} ppi", format_decimal(scale), format_decimal(72 * scale));
}

ExportDialogModel ExportDialogModel::make(ExportFormat format, SizeOrMessage size,
                                          std::optional<std::int64_t> quality) {
  ExportDialogModel m;
  m.format = format;
  m.quality = quality ? static_cast<std::uint8_t>(std::clamp<std::int64_t>(*quality, 0, 100)) : 90;
  m.set_size(std::move(size));
  return m;
}

void ExportDialogModel::set_size(SizeOrMessage next) {
  size = std::move(next);
  if (const SubjectSize* s = known_size()) {
    scales = offered_scales(s->width, s->height);
    if (scales.empty()) {
      const bool empty = !(s->width > 0) || !(s->height > 0);
      scales = {empty ? 0.99 : largest_fitting_scale(s->width, s->height) * 0.99};
    }
  } else {
    scales = {1};
  }
  scale = scales.front();
  forget_estimate();
}

std::uint8_t ExportDialogModel::set_quality(std::uint8_t q) {
  quality = std::min<std::uint8_t>(q, 100);
  forget_estimate();
  return quality;
}

bool ExportDialogModel::can_export() const {
  const SubjectSize* s = known_size();
  if (s == nullptr) return false;
  if (!is_picture(format)) return true;
  const double w = std::ceil(s->width * scale), h = std::ceil(s->height * scale);
  return w > 0 && h > 0 && scale_fits(s->width, s->height, scale);
}

std::string ExportDialogModel::quality_text() const { return fmt::format("{}%", quality); }

std::string ExportDialogModel::dimensions_text() const {
  const SubjectSize* s = known_size();
  if (s == nullptr) return std::get<std::string>(size);
  auto whole = [](double v) {
    return v > 0 ? group_digits(static_cast<std::uint64_t>(std::min(std::floor(v + 0.5), 1.8e19))) : "0";
  };
  if (!is_picture(format)) return fmt::format("{} \u00d7 {} pt", whole(s->width), whole(s->height));
  const std::string text = fmt::format("{} \u00d7 {} px", whole(std::ceil(s->width * scale)),
                                       whole(std::ceil(s->height * scale)));
  if (scale_fits(s->width, s->height, scale)) return text;
  return fmt::format("{} is too large. The most is {:.2f}\u00d7.", text,
                     largest_fitting_scale(s->width, s->height));
}

std::string ExportDialogModel::size_text() const {
  if (!is_picture(format) || known_size() == nullptr) return {};
  if (!estimate) return reduced_preview ? "\u00b7 Preview at reduced size" : "\u00b7 Updating preview\u2026";
  const std::uint64_t n = *estimate;
  if (n < 1000) return fmt::format("\u00b7 {} bytes", n);
  double x = static_cast<double>(n) / 1000;
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB"};
  std::size_t unit = 0;
  while (x >= 999.95 && unit < 3) {
    x /= 1000;
    ++unit;
  }
  return fmt::format("\u00b7 {:.1f} {}", x, kUnits[unit]);
}

}  // namespace exporter
