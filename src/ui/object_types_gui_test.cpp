// The window's own GObject types: registration, sizes, start values,
// dispose and the few behaviours the types themselves own.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ui/app_state/layer_object.hpp"
#include "ui/browser/browser_layer.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/canvas/mql_canvas_object.hpp"
#include "ui/draw/stroke_overlay.hpp"
#include "ui/icons/mode_bar.hpp"
#include "ui/icons/mode_icon.hpp"
#include "ui/motion/ease_curve.hpp"
#include "ui/motion/motion_lanes.hpp"
#include "ui/motion/motion_path_overlay.hpp"
#include "ui/pages/draw_area.hpp"
#include "ui/pages/motion_box.hpp"
#include "ui/shell/chrome_layer.hpp"
#include "ui/shell/clip_reveal.hpp"
#include "ui/shell/path_icon.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace {

class ObjectTypesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
};

// A widget of `type` owned by the caller (never floating).
GtkWidget* make_widget(GType type) {
  return GTK_WIDGET(g_object_ref_sink(g_object_new(type, nullptr)));
}

struct Size {
  int width;
  int height;
  friend bool operator==(const Size&, const Size&) = default;
};

Size measure(GtkWidget* widget) {
  Size s{};
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &s.width, nullptr, nullptr);
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &s.height, nullptr, nullptr);
  return s;
}

struct TypeRow {
  const char* name;
  GType (*get_type)();
  GType (*parent)();
  GType (*interface)();  // none: nullptr
};

GType no_parent() { return G_TYPE_OBJECT; }

const std::vector<TypeRow>& type_table() {
  static const std::vector<TypeRow> rows{
      {"MqlCanvas", mql_canvas_get_type, gtk_widget_get_type, gtk_accessible_get_type},
      {"MqlLayerObject", mql_layer_object_get_type, no_parent, nullptr},
      {"MqlStrokeOverlay", mql_stroke_overlay_get_type, gtk_widget_get_type, nullptr},
      {"MqlModeBar", mql_mode_bar_get_type, gtk_widget_get_type, nullptr},
      {"MqlModeIcon", mql_mode_icon_get_type, gtk_widget_get_type, nullptr},
      {"MqlPagesMotionBox", mql_pages_motion_box_get_type, gtk_widget_get_type, nullptr},
      {"MqlPagesDrawArea", mql_pages_draw_area_get_type, gtk_widget_get_type, nullptr},
      {"MqlClipReveal", mql_clip_reveal_get_type, gtk_widget_get_type, nullptr},
      {"MqlChromeLayer", mql_chrome_layer_get_type, gtk_widget_get_type, nullptr},
      {"MqlPathIcon", mql_path_icon_get_type, gtk_widget_get_type, nullptr},
      {"MqlCanvasObject", mql_canvas_object_get_type, no_parent, gtk_accessible_get_type},
      {"MqlMotionLanes", mql_motion_lanes_get_type, gtk_widget_get_type, nullptr},
      {"MqlMotionPathOverlay", mql_motion_path_overlay_get_type, gtk_widget_get_type, nullptr},
      {"MqlEaseCurve", mql_ease_curve_get_type, gtk_widget_get_type, nullptr},
      {"MqlBrowserLayer", mql_browser_layer_get_type, gtk_widget_get_type, nullptr},
      {"MqlTextEditCanvas", mql_text_edit_canvas_get_type, gtk_widget_get_type, nullptr},
  };
  return rows;
}

