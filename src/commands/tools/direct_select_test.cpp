#include "commands/tools/direct_select.hpp"

#include <gtest/gtest.h>

#include "commands/tools/edit_tools_testing.hpp"
#include "model/tx/apply.hpp"

namespace commands::tools::direct {
namespace {

using namespace commands::testing;
using geom::Point;
using geom::path::VectorPath;

VectorPath path_in(const model::Document& doc, NodeId id) {
  return *editable_path(*doc.node(id)->node);
}

model::Document applied(const model::Document& doc, const model::tx::Tx& tx) {
  auto out = model::tx::apply(doc, tx);
  EXPECT_TRUE(out.has_value());
  return out ? out->document : doc;
}

// One open path with a smooth middle anchor whose handles stick out 10 to
// each side.
struct SmoothFixture {
  model::Document doc;
  NodeId path;
  SmoothFixture() {
    VectorPath p = corner_path({{0, 0}, {100, 0}, {200, 0}});
    auto& mid = p.subpaths[0].nodes[1];
    mid.in = {90, 0};
    mid.out = {110, 0};
    mid.smooth = true;
    path = add(doc, doc.pages[0].id, path_node(p));
  }
};

TEST(DirectHitTest, ScreenPixelThresholds) {
  SmoothFixture f;
  const std::vector<NodeId> sel{f.path};
  PointList mid_selected;
  mid_selected.push_back({0, 1, f.path});
  struct Case {
    const char* what;
    Point p;
    double zoom;
    const PointList* selected;
    std::optional<HandlePart> part;  // none: no hit
    std::size_t index = 0;
  };
  PointList none;
  const Case cases[] = {
      {"6 px from an anchor", {6, 0}, 1, &none, HandlePart::Anchor, 0},
      {"7 px from an anchor", {7, 0}, 1, &none, std::nullopt},
      {"3 units at zoom 2 is 6 px", {0, 3}, 2, &none, HandlePart::Anchor, 0},
      {"3.5 units at zoom 2 is 7 px", {0, 3.5}, 2, &none, std::nullopt},
      // Handles of an unselected anchor are not there to grab.
      {"handle of an unselected anchor", {110, 0}, 1, &none, std::nullopt},
      {"handle of a selected anchor", {110, 0}, 1, &mid_selected, HandlePart::Out, 1},
      {"in handle of a selected anchor", {90, 1}, 1, &mid_selected, HandlePart::In, 1},
  };
  for (const Case& c : cases) {
    const auto hit = hit_test(f.doc, sel, *c.selected, c.p, c.zoom);
    ASSERT_EQ(hit.has_value(), c.part.has_value()) << c.what;
    if (!hit) continue;
    EXPECT_EQ(hit->part, *c.part) << c.what;
    EXPECT_EQ(hit->index, c.index) << c.what;
    EXPECT_EQ(hit->node, f.path) << c.what;
  }
  // Nothing is hit on a path that is not selected.
  EXPECT_FALSE(hit_test(f.doc, {}, none, {0, 0}, 1));
}

TEST(DirectHitTest, HandleWinsWithinHalfAPixel) {
  struct Case {
    double gap_px;  // handle to anchor, screen pixels
    HandlePart expected;
  };
  for (const Case c : {Case{0.4, HandlePart::Out}, Case{0.6, HandlePart::Anchor}}) {
    for (const double zoom : {1.0, 4.0}) {
      model::Document doc;
      VectorPath p = corner_path({{0, 0}, {50, 0}});
      p.subpaths[0].nodes[0].out = {c.gap_px / zoom, 0};
      const NodeId id = add(doc, doc.pages[0].id, path_node(p));
      PointList sel;
      sel.push_back({0, 0, id});
      const auto hit = hit_test(doc, std::vector{id}, sel, {0, 0}, zoom);
      ASSERT_TRUE(hit);
      EXPECT_EQ(hit->part, c.expected) << c.gap_px << " px at zoom " << zoom;
    }
  }
  // A handle lying on its anchor is never hit.
  model::Document doc;
  const NodeId id = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {50, 0}})));
  PointList sel;
  sel.push_back({0, 0, id});
  EXPECT_EQ(hit_test(doc, std::vector{id}, sel, {0, 0}, 1)->part, HandlePart::Anchor);
}

TEST(DirectMovePoints, OffsetIsConvertedIntoTheNodesCoordinates) {
  model::Document doc;
  const NodeId group =
      add(doc, doc.pages[0].id, group_node(geom::Affine::translate(5, 5) * geom::Affine::scale(2)));
  VectorPath p = corner_path({{0, 0}, {10, 0}});
  p.subpaths[0].nodes[1].in = {8, 0};
  const NodeId path = add(doc, group, path_node(p));
  const std::vector<PointRef> refs{{0, 1, path}, {0, 1, path}, {0, 7, path}, {3, 0, path}};
  const model::Document after = applied(doc, move_points_tx(doc, refs, {10, 4}, std::nullopt));
  const VectorPath moved = path_in(after, path);
  // Half the page offset inside a group scaled by 2; listed twice, moved once;
  // refs past the path are skipped.
  EXPECT_EQ(moved.subpaths[0].nodes[1].anchor, (Point{15, 2}));
  EXPECT_EQ(moved.subpaths[0].nodes[1].in, (Point{13, 2}));
  EXPECT_EQ(moved.subpaths[0].nodes[0].anchor, (Point{0, 0}));
  // A rectangle's anchors turn it into a path.
  const NodeId rect = add(doc, doc.pages[0].id, rect_node({0, 0, 10, 10}));
  const model::Document r =
      applied(doc, move_points_tx(doc, std::vector<PointRef>{{0, 0, rect}}, {1, 1}, std::nullopt));
  EXPECT_EQ(r.node(rect)->node->kind.tag(), model::NodeKind::Tag::Path);
}

