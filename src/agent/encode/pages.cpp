#include "agent/encode/pages.hpp"

#include <nlohmann/json.hpp>

#include "agent/encode/codec.hpp"
#include "agent/encode/ids.hpp"
#include "model/board.hpp"
#include "model/brush.hpp"
#include "model/document.hpp"
#include "model/node.hpp"

namespace agent::encode {

using nlohmann::json;

namespace {

geom::Rect ordered(double x0, double y0, double x1, double y1) {
  return geom::Rect::from_points({x0, y0}, {x1, y1});
}

// The node's own geometry in its local coordinates, before its children.
std::optional<geom::Rect> own_box(const model::Node& node) {
  const model::NodeKind& kind = node.kind;
  if (const auto* path = kind.get<model::NodeKind::Path>()) {
    return geom::bounding_box(*path->elements);
  }
  if (const auto* rect = kind.get<model::NodeKind::Rect>()) return rect->rect;
  if (const auto* ellipse = kind.get<model::NodeKind::Ellipse>()) return ellipse->rect;
  if (const auto* frame = kind.get<model::NodeKind::Frame>()) return frame->rect;
  if (const auto* text = kind.get<model::NodeKind::Text>()) {
    if (!text->run.area) return std::nullopt;
    return ordered(0, 0, text->run.area->width, text->run.area->height);
  }
  if (const auto* image = kind.get<model::NodeKind::Image>()) {
    return ordered(0, 0, image->image_size.width, image->image_size.height);
  }
  if (const auto* brush = kind.get<model::NodeKind::BrushStroke>()) {
    return model::BrushStroke::bounds(*brush->stroke);
  }
  return std::nullopt;
}

void unite(std::optional<geom::Rect>& into, const geom::Rect& box) {
  into = into ? into->united(box) : box;
}

}  // namespace

std::vector<model::NodeId> page_object_ids(const model::Document& doc, const model::Page& page) {
  std::vector<model::NodeId> out;
  for (const model::NodeId top : page.children) {
    for (const model::NodeId id : doc.subtree_ids(top)) out.push_back(id);
  }
  return out;
}

json encode_page_entry(const model::Page& page, model::PageId current) {
  json out = json::object();
  out["id"] = numeric_id_text(page.id.value);
  out["name"] = page.name.str();
  out["current"] = page.id == current;
  return out;
}

json encode_frame_entry(const model::Document& doc, const model::BoardInfo& board) {
  const geom::Rect& box = board.bounds;
  json out = json::object();
  out["id"] = node_uuid_text(doc, board.id);
  out["name"] = board.name.str();
  out["x"] = json_number(box.x0);
  out["y"] = json_number(box.y0);
  out["width"] = json_number(box.x1 - box.x0);
  out["height"] = json_number(box.y1 - box.y0);
  out["background"] = board.fill ? colour_text(*board.fill) : "#00000000";
  out["page"] = numeric_id_text(board.page.value);
  out["exported"] = board.exported;
  return out;
}

std::vector<json> encode_guides(const std::vector<model::Guide>& guides, const model::Page& page) {
  std::vector<json> out;
  out.reserve(guides.size());
  const std::string page_text = numeric_id_text(page.id.value);
  for (const model::Guide& guide : guides) {
    json& entry = out.emplace_back(json::object());
    entry["axis"] = guide.axis() == 0 ? "horizontal" : "vertical";
    entry["position"] = json_number(guide.position());
    entry["page"] = page_text;
  }
  return out;
}

std::optional<geom::Rect> node_box(const model::Document& doc, model::NodeId id) {
  // Post-order over the subtree. Each frame holds the box so far in its
  // parent's coordinates: its own geometry and each finished child's box,
  // every one mapped through the node's transform on its own.
  struct Frame {
    const model::NodeEntry* entry;
    std::size_t next_child = 0;
    std::optional<geom::Rect> box;
  };
  const auto enter = [](const model::NodeEntry* entry) {
    Frame frame{entry, 0, std::nullopt};
    const model::Node& node = *entry->node;
    if (const auto own = own_box(node)) frame.box = node.transform.transform_rect(*own);
    return frame;
  };
  const model::NodeEntry* root = doc.node(id);
  if (!root) return std::nullopt;
  std::vector<Frame> stack{enter(root)};
  while (true) {
    Frame& top = stack.back();
    if (top.next_child < top.entry->children.size()) {
      const model::NodeEntry* child = doc.node(top.entry->children[top.next_child++]);
      if (child) stack.push_back(enter(child));
      continue;
    }
    const std::optional<geom::Rect> done = top.box;
    stack.pop_back();
    if (stack.empty()) return done;
    if (done) unite(stack.back().box, stack.back().entry->node->transform.transform_rect(*done));
  }
}

}  // namespace agent::encode
