#include "model/draw/eraser.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/brush.hpp"
#include "model/node.hpp"
#include "model/pose.hpp"

namespace model {

namespace {

using geom::Point;
using geom::Rect;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Box of the points, not-a-number coordinates ignored; none when no point
// has a number on both axes.
template <class Points, class Get>
std::optional<Rect> box_of(const Points& points, Get get) {
  Rect box{kInf, kInf, -kInf, -kInf};
  for (const auto& item : points) {
    const Point p = get(item);
    if (!std::isnan(p.x)) box.x0 = std::min(box.x0, p.x), box.x1 = std::max(box.x1, p.x);
    if (!std::isnan(p.y)) box.y0 = std::min(box.y0, p.y), box.y1 = std::max(box.y1, p.y);
  }
  if (!(box.x0 <= box.x1) || !(box.y0 <= box.y1)) return std::nullopt;
  return box;
}

bool meets(const Rect& eraser, double r, const Rect& other) {
  return !(eraser.x1 + r < other.x0 || other.x1 < eraser.x0 - r || eraser.y1 + r < other.y0 ||
           other.y1 < eraser.y0 - r);
}

// Euclidean length; plain sqrt, as hypot is several times slower and only
// guards against overflow past 1e154, where nothing can be drawn anyway.
double length_of(double dx, double dy) {
  return std::sqrt(dx * dx + dy * dy);
}

// The distance test against the part of the eraser track near one target:
// only the track segments whose box, grown by r, meets the target's box.
class Wiper {
 public:
  Wiper(std::span<const Point> track, double r, const Rect& target)
      : r_(r), r2_(r * r), squared_(std::isnormal(r2_) && std::isfinite(r2_)) {
    if (track.size() == 1) {
      add(track[0], track[0]);
      return;
    }
    for (std::size_t i = 1; i < track.size(); ++i) {
      const Point a = track[i - 1];
      const Point b = track[i];
      if (meets(Rect::from_points(a, b), r, target)) add(a, b);
    }
  }

  [[nodiscard]] bool empty() const { return segments_.empty(); }

  [[nodiscard]] bool wiped(Point p) const {
    for (const Segment& s : segments_) {
      // Outside the segment's box grown by r is at least r away (and a
      // point that is not a number is in no box).
      if (!s.reach.contains(p)) continue;
      Point nearest = s.a;
      if (s.degenerate == 0) {
        const double t = std::clamp(geom::dot(p - s.a, s.d) * s.inv_len2, 0.0, 1.0);
        nearest = s.a + s.d * t;
      }
      const double dx = p.x - nearest.x;
      const double dy = p.y - nearest.y;
      const double d2 = dx * dx + dy * dy;
      // Squared when r² is an ordinary number; else by the distance itself.
      if (squared_ ? d2 < r2_ : std::sqrt(d2) < r_) return true;
    }
    return false;
  }

 private:
  struct Segment {
    Point a;
    Point d;
    Rect reach;
    double inv_len2 = 0.0;
    int degenerate = 0;
  };

  void add(Point a, Point b) {
    const Point d = b - a;
    const double len2 = geom::length_sq(d);
    // A segment shorter than 1e-6 counts as its start point.
    const bool degenerate = len2 < 1e-12 || !(len2 > 0.0);
    segments_.push_back(Segment{a, d, Rect::from_points(a, b).inflated(r_, r_),
                                degenerate ? 0.0 : 1.0 / len2, degenerate ? 1 : 0});
  }

