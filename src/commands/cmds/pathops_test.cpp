#include "commands/cmds/pathops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "commands/cmds/cmds.hpp"
#include "commands/geometry.hpp"
#include "commands/line.hpp"
#include "commands/registry.hpp"
#include "commands/test_support.hpp"
#include "geom/boolean/boolean.hpp"
#include "geom/path.hpp"
#include "model/node.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using geom::path::FilledPath;
using geom::path::Subpath;
using geom::path::VectorPath;
using model::NodeKind;
using model::tx::Tx;
namespace ops = cmds::pathops;

// --- Fixtures ---------------------------------------------------------------

geom::BezPath polygon(std::initializer_list<geom::Point> points, bool closed = true) {
  geom::BezPath out;
  for (geom::Point p : points) {
    out.push_back(out.empty() ? geom::PathEl::move_to(p) : geom::PathEl::line_to(p));
  }
  if (closed) out.push_back(geom::PathEl::close());
  return out;
}

geom::BezPath square_path(double x, double y, double s) {
  return polygon({{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}});
}

model::Node path_node(geom::BezPath path, std::string_view name = "p",
                      geom::Affine transform = {}) {
  return node_of(NodeKind::path(std::move(path)), name, transform);
}

model::Node rect_node(geom::Rect r, std::string_view name = "r", geom::Affine transform = {}) {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name, transform);
}

model::Node ellipse_node(geom::Rect r, std::string_view name = "e") {
  NodeKind::Ellipse e;
  e.rect = r;
  return node_of(NodeKind(e), name);
}

model::PaintList fills(std::initializer_list<model::paint::Paint> paints) {
  return std::make_shared<const std::vector<model::paint::Paint>>(paints);
}

model::paint::Paint solid(float r, float g, float b) {
  return model::paint::Paint::solid({r, g, b, 1});
}

model::Node with_fill(model::Node n, model::paint::Paint p) {
  n.paints = fills({p});
  return n;
}

model::Node with_strokes(model::Node n, std::vector<model::paint::Stroke> strokes) {
  n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(std::move(strokes));
  return n;
}

model::paint::Stroke stroke(model::paint::Paint paint, double width) {
  model::paint::Stroke s;
  s.paint = paint;
  s.width = width;
  return s;
}

struct Fixture {
  Document doc;
  PageId page;
  Fixture() : page(doc.pages[0].id) {}
  NodeId add(model::Node n) { return testing::add(doc, page, std::move(n)); }
  NodeId add_in(NodeId parent, model::Node n) { return testing::add(doc, parent, std::move(n)); }
  CommandContext ctx(std::vector<NodeId> selection) const {
    return context(doc, std::move(selection));
  }
  const model::Node& node(NodeId id) const { return *doc.node(id)->node; }
  Document applied(const Tx& tx) const {
    Document d = doc;
    model::testing::must_apply(d, tx);
    return d;
  }
};

std::vector<NodeId> page_children(const Document& doc, PageId page) {
  const auto* list = doc.children(model::Parent::page(page));
  return list ? std::vector<NodeId>(list->begin(), list->end()) : std::vector<NodeId>{};
}

std::vector<NodeId> children_of(const Document& doc, NodeId id) {
  const model::NodeEntry* e = doc.node(id);
  return e ? std::vector<NodeId>(e->children.begin(), e->children.end()) : std::vector<NodeId>{};
}

std::vector<std::string> names(const Document& doc, const std::vector<NodeId>& ids) {
  std::vector<std::string> out;
  for (NodeId id : ids) out.emplace_back(doc.node(id)->node->name.view());
  return out;
}

// The area a filled path covers under its own fill rule.
double area(const FilledPath& path) {
  return std::abs(geom::signed_area(geom::boolean::normalize(path, 0.05).elements));
}

FilledPath page_outline(const Document& doc, NodeId id) {
  const auto* p = doc.node(id)->node->kind.get<NodeKind::Path>();
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return {};
  return {geom::transformed(*p->elements, node_world_transform(doc, id)), p->fill_rule};
}

std::string error_text(const HandlerResult& r) {
  return r ? "" : message(r.error());
}

// Runs the table's command `id` as the command bar would, with `args`.
HandlerResult run_command(std::string_view id, const CommandContext& ctx,
                          std::span<const value::CommandArg> args = {}) {
  for (const Command& c : registry::registry().commands()) {
    if (c.id == id) return run_handler(c, ctx, args);
  }
  ADD_FAILURE() << id << " is not in the table";
  return std::unexpected(CommandError::message("missing"));
}

// The edit a command gives, applied; the test fails on a refusal.
struct Ran {
  Document doc;
  std::optional<std::vector<NodeId>> selection;
  std::string label;
};
std::optional<Ran> ran(const Fixture& f, std::string_view id, std::vector<NodeId> selection,
                       std::span<const value::CommandArg> args = {}) {
  const HandlerResult r = run_command(id, f.ctx(std::move(selection)), args);
  EXPECT_TRUE(r) << id << ": " << error_text(r);
  if (!r) return std::nullopt;
  const auto* edit = std::get_if<CommandOutcome::Edit>(&r->outcome);
  EXPECT_NE(edit, nullptr);
  if (edit == nullptr) return std::nullopt;
  return Ran{f.applied(edit->tx), edit->selection, std::string(edit->tx.label.view())};
}

// --- Booleans ---------------------------------------------------------------

