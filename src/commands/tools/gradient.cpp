#include "commands/tools/gradient.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "commands/filters.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/select_ops.hpp"
#include "commands/tool_lookups.hpp"
#include "commands/tools/page_math.hpp"
#include "commands/tools/tool_host.hpp"

namespace commands::tools {

namespace {

using geom::Point;
using model::Document;
using model::NodeId;
using model::Paint;
using model::paint::GradientStop;

constexpr model::Rgba kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr model::Rgba kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The line of a gradient paint on its node, in page coordinates.
struct Line {
  geom::Rect bounds;  // the node's own box
  geom::Affine world;
  Point q;  // start
  Point r;  // end
};

Point box_point(const geom::Rect& b, Point unit) {
  return {b.x0 + unit.x * (b.x1 - b.x0), b.y0 + unit.y * (b.y1 - b.y0)};
}

const Paint* first_paint(const Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr || entry->node->paints->empty()) return nullptr;
  return &entry->node->paints->front();
}

// The start and end of a gradient paint with two or more stops.
std::optional<std::pair<Point, Point>> gradient_ends(const Paint& paint) {
  const auto* stops = model::paint::gradient_stops(paint.kind);
  if (stops == nullptr || stops->size() < 2) return std::nullopt;
  if (const auto* linear = std::get_if<model::paint::Linear>(&paint.kind)) {
    return std::pair{linear->start, linear->end};
  }
  const auto& radial = std::get<model::paint::Radial>(paint.kind);
  return std::pair{radial.start, radial.end};
}

Line line_of(const Document& doc, NodeId id, Point start, Point end) {
  Line line{node_bounds_in(doc, id), node_world_transform(doc, id), {}, {}};
  line.q = line.world.apply(box_point(line.bounds, start));
  line.r = line.world.apply(box_point(line.bounds, end));
  return line;
}

// A page point in the node's unit box; an axis without extent maps to 0.5.
Point unit_of(const Line& line, Point p) {
  const Point local = inverse_or_identity(line.world).apply(p);
  const double w = line.bounds.x1 - line.bounds.x0;
  const double h = line.bounds.y1 - line.bounds.y0;
  return {w > 0.0 ? (local.x - line.bounds.x0) / w : 0.5,
          h > 0.0 ? (local.y - line.bounds.y0) / h : 0.5};
}

// The paint a drag starts from: a gradient as it is, anything else as a
// two-stop linear gradient from its colour to white.
Paint working_paint(const Paint* current) {
  Paint paint = current != nullptr ? *current : Paint::solid(kBlack);
  if (gradient_ends(paint)) return paint;
  model::Rgba c = kBlack;
  if (const auto* solid = std::get_if<model::paint::Solid>(&paint.kind)) {
    c = solid->color;
  } else if (const auto* stops = model::paint::gradient_stops(paint.kind);
             stops && !stops->empty()) {
    c = stops->front().color;
  }
  paint.kind = model::paint::Linear{
      {0.0, 0.5}, {1.0, 0.5}, model::paint::make_stops({{0.0f, c}, {1.0f, kWhite}})};
  paint.swatch_node.reset();
  return paint;
}

}  // namespace

std::optional<NodeId> gradient_target(const Document& doc, std::span<const NodeId> selection) {
  return filters::first_paintable(doc, editable_leaves(doc, selection));
}

std::optional<GradientHandles> gradient_handles(const Document& doc,
                                                std::span<const NodeId> selection, double zoom) {
  const std::optional<NodeId> target = gradient_target(doc, selection);
  if (!target) return std::nullopt;
  const Paint* paint = first_paint(doc, *target);
  if (paint == nullptr) return std::nullopt;
  const auto ends = gradient_ends(*paint);
  if (!ends) return std::nullopt;
  const Line line = line_of(doc, *target, ends->first, ends->second);
  return GradientHandles{
      line.q, line.r,
      gradient_stop_handles(line.q, line.r, *model::paint::gradient_stops(paint->kind), zoom)};
}

std::optional<GradientGrab> grab_handle(const Document& doc, NodeId target, Point p, double zoom) {
  const Paint* paint = first_paint(doc, target);
  if (paint == nullptr) return std::nullopt;
  const auto ends = gradient_ends(*paint);
  if (!ends) return std::nullopt;
  const Line line = line_of(doc, target, ends->first, ends->second);
  const double r = 7.0 / zoom;
  const std::vector<StopHandle> stops =
      gradient_stop_handles(line.q, line.r, *model::paint::gradient_stops(paint->kind), zoom);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (geom::distance(stops[i].point, p) <= r) return GradientGrab{GradientHandle::Stop, i};
  }
  if (geom::distance(line.r, p) <= r) return GradientGrab{GradientHandle::End, 0};
  if (geom::distance(line.q, p) <= r) return GradientGrab{GradientHandle::Start, 0};
  return std::nullopt;
}

