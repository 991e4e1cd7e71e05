#include "commands/cmds/guides.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands::guides {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

model::Node rect(double x0, double y0, double x1, double y1) {
  model::Node node = node_of(Tag::Rect, "r");
  node.kind.get_mut<model::NodeKind::Rect>()->rect = {x0, y0, x1, y1};
  return node;
}

Document applied(const Document& doc, const model::tx::Tx& tx) {
  return model::tx::apply(doc, tx).value().document;
}

std::vector<std::pair<double, int>> guides(const Document& doc) {
  std::vector<std::pair<double, int>> out;
  for (const model::Guide& g : *doc.pages[0].guides) out.emplace_back(g.position(), g.axis());
  return out;
}

TEST(Guides, FromRectangles) {
  using G = std::vector<std::pair<double, int>>;
  const struct {
    geom::Rect r;
    G want;
  } cases[] = {
      {{0, 5, 10, 5}, {{5, kHorizontal}}},
      {{3, 0, 3, 10}, {{3, kVertical}}},
      {{0, 0, 10, 20}, {{0, kVertical}, {10, kVertical}, {0, kHorizontal}, {20, kHorizontal}}},
      {{1, 1, 1, 1}, {}},
      {{10, 0, 0, 10}, {}},
      {{0, 0, kInf, 10}, {}},
      {{kNaN, 0, 10, 10}, {}},
  };
  for (const auto& c : cases) {
    G got;
    for (const model::Guide& g : guides_from_rect(c.r)) got.emplace_back(g.position(), g.axis());
    EXPECT_EQ(got, c.want) << c.r.x0 << " " << c.r.y0 << " " << c.r.x1 << " " << c.r.y1;
  }
}

TEST(Guides, MakeClearAndReleaseThroughTheCommands) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId box = add(doc, page, rect(10, 20, 110, 70));
  const NodeId dot = add(doc, page, rect(5, 5, 5, 5));
  const NodeId group = add(doc, page, node_of(Tag::Group, "g"));
  add(doc, group, rect(0, 0, 4, 4));

  // The point stays; the box gives four guides and goes.
  const auto made = cmds::guides::make(context(doc, {box, dot}), {});
  ASSERT_TRUE(made.has_value());
  const auto& edit = std::get<CommandOutcome::Edit>(made->outcome);
  EXPECT_EQ(edit.tx.label.view(), "Make Guides");
  EXPECT_EQ(edit.selection, std::vector<NodeId>{});
  Document after = applied(doc, edit.tx);
  EXPECT_EQ(guides(after), (std::vector<std::pair<double, int>>{
                               {10, kVertical}, {110, kVertical}, {20, kHorizontal}, {70, kHorizontal}}));
  EXPECT_EQ(after.node(box), nullptr);
  EXPECT_NE(after.node(dot), nullptr);
  EXPECT_EQ(message(cmds::guides::make(context(doc, {dot}), {}).error()),
            "select a box or a straight line to make guides");
  // A group and its child: the group alone, once.
  const auto g = make_guides(doc, page, std::vector<NodeId>{group, doc.node(group)->children[0]},
                             std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_EQ(guides(applied(doc, *g)).size(), 4u);

  // Release: lines across the page's content, named, stroked, on top.
  const auto released = cmds::guides::release(context(after), {});
  ASSERT_TRUE(released.has_value());
  const auto& rel = std::get<CommandOutcome::Edit>(released->outcome);
  ASSERT_EQ(rel.selection->size(), 4u);
  const Document lines = applied(after, rel.tx);
  EXPECT_TRUE(guides(lines).empty());
  const auto* first = lines.node(rel.selection->front());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->node->name.view(), "Guide");
  EXPECT_EQ(first->node->strokes->size(), 1u);
  EXPECT_EQ(lines.pages[0].children[lines.pages[0].children.size() - 1], rel.selection->back());
  const auto* els = first->node->kind.get<model::NodeKind::Path>()->elements.get();
  ASSERT_EQ(els->size(), 2u);
  // The vertical guide at 10 across the content (the dot and the group).
  EXPECT_EQ((*els)[0].p[0].y, 0);
  EXPECT_EQ((*els)[1].p[0].y, 5);

  EXPECT_EQ(message(cmds::guides::release(context(doc), {}).error()),
            "there are no guides to release");
  EXPECT_EQ(message(cmds::guides::clear(context(doc), {}).error()), "there are no guides");
  const auto cleared = cmds::guides::clear(context(after), {});
  ASSERT_TRUE(cleared.has_value());
  EXPECT_TRUE(guides(applied(after, std::get<CommandOutcome::Edit>(cleared->outcome).tx)).empty());

  // An empty page: lines over 0..1280 and 0..800.
  Document empty;
  const Document one =
      applied(empty, *add_guide(empty, empty.pages[0].id, kHorizontal, std::nullopt, 30));
  const auto r = release_guides(one, one.pages[0].id, std::nullopt);
  ASSERT_TRUE(r);
  const Document drawn = applied(one, r->first);
  const auto& line = *drawn.node(r->second[0])->node->kind.get<model::NodeKind::Path>()->elements;
  EXPECT_EQ(line[0].p[0], (geom::Point{0, 30}));
  EXPECT_EQ(line[1].p[0], (geom::Point{1280, 30}));
}