TEST(BooleanFold, FoldsLeftToRightAsTheGeometryDoes) {
  const FilledPath a{square_path(0, 0, 10), geom::FillRule::NonZero};
  const FilledPath b{square_path(5, 5, 10), geom::FillRule::NonZero};
  const FilledPath c{square_path(8, 0, 4), geom::FillRule::NonZero};
  using G = geom::boolean::BooleanOp;
  struct Case {
    ops::BooleanOp op;
    G geometry;
    double expected;  // A 100, B 100, C 16; A∩B 25, half of C in A, none in B
  };
  const Case cases[] = {
      {ops::BooleanOp::Unite, G::Union, 183.0},
      {ops::BooleanOp::Intersect, G::Intersect, 0.0},
      {ops::BooleanOp::MinusFront, G::Difference, 67.0},
      {ops::BooleanOp::Exclude, G::Exclude, 150.0},
  };
  const std::vector<FilledPath> operands{a, b, c};
  for (const Case& k : cases) {
    const FilledPath folded = ops::boolean_fold(operands, k.op, 0.05);
    const FilledPath direct = geom::boolean::boolean_op(
        geom::boolean::boolean_op(a, b, k.geometry, 0.05), c, k.geometry, 0.05);
    EXPECT_NEAR(area(folded), area(direct), 1e-6) << ops::undo_label(k.op);
    EXPECT_NEAR(area(folded), k.expected, 1e-3) << ops::undo_label(k.op);
    if (!folded.elements.empty()) {
      EXPECT_EQ(folded.fill_rule, geom::FillRule::EvenOdd);
    }
  }
  const FilledPath none = ops::boolean_fold({}, ops::BooleanOp::Unite, 0.05);
  EXPECT_TRUE(none.elements.empty());
  EXPECT_EQ(none.fill_rule, geom::FillRule::NonZero);
}

TEST(CombinePaths, ResultTakesContentPlaceAndName) {
  struct Case {
    ops::BooleanOp op;
    double area;
    bool fills_from_last;
  };
  const Case cases[] = {
      {ops::BooleanOp::Unite, 175.0, true},
      {ops::BooleanOp::Intersect, 25.0, true},
      {ops::BooleanOp::MinusFront, 75.0, false},
      {ops::BooleanOp::Exclude, 150.0, true},
  };
  for (const Case& c : cases) {
    Fixture f;
    const NodeId below = f.add(rect_node({0, 0, 1, 1}, "below"));
    model::Node last_operand = with_fill(path_node(square_path(0, 0, 10), "A"), solid(1, 0, 0));
    last_operand.opacity = 0.5;
    const NodeId a = f.add(std::move(last_operand));
    // B, a main component, is moved by its transform: its geometry lands at
    // 5..15.
    model::Node first_operand = with_fill(
        path_node(square_path(0, 0, 10), "B", geom::Affine::translate(5, 5)), solid(0, 0, 1));
    first_operand.opacity = 0.25;
    first_operand.component = std::make_shared<const model::ComponentPart>();
    const NodeId b = f.add(std::move(first_operand));
    const NodeId above = f.add(rect_node({0, 0, 1, 1}, "above"));
    const auto made = ops::combine_paths(f.ctx({b, a}), c.op);
    ASSERT_TRUE(made) << ops::undo_label(c.op);
    EXPECT_EQ(made->tx.label, ops::undo_label(c.op));
    ASSERT_EQ(made->selection.size(), 1u);
    const Document after = f.applied(made->tx);
    const NodeId r = made->selection[0];
    // The operand order is the selection's: B first, A last.
    EXPECT_EQ(page_children(after, f.page), (std::vector<NodeId>{below, r, above}));
    const model::Node& n = *after.node(r)->node;
    EXPECT_EQ(n.name, "Compound Path");
    EXPECT_EQ(n.transform, geom::Affine::identity());
    EXPECT_EQ(n.component, nullptr);
    EXPECT_EQ(n.opacity, 0.25) << "the other content is the first operand's";
    EXPECT_EQ(n.paints, c.fills_from_last ? f.node(a).paints : f.node(b).paints);
    EXPECT_NEAR(area(page_outline(after, r)), c.area, 1e-3) << ops::undo_label(c.op);
  }
}

TEST(CombinePaths, OperandsBelowAGroupAndFilteredShapes) {
  Fixture f;
  const NodeId g = f.add(node_of(NodeKind::Tag::Group, "G", geom::Affine::translate(100, 0)));
  const NodeId r1 = f.add_in(g, rect_node({0, 0, 10, 10}, "r1"));
  const NodeId r2 = f.add_in(g, rect_node({5, 0, 15, 10}, "r2"));
  const NodeId r3 = f.add_in(g, rect_node({10, 0, 20, 10}, "r3"));
  const auto made = ops::combine_paths(f.ctx({g}), ops::BooleanOp::Unite);
  ASSERT_TRUE(made);
  const Document after = f.applied(made->tx);
  // Children are visited last first: r3, r2, r1; the result goes above r1.
  const NodeId r = made->selection.at(0);
  EXPECT_EQ(children_of(after, g), (std::vector<NodeId>{r}));
  EXPECT_NE(after.node(g), nullptr);
  EXPECT_EQ(after.node(r)->node->paints, f.node(r1).paints);
  EXPECT_NEAR(area(page_outline(after, r)), 200.0, 1e-3);
  const auto box = geom::bounding_box(page_outline(after, r).elements);
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->x0, 100.0, 1e-6);
  (void)r2, (void)r3;

  // Hidden, locked, inside a hidden group, text: none is an operand.
  Fixture h;
  const NodeId shown = h.add(rect_node({0, 0, 10, 10}));
  model::Node hidden = rect_node({0, 0, 10, 10});
  hidden.visible = false;
  model::Node locked = rect_node({0, 0, 10, 10});
  locked.locked = true;
  model::Node hidden_group = node_of(NodeKind::Tag::Group, "hg");
  hidden_group.visible = false;
  const NodeId hg = h.add(std::move(hidden_group));
  const std::vector<NodeId> selection{shown, h.add(std::move(hidden)), h.add(std::move(locked)),
                                      h.add_in(hg, rect_node({0, 0, 5, 5})),
                                      h.add(node_of(NodeKind::Tag::Text, "t"))};
  EXPECT_FALSE(ops::combine_paths(h.ctx(selection), ops::BooleanOp::Unite));
}

