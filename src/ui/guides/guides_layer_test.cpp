#include "ui/guides/guides_layer.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "commands/cmds/guides.hpp"
#include "commands/layout_edit.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/render_nodes_testing.hpp"
#include "ui/guides/guides_draw.hpp"
#include "ui/guides/guides_testing.hpp"

namespace ui::guides {
namespace {

namespace cg = ::commands::guides;
using canvas::Canvas;
using canvas::CanvasState;
using canvas::Modifiers;
using canvas::testing::RecordingHost;
using canvas::testing::RecordingSurface;
using testing::HistoryGuidesHost;
using namespace render::testing;

class GtkTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kTypes = ::testing::AddGlobalTestEnvironment(new GtkTypes);
const auto& kFonts = text::testing::use_test_fonts();

constexpr Modifiers kNone{};
constexpr Modifiers kAlt{false, false, true};

model::Document with_guides(model::Document doc, std::vector<model::Guide> guides) {
  auto tx = cg::set_page_guides(doc, doc.pages[0].id, std::move(guides), "guides", std::nullopt);
  EXPECT_TRUE(tx.has_value());
  auto out = model::tx::apply(doc, *tx);
  EXPECT_TRUE(out.has_value());
  return out->document;
}

Node named(Node n, std::string_view name) {
  n.name = model::SharedText(name);
  return n;
}

model::Guide guide(double position, std::uint8_t axis) {
  return model::Guide::make(position, axis).value();
}

class GuidesLayerTest : public ::testing::Test {
 protected:
  DocBuilder b;
  std::shared_ptr<RecordingHost> canvas_host;
  RecordingSurface surface;
  base::CheckedCell<CanvasState> state;
  std::unique_ptr<Canvas> canvas;
  std::optional<model::history::EditHistory> history;
  std::shared_ptr<HistoryGuidesHost> host;
  std::shared_ptr<GuidesLayer> layer;

  void build(std::vector<model::Guide> guides = {}) {
    (void)kFonts;
    if (!guides.empty()) b.doc = with_guides(b.doc, std::move(guides));
    canvas_host = std::make_shared<RecordingHost>(b.doc, b.page);
    canvas = std::make_unique<Canvas>(canvas_host, surface, state);
    canvas->on_resized(1600, 1200);
    canvas->set_pan_zoom({0, 0}, 1.0);
    history.emplace(model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook));
    host = std::make_shared<HistoryGuidesHost>(*history, b.page);
    layer = GuidesLayer::create(host);
    GuidesLayer::attach(layer, *canvas);
  }
  [[nodiscard]] std::vector<model::Guide> page_guides() const {
    return *history->document().page(b.page)->guides;
  }
};

TEST_F(GuidesLayerTest, AFreshLayer) {
  build();
  const GuidesState st = layer->state();
  EXPECT_FALSE(st.flags.rulers_shown);
  EXPECT_TRUE(st.flags.rulers_from_frame);
  EXPECT_TRUE(st.flags.guides_shown);
  EXPECT_FALSE(st.flags.guides_locked);
  EXPECT_FALSE(st.flags.snap_pixel);
  EXPECT_FALSE(st.flags.snap_grid);
  EXPECT_TRUE(st.flags.pixel_grid);
  EXPECT_EQ(st.tool, "select");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(st.drag));
  EXPECT_TRUE(st.measurements.empty());
  EXPECT_EQ(canvas->overlay().get(), layer.get());
  EXPECT_FALSE(layer->cancel(*canvas)) << "nothing to cancel";
}