TEST(Guides, SmallEditsRefuseWhatIsNotThere) {
  Document doc;
  const PageId page = doc.pages[0].id;
  for (const double bad : {kNaN, kInf, -kInf}) {
    EXPECT_FALSE(add_guide(doc, page, kVertical, std::nullopt, bad));
  }
  doc = applied(doc, *add_guide(doc, page, kVertical, std::nullopt, 40));
  EXPECT_EQ(guide_position(doc, page, 0), 40);
  EXPECT_FALSE(guide_position(doc, page, 1));
  EXPECT_FALSE(move_guide(doc, page, 0, std::nullopt, 40));
  EXPECT_FALSE(move_guide(doc, page, 0, std::nullopt, kNaN));
  EXPECT_FALSE(move_guide(doc, page, 1, std::nullopt, 50));
  EXPECT_FALSE(delete_guide(doc, page, 1, std::nullopt));
  EXPECT_FALSE(add_guide(doc, model::PageId{}, kVertical, std::nullopt, 1));
  const Document moved = applied(doc, *move_guide(doc, page, 0, std::nullopt, 50));
  EXPECT_EQ(guides(moved), (std::vector<std::pair<double, int>>{{50, kVertical}}));
  EXPECT_TRUE(guides(applied(doc, *delete_guide(doc, page, 0, std::nullopt))).empty());
}

