#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "geom/boolean/boolean.hpp"
#include "geom/shape_builder/rings.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder {

using boolean::BooleanOp;
using path::PathNode;

namespace {

constexpr double kMinArea = 0.05;

// A set of rings with the sources that cover it.
struct Piece {
  std::vector<Ring> rings;
  std::vector<std::size_t> owners;
};

std::vector<Ring> flattened(const FilledPath& path, double t) {
  return boolean::flatten_polylines(path, t);
}

struct OpenRef {
  std::size_t source;
  std::size_t subpath;
};

// The subpath lengthened by `e` at both ends along its end tangents, so that
// a path drawn up to an outline cuts through it.
Subpath extended(const Subpath& sp, double e) {
  Subpath out = sp;
  auto nodes = out.nodes;
  auto unit_or_zero = [](Vec2 v) {
    double len = length(v);
    return len > 1e-9 ? v / len : Vec2{0, 0};
  };
  const PathNode& last = nodes.back();
  Vec2 end_dir =
      last.in_on_anchor() ? last.anchor - nodes[nodes.size() - 2].anchor : last.anchor - last.in;
  const PathNode& first = nodes.front();
  Vec2 start_dir =
      first.out_on_anchor() ? first.anchor - nodes[1].anchor : first.anchor - first.out;
  // The ends' outer handles draw nothing on an open subpath; drop them so
  // the extensions are straight.
  out.nodes.back().out = out.nodes.back().anchor;
  out.nodes.front().in = out.nodes.front().anchor;
  out.nodes.push_back(PathNode::corner(last.anchor + unit_or_zero(end_dir) * e));
  out.nodes.insert(out.nodes.begin(), PathNode::corner(first.anchor + unit_or_zero(start_dir) * e));
  return out;
}

Vec2 unit_or_x(Vec2 v) {
  double len = length(v);
  return len > 1e-9 ? v / len : Vec2{1, 0};
}

// One side of the cutting path: the path itself, closed far away by two
// rays and a wide arc around the centre.
FilledPath side_region(const Subpath& ext, Point centre, double far) {
  Point a = ext.nodes.front().anchor;
  Point b = ext.nodes.back().anchor;
  Point a_far = a + unit_or_x(a - centre) * far;
  Point b_far = b + unit_or_x(b - centre) * far;
  VectorPath line{{ext}, FillRule::NonZero};
  FilledPath w{line.to_bezpath(), FillRule::NonZero};
  w.elements.push_back(PathEl::line_to(b_far));
  double theta_b = std::atan2(b_far.y - centre.y, b_far.x - centre.x);
  double theta_a = std::atan2(a_far.y - centre.y, a_far.x - centre.x);
  double phi = std::fmod(theta_a - theta_b + 4.0 * std::numbers::pi, 2.0 * std::numbers::pi);
  double r = std::max(distance(a_far, centre), distance(b_far, centre));
  for (int k = 0; k <= 48; ++k) {
    double theta = theta_b + k * phi / 48.0;
    w.elements.push_back(PathEl::line_to(centre + Point{std::cos(theta), std::sin(theta)} * r));
  }
  w.elements.push_back(PathEl::line_to(a_far));
  w.elements.push_back(PathEl::line_to(a));
  w.elements.push_back(PathEl::close());
  return w;
}

bool area_forming(const Subpath& sp, const BuilderOptions& opt) {
  if (sp.nodes.size() < 2) return false;
  if (sp.closed) return true;
  return opt.close_gaps && sp.nodes.size() >= 3 &&
         distance(sp.nodes.front().anchor, sp.nodes.back().anchor) <= std::max(opt.gap, 0.0);
}

double perimeter(std::span<const Ring> rings) {
  double sum = 0.0;
  for (const Ring& r : rings)
    for (std::size_t i = 0; i < r.size(); ++i) sum += distance(r[i], r[(i + 1) % r.size()]);
  return sum;
}

// Rings of one piece sorted into faces with holes by how deeply each lies
// inside the others.
std::vector<FaceCandidate> faces_of(const Piece& piece) {
  struct Kept {
    Ring ring;
    double area;
    std::size_t depth = 0;
  };
  std::vector<Kept> kept;
  for (Ring ring : piece.rings) {
    if (ring.size() > 1 && ring.back() == ring.front()) ring.pop_back();
    if (ring.size() <= 2) continue;
    double a = detail::ring_area(ring);
    if (a > 1e-9) kept.push_back({std::move(ring), a});
  }
  for (std::size_t i = 0; i < kept.size(); ++i)
    for (std::size_t j = 0; j < kept.size(); ++j)
      if (j != i && kept[j].area > kept[i].area && ring_inside(kept[j].ring, kept[i].ring))
        ++kept[i].depth;

  std::vector<FaceCandidate> faces;
  std::vector<std::size_t> face_of(kept.size(), SIZE_MAX);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].depth % 2 != 0) continue;
    face_of[i] = faces.size();
    faces.push_back({{kept[i].ring}, kept[i].area});
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].depth % 2 == 0) continue;
    std::size_t best = SIZE_MAX;
    for (std::size_t j = 0; j < kept.size(); ++j) {
      if (kept[j].depth % 2 != 0 || kept[j].depth + 1 != kept[i].depth) continue;
      if (!(kept[j].area > kept[i].area) || !ring_inside(kept[j].ring, kept[i].ring)) continue;
      if (best == SIZE_MAX || kept[j].area < kept[best].area) best = j;
    }
    if (best == SIZE_MAX) continue;
    FaceCandidate& face = faces[face_of[best]];
    face.rings.push_back(kept[i].ring);
    face.area -= kept[i].area;
  }
  drop_slivers(faces);
  return faces;
}

