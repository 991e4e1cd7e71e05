#include "commands/tools/pencil.hpp"

#include <utility>

#include "commands/tools/draw_support.hpp"
#include "commands/tools/tool_host.hpp"
#include "geom/freehand/freehand.hpp"

namespace commands::tools {

namespace {

// Samples closer than a screen pixel to the last are not kept, which bounds
// the track by its length in pixels.
void sample(PencilStroke& stroke, geom::Point p, double zoom) {
  if (zoom * geom::distance(p, stroke.points.back()) >= 1.0) stroke.points.push_back(p);
}

// The transaction inserting the stroke's path; makes its record when
// still none.
model::tx::Tx stroke_tx(ToolHost& host, PencilStroke& stroke, const geom::path::VectorPath& path) {
  if (!stroke.node) stroke.node = new_path_entry(path);
  return insert_path_tx(host.base_document(), stroke.parent, *stroke.node, path, host.edit_owner());
}

}  // namespace

geom::path::VectorPath pencil_path(const std::vector<geom::Point>& points, double zoom) {
  const bool closed =
      points.size() >= 4 && zoom * geom::distance(points.front(), points.back()) <= 10.5;
  return geom::freehand::freehand_path(points, closed, 2.0 / zoom);
}

bool PencilTool::press(ToolHost& host, const Pointer& p) {
  const model::Document doc = host.document();
  stroke_ =
      PencilStroke{drawing_parent(doc, host.current_page(), p.at), std::nullopt, {p.at}, false};
  return true;
}

CursorKind PencilTool::hover(ToolHost&, const Pointer&) {
  return CursorKind::ToolDrag;
}

void PencilTool::drag(ToolHost& host, const Pointer& p) {
  if (!stroke_) return;
  PencilStroke& stroke = *stroke_;
  sample(stroke, p.at, p.zoom);
  if (!stroke.moved) {
    if (p.zoom * geom::distance(p.at, stroke.points.front()) < 3.0) return;
    stroke.moved = true;
  }
  const geom::path::VectorPath path = pencil_path(stroke.points, p.zoom);
  if (path.node_count() <= 1) return;
  host.preview(stroke_tx(host, stroke, path));
}

void PencilTool::release(ToolHost& host, const Pointer& p) {
  std::optional<PencilStroke> taken = std::exchange(stroke_, std::nullopt);
  if (!taken || !taken->moved) return;
  sample(*taken, p.at, p.zoom);
  const geom::path::VectorPath path = pencil_path(taken->points, p.zoom);
  if (path.node_count() <= 1) {
    host.cancel_preview();
    return;
  }
  host.preview(stroke_tx(host, *taken, path));
  host.commit_preview(kDrawPath);
  host.select({taken->node->id});
}

bool PencilTool::key(ToolHost& host, ToolKey key) {
  return key == ToolKey::Escape && drop(host);
}

void PencilTool::end_for_tool_change(ToolHost& host) {
  drop(host);
}

bool PencilTool::drop(ToolHost& host) {
  if (!std::exchange(stroke_, std::nullopt)) return false;
  host.cancel_preview();
  return true;
}

}  // namespace commands::tools