TEST(CombinePaths, RotatedOperandsAreBakedIn) {
  Fixture f;
  const geom::Affine turn = geom::Affine::translate(50, 50) *
                            geom::Affine::rotate(std::numbers::pi / 4) * geom::Affine::scale(2);
  const NodeId a = f.add(rect_node({-5, -5, 5, 5}, "a", turn));
  const NodeId b = f.add(rect_node({-5, -5, 5, 5}, "b", turn));
  const auto made = ops::combine_paths(f.ctx({a, b}), ops::BooleanOp::Unite);
  ASSERT_TRUE(made);
  const Document after = f.applied(made->tx);
  const NodeId r = made->selection.at(0);
  EXPECT_EQ(after.node(r)->node->transform, geom::Affine::identity());
  EXPECT_NEAR(area(page_outline(after, r)), 400.0, 0.5);
}

TEST(CombinePaths, EmptyResultRemovesOperandsInOneStep) {
  Fixture f;
  const NodeId a = f.add(path_node(square_path(0, 0, 10), "A"));
  const NodeId b = f.add(path_node(square_path(50, 0, 10), "B"));
  const auto made = ops::combine_paths(f.ctx({a, b}), ops::BooleanOp::Intersect);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->selection.empty());
  EXPECT_EQ(made->tx.label, "Intersect");
  auto applied = model::tx::apply(f.doc, made->tx);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(page_children(applied->document, f.page).empty());
  // The inverse is the one undo step that brings both back.
  auto undone = model::tx::apply(applied->document, applied->inverse);
  ASSERT_TRUE(undone);
  EXPECT_EQ(page_children(undone->document, f.page), (std::vector<NodeId>{a, b}));
}

TEST(CombinePaths, OutsideNumbersStayBounded) {
  Fixture f;
  const NodeId a = f.add(path_node(square_path(0, 0, 10)));
  const NodeId far = f.add(path_node(square_path(1e15, 1e15, 10)));
  const NodeId huge = f.add(path_node(square_path(-1e15, -1e15, 2e15)));
  // Beyond the polygon grid: refused, never read as "no area".
  EXPECT_FALSE(ops::combine_paths(f.ctx({a, far}), ops::BooleanOp::Unite));
  EXPECT_FALSE(ops::combine_paths(f.ctx({a, huge}), ops::BooleanOp::Intersect));
  // The refusal says why: two shapes were selected.
  EXPECT_EQ(error_text(run_command("path.unite", f.ctx({a, far}))),
            "the shapes lie too far out to combine");
  EXPECT_EQ(error_text(run_command("path.unite", f.ctx({a}))), "select two or more shapes");
}

// --- Outline stroke, offset, simplify --------------------------------------

TEST(OutlineStroke, StrokesBecomeFilledNodes) {
  const model::paint::Paint red = solid(1, 0, 0), green = solid(0, 1, 0), blue = solid(0, 0, 1);
  model::paint::Paint hidden_paint = blue;
  hidden_paint.visible = false;
  Fixture f;
  // A filled square with one stroke of width 2: the square stays.
  const NodeId kept =
      f.add(with_strokes(with_fill(rect_node({0, 0, 10, 10}, "kept"), blue), {stroke(red, 2)}));
  // Only a hidden fill and two strokes: replaced by two outlines.
  const NodeId gone =
      f.add(with_strokes(with_fill(rect_node({50, 0, 60, 10}, "gone"), hidden_paint),
                         {stroke(red, 2), stroke(green, 4)}));
  // Width 0 and a hidden stroke count for nothing: stays selected, unchanged.
  const NodeId plain = f.add(
      with_strokes(rect_node({0, 50, 10, 60}, "plain"), {stroke(red, 0), stroke(hidden_paint, 3)}));
  const auto r = ran(f, "path.outline_stroke", {kept, gone, plain});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "Outline Stroke");
  const std::vector<NodeId> order = page_children(r->doc, f.page);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(names(r->doc, order),
            (std::vector<std::string>{"kept", "Outlined Stroke", "Outlined Stroke",
                                      "Outlined Stroke", "plain"}));
  EXPECT_EQ(r->doc.node(gone), nullptr);
  EXPECT_TRUE(r->doc.node(kept)->node->strokes->empty());
  EXPECT_EQ(r->doc.node(plain)->node->strokes, f.node(plain).strokes);
  // The selection in target order: each kept shape, then its outlines.
  ASSERT_TRUE(r->selection);
  EXPECT_EQ(*r->selection, (std::vector<NodeId>{kept, order[1], order[2], order[3], plain}));
  struct Want {
    NodeId id;
    model::paint::Paint paint;
    double area;  // band of the stroke's width centred on the edge
  };
  const Want wants[] = {{order[1], red, 12 * 12 - 8 * 8},
                        {order[2], red, 12 * 12 - 8 * 8},
                        {order[3], green, 14 * 14 - 6 * 6}};
  for (const Want& w : wants) {
    const model::Node& n = *r->doc.node(w.id)->node;
    EXPECT_EQ(*n.paints, std::vector<model::paint::Paint>{w.paint});
    EXPECT_TRUE(n.strokes->empty());
    EXPECT_NEAR(area(page_outline(r->doc, w.id)), w.area, 0.01);
  }

  Fixture none;
  const NodeId bare = none.add(with_strokes(rect_node({0, 0, 1, 1}), {stroke(red, 0)}));
  EXPECT_EQ(error_text(run_command("path.outline_stroke", none.ctx({bare}))),
            "select a shape with a stroke");
}