TEST(DirectSetNodePart, SmoothAnchorSwingsItsOtherHandle) {
  VectorPath p = corner_path({{0, 0}, {100, 0}});
  auto& n = p.subpaths[0].nodes[1];
  n.in = {90, 0};  // length 10
  n.out = {120, 0};
  n.smooth = true;
  VectorPath swung = p;
  ASSERT_TRUE(set_node_part(swung, 0, 1, HandlePart::Out, {100, 30}, false));
  const auto& s = swung.subpaths[0].nodes[1];
  EXPECT_EQ(s.out, (Point{100, 30}));
  EXPECT_NEAR(s.in.x, 100, 1e-12);
  EXPECT_NEAR(s.in.y, -10, 1e-12);  // opposite, keeping its own length
  EXPECT_TRUE(s.smooth);

  VectorPath alt = p;
  ASSERT_TRUE(set_node_part(alt, 0, 1, HandlePart::Out, {100, 30}, true));
  EXPECT_EQ(alt.subpaths[0].nodes[1].in, (Point{90, 0}));
  EXPECT_FALSE(alt.subpaths[0].nodes[1].smooth);

  // A corner keeps its other handle; a missing anchor is refused.
  VectorPath corner = p;
  corner.subpaths[0].nodes[1].smooth = false;
  ASSERT_TRUE(set_node_part(corner, 0, 1, HandlePart::In, {100, 5}, false));
  EXPECT_EQ(corner.subpaths[0].nodes[1].out, (Point{120, 0}));
  EXPECT_FALSE(set_node_part(corner, 0, 9, HandlePart::In, {0, 0}, false));
}

TEST(DirectDeletePoints, SubpathsAndNodesLeftTooShortGo) {
  model::Document doc;
  VectorPath two = corner_path({{0, 0}, {10, 0}, {20, 0}});
  two.subpaths.push_back(corner_subpath({{0, 50}, {10, 50}, {20, 50}}, false));
  const NodeId a = add(doc, doc.pages[0].id, path_node(two));
  const NodeId b = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {5, 5}})));

  // All but one anchor of a subpath: the subpath goes, the other stays.
  auto tx = delete_points_tx(doc, std::vector<PointRef>{{1, 2, a}, {1, 0, a}}, std::nullopt);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->label, "Delete Anchor Point");
  model::Document after = applied(doc, *tx);
  const VectorPath left = path_in(after, a);
  ASSERT_EQ(left.subpaths.size(), 1u);
  EXPECT_EQ(left.subpaths[0].nodes.size(), 3u);

  // Every anchor of a path: the path itself goes.
  tx = delete_points_tx(doc, std::vector<PointRef>{{0, 0, b}, {0, 1, b}}, std::nullopt);
  ASSERT_TRUE(tx);
  after = applied(doc, *tx);
  EXPECT_EQ(after.node(b), nullptr);

  // The middle anchor: the others close up in order.
  tx = delete_points_tx(doc, std::vector<PointRef>{{0, 1, a}}, std::nullopt);
  after = applied(doc, *tx);
  EXPECT_EQ(path_in(after, a).subpaths[0].nodes[1].anchor, (Point{20, 0}));

  // Refs naming nothing give no transaction.
  EXPECT_FALSE(delete_points_tx(doc, std::vector<PointRef>{{0, 9, a}, {0, 0, NodeId{999999}}},
                                std::nullopt));
}

TEST(DirectMarquee, MinimumEdgesInsideMaximumEdgesOutside) {
  model::Document doc;
  const NodeId a = add(doc, doc.pages[0].id, path_node(corner_path({{0, 0}, {10, 0}, {10, 10}})));
  const NodeId b = add(doc, doc.pages[0].id, path_node(corner_path({{20, 0}, {30, 0}})));
  const NodeId far = add(doc, doc.pages[0].id, path_node(corner_path({{100, 100}, {110, 100}})));
  std::vector<NodeId> nodes;
  PointList points;
  // x from 10 to 20: a's anchors at x = 10 are in, b's at x = 20 are not;
  // y from 0 to 10: y = 10 is out.
  marquee_select(doc, doc.pages[0].id, {10, 0, 20, 10}, nodes, points);
  EXPECT_EQ(nodes, (std::vector<NodeId>{a}));
  EXPECT_EQ(points.items(), (std::vector<PointRef>{{0, 1, a}}));

  // Across both paths: topmost first, adding to what was there.
  marquee_select(doc, doc.pages[0].id, {5, -1, 25, 1}, nodes, points);
  EXPECT_EQ(nodes, (std::vector<NodeId>{a, b}));
  EXPECT_EQ(points.items(), (std::vector<PointRef>{{0, 1, a}, {0, 0, b}}));
  (void)far;
}

}  // namespace
}  // namespace commands::tools::direct
