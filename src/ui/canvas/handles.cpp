#include "ui/canvas/handles.hpp"

#include <algorithm>
#include <cmath>

namespace ui::canvas {

std::vector<std::uint8_t> handle_set(bool text_only) {
  if (text_only) return {3, 7};
  return {0, 1, 2, 3, 4, 5, 6, 7};
}

geom::Point handle_point(const geom::Rect& box, std::uint8_t handle) {
  const HandleSpec& h = kHandles[handle];
  return {box.x0 + h.fx * box.width(), box.y0 + h.fy * box.height()};
}

std::uint8_t handle_at(const geom::Rect& box, bool text_only, double x, double y, double radius) {
  std::uint8_t taken = kNoHandle;
  double taken_distance = 0.0;
  for (const std::uint8_t h : handle_set(text_only)) {
    const geom::Point p = handle_point(box, h);
    const double distance = std::hypot(p.x - x, p.y - y);
    if (distance > radius) continue;
    if (taken == kNoHandle || distance < taken_distance) {
      taken = h;
      taken_distance = distance;
    }
  }
  return taken;
}

bool in_rotation_zone(const geom::Rect& box, double x, double y) {
  if (box.contains({x, y})) return false;
  for (const geom::Point c : {geom::Point{box.x0, box.y0}, geom::Point{box.x1, box.y0},
                              geom::Point{box.x1, box.y1}, geom::Point{box.x0, box.y1}}) {
    if (std::hypot(c.x - x, c.y - y) <= kRotateZonePx) return true;
  }
  return false;
}

namespace {

bool moves_left(std::uint8_t h) {
  return h == 0 || h == 6 || h == 7;
}
bool moves_right(std::uint8_t h) {
  return h == 2 || h == 3 || h == 4;
}
bool moves_top(std::uint8_t h) {
  return h == 0 || h == 1 || h == 2;
}
bool moves_bottom(std::uint8_t h) {
  return h == 4 || h == 5 || h == 6;
}
bool is_corner(std::uint8_t h) {
  return h % 2 == 0;
}

}  // namespace

ResizedBox resize_box(const geom::Rect& start, std::uint8_t handle, bool keep, bool centre,
                      double dx, double dy) {
  double left = start.x0;
  double right = start.x1;
  double top = start.y0;
  double bottom = start.y1;
  if (moves_left(handle)) {
    left += dx;
    if (centre) right -= dx;
  }
  if (moves_right(handle)) {
    right += dx;
    if (centre) left -= dx;
  }
  if (moves_top(handle)) {
    top += dy;
    if (centre) bottom -= dy;
  }
  if (moves_bottom(handle)) {
    bottom += dy;
    if (centre) top -= dy;
  }
  const HandleSpec& spec = kHandles[handle];
  const geom::Point anchor = centre ? start.center()
                                    : geom::Point{start.x0 + start.width() * (1.0 - spec.fx),
                                                  start.y0 + start.height() * (1.0 - spec.fy)};
  if (!keep) return {{left, top, right, bottom}, anchor};

  const double kw = std::max(start.width(), 1e-9);
  const double kh = std::max(start.height(), 1e-9);
  const double fx = (right - left) / kw;
  const double fy = (bottom - top) / kh;
  double factor = 1.0;
  if (is_corner(handle)) {
    factor = std::abs(fx - 1.0) >= std::abs(fy - 1.0) ? fx : fy;
  } else {
    factor = (handle == 3 || handle == 7) ? fx : fy;
  }
  const double nw = kw * factor;
  const double nh = kh * factor;
  const double x0 = anchor.x - nw * (anchor.x - start.x0) / kw;
  const double y0 = anchor.y - nh * (anchor.y - start.y0) / kh;
  return {{x0, y0, x0 + nw, y0 + nh}, anchor};
}

geom::Affine resize_transform(const geom::Rect& old_box, const ResizedBox& next) {
  const auto factor = [](double old_size, double lo, double hi) {
    if (!(old_size > 1e-9)) return 1.0;
    const double s = std::abs((hi - lo) / old_size);
    return hi < lo ? -s : s;
  };
  const double sx = factor(old_box.width(), next.box.x0, next.box.x1);
  const double sy = factor(old_box.height(), next.box.y0, next.box.y1);
  const geom::Point a = next.anchor;
  return {sx, 0, 0, sy, a.x - sx * a.x, a.y - sy * a.y};
}

void snap_resize_edges(const geom::Rect& start, std::uint8_t handle, geom::Point& d,
                       const snap::SnapTargets& targets, double threshold,
                       std::vector<snap::SnapGuide>& guides) {
  const auto best = [](double edge, const std::vector<double>& candidates) {
    std::optional<std::size_t> index;
    double distance = 0.0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const double dist = std::abs(candidates[i] - edge);
      if (!index || dist < distance) {
        index = i;
        distance = dist;
      }
    }
    return std::pair{index, distance};
  };
  geom::Rect moved{start.x0 + d.x, start.y0 + d.y, start.x1 + d.x, start.y1 + d.y};
  if (moves_left(handle) || moves_right(handle)) {
    const double edge = (moves_left(handle) ? start.x0 : start.x1) + d.x;
    const auto [i, dist] = best(edge, targets.xs);
    if (i && dist <= threshold) {
      d.x += targets.xs[*i] - edge;
      guides.push_back(snap::guide_for(targets.xs[*i], true, moved, targets.x_sources[*i]));
    }
  }
  if (moves_top(handle) || moves_bottom(handle)) {
    const double edge = (moves_top(handle) ? start.y0 : start.y1) + d.y;
    const auto [i, dist] = best(edge, targets.ys);
    if (i && dist <= threshold) {
      d.y += targets.ys[*i] - edge;
      guides.push_back(snap::guide_for(targets.ys[*i], false, moved, targets.y_sources[*i]));
    }
  }
}

ResizedBox round_box_size(const ResizedBox& r) {
  const auto whole = [](double size) {
    const double m = std::max(std::round(std::abs(size)), 1.0);
    return size < 0 ? -m : m;
  };
  const double w = r.box.x1 - r.box.x0;
  const double h = r.box.y1 - r.box.y0;
  const double nw = whole(w);
  const double nh = whole(h);
  const double rx = w != 0.0 ? (r.anchor.x - r.box.x0) / w : 0.0;
  const double ry = h != 0.0 ? (r.anchor.y - r.box.y0) / h : 0.0;
  const double x0 = r.anchor.x - rx * nw;
  const double y0 = r.anchor.y - ry * nh;
  return {{x0, y0, x0 + nw, y0 + nh}, r.anchor};
}

double rotation_angle(geom::Point centre, geom::Point press, geom::Point pointer, bool shift) {
  double angle = std::atan2(pointer.y - centre.y, pointer.x - centre.x) -
                 std::atan2(press.y - centre.y, press.x - centre.x);
  if (shift) angle = kRotateStep * std::round(angle / kRotateStep);
  return angle;
}

geom::Affine rotation_about(geom::Point c, double angle) {
  const double cs = std::cos(angle);
  const double sn = std::sin(angle);
  return {cs, sn, -sn, cs, c.x - c.x * cs + c.y * sn, c.y - c.x * sn - c.y * cs};
}

}  // namespace ui::canvas