ShapeRegions too_many(ShapeRegions out) {
  out.faces.clear();
  out.edges.clear();
  out.too_many = true;
  return out;
}

}  // namespace

FilledPath rings_to_filled(std::span<const Ring> rings) {
  FilledPath out{{}, FillRule::EvenOdd};
  for (const Ring& ring : rings) {
    if (ring.empty()) continue;
    out.elements.push_back(PathEl::move_to(ring.front()));
    for (std::size_t i = 1; i < ring.size(); ++i) out.elements.push_back(PathEl::line_to(ring[i]));
    out.elements.push_back(PathEl::close());
  }
  return out;
}

std::vector<Ring> subtract_rings(std::span<const Ring> rings, const FilledPath& other,
                                 double tolerance) {
  return flattened(
      boolean::boolean_op(rings_to_filled(rings), other, BooleanOp::Difference, tolerance),
      tolerance);
}

bool ring_inside(const Ring& outer, const Ring& inner) {
  if (outer.empty() || inner.empty()) return false;
  std::size_t n = inner.size();
  std::size_t step = n < 16 ? 1 : n / 16;
  std::size_t in = 0, out = 0;
  const Ring* outer_ring = &outer;
  for (std::size_t i = 0; i < n; i += step) {
    Point mid = midpoint(inner[i], inner[(i + 1) % n]);
    if (detail::in_rings(std::span(outer_ring, 1), mid))
      ++in;
    else
      ++out;
  }
  return in > out;
}

void drop_slivers(std::vector<FaceCandidate>& candidates) {
  std::erase_if(candidates, [](const FaceCandidate& c) {
    return c.area < kMinArea || c.area < 0.01 * perimeter(c.rings);
  });
}

