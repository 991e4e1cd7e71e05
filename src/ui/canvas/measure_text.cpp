#include "ui/canvas/measure_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/rich_text.hpp"
#include "text/format.hpp"
#include "text/layout.hpp"

namespace ui::canvas {

text::layout::TextEngine& thread_text_engine() {
  // Layout caches are not shared between threads: each thread that lays
  // text out keeps an engine of its own.
  thread_local text::layout::TextEngine engine;
  return engine;
}

geom::Rect measure_text(const model::rich::TextRun& run) {
  text::layout::TextEngine& engine = thread_text_engine();
  // An empty text still lays out one empty line; it covers nothing.
  if (run.text.empty()) return geom::Rect{0, 0, 0, 0};
  const text::format::TextContent content = text::format::content_from_text_run(run);
  const text::layout::SharedLayout layout = engine.layout(content);
  if (!layout || layout->lines.empty()) return geom::Rect{0, 0, 0, 0};

  double x0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  for (const auto& line : layout->lines) {
    const double left = line.x_offset + line.ink_left;
    const double right = line.x_offset + line.ink_right;
    if (!std::isnan(left)) x0 = std::min(x0, left);
    if (!std::isnan(right)) x1 = std::max(x1, right);
  }
  x0 = std::min(x0, 0.0);
  x1 = std::max(x1, 0.0);
  const auto& first = layout->lines.front();
  const auto& last = layout->lines.back();
  const double y0 = first.baseline - first.ascent;
  const double y1 = last.baseline + last.descent;
  if (content.area) return geom::Rect{0, 0, content.area->width, std::max(y1, 0.0)};
  return geom::Rect{x0, y0, x1, y1};
}

}  // namespace ui::canvas