TEST_F(ObjectTypesTest, EachTypeRegistersOnceWithItsNameParentAndInterface) {
  for (const auto& row : type_table()) {
    SCOPED_TRACE(row.name);
    // First requests from several threads at once register one type.
    std::vector<GType> ids(4, G_TYPE_INVALID);
    std::vector<std::thread> askers;
    for (auto& id : ids) askers.emplace_back([&id, &row] { id = row.get_type(); });
    for (auto& t : askers) t.join();
    for (GType id : ids) EXPECT_EQ(id, ids.front());
    EXPECT_EQ(row.get_type(), ids.front());
    EXPECT_EQ(g_type_from_name(row.name), ids.front());
    EXPECT_EQ(g_type_parent(ids.front()), row.parent());
    if (row.interface != nullptr) {
      EXPECT_TRUE(g_type_is_a(ids.front(), row.interface()));
    }
    EXPECT_FALSE(G_TYPE_IS_ABSTRACT(ids.front()));
    EXPECT_FALSE(G_TYPE_IS_FINAL(ids.front())) << "registered without type flags";
    // State lives in the private area only.
    GTypeQuery own, parent;
    g_type_query(ids.front(), &own);
    g_type_query(row.parent(), &parent);
    EXPECT_EQ(own.instance_size, parent.instance_size);
    EXPECT_EQ(own.class_size, parent.class_size);
    guint signals = 0;
    g_free(g_signal_list_ids(ids.front(), &signals));
    EXPECT_EQ(signals, 0u);
  }
}

