#include "ui/shell/side_panels.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ui::shell {
namespace {

std::int32_t saturating_round(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(r);
}

}  // namespace

std::int32_t fit_panel_width(std::int32_t requested, const PanelRoom& room) {
  std::int64_t width = requested;
  if (!room.overlay && !room.compact && room.layer_width >= 1) {
    const std::int64_t limit =
        std::max<std::int64_t>(kPanelMinWidth, std::int64_t{room.layer_width} - kMinCanvasWidth -
                                                    std::int64_t{room.other_width});
    width = std::min(width, limit);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(width, kPanelMinWidth, kPanelMaxWidth));
}

bool panels_float(std::int32_t layer_width, bool compact, std::int32_t counted_widths) {
  return compact || std::int64_t{layer_width} - std::int64_t{counted_widths} < kMinCanvasWidth;
}

std::int32_t command_bar_limit(std::int32_t layer_width) {
  return layer_width < 273 ? 240 : layer_width - 32;
}

std::int32_t dragged_width(std::int32_t start_width, double start_x, double x, bool grows_right) {
  const std::int64_t dx = saturating_round(x - start_x);
  const std::int64_t width = grows_right ? std::int64_t{start_width} + dx
                                         : std::int64_t{start_width} - dx;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      width, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

std::int32_t panel_inset(std::int32_t width, double progress) {
  return saturating_round(static_cast<double>(width) * progress);
}

}  // namespace ui::shell