// A stroke whose outline cannot be built is not dropped: the whole command
// is refused, whether the shape has a fill to keep or not, and beside a
// stroke that could be outlined.
TEST(OutlineStroke, AnOutlineThatCannotBeBuiltIsRefusedWhole) {
  const model::paint::Paint red = solid(1, 0, 0), blue = solid(0, 0, 1);
  model::paint::Paint hidden = blue;
  hidden.visible = false;
  struct Case {
    const char* name;
    model::paint::Paint fill;
    std::vector<model::paint::Stroke> strokes;
  };
  const Case cases[] = {
      {"filled", blue, {stroke(red, 1e12)}},
      {"unfilled", hidden, {stroke(red, 1e12)}},
      {"beside a thin stroke", blue, {stroke(red, 2), stroke(red, 1e12)}},
  };
  for (const Case& c : cases) {
    Fixture f;
    const NodeId id = f.add(with_strokes(with_fill(rect_node({0, 0, 10, 10}), c.fill), c.strokes));
    EXPECT_EQ(error_text(run_command("path.outline_stroke", f.ctx({id}))),
              "the stroke is too wide to outline")
        << c.name;
  }
}

TEST(OffsetPath, CopiesGrowOrVanish) {
  struct Case {
    double distance;
    double area;  // of the copy; negative: no copy
  };
  // A 20-unit square: miter joins keep it square.
  const Case cases[] = {{10, 40 * 40}, {0, 20 * 20}, {-5, 10 * 10}, {-10.5, -1}, {-1e9, -1}};
  for (const Case& c : cases) {
    Fixture f;
    const NodeId star =
        f.add(path_node(square_path(0, 0, 20), "Star", geom::Affine::translate(3, 0)));
    const auto made = ops::offset_path(f.ctx({star}), c.distance);
    if (c.area < 0) {
      EXPECT_FALSE(made) << c.distance;
      continue;
    }
    ASSERT_TRUE(made) << c.distance;
    const Document after = f.applied(made->tx);
    const NodeId copy = made->selection.at(0);
    EXPECT_EQ(page_children(after, f.page), (std::vector<NodeId>{star, copy}));
    EXPECT_EQ(after.node(copy)->node->name, "Star offset");
    EXPECT_EQ(after.node(copy)->node->transform, geom::Affine::translate(3, 0));
    EXPECT_NEAR(area(page_outline(after, copy)), c.area, 0.01) << c.distance;
  }
}

TEST(OffsetPath, SiblingsEachGetTheirCopyAbove) {
  Fixture f;
  const NodeId a = f.add(path_node(square_path(0, 0, 10), "a"));
  const NodeId mid = f.add(path_node(square_path(0, 0, 10), "mid"));
  const NodeId b = f.add(path_node(square_path(0, 0, 10), "b"));
  const auto r = ran(f, "path.offset", {b, a});
  ASSERT_TRUE(r);
  EXPECT_EQ(names(r->doc, page_children(r->doc, f.page)),
            (std::vector<std::string>{"a", "a offset", "mid", "b", "b offset"}));
  (void)mid;
}

TEST(Simplify, BoundedOnLongPathsAndRectanglesBecomePaths) {
  Fixture f;
  const NodeId rect = f.add(rect_node({0, 0, 100, 50}));
  geom::BezPath wave{geom::PathEl::move_to({0, 0})};
  for (int i = 1; i <= 10000; ++i) {
    wave.push_back(geom::PathEl::curve_to({i - 0.7, 1.0}, {i - 0.3, -1.0}, {double(i), 0.0}));
  }
  const NodeId long_path = f.add(with_strokes(path_node(wave), {stroke(solid(0, 0, 0), 3)}));
  const auto r = ran(f, "path.simplify", {rect, long_path});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->doc.node(rect)->node->kind.tag(), NodeKind::Tag::Path);
  EXPECT_EQ(*r->selection, (std::vector<NodeId>{rect, long_path}));
  EXPECT_LT(r->doc.node(long_path)->node->kind.get<NodeKind::Path>()->elements->size(), 10001u);

  // Outline stroke of the same 10,000 segments ends with a bounded result.
  const auto outlined = ops::outline_stroke(f.ctx({long_path}));
  ASSERT_TRUE(outlined);
  EXPECT_EQ(outlined->selection.size(), 1u);
}

// --- Pixel snapping -----------------------------------------------------------

TEST(PixelPerfect, SnapsBoxesAndAnchors) {
  Fixture f;
  const NodeId moved =
      f.add(rect_node({0.4, 0.6, 100.1, 50.8}, "moved", geom::Affine::translate(10, 20)));
  const geom::Affine turned =
      geom::Affine::translate(30.3, 40.2) * geom::Affine::rotate(std::numbers::pi / 4);
  const NodeId rotated = f.add(rect_node({0, 0, 99.7, 50.2}, "rotated", turned));
  const NodeId halves = f.add(path_node(polygon({{2.5, -2.5}, {-2.5, 2.5}, {0.49, -0.5}}, false)));
  model::Node locked = rect_node({0.5, 0.5, 3.3, 3.3});
  locked.locked = true;
  const NodeId skip = f.add(std::move(locked));
  const auto r = ran(f, "path.pixel_perfect", {moved, rotated, halves, skip});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "Make Pixel Perfect");
  const auto* box = r->doc.node(moved)->node->kind.get<NodeKind::Rect>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(r->doc.node(moved)->node->transform, geom::Affine::translate(10, 20));
  EXPECT_NEAR(box->rect.x0 + 10, 10, 1e-9);
  EXPECT_NEAR(box->rect.y0 + 20, 21, 1e-9);
  EXPECT_NEAR(box->rect.x1 + 10, 110, 1e-9);
  EXPECT_NEAR(box->rect.y1 + 20, 71, 1e-9);
  EXPECT_EQ(r->doc.node(skip)->node, f.doc.node(skip)->node);

  for (NodeId id : {rotated, halves}) {
    ASSERT_EQ(r->doc.node(id)->node->kind.tag(), NodeKind::Tag::Path);
    const geom::Affine w = node_world_transform(r->doc, id);
    for (const geom::PathEl& el : *r->doc.node(id)->node->kind.get<NodeKind::Path>()->elements) {
      const auto end = el.end_point();
      if (!end) continue;
      const geom::Point p = w * *end;
      EXPECT_NEAR(p.x, std::round(p.x), 1e-6);
      EXPECT_NEAR(p.y, std::round(p.y), 1e-6);
    }
  }
  // Halves go away from zero.
  EXPECT_EQ(*r->doc.node(halves)->node->kind.get<NodeKind::Path>()->elements,
            polygon({{3, -3}, {-3, 3}, {0, -1}}, false));

  Fixture only;
  model::Node hidden = rect_node({0.5, 0.5, 1, 1});
  hidden.visible = false;
  const NodeId h = only.add(std::move(hidden));
  EXPECT_EQ(error_text(run_command("path.pixel_perfect", only.ctx({h}))), "select a shape to snap");
}