TEST_F(GuidesLayerTest, SnapPoint) {
  const struct {
    bool grid, pixel;
    geom::Point base, delta, want;
  } cases[] = {
      {true, true, {3, 4}, {2.2, 0.7}, {7, -4}},
      {false, true, {0.5, 0}, {0, 0.2}, {0.5, 0}},
      {false, true, {-0.5, 0}, {0, 0}, {-0.5, 0}},
      {true, false, {3, 4}, {11, 12}, {7, 16}},
      {false, false, {3, 4}, {2.2, 0.7}, {2.2, 0.7}},
  };
  build();
  for (const auto& c : cases) {
    const cg::ViewFlags f = layer->flags();
    if (f.snap_grid != c.grid) layer->toggle("view.snap_grid");
    if (f.snap_pixel != c.pixel) layer->toggle("view.snap_pixel");
    const geom::Point got = layer->snap_point(c.delta, c.base);
    EXPECT_NEAR(got.x, c.want.x, 1e-12) << c.grid << c.pixel << " " << c.base.x;
    EXPECT_NEAR(got.y, c.want.y, 1e-12) << c.grid << c.pixel << " " << c.base.y;
  }
}

TEST_F(GuidesLayerTest, GuidesAsSnapTargets) {
  build({guide(100, cg::kVertical), guide(50, cg::kHorizontal)});
  canvas::snap::SnapTargets t;
  layer->add_snap_targets(t);
  EXPECT_EQ(t.xs, std::vector<double>{100});
  EXPECT_EQ(t.ys, std::vector<double>{50});
  ASSERT_EQ(t.x_sources.size(), 1u);
  EXPECT_EQ(t.x_sources[0], (geom::Rect{100, -1'000'000, 100, 1'000'000}));
  layer->toggle("guides.lock");
  t = {};
  layer->add_snap_targets(t);
  EXPECT_EQ(t.xs.size(), 1u) << "locked guides still snap";
  layer->toggle("guides.lock");
  layer->toggle("guides.hide");
  t = {};
  layer->add_snap_targets(t);
  EXPECT_TRUE(t.xs.empty() && t.ys.empty()) << "hidden guides do not";
}

TEST_F(GuidesLayerTest, PixelGrid) {
  const struct {
    double zoom;
    geom::Rect view;
    std::size_t xs, ys;
  } cases[] = {
      {5.99, {0, 0, 1797, 1198}, 0, 0},
      {6, {0, 0, 1800, 1200}, 301, 201},  // 300 × 200 units
      {6, {0, 0, 1803, 1200}, 301, 201},  // the span ends between whole numbers
      {6, {0, 0, 2412, 1200}, 0, 0},      // more than 400 units across
      {64, {0, 0, 1280, 640}, 21, 11},
  };
  for (const auto& c : cases) {
    draw::OverlayContext ctx;
    ctx.zoom = c.zoom;
    ctx.view = c.view;
    const draw::GridLines g = draw::pixel_grid(ctx);
    EXPECT_EQ(g.xs.size(), c.xs) << c.zoom << " " << c.view.x1;
    EXPECT_EQ(g.ys.size(), c.ys) << c.zoom << " " << c.view.y1;
  }
  draw::OverlayContext ctx;
  ctx.zoom = 6;
  ctx.pan = {0.4, 0};
  ctx.view = {0, 0, 30, 30};
  EXPECT_EQ(draw::pixel_grid(ctx).xs.front(), 0) << "lines sit on whole pixels";
}

TEST_F(GuidesLayerTest, FrameRecordsAndWhereNamesShow) {
  const model::NodeId plain = b.add(named(frame(0, 0, 23, 100), "Narrow"));
  const model::NodeId wide = b.add(named(with_fill(frame(100, 0, 124, 100), rgb(1, 1, 1)), "Wide"));
  const model::NodeId same = b.add(named(with_fill(frame(5, 5, 10, 10), rgb(1, 1, 1)), "Same"), wide);
  const model::NodeId other = b.add(named(with_fill(frame(5, 5, 10, 10), rgb(1, 0, 0)), "Red"), wide);
  const model::NodeId bare = b.add(named(frame(5, 5, 10, 10), "Bare"), other);
  Node hidden_frame = named(frame(0, 0, 50, 50), "Hidden");
  hidden_frame.visible = false;
  b.add(std::move(hidden_frame));
  build();
  const auto records = draw::frame_records(history->document(), b.page);
  ASSERT_EQ(records.size(), 4u);
  const struct {
    model::NodeId id;
    bool outline, name;
  } want[] = {{plain, true, true}, {wide, false, true}, {same, true, false}, {bare, true, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].id, want[i].id) << i;
    EXPECT_EQ(records[i].outline, want[i].outline) << i;
    EXPECT_EQ(records[i].name_shown, want[i].name) << i;
  }
  EXPECT_FALSE(draw::name_drawn(records[0], 1.0, {})) << "23 pixels wide";
  EXPECT_TRUE(draw::name_drawn(records[1], 1.0, {})) << "24 pixels wide";
  EXPECT_TRUE(draw::name_drawn(records[0], 2.0, {})) << "46 pixels at zoom 2";
  const std::vector<model::NodeId> sel{wide};
  EXPECT_FALSE(draw::name_drawn(records[1], 1.0, sel)) << "selected";
  EXPECT_FALSE(draw::name_drawn(records[2], 10.0, {})) << "nested names never show";
}

