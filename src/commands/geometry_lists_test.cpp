#include "commands/geometry_lists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "commands/editable_path.hpp"
#include "commands/geometry.hpp"
#include "commands/layout_edit.hpp"
#include "commands/test_support.hpp"
#include "geom/shape_builder/shape_builder.hpp"
#include "model/tx/apply.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using geom::Point;
using geom::Rect;
using Tag = model::NodeKind::Tag;

model::Node rect_node(Rect r, geom::Affine t = {}) {
  model::Node node = node_of(Tag::Rect, "r", t);
  node.kind.get_mut<model::NodeKind::Rect>()->rect = r;
  return node;
}

model::Node frame_node(Rect r, geom::Affine t = {}) {
  model::Node node = node_of(Tag::Frame, "f", t);
  node.kind.get_mut<model::NodeKind::Frame>()->rect = r;
  return node;
}

void expect_rect_near(const Rect& got, const Rect& want) {
  EXPECT_NEAR(got.x0, want.x0, 1e-9);
  EXPECT_NEAR(got.y0, want.y0, 1e-9);
  EXPECT_NEAR(got.x1, want.x1, 1e-9);
  EXPECT_NEAR(got.y1, want.y1, 1e-9);
}

TEST(GeometryLists, EdgeValueOfEachAlignEdge) {
  const Rect r{2, 10, 8, 30};
  const std::pair<AlignEdge, double> cases[] = {
      {AlignEdge::Left, 2},  {AlignEdge::HCentre, 5}, {AlignEdge::Right, 8},
      {AlignEdge::Top, 10},  {AlignEdge::VCentre, 20}, {AlignEdge::Bottom, 30},
  };
  for (const auto& [edge, want] : cases) {
    EXPECT_EQ(edge_value(r, edge), want) << static_cast<int>(edge);
  }
}

TEST(GeometryLists, AlignMovesSkipTheKeyUnlessTheTargetIsExplicit) {
  Document doc;
  const PageId page = doc.pages[0].id;
  // The middle node sits in a group moved by (100, 0): its page box counts.
  const NodeId key = add(doc, page, rect_node({10, 0, 20, 10}));
  const NodeId group = add(doc, page, node_of(Tag::Group, "g", geom::Affine::translate(100, 0)));
  const NodeId inner = add(doc, group, rect_node({0, 5, 4, 9}));
  const NodeId lined = add(doc, page, rect_node({10, 50, 30, 60}));
  const std::vector<NodeId> ids{key, inner, lined};

  EXPECT_EQ(align_moves(doc, ids, false, key, 10, AlignEdge::Left),
            (std::vector<NodeMove>{{inner, -90, 0}, {lined, 0, 0}}));
  EXPECT_EQ(align_moves(doc, ids, true, key, 10, AlignEdge::Left),
            (std::vector<NodeMove>{{key, 0, 0}, {inner, -90, 0}, {lined, 0, 0}}));
  // Vertical edges move along y only; no key moves everything.
  EXPECT_EQ(align_moves(doc, ids, false, std::nullopt, 20, AlignEdge::VCentre),
            (std::vector<NodeMove>{{key, 0, 15}, {inner, 0, 13}, {lined, 0, -35}}));
}

TEST(GeometryLists, WorldBoundsListKeepsInputOrderAndDropsUnknownIds) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, rect_node({0, 0, 10, 10}, geom::Affine::translate(5, 5)));
  const NodeId b = add(doc, page, rect_node({0, 0, 1, 2}));
  const NodeId gone = model::NodeId::fresh();
  const auto list = world_bounds_list(doc, std::vector<NodeId>{b, gone, a});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (NodeBox{b, {0, 0, 1, 2}}));
  EXPECT_EQ(list[1], (NodeBox{a, {5, 5, 15, 15}}));
}

TEST(GeometryLists, DistributeMovesTakeTargetsFromTheStartIndex) {
  const NodeId a = model::NodeId::fresh();
  const NodeId b = model::NodeId::fresh();
  const std::vector<NodeBox> boxes{{a, {0, 5, 10, 10}}, {b, {30, 40, 35, 45}}};
  const std::vector<double> targets{100, 7, 12};
  EXPECT_EQ(distribute_moves(boxes, Axis::Horizontal, targets, 1),
            (std::vector<NodeMove>{{a, 7, 0}, {b, -18, 0}}));
  EXPECT_EQ(distribute_moves(boxes, Axis::Vertical, targets, 1),
            (std::vector<NodeMove>{{a, 0, 2}, {b, 0, -28}}));
  // Boxes past the last target get no move; a start past the end none at all.
  EXPECT_EQ(distribute_moves(boxes, Axis::Vertical, targets, 2),
            (std::vector<NodeMove>{{a, 0, 7}}));
  EXPECT_TRUE(distribute_moves(boxes, Axis::Horizontal, targets, 3).empty());
}