  double r_;
  double r2_;
  bool squared_;  // r² is an ordinary number: compare squares
  std::vector<Segment> segments_;
};

double step_for(double r) {
  return std::max(r / 3.0, 0.5);
}

// Pieces a line of length `length` is split into at spacing s (1 when it
// need not be split, or cannot be measured).
std::size_t pieces(double length, double s) {
  const double n = std::ceil(length / s);
  if (!(n > 1.0)) return 1;
  return static_cast<std::size_t>(std::min(n, static_cast<double>(std::size_t{1} << 40)));
}

// The spacing that keeps `extra` inserted points within `budget`: a line
// of length d gains ceil(d / s) − 1 ≤ d / s points.
double bounded_step(double s, double total_length, std::size_t budget) {
  if (!(total_length > 0.0)) return s;
  if (budget == 0) return kInf;
  return std::max(s, total_length / static_cast<double>(budget));
}

float mix(float a, float b, double t) {
  return static_cast<float>(a + (b - a) * t);
}

Point mapped(const std::optional<geom::Affine>& inverse, Point p) {
  return inverse ? inverse->apply(p) : Point{kNaN, kNaN};
}

std::vector<Point> map_points(std::span<const Point> points,
                              const std::optional<geom::Affine>& inverse) {
  std::vector<Point> out;
  out.reserve(points.size());
  for (Point p : points) out.push_back(mapped(inverse, p));
  return out;
}

std::optional<Rect> eraser_box_of(std::span<const Point> eraser) {
  return box_of(eraser, [](Point p) { return p; });
}

// BrushStroke::erase with the eraser's box computed once by the caller.
std::optional<std::vector<BrushStroke>> erase_stroke(const BrushStroke& stroke,
                                                     std::span<const Point> eraser,
                                                     const std::optional<Rect>& eraser_box,
                                                     double r) {
  const std::vector<BrushPoint>& points = *stroke.points;
  // Nothing lies closer than a radius that is not above 0.
  if (eraser.empty() || points.empty() || !(r > 0.0)) return std::nullopt;
  const auto stroke_box = box_of(points, [](const BrushPoint& p) { return Point{p.x, p.y}; });
  if (!eraser_box || !stroke_box || !meets(*eraser_box, r, *stroke_box)) return std::nullopt;
  const Wiper wiper(eraser, r, *stroke_box);
  if (wiper.empty()) return std::nullopt;

  double total = 0.0;
  for (std::size_t j = 1; j < points.size(); ++j) {
    const double d = length_of(points[j].x - points[j - 1].x, points[j].y - points[j - 1].y);
    if (std::isfinite(d)) total += d;
  }
  const std::size_t budget = points.size() >= BrushStroke::kMaxErasePoints
                                 ? 0
                                 : BrushStroke::kMaxErasePoints - points.size();
  const double s = bounded_step(step_for(r), total, budget);

  // The resampled points, made on the fly: a stroke the eraser misses costs
  // no allocation. `visit` returns false to stop.
  const auto resample = [&](auto&& visit) {
    if (!visit(points[0])) return;
    for (std::size_t j = 1; j < points.size(); ++j) {
      const BrushPoint& a = points[j - 1];
      const BrushPoint& b = points[j];
      const std::size_t n = pieces(length_of(b.x - a.x, b.y - a.y), s);
      for (std::size_t k = 1; k < n; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(n);
        if (!visit(BrushPoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                              mix(a.pressure, b.pressure, t), mix(a.tilt_x, b.tilt_x, t),
                              mix(a.tilt_y, b.tilt_y, t), mix(a.time, b.time, t)})) {
          return;
        }
      }
      if (!visit(b)) return;
    }
  };
  bool any = false;
  resample([&](const BrushPoint& p) {
    any = wiper.wiped(Point{p.x, p.y});
    return !any;
  });
  if (!any) return std::nullopt;

  std::vector<BrushStroke> out;
  std::vector<BrushPoint> run;
  const auto flush = [&] {
    if (run.size() >= 2) out.push_back(BrushStroke::with_points(stroke, std::move(run)));
    run.clear();
  };
  resample([&](const BrushPoint& p) {
    if (wiper.wiped(Point{p.x, p.y})) {
      flush();
    } else {
      run.push_back(p);
    }
    return true;
  });
  flush();
  return out;
}

}  // namespace

std::optional<std::vector<BrushStroke>> BrushStroke::erase(const BrushStroke& stroke,
                                                           std::span<const geom::Point> eraser,
                                                           double r) {
  return erase_stroke(stroke, eraser, eraser_box_of(eraser), r);
}