std::optional<Paint> dragged_paint(const GradientDrag& drag, Point p, bool shift) {
  const model::NodeEntry* entry = drag.document.node(drag.target);
  if (entry == nullptr) return std::nullopt;
  const Paint* current = entry->node->paints->empty() ? nullptr : &entry->node->paints->front();
  Paint paint = working_paint(current);
  const auto [start, end] = *gradient_ends(paint);
  const Line line = line_of(drag.document, drag.target, start, end);
  std::vector<GradientStop> stops = *model::paint::gradient_stops(paint.kind);
  Point new_start = start;
  Point new_end = end;
  if (drag.handle == GradientHandle::Stop) {
    const geom::Vec2 d = line.r - line.q;
    const double len_sq = geom::length_sq(d);
    const double t = len_sq > 1e-12 ? geom::dot(p - line.q, d) / len_sq : 0.0;
    if (drag.stop_index < stops.size()) {
      stops[drag.stop_index].offset = static_cast<float>(std::clamp(t, 0.0, 1.0));
    }
  } else {
    const Point anchor = drag.handle == GradientHandle::Start ? line.r
                         : drag.handle == GradientHandle::End ? line.q
                                                              : drag.press;
    const Point at = shift ? snap_45(anchor, p) : p;
    switch (drag.handle) {
      case GradientHandle::Start:
        new_start = unit_of(line, at);
        break;
      case GradientHandle::End:
        new_end = unit_of(line, at);
        break;
      default:
        new_start = unit_of(line, drag.press);
        new_end = unit_of(line, at);
        break;
    }
  }
  auto shared = model::paint::make_stops(std::move(stops));
  if (std::holds_alternative<model::paint::Radial>(paint.kind)) {
    paint.kind = model::paint::Radial{new_start, new_end, std::move(shared)};
  } else {
    paint.kind = model::paint::Linear{new_start, new_end, std::move(shared)};
  }
  if (paint.extra && paint.extra->swatch) {
    auto extra = std::make_shared<model::paint::PaintExtra>(*paint.extra);
    extra->swatch.reset();
    paint.extra = std::move(extra);
  }
  return paint;
}

std::optional<model::tx::Tx> gradient_tx(const GradientDrag& drag, Point p, bool shift,
                                         std::optional<model::SharedText> owner) {
  std::optional<Paint> paint = dragged_paint(drag, p, shift);
  if (!paint) return std::nullopt;
  const CommandContext ctx(CommandEnv::make({}), drag.document);
  return push_gradient_paint_node(model::tx::Tx::make("Gradient").with_owner(std::move(owner)), ctx,
                                  drag.target, *paint);
}

// --- Handlers ------------------------------------------------------------------

void gradient_press(std::optional<GradientDrag>& state, ToolHost& host, const Pointer& p) {
  Document base = host.base_document();
  std::optional<NodeId> target = gradient_target(base, host.selection());
  GradientGrab grab;
  std::optional<GradientGrab> on_handle;
  if (target) on_handle = grab_handle(base, *target, p.at, p.zoom);
  if (on_handle) {
    grab = *on_handle;
  } else {
    const std::vector<NodeId> under =
        select_ops::objects_at_point(base, host.current_page(), p.at.x, p.at.y, p.zoom,
                                     p.near.get());
    if (!under.empty() && !(target && base.is_ancestor_or_self(*target, under.front()))) {
      host.select({under.front()});
      target = gradient_target(base, std::vector{under.front()});
    }
    if (!target) return;
  }
  state = GradientDrag{std::move(base), grab.handle, grab.stop_index, *target, p.at, false};
}

void gradient_drag(std::optional<GradientDrag>& state, ToolHost& host, const Pointer& p) {
  if (!state) return;
  if (!state->moved) {
    if (p.zoom * geom::distance(p.at, state->press) < 3.0) return;
    state->moved = true;
  }
  std::optional<model::tx::Tx> tx = gradient_tx(*state, p.at, p.mods.shift, host.edit_owner());
  if (tx) host.preview(std::move(*tx));
}

void gradient_release(std::optional<GradientDrag>& state, ToolHost& host) {
  if (!state) return;
  const bool moved = state->moved;
  state.reset();
  if (!host.preview_open()) return;
  if (moved) {
    host.commit_preview("Gradient");
  } else {
    host.cancel_preview();
  }
}

bool GradientTool::press(ToolHost& host, const Pointer& p) {
  gradient_press(drag_, host, p);
  return true;
}
void GradientTool::drag(ToolHost& host, const Pointer& p) {
  gradient_drag(drag_, host, p);
}
void GradientTool::release(ToolHost& host, const Pointer&) {
  gradient_release(drag_, host);
}
bool GradientTool::key(ToolHost& host, ToolKey key) {
  return key == ToolKey::Escape && drop(host);
}
void GradientTool::end_for_tool_change(ToolHost& host) {
  (void)drop(host);
}
CursorKind GradientTool::hover(ToolHost&, const Pointer&) {
  return CursorKind::ToolDrag;
}
bool GradientTool::drop(ToolHost& host) {
  if (!drag_) return false;
  drag_.reset();
  host.cancel_preview();
  return true;
}

}  // namespace commands::tools