TEST_F(ObjectTypesTest, WidgetsMeasureTheirFixedSizes) {
  struct Case {
    const char* what;
    GtkWidget* (*make)();
    Size expected;
  };
  const Case cases[] = {
      {"canvas", [] { return make_widget(MQL_TYPE_CANVAS); }, {200, 200}},
      {"mode bar", [] { return make_widget(MQL_TYPE_MODE_BAR); }, {476, 50}},
      {"mode bar, extra 34",
       [] {
         GtkWidget* bar = make_widget(MQL_TYPE_MODE_BAR);
         ui::icons::set_extra_height(MQL_MODE_BAR(bar), 34);
         return bar;
       },
       {476, 84}},
      {"mode icon 0", [] { return GTK_WIDGET(g_object_ref_sink(ui::icons::new_mode_icon(0))); },
       {22, 16}},
      {"mode icon 2", [] { return GTK_WIDGET(g_object_ref_sink(ui::icons::new_mode_icon(2))); },
       {16, 16}},
      {"mode icon 3", [] { return GTK_WIDGET(g_object_ref_sink(ui::icons::new_mode_icon(3))); },
       {16, 16}},
      {"ease curve", [] { return make_widget(MQL_TYPE_EASE_CURVE); }, {40, 22}},
      {"path icon", [] { return make_widget(MQL_TYPE_PATH_ICON); }, {18, 18}},
      {"text editor", [] { return make_widget(MQL_TYPE_TEXT_EDIT_CANVAS); }, {100, 100}},
      {"stroke overlay", [] { return make_widget(MQL_TYPE_STROKE_OVERLAY); }, {0, 0}},
      {"draw area", [] { return make_widget(MQL_TYPE_PAGES_DRAW_AREA); }, {0, 0}},
      {"chrome layer", [] { return make_widget(MQL_TYPE_CHROME_LAYER); }, {0, 0}},
      {"motion path overlay", [] { return make_widget(MQL_TYPE_MOTION_PATH_OVERLAY); }, {0, 0}},
      {"browser layer", [] { return make_widget(MQL_TYPE_BROWSER_LAYER); }, {0, 0}},
      {"empty motion box", [] { return make_widget(MQL_TYPE_PAGES_MOTION_BOX); }, {0, 0}},
      {"empty clip reveal", [] { return make_widget(MQL_TYPE_CLIP_REVEAL); }, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* w = c.make();
    EXPECT_EQ(measure(w), c.expected);
    g_object_unref(w);
  }
}

TEST_F(ObjectTypesTest, MotionLanesGrowARowAtATimeUpToFour) {
  GtkWidget* lanes = make_widget(MQL_TYPE_MOTION_LANES);
  const std::pair<std::size_t, int> cases[] = {{0, 52}, {1, 52}, {2, 82}, {3, 112}, {4, 142}, {9, 142}};
  for (auto [rows, height] : cases) {
    ui::motion::LanesModel model;
    model.rows.resize(rows);
    ui::motion::set_model(MQL_MOTION_LANES(lanes), std::move(model));
    EXPECT_EQ(measure(lanes), (Size{320, height})) << rows << " rows";
  }
  int allocations = 0;
  ui::motion::set_allocate_callback(MQL_MOTION_LANES(lanes), [&] { ++allocations; });
  GtkAllocation box{0, 0, 320, 142};
  gtk_widget_size_allocate(lanes, &box, -1);
  EXPECT_EQ(allocations, 1);
  g_object_unref(lanes);
}

TEST_F(ObjectTypesTest, ClipRevealShowsItsFractionOfTheChild) {
  GtkWidget* reveal = make_widget(MQL_TYPE_CLIP_REVEAL);
  EXPECT_EQ(gtk_widget_get_overflow(reveal), GTK_OVERFLOW_HIDDEN);
  GtkWidget* child = gtk_label_new(nullptr);
  gtk_widget_set_size_request(child, 301, 40);
  ui::shell::set_child(MQL_CLIP_REVEAL(reveal), child);
  ui::shell::set_by_width(MQL_CLIP_REVEAL(reveal), true);
  ui::shell::set_fraction(MQL_CLIP_REVEAL(reveal), 0.5);
  int min = -1, nat = -1;
  gtk_widget_measure(reveal, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
  EXPECT_EQ(min, 0);
  EXPECT_EQ(nat, 151);
  gtk_widget_measure(reveal, GTK_ORIENTATION_VERTICAL, -1, &min, &nat, nullptr, nullptr);
  EXPECT_EQ(nat, 40) << "the other dimension is the child's";
  // The child keeps its width; its right edge stays at the reveal's.
  GtkAllocation box{0, 0, 151, 40};
  gtk_widget_size_allocate(reveal, &box, -1);
  EXPECT_EQ(gtk_widget_get_width(child), 301);
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(child, reveal, &bounds));
  EXPECT_FLOAT_EQ(bounds.origin.x + bounds.size.width, 151.0f);
  // Outside 0..1 measures as the nearer end; only a full reveal stops
  // clipping.
  const std::pair<double, int> ends[] = {{1.7, 301}, {-0.3, 0}, {std::nan(""), 0}};
  for (auto [fraction, width] : ends) {
    ui::shell::set_fraction(MQL_CLIP_REVEAL(reveal), fraction);
    gtk_widget_measure(reveal, GTK_ORIENTATION_HORIZONTAL, -1, &min, &nat, nullptr, nullptr);
    EXPECT_EQ(nat, width) << fraction;
    EXPECT_EQ(min, 0);
    EXPECT_EQ(gtk_widget_get_overflow(reveal),
              width == 301 ? GTK_OVERFLOW_VISIBLE : GTK_OVERFLOW_HIDDEN);
  }
  g_object_unref(reveal);
}

TEST_F(ObjectTypesTest, MotionBoxMeasuresAndAllocatesAsItsChild) {
  GtkWidget* box = make_widget(MQL_TYPE_PAGES_MOTION_BOX);
  auto& p = ui::pages::private_of(MQL_PAGES_MOTION_BOX(box));
  EXPECT_EQ(p.opacity, 1.0);
  EXPECT_EQ(p.scale, 1.0);
  GtkWidget* child = gtk_label_new(nullptr);
  gtk_widget_set_size_request(child, 120, 35);
  ui::pages::set_child(MQL_PAGES_MOTION_BOX(box), child);
  EXPECT_EQ(measure(box), (Size{120, 35}));
  GtkAllocation alloc{0, 0, 300, 200};
  gtk_widget_size_allocate(box, &alloc, -1);
  EXPECT_EQ(gtk_widget_get_width(child), 300);
  EXPECT_EQ(gtk_widget_get_height(child), 200);
  g_object_unref(box);
}

// A subtype whose instance set-up runs between the chrome layer's and its
// `constructed`.
std::vector<int> widths_before_constructed;
GType chrome_layer_probe_type() {
  static GType type = [] {
    GTypeQuery q;
    g_type_query(MQL_TYPE_CHROME_LAYER, &q);
    return g_type_register_static_simple(
        MQL_TYPE_CHROME_LAYER, "TestChromeLayerProbe", q.class_size, nullptr, q.instance_size,
        [](GTypeInstance* instance, gpointer) {
          auto& p = ui::shell::private_of(MQL_CHROME_LAYER(instance));
          widths_before_constructed = {p.left_width, p.right_width};
        },
        GTypeFlags(0));
  }();
  return type;
}

TEST_F(ObjectTypesTest, ChromeLayerPanelsAreZeroUntilConstructedThen300) {
  GtkWidget* layer = make_widget(chrome_layer_probe_type());
  EXPECT_EQ(widths_before_constructed, (std::vector<int>{0, 0}));
  auto& p = ui::shell::private_of(MQL_CHROME_LAYER(layer));
  EXPECT_EQ(p.left_width, 300);
  EXPECT_EQ(p.right_width, 300);
  EXPECT_TRUE(gtk_widget_get_hexpand(layer) && gtk_widget_get_vexpand(layer));
  g_object_unref(layer);
}

TEST_F(ObjectTypesTest, ChromeLayerDisposeUnparentsFloatingChildrenInOrder) {
  GtkWidget* layer = make_widget(MQL_TYPE_CHROME_LAYER);
  std::vector<std::string> order;
  for (const char* name : {"a", "b", "c"}) {
    GtkWidget* child = gtk_label_new(name);
    ui::shell::add_floating(MQL_CHROME_LAYER(layer), child, ui::shell::ChromePlacement::TopLeft);
    g_signal_connect(child, "notify::parent", G_CALLBACK(+[](GObject* o, GParamSpec*, gpointer out) {
                       static_cast<std::vector<std::string>*>(out)->push_back(
                           gtk_label_get_text(GTK_LABEL(o)));
                     }),
                     &order);
  }
  g_object_run_dispose(G_OBJECT(layer));
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(gtk_widget_get_first_child(layer), nullptr);
  EXPECT_TRUE(ui::shell::private_of(MQL_CHROME_LAYER(layer)).children.borrow()->empty());
  g_object_unref(layer);
}

TEST_F(ObjectTypesTest, DisposeTwiceIsSafeForEveryType) {
  for (const auto& row : type_table()) {
    SCOPED_TRACE(row.name);
    GObject* object = G_OBJECT(g_object_new(row.get_type(), nullptr));
    if (g_object_is_floating(object)) g_object_ref_sink(object);
    g_object_run_dispose(object);
    g_object_run_dispose(object);
    g_object_unref(object);
  }
  // With what dispose takes out present.
  GtkWidget* box = make_widget(MQL_TYPE_PAGES_MOTION_BOX);
  GtkWidget* child = GTK_WIDGET(g_object_ref_sink(gtk_label_new("x")));
  ui::pages::set_child(MQL_PAGES_MOTION_BOX(box), child);
  g_object_run_dispose(G_OBJECT(box));
  g_object_run_dispose(G_OBJECT(box));
  EXPECT_EQ(gtk_widget_get_parent(child), nullptr);
  EXPECT_EQ(G_OBJECT(child)->ref_count, 1u);
  g_object_unref(child);
  g_object_unref(box);

  GtkWidget* bar = make_widget(MQL_TYPE_MODE_BAR);
  EXPECT_NE(gtk_widget_get_first_child(bar), nullptr);
  g_object_run_dispose(G_OBJECT(bar));
  g_object_run_dispose(G_OBJECT(bar));
  EXPECT_EQ(gtk_widget_get_first_child(bar), nullptr);
  g_object_unref(bar);

  GtkWidget* editor = make_widget(MQL_TYPE_TEXT_EDIT_CANVAS);
  auto& ep = ui::text_edit::private_of(MQL_TEXT_EDIT_CANVAS(editor));
  GtkIMContext* im = gtk_im_context_simple_new();
  gtk_im_context_set_client_widget(im, editor);
  *ep.im_context.borrow_mut() = ui::gobject::Ref<GtkIMContext>::ref(im);
  const guint timer = g_timeout_add(530, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  *ep.blink_timer.borrow_mut() = timer;
  g_object_run_dispose(G_OBJECT(editor));
  g_object_run_dispose(G_OBJECT(editor));
  EXPECT_EQ(g_main_context_find_source_by_id(nullptr, timer), nullptr);
  EXPECT_EQ(G_OBJECT(im)->ref_count, 1u) << "released once";
  g_object_unref(im);
  g_object_unref(editor);
}

TEST_F(ObjectTypesTest, TabSelectAsksOnlyAModeBarParent) {
  GtkWidget* bar = make_widget(MQL_TYPE_MODE_BAR);
  std::vector<int> selected;
  ui::icons::set_mode_change_callback(MQL_MODE_BAR(bar),
                                      [&](std::uint8_t m) { selected.push_back(m); });
  GtkWidget* third = gtk_widget_get_next_sibling(
      gtk_widget_get_next_sibling(gtk_widget_get_first_child(bar)));
  ASSERT_TRUE(MQL_IS_MODE_ICON(third));
  EXPECT_TRUE(gtk_widget_activate_action(third, "tab.select", nullptr));
  EXPECT_EQ(selected, (std::vector<int>{2}));
  EXPECT_EQ(ui::icons::private_of(MQL_MODE_BAR(bar)).position.to, 6.0f + 116.0f * 2);
  EXPECT_TRUE(gtk_widget_activate_action(third, "tab.select", nullptr));
  EXPECT_EQ(selected.size(), 1u) << "the selected mode again changes nothing";

  // In a plain box, or with no parent, nothing is asked of anyone.
  GtkWidget* box = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0)));
  GtkWidget* icon = ui::icons::new_mode_icon(1);
  gtk_box_append(GTK_BOX(box), icon);
  EXPECT_TRUE(gtk_widget_activate_action(icon, "tab.select", nullptr));
  GtkWidget* loose = GTK_WIDGET(g_object_ref_sink(ui::icons::new_mode_icon(3)));
  EXPECT_TRUE(gtk_widget_activate_action(loose, "tab.select", nullptr));
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_EQ(ui::icons::private_of(MQL_MODE_BAR(bar)).selected, 2);
  g_object_unref(loose);
  g_object_unref(box);
  g_object_unref(bar);
}

