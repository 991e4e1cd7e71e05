#include "model/draw/eraser.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "model/draw/layers.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace model::paint {
namespace {

using geom::Point;

BrushStroke line_stroke(double length) {
  return BrushStroke::make(
      "brush", {BrushPoint{0, 0, 0.0f, 0, 0, 0.0f}, BrushPoint{length, 0, 1.0f, 0, 0, 100.0f}}, 4,
      25);
}

std::vector<std::size_t> piece_sizes(const std::vector<BrushStroke>& pieces) {
  std::vector<std::size_t> out;
  for (const BrushStroke& p : pieces) out.push_back(p.points->size());
  return out;
}

TEST(EraseBrushStroke, ResamplesAndCuts) {
  struct Case {
    const char* what;
    std::vector<Point> eraser;
    double r;
    std::optional<std::vector<std::size_t>> pieces;
  };
  const Case cases[] = {
      // r 1.5: step 0.5, 21 points; only the first is within 1.5 of (-1.4, 0).
      {"r 1.5 resamples into 21 points", {{-1.4, 0}}, 1.5, std::vector<std::size_t>{20}},
      // r 6: step 2, 6 points.
      {"r 6 resamples into 6 points", {{-5.9, 0}}, 6, std::vector<std::size_t>{5}},
      {"exactly r away wipes nothing", {{0, 1.5}}, 1.5, std::nullopt},
      {"the middle gives two pieces", {{5, -3}, {5, 3}}, 1.5, std::vector<std::size_t>{8, 8}},
      {"one end gives one piece", {{10, 0}}, 1.5, std::vector<std::size_t>{18}},
      {"everything gives no piece", {{-1, 0}, {11, 0}}, 1.5, std::vector<std::size_t>{}},
      {"a last single point is dropped", {{-1, 0}, {9.4, 0}}, 0.6, std::vector<std::size_t>{}},
      {"far away is untouched", {{100, 100}}, 1.5, std::nullopt},
      {"a radius of 0 wipes nothing", {{5, 0}}, 0, std::nullopt},
      {"a radius that is no number wipes nothing", {{5, 0}}, std::nan(""), std::nullopt},
      {"no eraser points", {}, 1.5, std::nullopt},
      {"eraser points that are no numbers", {{std::nan(""), 0}}, 1.5, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto pieces = BrushStroke::erase(line_stroke(10), c.eraser, c.r);
    ASSERT_EQ(pieces.has_value(), c.pieces.has_value()) << c.what;
    if (pieces) {
      EXPECT_EQ(piece_sizes(*pieces), *c.pieces) << c.what;
    }
  }
}

TEST(EraseBrushStroke, PiecesKeepTheBrushAndInterpolateThePoints) {
  const BrushStroke stroke = line_stroke(10);
  const auto pieces = BrushStroke::erase(stroke, std::vector<Point>{{10, 0}}, 1.5);
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 1u);
  const BrushStroke& piece = (*pieces)[0];
  EXPECT_EQ(piece.brush, stroke.brush);
  EXPECT_EQ(piece.width, stroke.width);
  EXPECT_EQ(piece.smoothing, stroke.smoothing);
  const BrushPoint& p = (*piece.points)[4];  // t = 4/20
  EXPECT_DOUBLE_EQ(p.x, 2.0);
  EXPECT_FLOAT_EQ(p.pressure, 0.2f);
  EXPECT_FLOAT_EQ(p.time, 20.0f);
}

TEST(EraseBrushStroke, OutsideNumbersCannotRunAway) {
  // Two points a trillion units apart with the smallest spacing would need
  // 2e12 points: the resampling is capped.
  const auto far =
      BrushStroke::erase(line_stroke(1e12), std::vector<Point>{{4e11, 0}, {6e11, 0}}, 0.1);
  ASSERT_TRUE(far.has_value());
  std::size_t total = 0;
  for (const BrushStroke& p : *far) total += p.points->size();
  EXPECT_LE(total, BrushStroke::kMaxErasePoints + 2);
  EXPECT_EQ(far->size(), 2u);

  // A rectangle brush over a huge drag has a bounded number of points, and
  // erasing it stays bounded too.
  const auto rect = shape_brush_points("rect", {0, 0}, {1e12, 1e12});
  EXPECT_LE(rect.size(), 4 * kMaxRectEdgePoints + 1);
  const BrushStroke big = BrushStroke::make("rect", rect, 2, 0);
  const auto cut = BrushStroke::erase(big, std::vector<Point>{{0, 0}}, 1e9);
  ASSERT_TRUE(cut.has_value());
  std::size_t kept = 0;
  for (const BrushStroke& p : *cut) kept += p.points->size();
  EXPECT_LE(kept, rect.size());

  // An infinite radius wipes all; an infinite coordinate wipes nothing of it.
  EXPECT_EQ(BrushStroke::erase(line_stroke(10), std::vector<Point>{{3, 3}}, INFINITY)->size(), 0u);
  EXPECT_FALSE(
      BrushStroke::erase(line_stroke(10), std::vector<Point>{{INFINITY, 0}}, 1).has_value());
}

// Two subpaths: a horizontal line at y 0 and one at y 50.
const geom::BezPath kSpine{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 0}),
                           geom::PathEl::move_to({0, 50}), geom::PathEl::line_to({10, 50})};