namespace paint {

namespace {

// The spine flattened into one polyline per subpath, with points at most
// the spacing apart (within the budget); none when it cannot be wiped at
// all (no eraser, no radius, boxes apart).
std::optional<std::vector<Polyline>> flattened_spine(std::span<const geom::PathEl> spine,
                                                     std::span<const Point> eraser, double r,
                                                     Rect& eraser_box_out) {
  if (eraser.empty() || !(r > 0.0)) return std::nullopt;
  const auto eraser_box = box_of(eraser, [](Point p) { return p; });
  const auto spine_box = geom::bounding_box(spine);
  if (!eraser_box || !spine_box || !meets(*eraser_box, r, *spine_box)) return std::nullopt;
  eraser_box_out = *eraser_box;

  std::vector<Polyline> raw;
  geom::flatten(spine, 0.25, [&raw](const geom::PathEl& e) {
    if (e.kind == geom::ElKind::MoveTo) {
      raw.push_back({e.p[0]});
    } else if (e.kind == geom::ElKind::LineTo && !raw.empty()) {
      raw.back().push_back(e.p[0]);
    }
  });
  double total = 0.0;
  std::size_t count = 0;
  for (const Polyline& line : raw) {
    count += line.size();
    for (std::size_t i = 1; i < line.size(); ++i) {
      const double d = length_of(line[i].x - line[i - 1].x, line[i].y - line[i - 1].y);
      if (std::isfinite(d)) total += d;
    }
  }
  const std::size_t budget = count >= kMaxSpinePoints ? 0 : kMaxSpinePoints - count;
  const double s = bounded_step(step_for(r), total, budget);

  std::vector<Polyline> out;
  out.reserve(raw.size());
  for (const Polyline& line : raw) {
    Polyline fine{line.front()};
    for (std::size_t i = 1; i < line.size(); ++i) {
      const Point a = line[i - 1];
      const Point b = line[i];
      const std::size_t n = pieces(length_of(b.x - a.x, b.y - a.y), s);
      for (std::size_t k = 1; k < n; ++k) {
        fine.push_back(a + (b - a) * (static_cast<double>(k) / static_cast<double>(n)));
      }
      fine.push_back(b);
    }
    out.push_back(std::move(fine));
  }
  return out;
}

bool wiped_at(const Wiper& wiper, const Rect& grown, Point p) {
  return grown.contains(p) && wiper.wiped(p);
}

}  // namespace

std::optional<std::vector<Polyline>> spine_erase(std::span<const geom::PathEl> spine,
                                                 std::span<const geom::Point> eraser, double r) {
  Rect eraser_box;
  const auto lines = flattened_spine(spine, eraser, r, eraser_box);
  if (!lines) return std::nullopt;
  const Rect grown = eraser_box.inflated(r, r);
  const Wiper wiper(eraser, r, *geom::bounding_box(spine));
  std::vector<Polyline> out;
  bool any = false;
  for (const Polyline& line : *lines) {
    Polyline run;
    for (Point p : line) {
      if (wiped_at(wiper, grown, p)) {
        any = true;
        if (run.size() >= 2) out.push_back(std::move(run));
        run.clear();
      } else {
        run.push_back(p);
      }
    }
    if (run.size() >= 2) out.push_back(std::move(run));
  }
  if (!any) return std::nullopt;
  return out;
}

bool spine_hit(std::span<const geom::PathEl> spine, std::span<const geom::Point> eraser, double r) {
  Rect eraser_box;
  const auto lines = flattened_spine(spine, eraser, r, eraser_box);
  if (!lines) return false;
  const Rect grown = eraser_box.inflated(r, r);
  const Wiper wiper(eraser, r, *geom::bounding_box(spine));
  for (const Polyline& line : *lines) {
    for (Point p : line) {
      if (wiped_at(wiper, grown, p)) return true;
    }
  }
  return false;
}

namespace {

// One child of the layer as the eraser sees it.
struct Child {
  NodeId id;
  const Node* node = nullptr;
  const BrushStroke* brush = nullptr;     // a brush-stroke child
  const NodeKind::Path* spine = nullptr;  // a path marked "brushSpine"
};

// Calls `visit(child, position, points_in_child_space, their_box)` for every
// child the eraser may cut; `position` counts every child, skipped ones too.
template <class Visit>
void for_each_target(const Document& doc, NodeId layer, std::span<const Point> eraser,
                     Visit&& visit) {
  if (doc.nodes.size() == 0) return;
  const NodeEntry* entry = doc.node(layer);
  if (!entry) return;
  const std::vector<Point> in_layer = map_points(eraser, world_transform(doc, layer).inverse());
  const std::optional<Rect> layer_box = eraser_box_of(in_layer);
  std::size_t position = 0;
  for (NodeId id : entry->children) {
    const std::size_t here = position++;
    const NodeEntry* child_entry = doc.node(id);
    if (!child_entry) continue;
    const Node& node = *child_entry->node;
    if (!node.visible || node.locked) continue;
    Child child{id, &node, nullptr, nullptr};
    if (const auto* b = node.kind.get<NodeKind::BrushStroke>()) {
      child.brush = b->stroke.get();
    } else if (const auto* p = node.kind.get<NodeKind::Path>(); p && node.attrs.get("brushSpine")) {
      child.spine = p;
    } else {
      continue;
    }
    if (child.brush && node.transform == geom::Affine::identity()) {
      visit(child, here, std::span<const Point>(in_layer), layer_box);
    } else {
      const std::vector<Point> local = map_points(in_layer, node.transform.inverse());
      visit(child, here, std::span<const Point>(local), eraser_box_of(local));
    }
  }
}

void insert_copy(tx::Tx& tx, NodeId layer, std::uint64_t index, Node copy) {
  Subtree subtree = Subtree::make(std::make_shared<const Node>(std::move(copy)));
  tx.push(tx::TxOp::Insert{Parent::node(layer), std::move(subtree.entries), index});
}

}  // namespace

std::vector<NodeId> erase_hits(const Document& doc, NodeId layer,
                               std::span<const geom::Point> eraser, double r) {
  std::vector<NodeId> out;
  for_each_target(doc, layer, eraser,
                  [&](const Child& child, std::size_t, std::span<const Point> points,
                      const std::optional<Rect>& box) {
                    const bool hit = child.brush
                                         ? erase_stroke(*child.brush, points, box, r).has_value()
                                         : spine_hit(*child.spine->elements, points, r);
                    if (hit) out.push_back(child.id);
                  });
  return out;
}

tx::Tx erase_tx(const Document& doc, NodeId layer, std::span<const geom::Point> eraser, double r,
                std::string_view label) {
  tx::Tx tx = tx::Tx::make(label);
  // Pieces inserted minus children removed so far: where a later child stands.
  std::int64_t shift = 0;
  for_each_target(
      doc, layer, eraser,
      [&](const Child& child, std::size_t position, std::span<const Point> points,
          const std::optional<Rect>& box) {
        const auto at = static_cast<std::uint64_t>(static_cast<std::int64_t>(position) + shift);
        if (child.brush) {
          auto pieces = erase_stroke(*child.brush, points, box, r);
          if (!pieces) return;
          tx.push(tx::TxOp::Remove{child.id});
          for (std::size_t k = 0; k < pieces->size(); ++k) {
            Node copy = *child.node;
            copy.kind =
                NodeKind::BrushStroke{std::make_shared<const BrushStroke>(std::move((*pieces)[k]))};
            insert_copy(tx, layer, at + k, std::move(copy));
          }
          shift += static_cast<std::int64_t>(pieces->size()) - 1;
          return;
        }
        auto lines = spine_erase(*child.spine->elements, points, r);
        if (!lines) return;
        tx.push(tx::TxOp::Remove{child.id});
        for (std::size_t k = 0; k < lines->size(); ++k) {
          geom::BezPath elements;
          const Polyline& line = (*lines)[k];
          elements.reserve(line.size());
          elements.push_back(geom::PathEl::move_to(line.front()));
          for (std::size_t i = 1; i < line.size(); ++i) {
            elements.push_back(geom::PathEl::line_to(line[i]));
          }
          Node copy = *child.node;
          copy.kind = NodeKind::Path{std::make_shared<const geom::BezPath>(std::move(elements)),
                                     child.spine->fill_rule};
          insert_copy(tx, layer, at + k, std::move(copy));
        }
        shift += static_cast<std::int64_t>(lines->size()) - 1;
      });
  return tx;
}

}  // namespace paint
}  // namespace model
