#include "ui/canvas/snap.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui::canvas::snap {

void SnapTargets::add_box(const geom::Rect& box) {
  for (const double x : {box.x0, (box.x0 + box.x1) / 2.0, box.x1}) {
    xs.push_back(x);
    x_sources.push_back(box);
  }
  for (const double y : {box.y0, (box.y0 + box.y1) / 2.0, box.y1}) {
    ys.push_back(y);
    y_sources.push_back(box);
  }
}

SnapGuide guide_for(double position, bool vertical, const geom::Rect& box,
                    const geom::Rect& source) {
  if (vertical) {
    return {position, std::min(box.y0, source.y0), std::max(box.y1, source.y1), true};
  }
  return {position, std::min(box.x0, source.x0), std::max(box.x1, source.x1), false};
}

namespace {

struct Best {
  double offset = 0.0;
  double distance = 0.0;
  std::size_t index = 0;
  bool found = false;
};

Best nearest(const double (&edges)[3], const std::vector<double>& candidates) {
  Best best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (const double edge : edges) {
      const double offset = candidates[i] - edge;
      const double distance = std::abs(offset);
      if (!best.found || distance < best.distance) best = {offset, distance, i, true};
    }
  }
  return best;
}

}  // namespace

SnapResult snap_box(const geom::Rect& box, const SnapTargets& targets, double threshold) {
  SnapResult out;
  const double xs[3] = {box.x0, (box.x0 + box.x1) / 2.0, box.x1};
  const double ys[3] = {box.y0, (box.y0 + box.y1) / 2.0, box.y1};
  const Best bx = nearest(xs, targets.xs);
  const Best by = nearest(ys, targets.ys);
  geom::Rect moved = box;
  if (bx.found && bx.distance <= threshold) {
    out.dx = bx.offset;
    moved.x0 += bx.offset;
    moved.x1 += bx.offset;
  }
  if (by.found && by.distance <= threshold) {
    out.dy = by.offset;
    moved.y0 += by.offset;
    moved.y1 += by.offset;
  }
  if (bx.found && bx.distance <= threshold) {
    out.guides.push_back(guide_for(targets.xs[bx.index], true, moved, targets.x_sources[bx.index]));
  }
  if (by.found && by.distance <= threshold) {
    out.guides.push_back(
        guide_for(targets.ys[by.index], false, moved, targets.y_sources[by.index]));
  }
  return out;
}

}  // namespace ui::canvas::snap

namespace ui::canvas {

std::pair<geom::Point, geom::Point> line_endpoints(geom::Point start, geom::Point end, bool shift,
                                                   bool alt) {
  geom::Point d = end - start;
  if (shift) {
    const double length = std::hypot(d.x, d.y);
    const double step = std::numbers::pi / 4.0;
    const double angle = std::round(std::atan2(d.y, d.x) / step) * step;
    d = {length * std::cos(angle), length * std::sin(angle)};
  }
  if (alt) return {start - d, start + d};
  return {start, start + d};
}

}  // namespace ui::canvas