ShapeRegions build_regions(std::span<const VectorPath> sources,
                           const std::optional<BuilderOptions>& options, double tolerance) {
  const BuilderOptions opt = options.value_or(BuilderOptions{});
  ShapeRegions out;
  out.source_count = sources.size();
  out.tolerance = boolean::effective_tolerance(tolerance);
  const double t = out.tolerance;
  if (sources.size() > kMaxSources) return too_many(std::move(out));

  // Closed outlines per source, open subpaths, and every source segment.
  std::vector<std::optional<FilledPath>> outlines(sources.size());
  std::vector<std::optional<Rect>> outline_boxes(sources.size());
  std::vector<OpenRef> open;
  std::optional<Rect> overall;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    const VectorPath& src = sources[s];
    VectorPath closed{{}, src.fill_rule};
    for (std::size_t k = 0; k < src.subpaths.size(); ++k) {
      const Subpath& sp = src.subpaths[k];
      std::size_t n = sp.nodes.size();
      if (n < 2) continue;
      if (area_forming(sp, opt)) {
        closed.subpaths.push_back(sp);
        closed.subpaths.back().closed = true;
        auto segs = sp.cubic_segments(0, n);
        out.segments.insert(out.segments.end(), segs.begin(), segs.end());
      } else {
        open.push_back({s, k});
        auto segs = sp.cubic_segments(0, n - 1);
        out.segments.insert(out.segments.end(), segs.begin(), segs.end());
      }
    }
    if (closed.subpaths.empty()) continue;
    outlines[s] = FilledPath{closed.to_bezpath(), src.fill_rule};
    outline_boxes[s] = bounding_box(outlines[s]->elements);
    if (outline_boxes[s])
      overall = overall ? overall->united(*outline_boxes[s]) : *outline_boxes[s];
  }
  const Rect box = overall.value_or(Rect{});

  // Split by closed outlines, source by source.
  std::vector<Piece> pieces;
  std::optional<FilledPath> united;
  for (std::size_t s = 0; s < sources.size(); ++s) {
    if (!outlines[s]) continue;
    const FilledPath& S = *outlines[s];
    const std::optional<Rect>& s_box = outline_boxes[s];
    std::vector<Piece> next;
    next.reserve(pieces.size() + 1);
    for (Piece& p : pieces) {
      std::optional<Rect> p_box = detail::points_box(p.rings);
      bool may_meet = p_box && s_box && !detail::is_single_point(*p_box) &&
                      !detail::is_single_point(*s_box) && detail::overlap_strictly(*p_box, *s_box);
      if (may_meet) {
        std::vector<Ring> inter =
            flattened(boolean::boolean_op(rings_to_filled(p.rings), S, BooleanOp::Intersect, t), t);
        if (detail::rings_area(inter) >= kMinArea) {
          std::vector<Ring> diff = subtract_rings(p.rings, S, t);
          if (detail::rings_area(diff) >= kMinArea) next.push_back({std::move(diff), p.owners});
          std::vector<std::size_t> owners = p.owners;
          owners.push_back(s);
          next.push_back({std::move(inter), std::move(owners)});
          continue;
        }
      }
      next.push_back(std::move(p));
    }
    std::vector<Ring> rest =
        united ? flattened(boolean::boolean_op(S, *united, BooleanOp::Difference, t), t)
               : flattened(boolean::normalize(S, t), t);
    if (detail::rings_area(rest) >= kMinArea) next.push_back({std::move(rest), {s}});
    united =
        united ? boolean::boolean_op(*united, S, BooleanOp::Union, t) : boolean::normalize(S, t);
    pieces = std::move(next);
    if (pieces.size() > kMaxPieces) return too_many(std::move(out));
  }

  // Cut by open subpaths: each piece it crosses splits into its two sides.
  if (!open.empty()) {
    const double e = 0.01 + (opt.close_gaps ? std::max(opt.gap, 0.0) : 0.0);
    const Point centre = box.center();
    const double far = 4.0 * std::hypot(box.width(), box.height()) + 1000.0;
    for (const OpenRef& ref : open) {
      Subpath ext = extended(sources[ref.source].subpaths[ref.subpath], e);
      FilledPath w = side_region(ext, centre, far);
      Point a = ext.nodes.front().anchor, b = ext.nodes.back().anchor;
      std::optional<Rect> ext_box = bounding_box(VectorPath{{ext}, FillRule::NonZero}.to_bezpath());
      Rect grown = ext_box ? ext_box->inflated(1.0, 1.0) : Rect{a.x - 1, a.y - 1, a.x + 1, a.y + 1};
      std::vector<Piece> next;
      next.reserve(pieces.size());
      for (Piece& p : pieces) {
        std::optional<Rect> p_box = detail::points_box(p.rings);
        bool keep = !p_box || detail::is_single_point(*p_box) ||
                    !detail::overlap_strictly(*p_box, grown) || detail::in_rings(p.rings, a) ||
                    detail::in_rings(p.rings, b);
        if (!keep) {
          FilledPath filled = rings_to_filled(p.rings);
          std::vector<Ring> inter =
              flattened(boolean::boolean_op(filled, w, BooleanOp::Intersect, t), t);
          std::vector<Ring> diff = subtract_rings(p.rings, w, t);
          if (detail::rings_area(inter) >= kMinArea && detail::rings_area(diff) >= kMinArea) {
            next.push_back({std::move(inter), p.owners});
            next.push_back({std::move(diff), std::move(p.owners)});
            continue;
          }
        }
        next.push_back(std::move(p));
      }
      pieces = std::move(next);
      if (pieces.size() > kMaxPieces) return too_many(std::move(out));
    }
  }

  for (const Piece& p : pieces) {
    for (FaceCandidate& c : faces_of(p))
      out.faces.push_back({std::move(c.rings), p.owners, c.area});
    if (out.faces.size() > kMaxFaces) return too_many(std::move(out));
  }

  for (const OpenRef& ref : open)
    detail::cut_open_subpath(sources[ref.source].subpaths[ref.subpath], ref.source, ref.subpath,
                             outlines, out.edges);
  return out;
}

}  // namespace geom::shape_builder