// --- Compound paths ---------------------------------------------------------

TEST(CompoundPath, MakeReleaseAndFillRule) {
  Fixture f;
  const NodeId rect = f.add(with_fill(rect_node({0, 0, 20, 20}, "r"), solid(1, 0, 0)));
  const NodeId ellipse = f.add(with_fill(ellipse_node({10, 10, 30, 30}), solid(0, 1, 0)));
  const auto made = ran(f, "compound.make", {rect, ellipse});
  ASSERT_TRUE(made);
  ASSERT_EQ(made->selection->size(), 1u);
  const NodeId c = made->selection->at(0);
  EXPECT_EQ(page_children(made->doc, f.page), (std::vector<NodeId>{c}));
  const model::Node& n = *made->doc.node(c)->node;
  EXPECT_EQ(n.name, "Compound Path");
  EXPECT_EQ(n.paints, f.node(rect).paints);
  EXPECT_EQ(n.transform, geom::Affine::identity());
  const auto* p = n.kind.get<NodeKind::Path>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fill_rule, geom::FillRule::EvenOdd);
  // The overlap is a hole.
  EXPECT_EQ(geom::winding(*p->elements, {15, 15}) % 2, 0);
  EXPECT_NE(geom::winding(*p->elements, {5, 5}) % 2, 0);

  // Release: Path 1, 2, 3 where the compound was, each keeping its content.
  Fixture g;
  const NodeId below = g.add(rect_node({0, 0, 1, 1}, "below"));
  geom::BezPath three = square_path(0, 0, 5);
  for (double x : {10.0, 20.0}) {
    const geom::BezPath more = square_path(x, 0, 5);
    three.insert(three.end(), more.begin(), more.end());
  }
  model::Node compound = path_node(three, "cp", geom::Affine::translate(7, 0));
  NodeKind::Path kind = *compound.kind.get<NodeKind::Path>();
  kind.fill_rule = geom::FillRule::EvenOdd;
  compound.kind = kind;
  const NodeId cp = g.add(std::move(compound));
  const NodeId above = g.add(rect_node({0, 0, 1, 1}, "above"));
  const auto released = ran(g, "compound.release", {cp});
  ASSERT_TRUE(released);
  const std::vector<NodeId> order = page_children(released->doc, g.page);
  EXPECT_EQ(names(released->doc, order),
            (std::vector<std::string>{"below", "Path 1", "Path 2", "Path 3", "above"}));
  EXPECT_EQ(*released->selection, (std::vector<NodeId>{order[1], order[2], order[3]}));
  for (NodeId id : {order[1], order[2], order[3]}) {
    const model::Node& part = *released->doc.node(id)->node;
    EXPECT_EQ(part.transform, geom::Affine::translate(7, 0));
    EXPECT_EQ(part.kind.get<NodeKind::Path>()->fill_rule, geom::FillRule::EvenOdd);
  }
  const auto middle =
      geom::bounding_box(*released->doc.node(order[2])->node->kind.get<NodeKind::Path>()->elements);
  ASSERT_TRUE(middle);
  EXPECT_EQ(*middle, (geom::Rect{10, 0, 15, 5}));
  (void)below, (void)above;

  // Even-odd: only compound paths; the selection stays.
  Fixture h;
  const NodeId single = h.add(path_node(square_path(0, 0, 5)));
  const NodeId r2 = h.add(rect_node({0, 0, 5, 5}));
  for (std::string_view id : {"compound.release", "compound.even_odd"}) {
    EXPECT_EQ(error_text(run_command(id, h.ctx({single, r2}))), "select a compound path") << id;
  }
  const NodeId twice = h.add(path_node(three));
  const auto ruled = ran(h, "compound.even_odd", {single, twice});
  ASSERT_TRUE(ruled);
  EXPECT_FALSE(ruled->selection);
  EXPECT_EQ(ruled->label, "Fill Rule");
  EXPECT_EQ(ruled->doc.node(twice)->node->kind.get<NodeKind::Path>()->fill_rule,
            geom::FillRule::EvenOdd);
  EXPECT_EQ(ruled->doc.node(single)->node, h.doc.node(single)->node);
}

// --- Masks ------------------------------------------------------------------

