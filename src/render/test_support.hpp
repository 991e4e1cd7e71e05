#pragma once

// Building small documents for the render tests and benchmarks: nodes of
// each kind with paints and strokes, added, changed and removed through
// transactions as every edit is.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx.hpp"

namespace render::testing {

using model::Node;
using model::NodeId;
using model::NodeKind;

inline model::Rgba rgb(float r, float g, float b, float a = 1.0f) {
  return {r, g, b, a};
}

inline Node with_fill(Node node, model::Rgba colour) {
  node.paints = std::make_shared<const std::vector<model::Paint>>(
      std::vector<model::Paint>{model::Paint::solid(colour)});
  return node;
}

inline Node with_paints(Node node, std::vector<model::Paint> paints) {
  node.paints = std::make_shared<const std::vector<model::Paint>>(std::move(paints));
  return node;
}

inline Node with_stroke(Node node, model::Stroke stroke) {
  node.strokes = std::make_shared<const std::vector<model::Stroke>>(
      std::vector<model::Stroke>{std::move(stroke)});
  return node;
}

inline Node at(Node node, geom::Affine t) {
  node.transform = t;
  return node;
}

inline Node rect(double x0, double y0, double x1, double y1) {
  NodeKind::Rect r;
  r.rect = {x0, y0, x1, y1};
  return Node::make("rect", NodeKind(r));
}

inline Node filled_rect(double x0, double y0, double x1, double y1,
                        model::Rgba colour = rgb(1, 0, 0)) {
  return with_fill(rect(x0, y0, x1, y1), colour);
}

inline Node ellipse(double x0, double y0, double x1, double y1) {
  NodeKind::Ellipse e;
  e.rect = {x0, y0, x1, y1};
  return Node::make("ellipse", NodeKind(e));
}

inline Node path(geom::BezPath elements, geom::FillRule rule = geom::FillRule::NonZero) {
  NodeKind::Path p;
  p.elements = std::make_shared<const geom::BezPath>(std::move(elements));
  p.fill_rule = rule;
  return Node::make("path", NodeKind(p));
}

inline Node group(double opacity = 1.0) {
  Node n = Node::make("group", NodeKind::Tag::Group);
  n.opacity = opacity;
  return n;
}

inline Node frame(double x0, double y0, double x1, double y1, bool clips = true) {
  NodeKind::Frame f;
  f.rect = {x0, y0, x1, y1};
  f.clips_content = clips;
  return Node::make("frame", NodeKind(f));
}

inline Node text(std::string_view content, double size = 24.0,
                 std::optional<model::rich::TextArea> area = std::nullopt) {
  NodeKind::Text t;
  t.run = model::rich::TextRun::make(content);
  t.run.size = size;
  t.run.area = area;
  return Node::make("text", NodeKind(t));
}

inline Node image(std::string_view key, double w, double h) {
  NodeKind::Image i;
  i.image = model::SharedText(key);
  i.image_size = {w, h};
  return Node::make("image", NodeKind(i));
}

inline model::Stroke stroke(model::Rgba colour, double width) {
  return model::Stroke::solid(colour, width);
}

// A document and its first page, edited through transactions.
struct DocBuilder {
  model::Document doc;
  model::PageId page;

  DocBuilder() : page(doc.pages[0].id) {}

  static void must(model::Document& doc, const model::tx::Tx& tx) {
    auto out = model::tx::apply(doc, tx);
    if (!out) std::abort();
    doc = std::move(out->document);
  }

  NodeId add(Node node, std::optional<NodeId> parent = std::nullopt) {
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
    const NodeId id = entry.id;
    const model::Parent p = parent ? model::Parent::node(*parent) : model::Parent::page(page);
    must(doc, model::tx::Tx::make("add").append_child(doc, p, std::move(entry)));
    return id;
  }

  void set(NodeId id, Node node) {
    must(doc, model::tx::Tx::make("set").with(
                  model::tx::TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id}));
  }

  void remove(NodeId id) {
    must(doc, model::tx::Tx::make("remove").with(model::tx::TxOp::Remove{id}));
  }

  const Node& node(NodeId id) const { return *doc.node(id)->node; }

  model::PageId add_page() {
    model::Page p = model::Page::make("Page 2");
    const model::PageId id = p.id;
    must(doc, model::tx::Tx::make("page").with(
                  model::tx::TxOp::InsertPage{std::move(p), doc.pages.size()}));
    return id;
  }
};

}  // namespace render::testing
