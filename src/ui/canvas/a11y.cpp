#include "ui/canvas/a11y.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/node.hpp"
#include "ui/canvas/canvas.hpp"

namespace ui::canvas {
namespace {

using Tag = model::NodeKind::Tag;

struct KindText {
  std::string_view name;
  GtkAccessibleRole role;
};

KindText kind_text(Tag tag) {
  switch (tag) {
    case Tag::Group:
      return {"group", GTK_ACCESSIBLE_ROLE_GROUP};
    case Tag::Path:
      return {"path", GTK_ACCESSIBLE_ROLE_IMG};
    case Tag::Rect:
      return {"rectangle", GTK_ACCESSIBLE_ROLE_IMG};
    case Tag::Ellipse:
      return {"ellipse", GTK_ACCESSIBLE_ROLE_IMG};
    case Tag::Text:
      return {"text", GTK_ACCESSIBLE_ROLE_LABEL};
    case Tag::Image:
      return {"image", GTK_ACCESSIBLE_ROLE_IMG};
    case Tag::Frame:
      return {"frame", GTK_ACCESSIBLE_ROLE_GROUP};
    case Tag::Instance:
      return {"component instance", GTK_ACCESSIBLE_ROLE_GROUP};
    case Tag::PaintLayer:
      return {"paint layer", GTK_ACCESSIBLE_ROLE_GROUP};
    case Tag::BrushStroke:
      break;
  }
  return {"brush stroke", GTK_ACCESSIBLE_ROLE_IMG};
}

// Rounded half away from zero and held to the 32-bit range, by comparison
// first: converting a double outside the range would be undefined.
std::int32_t to_i32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Whole numbers with halves to the even neighbour, as the description reads.
std::string whole(double v) {
  const double r = std::nearbyint(v);
  return fmt::format("{:.0f}", r == 0 ? 0.0 : r);
}

}  // namespace

Bounds a11y_bounds(const geom::Rect& box, double zoom, geom::Point pan) {
  const double x0 = box.x0 * zoom + pan.x, y0 = box.y0 * zoom + pan.y;
  const double x1 = box.x1 * zoom + pan.x, y1 = box.y1 * zoom + pan.y;
  return {to_i32(x0), to_i32(y0), to_i32(x1 - x0), to_i32(y1 - y0)};
}

std::vector<A11yEntry> a11y_entries(const Canvas& canvas) {
  std::vector<A11yEntry> out;
  const model::Document doc = canvas.host().document();
  const std::optional<model::NodeId> entered = canvas.entered_group();
  const model::ChildList* ids =
      entered ? doc.children(model::Parent::node(*entered))
              : doc.children(model::Parent::page(canvas.host().current_page()));
  const render::engine::RenderEngine* engine = canvas.engine();
  if (ids == nullptr || engine == nullptr) return out;
  const double zoom = canvas.zoom();
  const geom::Point pan = canvas.pan();
  for (std::size_t i = ids->size(); i > 0 && out.size() < kMaxA11yObjects; --i) {
    const model::NodeId id = (*ids)[i - 1];
    const model::NodeEntry* e = doc.node(id);
    if (e == nullptr || !e->node->visible) continue;
    const auto box = engine->node_bounds(id);
    if (!box) continue;
    const KindText kind = kind_text(e->node->kind.tag());
    A11yEntry entry;
    const std::string_view name = e->node->name.view();
    entry.label = name.empty() ? std::string(kind.name) : std::string(name);
    entry.description = fmt::format("{}, {} by {}, at {}, {}", kind.name, whole(box->x1 - box->x0),
                                    whole(box->y1 - box->y0), whole(box->x0), whole(box->y0));
    entry.role = kind.role;
    entry.bounds = a11y_bounds(*box, zoom, pan);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace ui::canvas