TEST(Masks, MakeSetAndRelease) {
  Fixture f;
  const NodeId a = f.add(rect_node({0, 0, 5, 5}, "a"));
  const NodeId b = f.add(rect_node({0, 0, 5, 5}, "b"));
  const auto mask = ran(f, "mask.make", {a, b});
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->label, "Make Mask");
  const NodeId group = mask->selection->at(0);
  const model::Node& g = *mask->doc.node(group)->node;
  EXPECT_EQ(g.name, "Mask Group");
  EXPECT_EQ(*g.kind.get<NodeKind::Group>(),
            (NodeKind::Group{false, model::Mask{.clip = true, .inverted = false}}));
  std::vector<NodeId> held = children_of(mask->doc, group);
  std::sort(held.begin(), held.end(), [](NodeId x, NodeId y) { return x.value < y.value; });
  EXPECT_EQ(held, (std::vector<NodeId>{a, b}));
  const auto clip = ran(f, "clip.make", {a, b});
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->doc.node(clip->selection->at(0))->node->name, "Clip Group");
  EXPECT_EQ(error_text(run_command("clip.make", f.ctx({a}))), "select two or more objects");

  // A document with a clip group, two mask groups (clip on, clip off) and a
  // child of a mask group.
  Fixture m;
  const auto group_node = [](std::string_view name, bool clip, std::optional<model::Mask> mask) {
    return node_of(NodeKind(NodeKind::Group{clip, mask}), name);
  };
  const NodeId cg = m.add(group_node("Clipped", true, std::nullopt));
  const NodeId on = m.add(group_node("On", false, model::Mask{.clip = true, .inverted = false}));
  const NodeId off = m.add(group_node("Off", false, model::Mask{.clip = false, .inverted = false}));
  const NodeId child = m.add_in(on, rect_node({0, 0, 1, 1}));
  struct Refusal {
    std::string_view id;
    std::vector<NodeId> selection;
    std::string_view text;
  };
  const Refusal refusals[] = {
      {"mask.release", {cg}, "select an opacity mask"},
      {"clip.release", {on}, "select a clipping mask"},
      {"mask.release", {child}, "select an opacity mask"},
      {"mask.invert", {child}, "select an opacity mask"},
      {"mask.clip", {child}, "select an opacity mask"},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(error_text(run_command(r.id, m.ctx(r.selection))), r.text) << r.id;
  }
  const auto mask_of = [](const Ran& r, NodeId id) {
    return r.doc.node(id)->node->kind.get<NodeKind::Group>()->mask;
  };
  // Mask clip takes the first group's setting turned over, for every group.
  const auto clipped = ran(m, "mask.clip", {on, off});
  ASSERT_TRUE(clipped);
  EXPECT_FALSE(clipped->selection);
  EXPECT_EQ(clipped->label, "Mask Clip");
  EXPECT_FALSE(mask_of(*clipped, on)->clip);
  EXPECT_FALSE(mask_of(*clipped, off)->clip);
  // Invert sets; running it on an inverted mask keeps it inverted.
  const auto inverted = ran(m, "mask.invert", {on});
  ASSERT_TRUE(inverted);
  Fixture again{m};
  again.doc = inverted->doc;
  const auto twice = ran(again, "mask.invert", {on});
  ASSERT_TRUE(twice);
  EXPECT_TRUE(mask_of(*twice, on)->inverted);
  EXPECT_EQ(twice->doc.node(on)->node->name, "On");
  // Released groups are named "Group" and keep their children.
  const auto released = ran(m, "mask.release", {off, on});
  ASSERT_TRUE(released);
  EXPECT_EQ(released->label, "Release Mask");
  EXPECT_FALSE(mask_of(*released, on));
  EXPECT_EQ(released->doc.node(on)->node->name, "Group");
  EXPECT_EQ(children_of(released->doc, on), (std::vector<NodeId>{child}));
  const auto unclipped = ran(m, "clip.release", {cg});
  ASSERT_TRUE(unclipped);
  EXPECT_FALSE(unclipped->doc.node(cg)->node->kind.get<NodeKind::Group>()->clip);
  EXPECT_EQ(unclipped->doc.node(cg)->node->name, "Group");
}

// --- Export collection ----------------------------------------------------------

TEST(ExportCollection, SetsOnlyWhatDiffers) {
  Fixture f;
  model::Node done = rect_node({0, 0, 1, 1});
  done.export_asset = true;
  const NodeId collected = f.add(std::move(done));
  const NodeId group = f.add(node_of(NodeKind::Tag::Group, "g"));
  const NodeId child = f.add_in(group, rect_node({0, 0, 1, 1}));
  const HandlerResult r = run_command("export.collect", f.ctx({collected, group}));
  ASSERT_TRUE(r);
  const auto& edit = std::get<CommandOutcome::Edit>(r->outcome);
  EXPECT_EQ(edit.tx.label, "Collect for Export");
  EXPECT_EQ(edit.tx.ops.size(), 1u);
  EXPECT_FALSE(edit.selection);
  const Document after = f.applied(edit.tx);
  EXPECT_TRUE(after.node(group)->node->export_asset);
  EXPECT_FALSE(after.node(child)->node->export_asset);

  Fixture g;
  g.doc = after;
  EXPECT_EQ(error_text(run_command("export.collect", g.ctx({collected, group}))),
            "select what to collect for export");
  EXPECT_EQ(error_text(run_command("export.remove", g.ctx({child}))),
            "select something collected for export");
  EXPECT_EQ(error_text(run_command("export.collect", g.ctx({}))),
            "select what to collect for export");
}

// --- Join, average, reverse, cut -------------------------------------------------

geom::BezPath line(geom::Point a, geom::Point b) {
  return polygon({a, b}, false);
}

const geom::BezPath& elements_of(const Document& doc, NodeId id) {
  return *doc.node(id)->node->kind.get<NodeKind::Path>()->elements;
}

// As written back from anchors: a closed subpath draws its last side.
geom::BezPath written(const geom::BezPath& path) {
  return VectorPath::from_bezpath(path, geom::FillRule::NonZero).to_bezpath();
}

