// The canvas Scissors tool's cut: a click opens a closed contour or splits
// an open one at the nearest point of a free path.

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "commands/cmds/pathops.hpp"
#include "commands/geometry.hpp"
#include "model/node.hpp"

namespace commands::cmds::scissors {
namespace {

struct Contour {
  std::vector<geom::PathSeg> segments;
  bool closed = false;
};

constexpr double kGap = 1e-9;

std::vector<Contour> contours_of(std::span<const geom::PathEl> path) {
  std::vector<Contour> out;
  std::optional<Contour> open;
  geom::Point current{}, start{};
  const auto finish = [&](bool closed) {
    if (!open) return;
    open->closed = closed;
    out.push_back(std::move(*open));
    open.reset();
  };
  const auto add = [&](geom::PathSeg seg) {
    if (!open) {
      open.emplace();
      start = current;
    }
    current = seg.end();
    open->segments.push_back(seg);
  };
  for (const geom::PathEl& el : path) {
    switch (el.kind) {
      case geom::ElKind::MoveTo:
        finish(false);
        open.emplace();
        current = start = el.p[0];
        break;
      case geom::ElKind::LineTo:
        add(geom::Line{current, el.p[0]});
        break;
      case geom::ElKind::QuadTo:
        add(geom::QuadBez{current, el.p[0], el.p[1]});
        break;
      case geom::ElKind::CurveTo:
        add(geom::CubicBez{current, el.p[0], el.p[1], el.p[2]});
        break;
      case geom::ElKind::ClosePath:
        if (!open) break;
        if (geom::distance(current, start) > kGap)
          open->segments.push_back(geom::Line{current, start});
        current = start;
        finish(true);
        break;
    }
  }
  finish(false);
  return out;
}

}  // namespace

void append_contour(geom::BezPath& out, std::span<const geom::PathSeg> segments) {
  bool started = false;
  for (const geom::PathSeg& seg : segments) {
    if (seg.kind == geom::SegKind::Line && geom::distance(seg.p[0], seg.p[1]) <= kGap) continue;
    if (!started) {
      out.push_back(geom::PathEl::move_to(seg.start()));
      started = true;
    }
    out.push_back(seg.to_element());
  }
}

std::optional<geom::BezPath> cut_path(std::span<const geom::PathEl> path, double x, double y,
                                      double tolerance) {
  const std::vector<Contour> contours = contours_of(path);
  const geom::Point p{x, y};
  double best = std::numeric_limits<double>::infinity();
  std::size_t bc = 0, bs = 0;
  double bt = 0.0;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    for (std::size_t s = 0; s < contours[c].segments.size(); ++s) {
      const geom::NearestResult r = geom::nearest(contours[c].segments[s], p);
      if (r.distance_sq < best) best = r.distance_sq, bc = c, bs = s, bt = r.t;
    }
  }
  if (!(std::sqrt(best) <= tolerance)) return std::nullopt;

  const auto [head, tail] = contours[bc].segments[bs].split(bt);
  geom::BezPath out;
  for (std::size_t c = 0; c < contours.size(); ++c) {
    const std::vector<geom::PathSeg>& segs = contours[c].segments;
    if (c != bc) {
      const std::size_t before = out.size();
      append_contour(out, segs);
      if (contours[c].closed && out.size() != before) out.push_back(geom::PathEl::close());
      continue;
    }
    const auto cut = segs.begin() + static_cast<std::ptrdiff_t>(bs);
    if (contours[c].closed) {
      std::vector<geom::PathSeg> run{tail};
      run.insert(run.end(), cut + 1, segs.end());
      run.insert(run.end(), segs.begin(), cut);
      run.push_back(head);
      append_contour(out, run);
    } else {
      std::vector<geom::PathSeg> first(segs.begin(), cut);
      first.push_back(head);
      append_contour(out, first);
      std::vector<geom::PathSeg> second{tail};
      second.insert(second.end(), cut + 1, segs.end());
      append_contour(out, second);
    }
  }
  return out;
}

std::optional<model::tx::Tx> cut_node(const model::Document& doc, model::NodeId id,
                                      std::optional<model::SharedText> owner, double x, double y,
                                      double tolerance) {
  const model::NodeEntry* e = doc.node(id);
  const auto* kind = e ? e->node->kind.get<model::NodeKind::Path>() : nullptr;
  if (kind == nullptr) return std::nullopt;
  const geom::Affine w = node_world_transform(doc, id);
  const double det = w.determinant();
  geom::Point p{x, y};
  if (std::abs(det) >= 1e-12) {
    if (const auto inv = w.inverse()) p = *inv * p;
  }
  const double local = tolerance / std::max(std::sqrt(std::abs(det)), 1e-9);
  auto cut = cut_path(*kind->elements, p.x, p.y, local);
  if (!cut) return std::nullopt;
  model::Node node = *e->node;
  auto* path = node.kind.get_mut<model::NodeKind::Path>();
  path->elements = std::make_shared<const geom::BezPath>(std::move(*cut));
  return model::tx::Tx::make("Cut Path")
      .with_owner(std::move(owner))
      .with(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
}

}  // namespace commands::cmds::scissors