TEST(EraseSpine, CutsTheTouchedSubpathAndKeepsTheOther) {
  const auto pieces = spine_erase(kSpine, std::vector<Point>{{5, -3}, {5, 3}}, 1.5);
  ASSERT_TRUE(pieces.has_value());
  ASSERT_EQ(pieces->size(), 3u);
  EXPECT_EQ((*pieces)[0].front(), (Point{0, 0}));
  EXPECT_LT((*pieces)[0].back().x, 5 - 1.5 + 1e-9);
  EXPECT_GT((*pieces)[1].front().x, 5 + 1.5 - 1e-9);
  EXPECT_EQ((*pieces)[1].back(), (Point{10, 0}));
  EXPECT_EQ((*pieces)[2].front(), (Point{0, 50}));  // the untouched one, whole
  EXPECT_EQ((*pieces)[2].back(), (Point{10, 50}));
  for (const auto& line : *pieces) {
    for (std::size_t i = 1; i < line.size(); ++i) {
      EXPECT_LE(geom::distance(line[i - 1], line[i]), 0.5 + 1e-9);
    }
  }
  EXPECT_TRUE(spine_hit(kSpine, std::vector<Point>{{5, -3}, {5, 3}}, 1.5));

  EXPECT_FALSE(spine_erase(kSpine, std::vector<Point>{{5, 20}}, 1.5).has_value());
  EXPECT_FALSE(spine_hit(kSpine, std::vector<Point>{{5, 20}}, 1.5));
  EXPECT_FALSE(spine_erase(kSpine, std::vector<Point>{}, 1.5).has_value());

  // A spine a trillion units long still flattens to a bounded number of points.
  const geom::BezPath long_spine{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({1e12, 0})};
  const auto cut = spine_erase(long_spine, std::vector<Point>{{4e11, 0}, {6e11, 0}}, 0.1);
  ASSERT_TRUE(cut.has_value());
  std::size_t total = 0;
  for (const auto& line : *cut) total += line.size();
  EXPECT_LE(total, kMaxSpinePoints + 2);
}

// A document with a group scaled by 2 holding a paint layer with, in order:
// a stroke, a hidden stroke, a locked stroke, a plain path, a spine, and a
// stroke far away. All of them run along y = 0 in the layer's space.
struct Fixture {
  Document doc;
  NodeId layer;
  std::vector<NodeId> children;
};

Fixture fixture() {
  Fixture f;
  const PageId page = f.doc.pages[0].id;
  Node group = Node::make("G", NodeKind::Tag::Group);
  group.transform = geom::Affine::scale(2);
  const Subtree g = Subtree::make(std::make_shared<const Node>(group));
  const Subtree layer = new_paint_layer("Ink");
  f.layer = layer.entries[0].id;
  tx::Tx tx = tx::Tx::make("Build");
  tx.push(tx::TxOp::Insert{Parent::page(page), g.entries, 0});
  tx.push(tx::TxOp::Insert{Parent::node(g.entries[0].id), layer.entries, 0});

  const Paint ink = Paint::solid(Rgba{0, 0, 0, 1});
  std::vector<Subtree> kids;
  kids.push_back(brush_stroke_node(line_stroke(10), ink));
  for (const bool hidden : {true, false}) {
    Subtree s = brush_stroke_node(line_stroke(10), ink);
    Node n = *s.entries[0].node;
    if (hidden) {
      n.visible = false;
    } else {
      n.locked = true;
    }
    s.entries[0].node = std::make_shared<const Node>(n);
    kids.push_back(s);
  }
  kids.push_back(Subtree::make(std::make_shared<const Node>(Node::make(
      "path", NodeKind::path({geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 0})})))));
  {
    Subtree spine =
        spine_node({geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 0})}, ink, 3);
    Node n = *spine.entries[0].node;
    n.transform = geom::Affine::translate(0, 0.25);  // its own transform counts too
    spine.entries[0].node = std::make_shared<const Node>(n);
    kids.push_back(spine);
  }
  {
    Subtree far = brush_stroke_node(line_stroke(10), ink);
    Node n = *far.entries[0].node;
    n.transform = geom::Affine::translate(500, 500);
    far.entries[0].node = std::make_shared<const Node>(n);
    kids.push_back(far);
  }
  for (std::size_t i = 0; i < kids.size(); ++i) {
    f.children.push_back(kids[i].entries[0].id);
    tx.push(tx::TxOp::Insert{Parent::node(f.layer), kids[i].entries, i});
  }
  auto applied = tx::apply(f.doc, tx);
  EXPECT_TRUE(applied.has_value());
  f.doc = std::move(applied->document);
  return f;
}