TEST(Join, NearestEndsMeet) {
  Fixture f;
  // The end of the first (10, 0) is nearest the start of the second (11, 0).
  const NodeId first = f.add(path_node(line({0, 0}, {10, 0}), "first"));
  const NodeId second =
      f.add(path_node(line({1, 0}, {20, 5}), "second", geom::Affine::translate(10, 0)));
  const auto r = ran(f, "path.join", {first, second});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "Join");
  EXPECT_EQ(r->doc.node(second), nullptr);
  EXPECT_EQ(*r->selection, (std::vector<NodeId>{first}));
  EXPECT_EQ(elements_of(r->doc, first), polygon({{0, 0}, {10, 0}, {11, 0}, {30, 5}}, false));

  // One open path closes; two open subpaths of one path join inside it.
  Fixture g;
  const NodeId single = g.add(path_node(polygon({{0, 0}, {10, 0}, {10, 10}}, false)));
  const auto closed = ran(g, "path.join", {single});
  ASSERT_TRUE(closed);
  EXPECT_EQ(elements_of(closed->doc, single), written(polygon({{0, 0}, {10, 0}, {10, 10}})));
  geom::BezPath two = line({0, 0}, {10, 0});
  const geom::BezPath more = line({10, 1}, {0, 8});
  two.insert(two.end(), more.begin(), more.end());
  const NodeId pair = g.add(path_node(two));
  const auto inside = ran(g, "path.join", {pair});
  ASSERT_TRUE(inside);
  EXPECT_EQ(elements_of(inside->doc, pair), polygon({{0, 0}, {10, 0}, {10, 1}, {0, 8}}, false));

  // Closed paths add no open end.
  const NodeId shut = g.add(path_node(square_path(0, 0, 3)));
  EXPECT_EQ(error_text(run_command("path.join", g.ctx({shut}))), "select open paths to join");

  // The nearest-pair search costs the cube of the open ends: 256 are joined
  // into one path, more are refused.
  Fixture many;
  std::vector<NodeId> lines;
  for (int i = 0; i < 257; ++i) {
    lines.push_back(many.add(path_node(line({0, 2.0 * i}, {1, 2.0 * i + 1}))));
  }
  EXPECT_EQ(error_text(run_command("path.join", many.ctx(lines))),
            "join at most 256 open paths at a time");
  lines.pop_back();
  const auto joined = ran(many, "path.join", lines);
  ASSERT_TRUE(joined);
  EXPECT_EQ(*joined->selection, std::vector<NodeId>{lines[0]});
  EXPECT_EQ(elements_of(joined->doc, lines[0]).size(), 512u);
}

TEST(Average, AnchorsMeetAlongPageAxes) {
  Fixture f;
  const NodeId a = f.add(path_node(line({0, 0}, {10, 0})));
  // Turned a quarter: its own x runs down the page.
  const NodeId b =
      f.add(path_node(line({0, 0}, {10, 0}), "b",
                      geom::Affine::translate(20, 0) * geom::Affine::rotate(std::numbers::pi / 2)));
  const std::vector<geom::Point> before{{0, 0}, {10, 0}, {20, 0}, {20, 10}};  // mean (12.5, 2.5)
  struct Case {
    ops::AverageAxis axis;
    std::vector<geom::Point> after;
  };
  const Case cases[] = {
      {ops::AverageAxis::Both, {{12.5, 2.5}, {12.5, 2.5}, {12.5, 2.5}, {12.5, 2.5}}},
      {ops::AverageAxis::Horizontal, {{0, 2.5}, {10, 2.5}, {20, 2.5}, {20, 2.5}}},
      {ops::AverageAxis::Vertical, {{12.5, 0}, {12.5, 0}, {12.5, 0}, {12.5, 10}}},
  };
  for (const Case& c : cases) {
    const auto made = ops::average_points(f.ctx({a, b}), c.axis);
    ASSERT_TRUE(made);
    const Document after = f.applied(made->tx);
    std::vector<geom::Point> got;
    for (NodeId id : {a, b}) {
      const geom::Affine w = node_world_transform(after, id);
      for (const geom::PathEl& el : elements_of(after, id)) got.push_back(w * *el.end_point());
    }
    ASSERT_EQ(got.size(), c.after.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, c.after[i].x, 1e-9) << int(c.axis) << " " << i;
      EXPECT_NEAR(got[i].y, c.after[i].y, 1e-9) << int(c.axis) << " " << i;
    }
  }
  EXPECT_EQ(error_text(run_command("path.average", f.ctx({}))),
            "select a path with two or more anchors");
}

TEST(Reverse, PathsOnly) {
  Fixture f;
  const NodeId p = f.add(path_node(polygon({{0, 0}, {10, 0}, {10, 5}}, false)));
  const NodeId r = f.add(rect_node({0, 0, 5, 5}));
  const auto rev = ran(f, "path.reverse", {p, r});
  ASSERT_TRUE(rev);
  EXPECT_EQ(elements_of(rev->doc, p), polygon({{10, 5}, {10, 0}, {0, 0}}, false));
  EXPECT_EQ(rev->doc.node(r)->node, f.doc.node(r)->node);
  EXPECT_EQ(error_text(run_command("path.reverse", f.ctx({r}))), "select a path to reverse");
}

TEST(CutPathAt, CutsWithinSixScreenPixels) {
  struct Case {
    const char* what;
    bool closed;
    geom::Point click;
    double zoom;
    std::size_t nodes;                 // nodes after the cut (1 or 2)
    std::vector<geom::BezPath> paths;  // each node's path
  };
  const std::vector<Case> cases = {
      // An anchor within 3 page units at zoom 2: the square opens there.
      {"anchor",
       true,
       {10, 2.9},
       2,
       1,
       {polygon({{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}}, false)}},
      // On a segment at its very start (t ≤ 0.001): no anchor is added.
      {"segment start",
       true,
       {0.005, 0},
       1,
       1,
       {polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, false)}},
      // Mid-segment on an open path: a second node, both selected.
      {"open middle",
       false,
       {5, 0.5},
       4,
       2,
       {polygon({{0, 0}, {5, 0}}, false), polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}}, false)}},
  };
  for (const Case& c : cases) {
    Fixture f;
    const NodeId id =
        f.add(path_node(polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, c.closed), "P"));
    const auto made = ops::cut_path_at(f.ctx({}), c.click.x, c.click.y, c.zoom);
    ASSERT_TRUE(made) << c.what;
    EXPECT_EQ(made->tx.label, "Cut Path");
    ASSERT_EQ(made->selection.size(), c.nodes) << c.what;
    EXPECT_EQ(made->selection[0], id);
    const Document after = f.applied(made->tx);
    EXPECT_EQ(page_children(after, f.page), made->selection) << c.what;
    for (std::size_t i = 0; i < c.nodes; ++i) {
      EXPECT_EQ(elements_of(after, made->selection[i]), c.paths[i]) << c.what << " " << i;
      EXPECT_EQ(after.node(made->selection[i])->node->name, "P");
    }
  }
  // Too far at zoom 2 (3.1 page units), and the end anchor of an open path
  // cuts nothing; the path below is tried next.
  Fixture f;
  const NodeId below = f.add(path_node(polygon({{0, -10}, {0, 10}}, false)));
  f.add(path_node(polygon({{0, 0}, {10, 0}}, false)));
  EXPECT_FALSE(ops::cut_path_at(f.ctx({}), 5, 3.1, 2));
  const auto next = ops::cut_path_at(f.ctx({}), 0, 0, 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->selection.at(0), below);
}