TEST(GeometryLists, ChildGapsAlongTheLayoutAxis) {
  struct Case {
    std::vector<Rect> boxes;
    bool horizontal;
    std::vector<double> gaps;
  };
  const Case cases[] = {
      {{{0, 0, 10, 1}, {15, 0, 20, 1}}, true, {5}},
      {{{0, 0, 10, 1}, {8, 0, 20, 1}}, true, {-2}},
      {{{0, 0, 10, 1}}, true, {}},
      {{}, false, {}},
      // Vertical gaps read y, whatever x does.
      {{{0, 0, 10, 4}, {50, 6, 60, 9}, {-5, 20, 0, 30}}, false, {2, 11}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(child_gaps(c.boxes, c.horizontal), c.gaps);
  }
}

TEST(GeometryLists, ChildBoundsInParentBoxTheTransformedCorners) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId parent = add(doc, page, node_of(Tag::Group, "g", geom::Affine::translate(1000, 0)));
  const NodeId turned =
      add(doc, parent, rect_node({0, 0, 10, 20}, geom::Affine::rotate(std::numbers::pi / 2)));
  const NodeId moved = add(doc, parent, rect_node({0, 0, 4, 4}, geom::Affine::translate(3, 1)));
  const std::vector<NodeId> ids{moved, model::NodeId::fresh(), turned};
  const std::vector<Rect> boxes = child_bounds_in_parent(doc, ids);
  ASSERT_EQ(boxes.size(), 3u);
  expect_rect_near(boxes[0], {3, 1, 7, 5});
  expect_rect_near(boxes[1], {});
  expect_rect_near(boxes[2], {-20, 0, 0, 10});  // the parent's move stays out
}

TEST(GeometryLists, FillWidthChildrenLeaveOutHiddenAndEmptyOnes) {
  Document doc;
  model::Node row = frame_node({0, 0, 300, 20});
  model::AutoLayout layout;
  layout.direction = model::LayoutDirection::Horizontal;
  row.kind.get_mut<model::NodeKind::Frame>()->layout = layout;
  const NodeId frame = add(doc, doc.pages[0].id, row);
  model::Node fill = rect_node({0, 0, 40, 20});
  fill.width_sizing = model::Sizing::Fill;
  const NodeId kept = add(doc, frame, fill);
  model::Node hidden = fill;
  hidden.visible = false;
  add(doc, frame, hidden);
  model::Node empty = rect_node({5, 0, 5, 20});
  empty.width_sizing = model::Sizing::Fill;
  add(doc, frame, empty);
  model::Node absolute = fill;
  absolute.absolute = true;
  add(doc, frame, absolute);
  EXPECT_EQ(fill_width_children(doc, frame),
            (std::vector<std::pair<NodeId, double>>{{kept, 40}}));
}

TEST(GeometryLists, AutoLayoutTxOnlyWhenSomethingMoves) {
  Document doc;
  model::Node row = frame_node({0, 0, 300, 20});
  model::AutoLayout layout;
  layout.direction = model::LayoutDirection::Horizontal;
  layout.gap = 5;
  row.kind.get_mut<model::NodeKind::Frame>()->layout = layout;
  const NodeId frame = add(doc, doc.pages[0].id, row);
  add(doc, frame, rect_node({40, 0, 50, 10}));
  const NodeId second = add(doc, frame, rect_node({0, 0, 10, 10}));
  const auto tx = tools::auto_layout_tx(doc, frame);
  ASSERT_TRUE(tx.has_value());
  EXPECT_EQ(tx->label.view(), "Auto layout");
  const Document laid = model::tx::apply(doc, *tx).value().document;
  EXPECT_EQ(node_world_bounds(laid, second).x0, 15);
  EXPECT_FALSE(tools::auto_layout_tx(laid, frame).has_value());
  EXPECT_FALSE(tools::auto_layout_tx(laid, second).has_value());  // not a frame
}

TEST(GeometryLists, NonDegenerateSegmentsDropOnlyPointLikeLines) {
  const std::vector<geom::PathSeg> segs{
      geom::Line{{1, 1}, {1, 1 + 1e-10}},                   // dropped
      geom::CubicBez{{2, 2}, {2, 2}, {2, 2}, {2, 2}},       // a curve stays
      geom::Line{{0, 0}, {0, 1e-8}},                        // long enough
      geom::Line{{5, 5}, {5, 5}},                           // dropped
      geom::QuadBez{{0, 0}, {0, 0}, {0, 0}},                // stays
  };
  const auto kept = non_degenerate_segments(segs);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], &segs[1]);
  EXPECT_EQ(kept[1], &segs[2]);
  EXPECT_EQ(kept[2], &segs[4]);
}

TEST(GeometryLists, PathAnchorAttrsCarryEachAnchorsKind) {
  geom::path::Subpath a;
  a.nodes = {geom::path::PathNode::corner({0, 0}), geom::path::PathNode::corner({1, 0})};
  a.nodes[1].smooth = true;
  geom::path::Subpath empty;
  const std::vector<geom::path::Subpath> contours{a, empty};
  const auto attrs = path_anchor_attrs(contours);
  ASSERT_EQ(attrs.size(), 2u);
  ASSERT_EQ(attrs[0].anchors.size(), 2u);
  EXPECT_EQ(attrs[0].anchors[0].value, 0u);
  EXPECT_EQ(attrs[0].anchors[1].value, 1u);
  EXPECT_TRUE(attrs[0].anchors[1].attrs.empty());
  EXPECT_TRUE(attrs[0].attrs.empty());
  EXPECT_TRUE(attrs[1].anchors.empty());
}