TEST_F(GuidesLayerTest, AGuidePulledFromTheRuler) {
  build();
  layer->toggle("view.rulers");
  // Released over the ruler: nothing.
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 10, 300));
  ASSERT_TRUE(layer->state().shown_guide.has_value());
  EXPECT_EQ(layer->state().shown_guide->axis, cg::kVertical);
  EXPECT_TRUE(layer->released(*canvas, kNone, 15, 310));
  EXPECT_TRUE(host->steps.empty());
  EXPECT_FALSE(layer->state().shown_guide.has_value());
  // Released on the canvas: one step.
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 300, 10));
  EXPECT_TRUE(layer->motion(*canvas, kNone, 300, 120.4));
  EXPECT_TRUE(layer->released(*canvas, kNone, 300, 120.4));
  EXPECT_EQ(host->steps, std::vector<std::string>{"guides.edit"});
  EXPECT_EQ(page_guides(), std::vector<model::Guide>{guide(120.4, cg::kHorizontal)});
  EXPECT_FALSE(layer->released(*canvas, kNone, 300, 120)) << "no drag left";
}

TEST_F(GuidesLayerTest, GuideHitToleranceIsFourScreenPixelsAtEveryZoom) {
  build({guide(100, cg::kVertical)});
  for (const double zoom : {0.25, 1.0, 3.0, 16.0}) {
    canvas->set_pan_zoom({7, 0}, zoom);
    const double at = 100 * zoom + 7;
    EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, at + 3, 500)) << zoom;
    EXPECT_TRUE(layer->cancel(*canvas)) << zoom;
    EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, at - 3.9, 500)) << zoom;
    EXPECT_TRUE(layer->cancel(*canvas)) << zoom;
    EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, at + 5, 500)) << zoom;
  }
  layer->toggle("guides.lock");
  canvas->set_pan_zoom({0, 0}, 1);
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 100, 500)) << "locked";
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 2, 100, 500)) << "nor double-clicked";
}

TEST_F(GuidesLayerTest, GuideDragsMoveSnapAndDelete) {
  build({guide(100, cg::kVertical), guide(40, cg::kHorizontal)});
  layer->toggle("view.snap_pixel");
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 100, 500));
  EXPECT_TRUE(layer->motion(*canvas, kNone, 10.4, 500));
  EXPECT_EQ(layer->state().shown_guide->drag.position, 10);
  EXPECT_TRUE(layer->released(*canvas, kNone, 30.4, 500)) << "the release keeps the last motion";
  EXPECT_EQ(page_guides()[0], guide(10, cg::kVertical));
  // Onto the horizontal ruler band, rulers hidden: deleted.
  ASSERT_FALSE(layer->flags().rulers_shown);
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, 600, 40));
  EXPECT_TRUE(layer->motion(*canvas, kNone, 600, 12));
  EXPECT_TRUE(layer->released(*canvas, kNone, 600, 12));
  EXPECT_EQ(page_guides(), std::vector<model::Guide>{guide(10, cg::kVertical)});
  EXPECT_EQ(host->steps.size(), 2u);
}

TEST_F(GuidesLayerTest, ToolsOtherThanSelectionPassPressesOn) {
  build({guide(100, cg::kVertical)});
  layer->toggle("view.rulers");
  layer->set_tool("pen");
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 10, 300));
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 100, 300));
  layer->set_tool("");
  EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, 100, 300)) << "the empty id counts as select";
}