TEST(Guides, FinishingADrag) {
  Document doc;
  const PageId page = doc.pages[0].id;
  doc = applied(doc, *add_guide(doc, page, kVertical, std::nullopt, 40));
  doc = applied(doc, *add_guide(doc, page, kHorizontal, std::nullopt, 7));
  using Existing = GuideDrag::Existing;
  using New = GuideDrag::New;
  using List = std::vector<std::pair<double, int>>;
  struct Case {
    const char* what;
    GuideDrag drag;
    bool remove;
    std::optional<List> want;  // none: no edit
    const char* label = "";
  };
  const Case cases[] = {
      {"moved", {Existing{0}, 60}, false, List{{60, kVertical}, {7, kHorizontal}}, "Move Guide"},
      {"dropped where it was", {Existing{1}, 7}, false, std::nullopt},
      {"dropped off the canvas", {Existing{0}, 60}, true, List{{7, kHorizontal}}, "Delete Guide"},
      {"not in the list", {Existing{2}, 60}, true, std::nullopt},
      {"pulled from a ruler", {New{kHorizontal}, 3}, false,
       List{{40, kVertical}, {7, kHorizontal}, {3, kHorizontal}}, "Add Guide"},
      {"pulled and dropped off", {New{kVertical}, 3}, true, std::nullopt},
      {"pulled to no number", {New{kVertical}, kNaN}, false, std::nullopt},
      {"moved to no number", {Existing{0}, kInf}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto tx = finish_guide_drag(c.drag, doc, page, c.remove, model::SharedText("me"));
    ASSERT_EQ(tx.has_value(), c.want.has_value()) << c.what;
    if (!tx) continue;
    EXPECT_EQ(tx->label.view(), c.label) << c.what;
    EXPECT_EQ(tx->owner, model::SharedText("me")) << c.what;
    EXPECT_EQ(guides(applied(doc, *tx)), *c.want) << c.what;
  }
}

TEST(RulerUnits, NamesSizesAndTheStoredUnit) {
  const std::pair<RulerUnit, double> sizes[] = {
      {RulerUnit::Pt, 1},  {RulerUnit::Px, 1},  {RulerUnit::In, 72},
      {RulerUnit::Mm, 2.834645669291339},       {RulerUnit::Cm, 28.346456692913385},
      {RulerUnit::Pc, 12},
  };
  for (const auto& [unit, size] : sizes) {
    EXPECT_DOUBLE_EQ(unit_size(unit), size) << unit_name(unit);
    EXPECT_EQ(unit_from_name(unit_name(unit)), unit);
  }
  EXPECT_FALSE(unit_from_name("MM"));
  EXPECT_FALSE(unit_from_name(""));

  const struct {
    const char* what;
    std::optional<nlohmann::json> stored;
    RulerUnit reads;
  } reads[] = {
      {"nothing stored", std::nullopt, RulerUnit::Px},
      {"a name", nlohmann::json{{"unit", "mm"}}, RulerUnit::Mm},
      {"not an object", nlohmann::json("mm"), RulerUnit::Px},
      {"not a text", nlohmann::json{{"unit", 3}}, RulerUnit::Px},
      {"an unknown name", nlohmann::json{{"unit", "Pc"}}, RulerUnit::Px},
      {"no unit", nlohmann::json{{"origin", "frame"}}, RulerUnit::Px},
  };
  for (const auto& r : reads) {
    Document doc;
    if (r.stored) model::AttrMap::insert(doc.attrs, "rulers", *r.stored);
    EXPECT_EQ(ruler_unit(doc), r.reads) << r.what;
  }
}

TEST(RulerUnits, StoringKeepsTheOtherMembers) {
  Document doc;
  EXPECT_FALSE(set_ruler_unit(doc, RulerUnit::Px, std::nullopt));  // already reads px
  const auto mm = set_ruler_unit(doc, RulerUnit::Mm, std::nullopt);
  ASSERT_TRUE(mm.has_value());
  EXPECT_EQ(mm->label.view(), "Ruler Units");
  const Document in_mm = applied(doc, *mm);
  EXPECT_EQ(ruler_unit(in_mm), RulerUnit::Mm);
  EXPECT_FALSE(set_ruler_unit(in_mm, RulerUnit::Mm, std::nullopt));

  model::AttrMap::insert(doc.attrs, "rulers", nlohmann::json{{"unit", "in"}, {"origin", "frame"}});
  model::AttrMap::insert(doc.attrs, "other", nlohmann::json(1));
  const Document in_cm = applied(doc, *set_ruler_unit(doc, RulerUnit::Cm, std::nullopt));
  EXPECT_EQ(*in_cm.attrs.get("rulers"),
            (nlohmann::json{{"unit", "cm"}, {"origin", "frame"}}));
  EXPECT_EQ(*in_cm.attrs.get("other"), nlohmann::json(1));

  // A stored value that is no such object is replaced; storing px over an
  // unknown name changes nothing, since it already reads px.
  model::AttrMap::insert(doc.attrs, "rulers", nlohmann::json("cm"));
  EXPECT_EQ(*applied(doc, *set_ruler_unit(doc, RulerUnit::Pt, std::nullopt)).attrs.get("rulers"),
            (nlohmann::json{{"unit", "pt"}}));
  model::AttrMap::insert(doc.attrs, "rulers", nlohmann::json{{"unit", "furlong"}});
  EXPECT_FALSE(set_ruler_unit(doc, RulerUnit::Px, std::nullopt));
}

TEST(Guides, GuideUnderThePointAndViewFlags) {
  Document doc;
  const PageId page = doc.pages[0].id;
  doc = applied(doc, *add_guide(doc, page, kVertical, std::nullopt, 100));
  doc = applied(doc, *add_guide(doc, page, kHorizontal, std::nullopt, 50));
  doc = applied(doc, *add_guide(doc, page, kVertical, std::nullopt, 102));
  ViewFlags flags;
  const struct {
    double x, y, zoom;
    std::optional<std::size_t> want;
  } cases[] = {
      {101, 500, 1, 0},  // equal distances: the first
      {101.5, 500, 1, 2}, {500, 53, 1, 1}, {500, 55, 1, std::nullopt},
      {500, 55, 0.5, 1},  // eight document units at half size
      {500, 500, 0, 2},   // zoom 0 reaches everything: the nearest
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guide_at(flags, doc, page, c.x, c.y, c.zoom), c.want) << c.x << " " << c.y;
  }
  EXPECT_TRUE(toggle_view_flag(flags, "guides.lock"));
  EXPECT_FALSE(guide_at(flags, doc, page, 100, 0, 1));
  EXPECT_FALSE(toggle_view_flag(flags, "view.zoom_in"));
  EXPECT_TRUE(toggle_view_flag(flags, "view.rulers"));
  EXPECT_TRUE(flags.rulers_shown);
  EXPECT_TRUE(toggle_view_flag(flags, "view.rulers"));
  EXPECT_FALSE(flags.rulers_shown);
}