TEST_F(ObjectTypesTest, StartValuesOfTheWidgetRecords) {
  GtkWidget* icon = make_widget(MQL_TYPE_MODE_ICON);
  const GdkRGBA grey{0.706f, 0.737f, 0.784f, 1.0f};
  EXPECT_TRUE(gdk_rgba_equal(&*ui::icons::private_of(MQL_MODE_ICON(icon)).colour.borrow(), &grey));
  EXPECT_EQ(ui::icons::private_of(MQL_MODE_ICON(icon)).intro_elapsed, INFINITY);
  g_object_unref(icon);

  GtkWidget* bar = make_widget(MQL_TYPE_MODE_BAR);
  const auto& bp = ui::icons::private_of(MQL_MODE_BAR(bar));
  EXPECT_EQ(bp.selected, 0);
  EXPECT_EQ(bp.position.to, 6.0f);
  EXPECT_FLOAT_EQ(bp.pill_colour.green, 154.0f / 255.0f);
  EXPECT_FLOAT_EQ(bp.pill_colour.alpha, 0.16f);
  EXPECT_EQ(bp.icons.borrow()->size(), 4u);
  g_object_unref(bar);

  GtkWidget* editor = make_widget(MQL_TYPE_TEXT_EDIT_CANVAS);
  const auto& ep = ui::text_edit::private_of(MQL_TEXT_EDIT_CANVAS(editor));
  EXPECT_TRUE(ep.queued && ep.changed && !*ep.changed->borrow());
  EXPECT_EQ(ep.to_widget.xx * ep.to_widget.yy, 1.0);
  EXPECT_TRUE(ep.caret_shown);
  EXPECT_TRUE(gtk_widget_has_css_class(editor, "text-edit-canvas"));
  g_object_unref(editor);

  GtkWidget* overlay = make_widget(MQL_TYPE_MOTION_PATH_OVERLAY);
  EXPECT_TRUE(gtk_widget_get_can_target(overlay));
  EXPECT_FALSE(gtk_widget_get_can_focus(overlay));
  g_object_unref(overlay);

  GtkWidget* stroke = make_widget(MQL_TYPE_STROKE_OVERLAY);
  EXPECT_FALSE(gtk_widget_get_can_target(stroke) || gtk_widget_get_can_focus(stroke));
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(stroke)),
            GTK_ACCESSIBLE_ROLE_PRESENTATION);
  const auto& sp = ui::draw::private_of(MQL_STROKE_OVERLAY(stroke));
  EXPECT_TRUE(sp.input_to_paint.borrow()->empty() && !sp.pending_input && !sp.clock_hooked);
  g_object_unref(stroke);

  GtkWidget* curve = make_widget(MQL_TYPE_EASE_CURVE);
  EXPECT_EQ(gtk_widget_get_halign(curve), GTK_ALIGN_CENTER);
  EXPECT_EQ(gtk_widget_get_valign(curve), GTK_ALIGN_CENTER);
  g_object_unref(curve);
}