TEST_F(GuidesLayerTest, AltMeasurementsAndTheirRedraws) {
  const model::NodeId a = b.add(filled_rect(0, 0, 100, 100));
  b.add(filled_rect(200, 0, 300, 100));
  build();
  host->sel = {a};
  const int start = surface.draws;
  layer->key_pressed(*canvas, GDK_KEY_Alt_L, kAlt);
  EXPECT_EQ(surface.draws, start) << "no pointer yet";
  layer->key_released(*canvas, GDK_KEY_Alt_L, kNone);
  EXPECT_EQ(surface.draws, start) << "nothing shown, nothing redrawn";
  EXPECT_FALSE(layer->motion(*canvas, kAlt, 250, 50));
  const auto m = layer->state().measurements;
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (Measurement{100, 50, 200, 50, "100"}));
  const int drawn = surface.draws;
  layer->key_released(*canvas, GDK_KEY_Alt_R, kNone);
  EXPECT_TRUE(layer->state().measurements.empty());
  EXPECT_GT(surface.draws, drawn);
}

TEST_F(GuidesLayerTest, RulerMenu) {
  build();
  EXPECT_FALSE(layer->ruler_menu(5, 300).has_value()) << "rulers hidden";
  layer->toggle("view.rulers");
  EXPECT_FALSE(layer->ruler_menu(300, 300).has_value()) << "off the bands";
  const auto items = layer->ruler_menu(5, 300);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 6u);
  EXPECT_EQ((*items)[0], (RulerMenuItem{"rulers.unit.pt", "pt", false}));
  EXPECT_EQ((*items)[1], (RulerMenuItem{"rulers.unit.px", "px", true}));
  EXPECT_EQ((*items)[5].command, "rulers.unit.pc");
}

TEST_F(GuidesLayerTest, LeavingTheEnteredGroupClearsThePath) {
  const model::NodeId g = b.add(group());
  b.add(filled_rect(0, 0, 10, 10), g);
  build();
  canvas->set_entered_group(g);
  (void)layer->pressed(*canvas, kNone, 1, 1500, 1100);
  EXPECT_EQ(layer->state().entered_path, std::vector<model::NodeId>{g});
  canvas->set_entered_group(std::nullopt);
  (void)layer->pressed(*canvas, kNone, 1, 1500, 1100);
  EXPECT_TRUE(layer->state().entered_path.empty());
}

TEST(GuidesFrames, KeptWhileOnlyLeavesChange) {
  DocBuilder b;
  const model::NodeId f = b.add(with_fill(frame(0, 0, 100, 100), rgb(1, 1, 1)));
  const model::NodeId leaf = b.add(filled_rect(10, 10, 20, 20), f);
  const model::NodeId top = b.add(filled_rect(200, 10, 220, 20));
  const model::Document start = b.doc;
  const auto changed = [&](auto&& edit) {
    DocBuilder c = b;
    edit(c);
    return !frames_unchanged(start, c.doc, b.page);
  };
  EXPECT_FALSE(changed([](DocBuilder&) {})) << "the same document";
  EXPECT_FALSE(changed([&](DocBuilder& c) { c.set(leaf, filled_rect(30, 30, 40, 40)); }));
  EXPECT_FALSE(changed([&](DocBuilder& c) { c.set(top, filled_rect(0, 0, 5, 5)); }));
  EXPECT_TRUE(changed([&](DocBuilder& c) { c.set(f, frame(0, 0, 50, 50)); })) << "the frame";
  EXPECT_TRUE(changed([&](DocBuilder& c) { c.add(frame(0, 0, 5, 5)); })) << "a new frame";
  EXPECT_TRUE(changed([&](DocBuilder& c) { c.remove(top); }));
  EXPECT_TRUE(changed([&](DocBuilder& c) { c.add(filled_rect(0, 0, 5, 5), f); }));
  EXPECT_TRUE(frames_unchanged(start, start, b.page));
  EXPECT_FALSE(frames_unchanged(start, start, model::PageId(999999)));
}