TEST(Guides, FrameUnderThePointAndOfTheSelection) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto frame = [](double x0, double y0, double x1, double y1, bool visible = true) {
    model::Node n = node_of(Tag::Frame, "f");
    n.kind.get_mut<model::NodeKind::Frame>()->rect = {x0, y0, x1, y1};
    n.visible = visible;
    return n;
  };
  const NodeId big = add(doc, page, frame(0, 0, 100, 100));
  const NodeId inner = add(doc, big, frame(10, 10, 30, 30));
  add(doc, page, frame(0, 0, 20, 20, false));
  add(doc, page, frame(50, 50, 70, 70));  // as small as another, later
  add(doc, page, frame(40, 40, 60, 60));
  const NodeId leaf = add(doc, inner, rect(1, 1, 2, 2));
  const struct {
    double x, y;
    std::optional<geom::Rect> want;
  } cases[] = {
      {15, 15, geom::Rect{10, 10, 30, 30}},  // the smaller, nested one
      {5, 5, geom::Rect{0, 0, 100, 100}},    // the hidden smaller one is skipped
      {55, 55, geom::Rect{50, 50, 70, 70}},  // equal areas: the earlier in the walk
      {100, 50, std::nullopt},               // right edges are outside
      {0, 0, geom::Rect{0, 0, 100, 100}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_under_point(doc, page, c.x, c.y), c.want) << c.x << " " << c.y;
  }
  EXPECT_EQ(selection_frame_bounds(doc, std::vector<NodeId>{leaf}), (geom::Rect{10, 10, 30, 30}));
  EXPECT_FALSE(selection_frame_bounds(doc, std::vector<NodeId>{NodeId{}}));
}