TEST(GeometryLists, RulerMarksAndTickValues) {
  const std::vector<double> values{-1, 0, 2.5};
  EXPECT_EQ(ruler_marks(values, 10, 4),
            (std::vector<std::pair<double, double>>{{6, -1}, {10, 0}, {20, 2.5}}));
  EXPECT_EQ(ruler_tick_values(-2, 1, 100, 5, 2), (std::vector<double>{80, 90, 100, 110}));
  EXPECT_EQ(ruler_tick_values(3, 3, 0, 1, 1), (std::vector<double>{3}));
  EXPECT_TRUE(ruler_tick_values(4, 3, 0, 1, 1).empty());
}

// A range read from a huge or hostile view stays a bounded list; the count
// of the whole 64-bit range must not overflow.
TEST(GeometryLists, RulerTickValuesStayBoundedOverAnyRange) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  const auto all = ruler_tick_values(lo, hi, 0, 1, 1);
  ASSERT_EQ(all.size(), kMaxRulerValues);
  EXPECT_EQ(all.front(), static_cast<double>(lo));
  const auto top = ruler_tick_values(hi - 1, hi, 0, 1, 1);
  EXPECT_EQ(top.size(), 2u);
}

TEST(GeometryLists, GradientStopHandlesSitOffTheLine) {
  using model::paint::GradientStop;
  const model::paint::Rgba red{1, 0, 0, 1};
  const model::paint::Rgba blue{0, 0, 1, 0.5f};
  const std::vector<GradientStop> stops{{0.0f, red}, {0.25f, blue}};
  struct Case {
    Point start, end;
    double zoom;
    Point first, second;
  };
  const Case cases[] = {
      {{0, 0}, {100, 0}, 2, {0, 7}, {25, 7}},
      // Down the page the normal points to −x.
      {{10, 0}, {10, 40}, 1, {-4, 0}, {-4, 10}},
      // No length: straight down.
      {{3, 3}, {3, 3}, 7, {3, 5}, {3, 5}},
  };
  for (const Case& c : cases) {
    const auto handles = tools::gradient_stop_handles(c.start, c.end, stops, c.zoom);
    ASSERT_EQ(handles.size(), 2u);
    EXPECT_NEAR(handles[0].point.x, c.first.x, 1e-12);
    EXPECT_NEAR(handles[0].point.y, c.first.y, 1e-12);
    EXPECT_NEAR(handles[1].point.x, c.second.x, 1e-12);
    EXPECT_NEAR(handles[1].point.y, c.second.y, 1e-12);
    EXPECT_EQ(handles[1].color, blue);
    EXPECT_EQ(handles[1].offset, 0.25f);
  }
}

TEST(GeometryLists, PathsInPageSpaceAndTheEditableOnes) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId group = add(doc, page, node_of(Tag::Group, "g", geom::Affine::translate(50, 0)));
  const NodeId shown = add(doc, group, rect_node({0, 0, 10, 10}));
  model::Node h = rect_node({0, 0, 10, 10});
  h.visible = false;
  const NodeId hidden = add(doc, group, h);
  const NodeId text = add(doc, page, node_of(Tag::Text, "t"));
  const std::vector<NodeId> ids{hidden, text, shown, model::NodeId::fresh()};

  const auto own = commands::editable_path(*doc.node(shown)->node);
  ASSERT_TRUE(own.has_value());
  const auto placed = own->transformed(geom::Affine::translate(50, 0));

  EXPECT_EQ(tools::editable_paths_in_page_space(doc, ids),
            (std::vector<tools::NodePath>{{shown, placed}}));
  EXPECT_EQ(tools::paths_in_page_space(doc, ids),
            (std::vector<tools::NodePath>{{hidden, placed}, {shown, placed}}));
}

TEST(GeometryLists, ShapeBuilderOutlinesSkipMissingFaces) {
  geom::shape_builder::ShapeRegions regions;
  regions.faces.resize(2);
  regions.faces[0].rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  regions.faces[1].rings = {{{20, 0}, {30, 0}, {30, 10}}};
  const std::vector<std::size_t> indices{1, 7, 0};
  const auto outlines = tools::shape_builder_outlines(regions, indices);
  ASSERT_EQ(outlines.size(), 2u);
  EXPECT_EQ(outlines[0], geom::shape_builder::face_outline(regions, regions.faces[1].rings));
  EXPECT_EQ(outlines[1], geom::shape_builder::face_outline(regions, regions.faces[0].rings));
  EXPECT_EQ(outlines[0].node_count(), 3u);

  // A face with nothing to outline ends the list.
  regions.faces.emplace_back();
  const std::vector<std::size_t> through{0, 2, 1};
  EXPECT_EQ(tools::shape_builder_outlines(regions, through).size(), 1u);
}

}  // namespace
}  // namespace commands