void draw(GuidesLayer& layer, Canvas& canvas) {
  GtkSnapshot* snapshot = gtk_snapshot_new();
  layer.snapshot(canvas, snapshot);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  if (node != nullptr) gsk_render_node_unref(node);
}

TEST_F(GuidesLayerTest, BreadcrumbsOfTheEnteredGroups) {
  const model::NodeId g1 = b.add(named(group(), "Outer"));
  const model::NodeId g2 = b.add(named(group(), "Inner"), g1);
  b.add(filled_rect(0, 0, 10, 10), g2);
  build();
  draw(*layer, *canvas);
  EXPECT_TRUE(layer->state().crumbs.empty());
  canvas->set_entered_group(g2);
  draw(*layer, *canvas);
  const auto crumbs = layer->state().crumbs;
  ASSERT_EQ(crumbs.size(), 3u) << "back, the page and the outer group; the last is not clickable";
  EXPECT_EQ(crumbs[0].depth, std::nullopt);
  EXPECT_EQ(crumbs[1].depth, std::optional<std::size_t>(0));
  EXPECT_EQ(crumbs[2].depth, std::optional<std::size_t>(1));
  EXPECT_EQ(crumbs[0].y0, 10);
  EXPECT_LT(crumbs[0].x1, crumbs[1].x0);
  EXPECT_EQ(crumbs[1].x0 - crumbs[0].x1, 4) << "chips 4 pixels apart";
  layer->toggle("view.rulers");
  draw(*layer, *canvas);
  EXPECT_EQ(layer->state().crumbs[0].y0, 28);

  // The outer group's chip leaves the inner group.
  const CrumbHit outer = layer->state().crumbs[2];
  EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, outer.x0 + 1, outer.y0 + 1));
  EXPECT_EQ(canvas->entered_group(), g1);
  draw(*layer, *canvas);
  const CrumbHit back = layer->state().crumbs[0];
  EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, back.x0 + 1, back.y0 + 1));
  EXPECT_EQ(canvas->entered_group(), std::nullopt);
}

TEST_F(GuidesLayerTest, AroundTheEnteredGroupTheOtherObjectsAreDimmed) {
  const model::NodeId g = b.add(group());
  b.add(filled_rect(0, 0, 10, 10), g);
  b.add(filled_rect(100, 100, 150, 120));
  b.add(filled_rect(5000, 5000, 5010, 5010));  // out of view
  build();
  layer->set_tool("pen");
  const auto dims = [&] {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    layer->snapshot(*canvas, snapshot);
    std::vector<graphene_rect_t> out;
    for (const auto& leaf : canvas::testing::leaves_of(snapshot)) {
      if (leaf.type == GSK_COLOR_NODE && std::abs(leaf.color.alpha - 0.5f) < 1e-6)
        out.push_back(leaf.bounds);
    }
    return out;
  };
  layer->toggle("view.pixel_grid");
  EXPECT_TRUE(dims().empty()) << "no group entered";
  canvas->set_entered_group(g);
  auto boxes = dims();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].origin.x, 100);
  EXPECT_EQ(boxes[0].size.width, 50);
  canvas->set_pan_zoom({10, 0}, 2.0);
  boxes = dims();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].origin.x, 210) << "the kept boxes are mapped anew";
  EXPECT_EQ(boxes[0].size.width, 100);
}

TEST_F(GuidesLayerTest, TheRulersFollowTheFrameUnderThePointer) {
  b.add(named(with_fill(frame(100, 100, 300, 300), rgb(1, 1, 1)), "Board"));
  build();
  layer->toggle("view.rulers");
  const struct {
    double x, y;
    geom::Point origin;
  } steps[] = {
      {150, 150, {100, 100}},  // over the frame
      {5, 150, {100, 100}},    // on the ruler: kept
      {800, 800, {0, 0}},      // empty canvas
      {250, 12, {0, 0}},       // on the ruler again: kept
  };
  for (const auto& st : steps) {
    (void)layer->motion(*canvas, kNone, st.x, st.y);
    draw(*layer, *canvas);
    EXPECT_EQ(layer->state().cached_origin, std::optional(st.origin)) << st.x << ", " << st.y;
  }
  EXPECT_EQ(layer->state().ruler_marker, std::optional(geom::Point{250, 12}));
}

