#include "model/draw/layers.hpp"

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/node.hpp"
#include "model/stroke.hpp"
#include "base/utf8.hpp"

namespace model::paint {

namespace {


bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

Subtree subtree_of(Node node) {
  return Subtree::make(std::make_shared<const Node>(std::move(node)));
}

}  // namespace

bool brush_mode_is_stroke(const Document& doc) {
  const nlohmann::json* draw = doc.attrs.get("draw");
  if (!draw || !draw->is_object()) return false;
  const auto brush = draw->find("brush");
  if (brush == draw->end() || !brush->is_string()) return false;
  return equals_ascii_nocase(base::trim_ascii_space(brush->get_ref<const std::string&>()), "stroke");
}

std::optional<tx::Tx> set_brush_mode(const Document& doc, bool stroke,
                                     std::optional<SharedText> owner) {
  if (brush_mode_is_stroke(doc) == stroke) return std::nullopt;
  const nlohmann::json* present = doc.attrs.get("draw");
  nlohmann::json draw = present && present->is_object() ? *present : nlohmann::json::object();
  const std::string_view word = stroke ? "Stroke" : "Fill";
  draw["brush"] = word;
  AttrMap attrs = doc.attrs;
  AttrMap::insert(attrs, "draw", std::move(draw));
  return tx::Tx::make(fmt::format("Paint Brush: {}", word))
      .with(tx::TxOp::SetDocumentAttrs{std::move(attrs)})
      .with_owner(std::move(owner));
}

Subtree new_paint_layer(std::string_view name) {
  return subtree_of(Node::make(name, NodeKind(NodeKind::PaintLayer{})));
}

Subtree brush_stroke_node(BrushStroke stroke, Paint fill) {
  Node node = Node::make(
      "Stroke",
      NodeKind(NodeKind::BrushStroke{std::make_shared<const BrushStroke>(std::move(stroke))}));
  node.paints = std::make_shared<const std::vector<Paint>>(std::vector<Paint>{std::move(fill)});
  return subtree_of(std::move(node));
}

Subtree spine_node(geom::BezPath spine, Paint paint, double width) {
  Node node = Node::make("Brush stroke", NodeKind::path(std::move(spine)));
  Stroke stroke = Stroke::solid(Rgba{0, 0, 0, 1}, width);
  stroke.paint = std::move(paint);
  stroke.cap = LineCap::Round;
  stroke.join = LineJoin::Round;
  node.paints = Node::empty_paints();
  node.strokes =
      std::make_shared<const std::vector<Stroke>>(std::vector<Stroke>{std::move(stroke)});
  AttrMap::insert(node.attrs, "brushSpine", true);
  return subtree_of(std::move(node));
}

std::vector<NodeId> paint_layers_in(const Document& doc, PageId page_id) {
  std::vector<NodeId> out;
  const Page* page = doc.page(page_id);
  if (!page || doc.nodes.size() == 0) return out;
  std::vector<NodeId> stack = page->children.to_vector();
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const NodeEntry* entry = doc.node(id);
    if (!entry) continue;
    switch (entry->node->kind.tag()) {
      case NodeKind::Tag::Group:
      case NodeKind::Tag::Frame:
        for (NodeId child : entry->children) stack.push_back(child);
        break;
      case NodeKind::Tag::PaintLayer:
        out.push_back(id);
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace model::paint