TEST_F(ObjectTypesTest, MotionPathOverlayTakesInputOnlyOverItsPoints) {
  GtkWidget* overlay = make_widget(MQL_TYPE_MOTION_PATH_OVERLAY);
  // GTK asks an unmapped widget nothing, so ask the type itself.
  auto contains = [overlay](double x, double y) {
    return GTK_WIDGET_GET_CLASS(overlay)->contains(overlay, x, y);
  };
  EXPECT_FALSE(contains(50, 50)) << "nothing shown";
  ui::motion::set_paths(MQL_MOTION_PATH_OVERLAY(overlay), {{"n1", {{10, 10}, {40, 20}}}});
  EXPECT_FALSE(contains(20, 20)) << "no mapper yet";
  ui::motion::set_mapper(MQL_MOTION_PATH_OVERLAY(overlay), [](ui::motion::PathPoint p) {
    return ui::motion::PathPoint{p.x * 2, p.y * 2};
  });
  EXPECT_TRUE(contains(82, 41));
  EXPECT_FALSE(contains(50, 50));
  g_object_unref(overlay);
}

TEST_F(ObjectTypesTest, PathIconDrawsOnlyWithAPath) {
  GtkWidget* icon = make_widget(MQL_TYPE_PATH_ICON);
  EXPECT_TRUE(gtk_widget_has_css_class(icon, "path-icon"));
  auto draw = [icon] {
    GtkSnapshot* snapshot = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(icon)->snapshot(icon, snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    const bool drew = node != nullptr;
    if (node) gsk_render_node_unref(node);
    return drew;
  };
  EXPECT_FALSE(draw());
  namespace gsk = render::gsk_compat;
  gsk::GskPathBuilder* builder = gsk::gsk_path_builder_new();
  gsk::gsk_path_builder_move_to(builder, 2, 2);
  gsk::gsk_path_builder_line_to(builder, 16, 16);
  ui::shell::set_path(MQL_PATH_ICON(icon),
                      gsk::PathRef::adopt(gsk::gsk_path_builder_to_path(builder)));
  gsk::gsk_path_builder_unref(builder);
  EXPECT_TRUE(draw());
  g_object_unref(icon);
}

TEST_F(ObjectTypesTest, DrawAreaPaintsThroughItsOperation) {
  std::vector<Size> calls;
  GtkWidget* area = GTK_WIDGET(g_object_ref_sink(
      ui::pages::new_draw_area([&](GtkSnapshot*, int w, int h) { calls.push_back({w, h}); })));
  GtkAllocation box{0, 0, 64, 48};
  gtk_widget_size_allocate(area, &box, -1);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  GTK_WIDGET_GET_CLASS(area)->snapshot(area, snapshot);
  if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) gsk_render_node_unref(node);
  EXPECT_EQ(calls, (std::vector<Size>{{64, 48}}));
  g_object_unref(area);
}