TEST_F(GuidesLayerTest, AFrameNameIsClickableWhereItIsDrawn) {
  const model::NodeId f = b.add(named(with_fill(frame(100, 100, 300, 300), rgb(1, 1, 1)), "Board"));
  b.add(named(with_fill(frame(400, 100, 420, 300), rgb(1, 1, 1)), "Narrow"));
  build();
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 405, 95)) << "20 pixels wide: no name";
  EXPECT_TRUE(layer->pressed(*canvas, kNone, 1, 105, 95));
  EXPECT_EQ(host->sel, std::vector<model::NodeId>{f});
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 105, 95)) << "selected frames show no name";
  EXPECT_FALSE(layer->pressed(*canvas, kNone, 1, 105, 120)) << "inside the frame";
}

TEST_F(GuidesLayerTest, CornerRadiusHandles) {
  const model::NodeId r = b.add(filled_rect(100, 100, 200, 200));
  build();
  host->sel = {r};
  layer->set_tool("direct_select");
  const auto handles = draw::corner_handles(history->document(), host->sel, 1.0);
  ASSERT_EQ(handles.size(), 4u);
  const double hx = handles[0].x, hy = handles[0].y;
  // Less than 3 pixels, no Alt: nothing.
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, hx, hy));
  EXPECT_TRUE(layer->motion(*canvas, kNone, hx + 1, hy + 1));
  EXPECT_TRUE(layer->released(*canvas, kNone, hx + 1, hy + 1));
  EXPECT_TRUE(host->steps.empty());
  EXPECT_EQ(host->previews, 0);
  // The same click with Alt: the next corner style.
  ASSERT_TRUE(layer->pressed(*canvas, kAlt, 1, hx, hy));
  EXPECT_TRUE(layer->released(*canvas, kAlt, hx, hy));
  EXPECT_EQ(host->steps, std::vector<std::string>{"corner.style"});
  // A drag: previews, then one step, the preview closed first.
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, hx, hy));
  EXPECT_TRUE(layer->motion(*canvas, kNone, hx + 10, hy + 10));
  EXPECT_GT(host->previews, 0);
  EXPECT_TRUE(history->preview_open());
  EXPECT_TRUE(layer->released(*canvas, kNone, hx + 20, hy + 20));
  EXPECT_FALSE(history->preview_open());
  EXPECT_EQ(host->steps.back(), "corner.radius");
  const auto* rect = history->document().node(r)->node->kind.get<model::NodeKind::Rect>();
  EXPECT_GT(rect->radii[0], 0);
  EXPECT_EQ(rect->radii[0], rect->radii[2]) << "without Alt every corner";
  // A cancelled drag closes its preview.
  const auto now = draw::corner_handles(history->document(), host->sel, 1.0);
  ASSERT_TRUE(layer->pressed(*canvas, kNone, 1, now[2].x - 2, now[2].y - 2));
  (void)layer->motion(*canvas, kNone, hx + 40, hy + 40);
  EXPECT_TRUE(layer->cancel(*canvas));
  EXPECT_FALSE(history->preview_open());
}

// Only Direct Selection's corner handles depend on the tool: changes that
// neither take nor leave it redraw nothing.
TEST_F(GuidesLayerTest, ToolChangesRedrawOnlyAroundDirectSelection) {
  build();
  const struct {
    const char* tool;
    bool redraws;
  } steps[] = {{"pen", false}, {"direct_select", true}, {"direct_select", false},
               {"rectangle", true}, {"", false}, {"select", false}};
  for (const auto& step : steps) {
    const int before = surface.draws;
    layer->set_tool(step.tool);
    EXPECT_EQ(surface.draws > before, step.redraws) << step.tool;
    EXPECT_EQ(layer->state().tool, step.tool);
  }
}

}  // namespace
}  // namespace ui::guides
