#include "commands/editable_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "commands/test_support.hpp"
#include "commands/tool_lookups.hpp"

#include <nlohmann/json.hpp>

namespace commands::tools {
namespace {

using namespace commands::testing;
using geom::ElKind;
using geom::PathEl;
using geom::path::VectorPath;
using model::NodeKind;
using Tag = NodeKind::Tag;
using Ids = std::vector<NodeId>;

std::size_t count_kind(const geom::BezPath& path, ElKind kind) {
  return static_cast<std::size_t>(std::count_if(
      path.begin(), path.end(), [&](const PathEl& el) { return el.kind == kind; }));
}

TEST(ShapeOutline, RectangleCornersAndClamp) {
  const geom::Rect box{0, 0, 100, 40};
  const geom::BezPath sharp = rounded_rect_outline(box, {}, {});
  ASSERT_EQ(sharp.size(), 5u);
  EXPECT_EQ(sharp[0].kind, ElKind::MoveTo);
  EXPECT_EQ(sharp[0].p[0], (geom::Point{0, 0}));
  EXPECT_EQ(sharp[2].p[0], (geom::Point{100, 40}));
  EXPECT_EQ(sharp[4].kind, ElKind::ClosePath);

  const geom::BezPath one = rounded_rect_outline(box, {10, 0, 0, 0}, {});
  EXPECT_EQ(count_kind(one, ElKind::CurveTo), 1u);
  EXPECT_EQ(one[0].p[0], (geom::Point{0, 10}));
  EXPECT_EQ(one[1].p[2], (geom::Point{10, 0}));

  // Half the shorter side is the most a corner takes.
  const geom::BezPath clamped = rounded_rect_outline(box, {50, 50, 50, 50}, {});
  EXPECT_EQ(clamped[0].p[0], (geom::Point{0, 20}));
  EXPECT_EQ(count_kind(clamped, ElKind::CurveTo), 4u);
  // Style 1 bows inwards, any other style is a chamfer.
  const geom::BezPath inverted = rounded_rect_outline(box, {10, 0, 0, 0}, {1, 0, 0, 0});
  EXPECT_EQ(inverted[1].p[0], (geom::Point{10 * 0.5522847498307936, 10}));
  const geom::BezPath chamfer = rounded_rect_outline(box, {10, 0, 0, 0}, {7, 0, 0, 0});
  EXPECT_EQ(count_kind(chamfer, ElKind::CurveTo), 0u);
}

TEST(ShapeOutline, LargeEllipseStaysWithinATenth) {
  model::Node node = node_of(Tag::Ellipse, "E");
  node.kind.get_mut<NodeKind::Ellipse>()->rect = {-20000, -5000, 20000, 5000};
  const auto outline = shape_outline(node);
  ASSERT_TRUE(outline);
  ASSERT_GT(count_kind(*outline, ElKind::CurveTo), 4u);
  double worst = 0;
  geom::Point from = (*outline)[0].p[0];
  for (const PathEl& el : *outline) {
    if (el.kind != ElKind::CurveTo) continue;
    const geom::CubicBez c{from, el.p[0], el.p[1], el.p[2]};
    for (double t : {0.25, 0.5, 0.75}) {
      const geom::Point p = c.eval(t);
      // Distance along the radius through p, enough for a check at 0.1.
      const double k = std::hypot(p.x / 20000, p.y / 5000);
      worst = std::max(worst, std::hypot(p.x - p.x / k, p.y - p.y / k));
    }
    from = el.p[2];
  }
  EXPECT_LT(worst, 0.1);
  EXPECT_FALSE(shape_outline(node_of(Tag::Text, "T")));
  EXPECT_FALSE(editable_path(node_of(Tag::Group, "G")));
}

TEST(EditablePath, ContoursAndSmoothFlags) {
  const geom::BezPath triangle{PathEl::move_to({0, 0}), PathEl::line_to({10, 0}),
                               PathEl::line_to({5, 8}), PathEl::line_to({0, 0}), PathEl::close()};
  const VectorPath closed = bez_to_vector_path(triangle, geom::FillRule::EvenOdd);
  ASSERT_EQ(closed.subpaths.size(), 1u);
  EXPECT_TRUE(closed.subpaths[0].closed);
  EXPECT_EQ(closed.subpaths[0].nodes.size(), 3u);
  EXPECT_EQ(closed.fill_rule, geom::FillRule::EvenOdd);

  // Handles in line on opposite sides make a smooth anchor; one handle on
  // its anchor never does.
  const geom::BezPath curves{PathEl::move_to({0, 0}),
                             PathEl::curve_to({0, 5}, {5, 10}, {10, 10}),
                             PathEl::curve_to({15, 10}, {20, 20}, {20, 20})};
  const VectorPath smooth = bez_to_vector_path(curves, geom::FillRule::NonZero);
  ASSERT_EQ(smooth.subpaths[0].nodes.size(), 3u);
  EXPECT_TRUE(smooth.subpaths[0].nodes[1].smooth);
  EXPECT_FALSE(smooth.subpaths[0].nodes[2].smooth);
}

TEST(EditablePath, WritingBackKeepsOnlySmoothFlagsTheGeometryLoses) {
  const geom::BezPath curves{PathEl::move_to({0, 0}),
                             PathEl::curve_to({0, 5}, {5, 10}, {10, 10}),
                             PathEl::curve_to({15, 10}, {20, 5}, {20, 0})};
  model::Node node = new_path_node(bez_to_vector_path(curves, geom::FillRule::NonZero), "P");
  EXPECT_EQ(node.path_attrs, nullptr);  // the flags come back from the handles
  ASSERT_EQ(node.strokes->size(), 1u);
  EXPECT_EQ(node.strokes->front().width, 1);
  EXPECT_TRUE(node.paints->empty());

  // The user made the middle anchor a corner, though its handles line up.
  VectorPath edited = *editable_path(node);
  edited.subpaths[0].nodes[1].smooth = false;
  set_node_path(node, edited);
  ASSERT_NE(node.path_attrs, nullptr);
  EXPECT_EQ(*editable_path(node), edited);

  // A path with another anchor count leaves the stored flags stale.
  VectorPath shorter = edited;
  shorter.subpaths[0].nodes.pop_back();
  model::Node stale = node;
  stale.kind = NodeKind::path(shorter.to_bezpath());
  EXPECT_EQ(editable_path(stale)->subpaths[0].nodes.size(), 2u);
  set_node_path(node, shorter);
  EXPECT_EQ(node.path_attrs, nullptr);

  // Path attributes of the record survive any write.
  model::PathAttrs with_attrs;
  model::AttrMap::insert(with_attrs.attrs, "k", "v");
  node.path_attrs = std::make_shared<const model::PathAttrs>(with_attrs);
  set_node_path(node, shorter);
  ASSERT_NE(node.path_attrs, nullptr);
  EXPECT_EQ(node.path_attrs->attrs, with_attrs.attrs);
  EXPECT_EQ(node.path_attrs->subpaths.size(), 1u);
}

TEST(EditablePath, TransactionForOneNode) {
  Document doc;
  const NodeId rect = add(doc, doc.pages[0].id, node_of(Tag::Rect, "R"));
  const VectorPath line = bez_to_vector_path(
      {PathEl::move_to({0, 0}), PathEl::line_to({5, 5})}, geom::FillRule::NonZero);
  const auto tx = set_path_transaction(doc, rect, line, "Join", model::SharedText("agent"));
  EXPECT_EQ(tx.label, "Join");
  EXPECT_EQ(tx.owner, model::SharedText("agent"));
  ASSERT_EQ(tx.ops.size(), 1u);
  const auto& written = *tx.ops[0].get<model::tx::TxOp::SetNode>()->node;
  EXPECT_EQ(written.kind.tag(), Tag::Path);
  EXPECT_EQ(written.name, "R");
  EXPECT_TRUE(set_path_transaction(doc, NodeId(999'999), line, "Join", {}).ops.empty());
}

TEST(EditablePath, GeometryStrokeMapsCapsByName) {
  model::paint::Stroke stroke = model::paint::Stroke::solid({0, 0, 0, 1}, 3);
  stroke.dashes = std::make_shared<const std::vector<double>>(std::vector{4.0, 2.0});
  stroke.width_points = std::make_shared<const std::vector<model::paint::WidthPoint>>(
      std::vector<model::paint::WidthPoint>{{0.5, 1, 2}});
  using Cap = model::paint::LineCap;
  using GeomCap = geom::stroke::LineCap;
  const std::pair<Cap, GeomCap> caps[] = {
      {Cap::Butt, GeomCap::Butt}, {Cap::Round, GeomCap::Round}, {Cap::Square, GeomCap::Square}};
  for (const auto& [cap, expected] : caps) {
    stroke.cap = cap;
    const geom::stroke::StrokeShape shape = geometry_stroke(stroke);
    EXPECT_EQ(shape.cap, expected);
    EXPECT_EQ(shape.width, 3);
    EXPECT_EQ(shape.dashes, (std::vector{4.0, 2.0}));
    ASSERT_EQ(shape.width_points.size(), 1u);
    EXPECT_EQ(shape.width_points[0].right, 2);
  }
}

TEST(ToolLookups, LayerToDrawInto) {
  Document doc;
  const PageId page = doc.pages[0].id;
  EXPECT_FALSE(active_layer(doc, page));
  const NodeId low = add(doc, page, model::Node::new_layer("Low", {1, 0, 0, 1}));
  model::Node hidden = model::Node::new_layer("Hidden", {1, 0, 0, 1});
  hidden.visible = false;
  add(doc, page, hidden);
  model::Node locked = model::Node::new_layer("Locked", {1, 0, 0, 1});
  locked.locked = true;
  add(doc, page, locked);
  add(doc, page, node_of(Tag::Group, "not a layer"));
  EXPECT_EQ(active_layer(doc, page), low);
  EXPECT_FALSE(active_layer(doc, model::PageId(999'999)));
}

TEST(ToolLookups, LocksAndEditability) {
  Document doc;
  const PageId page = doc.pages[0].id;
  model::Node hidden_group = node_of(Tag::Group, "hidden");
  hidden_group.visible = false;
  const NodeId hidden = add(doc, page, hidden_group);
  const NodeId buried = add(doc, hidden, node_of(Tag::Rect, "buried"));
  model::Node locked_group = node_of(Tag::Group, "locked");
  locked_group.locked = true;
  const NodeId locked = add(doc, page, locked_group);
  const NodeId inner = add(doc, locked, node_of(Tag::Group, "inner"));
  const NodeId deep = add(doc, inner, node_of(Tag::Ellipse, "deep"));
  const NodeId free = add(doc, page, node_of(Tag::Path, "free"));
  const NodeId text = add(doc, page, node_of(Tag::Text, "text"));

  EXPECT_TRUE(is_locked_in_tree(doc, deep));
  EXPECT_FALSE(is_locked_in_tree(doc, buried));
  EXPECT_FALSE(is_locked_in_tree(doc, NodeId(999'999)));
  EXPECT_FALSE(is_editable_path(doc, buried));
  EXPECT_FALSE(is_editable_path(doc, deep));
  EXPECT_FALSE(is_editable_path(doc, text));
  EXPECT_TRUE(is_editable_path(doc, free));

  // Leaves once each, in the order first met, containers left out.
  EXPECT_EQ(editable_leaves(doc, Ids{inner, locked, free, hidden, NodeId(999'999), free}),
            (Ids{deep, free, buried}));
  // Shapes are leaves that draw: an empty group or a brush stroke is none.
  const NodeId empty = add(doc, page, node_of(Tag::Group, "empty"));
  const NodeId brush = add(doc, page, node_of(Tag::BrushStroke, "brush"));
  EXPECT_EQ(selection_shapes(doc, Ids{brush, text, empty, inner, free, text}),
            (Ids{text, deep, free}));
}

}  // namespace
}  // namespace commands::tools