// A fresh row reads its declared defaults: "mode" 1 (Design), as the
// layers list's rows are specified, where it once read a start value of 0.
TEST_F(ObjectTypesTest, AFreshLayerObjectHoldsItsDeclaredDefaults) {
  GObject* row = G_OBJECT(g_object_new(MQL_TYPE_LAYER_OBJECT, nullptr));
  guint mode = 99, kind = 99, owner = 99;
  char *id = nullptr, *name = nullptr, *tag = nullptr;
  gboolean hidden = true, locked = true, touching = true, fixed = true, image = true;
  g_object_get(row, "mode", &mode, "kind", &kind, "owner", &owner, "id", &id, "name", &name,
               "tag", &tag, "hidden", &hidden, "locked", &locked, "touching", &touching, "fixed",
               &fixed, "image", &image, nullptr);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(G_PARAM_SPEC_UINT(g_object_class_find_property(G_OBJECT_GET_CLASS(row), "mode"))
                ->default_value,
            1u);
  EXPECT_EQ(kind + owner, 0u);
  EXPECT_STREQ(id, "");
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(tag, "");
  EXPECT_FALSE(hidden || locked || touching || fixed || image);
  g_free(id);
  g_free(name);
  g_free(tag);
  // Ids 1 to 11, in the installed order.
  const char* names[] = {"id",     "name",     "kind",  "owner", "hidden", "locked",
                         "tag",    "touching", "fixed", "image", "mode"};
  for (guint i = 0; i < 11; ++i) {
    GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(row), names[i]);
    ASSERT_NE(spec, nullptr) << names[i];
    EXPECT_EQ(spec->param_id, i + 1) << names[i];
    EXPECT_EQ(spec->flags & (G_PARAM_CONSTRUCT | G_PARAM_CONSTRUCT_ONLY), 0) << names[i];
  }
  g_object_unref(row);
}

