#include "commands/tools/width.hpp"

#include <algorithm>
#include <cmath>

#include "commands/editable_path.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/page_math.hpp"
#include "commands/tools/tool_host.hpp"
#include "geom/stroke/measure.hpp"
#include "geom/stroke/width_profile.hpp"

namespace commands::tools::width {

namespace {

using geom::Point;
using model::Document;
using model::NodeId;
using model::paint::WidthPoint;

struct StrokeHit {
  NodeId node;
  std::size_t stroke = 0;
  geom::stroke::PathProbe probe;  // node coordinates
  double scaled_distance = 0.0;
};

}  // namespace

std::optional<std::size_t> editable_stroke(const model::Node& node) {
  const auto& strokes = *node.strokes;
  for (std::size_t i = 0; i < strokes.size(); ++i) {
    if (strokes[i].paint.visible && strokes[i].width > 0.0) return i;
  }
  return std::nullopt;
}

std::optional<WidthDrag> press_hit(const Document& doc, std::span<const NodeId> selection, Point p,
                                   double zoom) {
  const double r = 6.0 / zoom;
  std::optional<StrokeHit> best;
  for (const NodeId id : editable_shapes(doc, selection)) {
    const model::Node& node = *doc.node(id)->node;
    const std::optional<std::size_t> stroke = editable_stroke(node);
    if (!stroke) continue;
    const std::optional<geom::BezPath> outline = shape_outline(node);
    if (!outline) continue;
    const geom::Affine m = node_world_transform(doc, id);
    const double s = std::max(std::sqrt(std::abs(m.determinant())), 1e-9);
    const Point q = inverse_or_identity(m).apply(p);
    const geom::stroke::PathProbe probe = geom::stroke::nearest_probe(*outline, q);
    const auto [l, rr] = geom::stroke::half_widths_at(
        model::paint::Stroke::outline_shape((*node.strokes)[*stroke]), probe.fraction);
    const double w = std::max(l, rr);
    const double d = probe.distance * s;
    if (!(d <= std::max(w * s, r) + r)) continue;
    if (best && !(d < best->scaled_distance)) continue;
    best = StrokeHit{id, *stroke, probe, d};
  }
  if (!best) return std::nullopt;

  const model::Node& node = *doc.node(best->node)->node;
  const model::paint::Stroke& stroke = (*node.strokes)[best->stroke];
  const geom::BezPath outline = *shape_outline(node);
  const double s =
      std::max(std::sqrt(std::abs(node_world_transform(doc, best->node).determinant())), 1e-9);
  WidthDrag drag{.document = {},
                 .others = {},
                 .node = best->node,
                 .stroke_index = best->stroke,
                 .t = best->probe.fraction,
                 .left_start = 0.0,
                 .right_start = 0.0,
                 .anchor = best->probe.point,
                 .normal = best->probe.normal,
                 .press = p,
                 .moved = false,
                 .one_sided = false};
  const auto& points = *stroke.width_points;
  for (const WidthPoint& wp : points) {
    const geom::stroke::PathProbe at = geom::stroke::probe_at_fraction(outline, wp.t);
    if (!(geom::distance(at.point, best->probe.point) * s <= r)) continue;
    drag.t = wp.t;
    drag.left_start = wp.left;
    drag.right_start = wp.right;
    drag.anchor = at.point;
    drag.normal = at.normal;
    for (const WidthPoint& other : points) {
      if (other.t != wp.t) drag.others.push_back(other);
    }
    return drag;
  }
  const auto [l, rr] =
      geom::stroke::half_widths_at(model::paint::Stroke::outline_shape(stroke), drag.t);
  drag.left_start = l;
  drag.right_start = rr;
  drag.others = points;
  return drag;
}

std::vector<WidthPoint> dragged_points(const WidthDrag& drag, Point p, bool one_sided) {
  const Point q = inverse_or_identity(node_world_transform(drag.document, drag.node)).apply(p);
  const double d = geom::dot(drag.normal, q - drag.anchor);
  double left = std::abs(d);
  double right = std::abs(d);
  if (one_sided) {
    if (d >= 0.0) {
      right = drag.right_start;
    } else {
      left = drag.left_start;
    }
  }
  std::vector<WidthPoint> out = drag.others;
  out.push_back({drag.t, left, right});
  std::stable_sort(out.begin(), out.end(), [](const WidthPoint& a, const WidthPoint& b) {
    return std::strong_order(a.t, b.t) < 0;
  });
  return out;
}

model::tx::Tx drag_tx(const WidthDrag& drag, Point p, bool one_sided,
                      std::optional<model::SharedText> owner) {
  const CommandContext ctx(CommandEnv::make({}), drag.document);
  return push_width_points_node(model::tx::Tx::make("Width Point").with_owner(std::move(owner)),
                                ctx, drag.node, drag.stroke_index,
                                dragged_points(drag, p, one_sided));
}

std::optional<model::tx::Tx> remove_point_tx(const Document& doc, const SelectedWidthPoint& point,
                                             std::optional<model::SharedText> owner) {
  const model::NodeEntry* entry = doc.node(point.node);
  if (entry == nullptr) return std::nullopt;
  const std::optional<std::size_t> stroke = editable_stroke(*entry->node);
  if (!stroke) return std::nullopt;
  const auto& points = *(*entry->node->strokes)[*stroke].width_points;
  std::vector<WidthPoint> kept;
  for (const WidthPoint& wp : points) {
    if (!(std::abs(wp.t - point.t) <= 1e-9)) kept.push_back(wp);
  }
  if (kept.size() == points.size()) return std::nullopt;
  const CommandContext ctx(CommandEnv::make({}), doc);
  return push_width_points_node(
      model::tx::Tx::make("Remove Width Point").with_owner(std::move(owner)), ctx, point.node,
      *stroke, std::move(kept));
}

// --- Handlers ------------------------------------------------------------------

bool press(WidthToolState& state, ToolHost& host, const Pointer& p) {
  Document base = host.base_document();
  std::optional<WidthDrag> drag = press_hit(base, host.selection(), p.at, p.zoom);
  if (!drag) return false;
  drag->document = std::move(base);
  drag->one_sided = p.mods.alt;
  state.selected_point = SelectedWidthPoint{drag->node, drag->t};
  state.drag = std::move(drag);
  return true;
}

void drag(WidthToolState& state, ToolHost& host, const Pointer& p) {
  if (!state.drag) return;
  WidthDrag& d = *state.drag;
  if (!d.moved) {
    if (p.zoom * geom::distance(p.at, d.press) < 3.0) return;
    d.moved = true;
  }
  d.one_sided = p.mods.alt;
  host.preview(drag_tx(d, p.at, d.one_sided, host.edit_owner()));
}

void release(WidthToolState& state, ToolHost& host, const Pointer&) {
  if (!state.drag) return;
  const bool moved = state.drag->moved;
  state.drag.reset();
  if (moved && host.preview_open()) host.commit_preview("Width Point");
}

bool remove_point(WidthToolState& state, ToolHost& host) {
  if (!state.selected_point) return false;
  std::optional<model::tx::Tx> tx =
      remove_point_tx(host.base_document(), *state.selected_point, host.edit_owner());
  if (!tx) return false;
  host.apply(std::move(*tx), "Remove Width Point");
  state.selected_point.reset();
  return true;
}

bool cancel(WidthToolState& state, ToolHost& host) {
  if (!state.drag) return false;
  state.drag.reset();
  host.cancel_preview();
  return true;
}

bool WidthTool::press(ToolHost& host, const Pointer& p) {
  return width::press(state_, host, p);
}
void WidthTool::drag(ToolHost& host, const Pointer& p) {
  width::drag(state_, host, p);
}
void WidthTool::release(ToolHost& host, const Pointer& p) {
  width::release(state_, host, p);
}
bool WidthTool::key(ToolHost& host, ToolKey key) {
  switch (key) {
    case ToolKey::Escape:
      return cancel(state_, host);
    case ToolKey::Delete:
    case ToolKey::Backspace:
      return remove_point(state_, host);
    case ToolKey::Enter:
      break;
  }
  return false;
}
void WidthTool::end_for_tool_change(ToolHost& host) {
  (void)cancel(state_, host);
}
CursorKind WidthTool::hover(ToolHost&, const Pointer&) {
  return CursorKind::ToolDrag;
}

}  // namespace commands::tools::width