TEST(EraseLayer, HitsAndTheTransactionReplaceEachCutChildInPlace) {
  const Fixture f = fixture();
  // Document x 10 is layer x 5 (the group scales by 2); r stays 1.5.
  const std::vector<Point> track{{10, -6}, {10, 6}};
  EXPECT_EQ(erase_hits(f.doc, f.layer, track, 1.5),
            (std::vector<NodeId>{f.children[0], f.children[4]}));

  const tx::Tx tx = erase_tx(f.doc, f.layer, track, 1.5, "Erase");
  EXPECT_EQ(tx.label.view(), "Erase");
  const auto applied = tx::apply(f.doc, tx);
  ASSERT_TRUE(applied.has_value());
  const Document& d = applied->document;
  std::vector<NodeId> now;
  for (NodeId id : d.node(f.layer)->children) now.push_back(id);
  // stroke → 2 pieces, hidden, locked, path, spine → 2 polylines, far stroke.
  ASSERT_EQ(now.size(), 8u);
  EXPECT_EQ(now[2], f.children[1]);
  EXPECT_EQ(now[3], f.children[2]);
  EXPECT_EQ(now[4], f.children[3]);
  EXPECT_EQ(now[7], f.children[5]);
  for (const std::size_t i : {0, 1}) {
    const Node& piece = *d.node(now[i])->node;
    EXPECT_EQ(piece.name.view(), "Stroke");
    const auto& points = *piece.kind.get<NodeKind::BrushStroke>()->stroke->points;
    EXPECT_EQ(points.size(), 8u);
  }
  for (const std::size_t i : {5, 6}) {
    const Node& piece = *d.node(now[i])->node;
    EXPECT_TRUE(piece.attrs.get("brushSpine"));
    EXPECT_EQ(piece.transform, geom::Affine::translate(0, 0.25));
    const auto& elements = *piece.kind.get<NodeKind::Path>()->elements;
    EXPECT_EQ(elements.front().kind, geom::ElKind::MoveTo);
    EXPECT_NE(elements.back().kind, geom::ElKind::ClosePath);
  }
  // Fresh ids and uuids for the pieces.
  EXPECT_NE(d.uuid_of(now[0]), f.doc.uuid_of(f.children[0]));
  EXPECT_FALSE(d.node(f.children[0]));
}

TEST(EraseLayer, NothingToDo) {
  const Fixture f = fixture();
  EXPECT_TRUE(erase_tx(f.doc, f.layer, std::vector<Point>{{300, 300}}, 1.5, "Erase").ops.empty());
  EXPECT_TRUE(
      erase_tx(f.doc, NodeId(~0ull), std::vector<Point>{{10, 0}}, 1.5, "Erase").ops.empty());
  EXPECT_TRUE(erase_hits(Document{}, f.layer, std::vector<Point>{{10, 0}}, 1.5).empty());
  // Everything of the stroke wiped: the child goes and nothing takes its place.
  const tx::Tx all = erase_tx(f.doc, f.layer, std::vector<Point>{{-4, 0}, {24, 0}}, 30, "Erase");
  const auto applied = tx::apply(f.doc, all);
  ASSERT_TRUE(applied.has_value());
  EXPECT_EQ(applied->document.node(f.layer)->children.size(), 4u);  // hidden, locked, path, far
}

}  // namespace
}  // namespace model::paint