TEST_F(ObjectTypesTest, LayerObjectUpdatesNotifyOnlyOnChange) {
  MqlLayerObject* row = ui::app_state::new_layer_object("u-1", "Box", 5, 1);
  int notes = 0;
  g_signal_connect(row, "notify", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) {
                     ++*static_cast<int*>(n);
                   }),
                   &notes);
  using ui::app_state::LayerProp;
  EXPECT_FALSE(ui::app_state::update(row, LayerProp::Name, std::string_view("Box")));
  EXPECT_TRUE(ui::app_state::update(row, LayerProp::Name, std::string_view("Boxes")));
  EXPECT_FALSE(ui::app_state::update(row, LayerProp::Kind, std::uint32_t{5}));
  EXPECT_TRUE(ui::app_state::update(row, LayerProp::Hidden, true));
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(*ui::app_state::private_of(row).name.borrow(), "Boxes");
  g_object_unref(row);
}

TEST_F(ObjectTypesTest, CanvasObjectAnswersNothingUntilItsCreatorSetsIt) {
  auto* object = MQL_CANVAS_OBJECT(g_object_new(MQL_TYPE_CANVAS_OBJECT, nullptr));
  using namespace ui::canvas;
  EXPECT_FALSE(accessible_parent(object));
  EXPECT_FALSE(first_accessible_child(object));
  EXPECT_FALSE(next_accessible_sibling(object));
  EXPECT_EQ(accessible_bounds(object), (Bounds{0, 0, 0, 0}));
  EXPECT_FALSE(platform_state(object, 0));
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_NONE;
  g_object_get(object, "accessible-role", &role, nullptr);
  EXPECT_EQ(role, GTK_ACCESSIBLE_ROLE_IMG);
  g_object_set(object, "accessible-role", GTK_ACCESSIBLE_ROLE_BUTTON, nullptr);
  EXPECT_EQ(private_of(object).role, GTK_ACCESSIBLE_ROLE_BUTTON);

  // The same AT context every time it is asked.
  auto first = at_context(object);
  ASSERT_TRUE(first);
  EXPECT_EQ(at_context(object).get(), first.get());
  EXPECT_EQ(gtk_at_context_get_accessible(first.get()), GTK_ACCESSIBLE(object));

  GtkWidget* canvas = make_widget(MQL_TYPE_CANVAS);
  auto* sibling = MQL_CANVAS_OBJECT(g_object_new(MQL_TYPE_CANVAS_OBJECT, nullptr));
  set_accessible_parent(object, G_OBJECT(canvas));
  set_next_sibling(object, G_OBJECT(sibling));
  set_bounds(object, {4, 5, 60, 70});
  EXPECT_EQ(accessible_parent(object).get(), G_OBJECT(canvas));
  EXPECT_EQ(next_accessible_sibling(object).get(), G_OBJECT(sibling));
  EXPECT_EQ(accessible_bounds(object), (Bounds{4, 5, 60, 70}));
  // The parent is held weakly.
  g_object_unref(canvas);
  EXPECT_FALSE(accessible_parent(object));
  g_object_unref(sibling);
  first.reset();
  g_object_unref(object);
}

}  // namespace
