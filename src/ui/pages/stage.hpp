#pragma once

// The easing of the pages window's stage transitions.

namespace ui::pages::stage {

// The CSS cubic Bézier timing curve from (0, 0) to (1, 1) with control
// points (x1, y1) and (x2, y2); progress outside [0, 1] is clamped.
[[nodiscard]] double cubic_bezier(double x1, double y1, double x2, double y2, double progress);

// Fast at the start, settling softly, never above 1.
[[nodiscard]] double ease(double progress);

}  // namespace ui::pages::stage