TEST(RulerTicks, StepsAndPositions) {
  // 1 px per unit: 50 units fit in 50 pixels, minor every 10.
  RulerTicks t = ruler_ticks(RulerUnit::Px, -20, 120, 1, 0);
  ASSERT_EQ(t.major.size(), 3u);
  EXPECT_EQ(t.major[0], (std::pair<double, double>{0, 0}));
  EXPECT_EQ(t.major[2], (std::pair<double, double>{100, 100}));
  EXPECT_FALSE(std::signbit(t.major[0].second));
  EXPECT_EQ(t.minor.front(), -20);
  EXPECT_EQ(t.minor.back(), 120);
  // Inches at 1 px per point: one inch is 72 px, so the step is 1 inch and
  // the ruler reads from the origin.
  t = ruler_ticks(RulerUnit::In, 0, 300, 1, 10);
  ASSERT_FALSE(t.major.empty());
  EXPECT_EQ(t.major[0].second, 0);
  EXPECT_EQ(t.major[1], (std::pair<double, double>{82, 1}));
  // Zoomed out: a step of 2, 5 or 10 times a power of ten; minor ticks
  // too close together are left out.
  t = ruler_ticks(RulerUnit::Px, 0, 1000, 0.1, 0);
  EXPECT_EQ(t.major[1].second, 500);
  EXPECT_EQ(t.minor.size(), 11u);
  t = ruler_ticks(RulerUnit::Px, 0, 1000, 0.2, 0);
  EXPECT_EQ(t.major[1].second, 500);
  EXPECT_EQ(t.minor.size(), 11u);
}

// The major step (ruler units) and the minor spacing (document units) by
// unit and zoom: the first of 1, 2, 5 times a power of ten that spans at
// least 50 screen pixels, and a fifth of it.
TEST(RulerTicks, StepTable) {
  const struct {
    RulerUnit unit;
    double zoom;
    double step;
    double minor;
  } cases[] = {
      {RulerUnit::Pt, 1, 50, 10},
      {RulerUnit::Pt, 0.5, 100, 20},
      {RulerUnit::Px, 2, 50, 10},  // 25 units are 50 pixels: 50 is the first at least 25
      {RulerUnit::Px, 3, 20, 4},
      {RulerUnit::In, 1, 1, 72.0 / 5},
      {RulerUnit::Mm, 1, 20, 4 * 72.0 / 25.4},
      {RulerUnit::Cm, 2, 1, 0.2 * 720.0 / 25.4},
      {RulerUnit::Pc, 1, 5, 12},
      {RulerUnit::Px, 0.04, 2000, 400},
      {RulerUnit::Px, 1000, 0.05, 0.01},
  };
  for (const auto& c : cases) {
    const double g = unit_size(c.unit);
    const RulerTicks t = ruler_ticks(c.unit, 0, 4 * c.step * g, c.zoom, 0);
    ASSERT_GE(t.major.size(), 2u) << unit_name(c.unit) << " " << c.zoom;
    EXPECT_NEAR(t.major[1].second - t.major[0].second, c.step, c.step * 1e-9)
        << unit_name(c.unit) << " " << c.zoom;
    EXPECT_NEAR(t.major[1].first - t.major[0].first, c.step * g, c.step * g * 1e-9);
    ASSERT_GE(t.minor.size(), 2u);
    EXPECT_NEAR(t.minor[1] - t.minor[0], c.minor, c.minor * 1e-9)
        << unit_name(c.unit) << " " << c.zoom;
  }
}

TEST(RulerTicks, OutsideNumbersStayBounded) {
  const struct {
    double start, end, zoom;
  } cases[] = {
      {-kInf, kInf, 1},    {0, kInf, 1},          {kNaN, 10, 1},     {0, 100, 1e-300},
      {0, 100, 0},         {0, 100, kNaN},        {0, 100, 1e300},   {-1e300, 1e300, 1},
      {1e17, 1e17 + 1e6, 1}, {-1e300, 1e300, 1e-300}, {0, 1e308, 1e308},
  };
  for (const auto& c : cases) {
    const RulerTicks t = ruler_ticks(RulerUnit::Mm, c.start, c.end, c.zoom, 0);
    EXPECT_LE(t.major.size(), kMaxTicks) << c.start << " " << c.end << " " << c.zoom;
    EXPECT_LE(t.minor.size(), kMaxTicks) << c.start << " " << c.end << " " << c.zoom;
  }
}

}  // namespace
}  // namespace commands::guides