TEST(ScissorsCut, OpensOrSplitsAtTheNearestPoint) {
  namespace sc = cmds::scissors;
  const geom::BezPath square = square_path(0, 0, 10);
  struct Case {
    const char* what;
    geom::BezPath path;
    geom::Point click;
    double tolerance;
    std::optional<geom::BezPath> out;
  };
  geom::BezPath two = square;
  const geom::BezPath open_far = line({50, 0}, {60, 0});
  two.insert(two.end(), open_far.begin(), open_far.end());
  geom::BezPath two_after = polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}, false);
  two_after.insert(two_after.end(), open_far.begin(), open_far.end());
  const std::vector<Case> cases = {
      {"closed square, 4 px off its edge",
       square,
       {5, 4.0 / 2},
       5.0 / 2,
       polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}, false)},
      {"open polyline, middle of the second segment",
       polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, false),
       {10, 5},
       1,
       [] {
         geom::BezPath p = polygon({{0, 0}, {10, 0}, {10, 5}}, false);
         const geom::BezPath q = polygon({{10, 5}, {10, 10}, {0, 10}}, false);
         p.insert(p.end(), q.begin(), q.end());
         return p;
       }()},
      {"start of an open contour",
       polygon({{0, 0}, {10, 0}, {10, 10}}, false),
       {0, 0},
       1,
       polygon({{0, 0}, {10, 0}, {10, 10}}, false)},
      {"close onto the start adds no segment",
       polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}),
       {10, 5},
       1,
       polygon({{10, 5}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 5}}, false)},
      {"other contours keep their state", two, {5, 0}, 1, two_after},
      {"a shared corner cuts the earlier segment",
       square,
       {10, 0},
       1,
       polygon({{10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}}, false)},
      {"a miss", square, {5, 5}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sc::cut_path(c.path, c.click.x, c.click.y, c.tolerance), c.out) << c.what;
  }

  // A node in a group scaled 2: the tolerance shrinks with the scale.
  Fixture f;
  const NodeId g = f.add(node_of(NodeKind::Tag::Group, "g", geom::Affine::scale(2)));
  const NodeId p = f.add_in(g, path_node(square));
  EXPECT_FALSE(sc::cut_node(f.doc, p, std::nullopt, 10, -5.5, 5));
  const auto tx = sc::cut_node(f.doc, p, std::nullopt, 10, -4.5, 5);
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->label, "Cut Path");
  EXPECT_EQ(elements_of(f.applied(*tx), p),
            polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {5, 0}}, false));
  EXPECT_FALSE(sc::cut_node(f.doc, g, std::nullopt, 0, 0, 5));
}

// --- The table and typed lines -----------------------------------------------------

TEST(PathCommandTable, BooleansTakeFixedSlots) {
  std::vector<Command> table{Command{.id = "object.x", .menu = 2, .order = 40},
                             Command{.id = "path.unite", .label = "Mine", .menu = 2, .order = 7},
                             Command{.id = "path.offset", .menu = 2, .order = 3}};
  cmds::complete_path_commands(table);
  ASSERT_EQ(table.size(), 6u);
  EXPECT_EQ(table[1].label, "Mine");
  EXPECT_EQ(table[1].handler, nullptr);
  EXPECT_NE(table[2].handler, nullptr);
  EXPECT_EQ(table[2].phrases.size(), 1u);
  struct Want {
    std::string_view id;
    std::uint16_t order;
  };
  const Want wants[] = {{"path.intersect", 42}, {"path.minus_front", 43}, {"path.exclude", 44}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(table[3 + i].id, wants[i].id);
    EXPECT_EQ(table[3 + i].order, wants[i].order);
    EXPECT_EQ(table[3 + i].needs, CommandNeeds::Several);
    EXPECT_EQ(table[3 + i].modes, 11);
  }
}

TEST(PathCommandLines, OffsetDistancesAndAverageAxis) {
  struct Case {
    const char* line;
    double area;  // of the copy of a 20-unit square
  };
  const Case cases[] = {{"offset path -4", 12 * 12},
                        {"offset path 4", 28 * 28},
                        {"offset path +4", 28 * 28},
                        {"offset path 50%", 40 * 40}};
  for (const Case& c : cases) {
    Fixture f;
    const NodeId sq = f.add(path_node(square_path(0, 0, 20), "S"));
    const auto r = registry::run_line(registry::registry(), c.line, f.ctx({sq}));
    const auto* out = std::get_if<registry::LineOutcome>(&r);
    ASSERT_NE(out, nullptr) << c.line;
    const Document after = f.applied(out->tx);
    ASSERT_EQ(out->selection.size(), 1u) << c.line;
    EXPECT_NEAR(area(page_outline(after, out->selection[0])), c.area, 0.01) << c.line;
  }
  // A typed line averages on both axes.
  Fixture f;
  const NodeId a = f.add(path_node(line({0, 0}, {10, 4})));
  const auto r = registry::run_line(registry::registry(), "average points", f.ctx({a}));
  const auto* out = std::get_if<registry::LineOutcome>(&r);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(elements_of(f.applied(out->tx), a), polygon({{5, 2}, {5, 2}}, false));
}

}  // namespace
}  // namespace commands
