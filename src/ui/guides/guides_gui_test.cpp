#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <algorithm>

#include "commands/cmds/guides.hpp"
#include "commands/layout_edit.hpp"
#include "model/board.hpp"
#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/canvas/render_nodes_testing.hpp"
#include "ui/commands/view_run.hpp"
#include "ui/guides/guides_draw.hpp"
#include "ui/guides/guides_layer.hpp"
#include "ui/guides/guides_testing.hpp"

namespace ui::guides {
namespace {

namespace cg = ::commands::guides;
using namespace render::testing;

class Gtk : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check()); }
};
[[maybe_unused]] const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new Gtk);

GtkWindow* window_titled(const char* title) {
  GListModel* tops = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(tops, i));
    g_object_unref(w);
    if (g_strcmp0(gtk_window_get_title(w), title) == 0) return w;
  }
  return nullptr;
}

TEST(GuidePositionWindow, ADoubleClickedGuideIsMovedToTheTypedPosition) {
  DocBuilder b;
  auto tx = cg::set_page_guides(b.doc, b.page, {model::Guide::make(100, cg::kVertical).value()},
                                "guides", std::nullopt);
  ASSERT_TRUE(tx.has_value());
  b.doc = model::tx::apply(b.doc, *tx)->document;
  auto history = model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook);
  auto host = std::make_shared<testing::HistoryGuidesHost>(history, b.page);
  auto canvas_host = std::make_shared<canvas::testing::RecordingHost>(b.doc, b.page);
  canvas::testing::RecordingSurface surface;
  base::CheckedCell<canvas::CanvasState> state;
  canvas::Canvas canvas(canvas_host, surface, state);
  canvas.on_resized(800, 600);
  canvas.set_pan_zoom({0, 0}, 1.0);
  auto layer = GuidesLayer::create(host);
  GuidesLayer::attach(layer, canvas);

  ASSERT_TRUE(layer->pressed(canvas, {}, 2, 102, 300));
  GtkWindow* window = window_titled("Guide position");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(gtk_window_get_modal(window));
  EXPECT_FALSE(gtk_window_get_resizable(window));
  GtkWidget* box = gtk_window_get_child(window);
  GtkWidget* spin = gtk_widget_get_first_child(box);
  GtkWidget* set = gtk_widget_get_next_sibling(spin);
  ASSERT_TRUE(GTK_IS_SPIN_BUTTON(spin));
  ASSERT_TRUE(GTK_IS_BUTTON(set));
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(spin)), 100);
  EXPECT_TRUE(gtk_widget_has_css_class(set, "suggested-action"));
  EXPECT_TRUE(host->steps.empty()) << "a double click moves nothing by itself";
  gtk_editable_set_text(GTK_EDITABLE(spin), "42.5");
  g_signal_emit_by_name(set, "clicked");
  EXPECT_EQ(host->steps, std::vector<std::string>{"guides.edit"});
  EXPECT_EQ((*history.document().page(b.page)->guides)[0].position(), 42.5);
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(window_titled("Guide position"), nullptr) << "the window closed";
}

TEST(FrameSizeWindow, TheTypedSizeIsOneStep) {
  DocBuilder b;
  const model::NodeId f = b.add(with_fill(frame(0, 0, 100, 50), rgb(1, 1, 1)));
  auto history = model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook);
  auto host = std::make_shared<testing::HistoryGuidesHost>(history, b.page);
  auto layer = GuidesLayer::create(host);
  EXPECT_EQ(::ui::commands::run_view_command(layer, "frame.size").message, "Frame size");
  GtkWindow* window = window_titled("Frame size");
  ASSERT_NE(window, nullptr);
  GtkWidget* w = gtk_widget_get_first_child(gtk_window_get_child(window));
  GtkWidget* h = gtk_widget_get_next_sibling(w);
  GtkWidget* set = gtk_widget_get_next_sibling(h);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(w)), 100);
  EXPECT_EQ(gtk_spin_button_get_value(GTK_SPIN_BUTTON(h)), 50);
  gtk_editable_set_text(GTK_EDITABLE(w), "320");
  gtk_editable_set_text(GTK_EDITABLE(h), "0");  // held to the lower bound, 1
  g_signal_emit_by_name(set, "clicked");
  EXPECT_EQ(host->steps, std::vector<std::string>{"frame.size"});
  const auto info = history.document().board_info(f);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bounds.x1 - info->bounds.x0, 320);
  EXPECT_EQ(info->bounds.y1 - info->bounds.y0, 1);
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(window_titled("Frame size"), nullptr);
}

}  // namespace
}  // namespace ui::guides

namespace ui::guides {
namespace {

// Labels repeat from frame to frame: the same text in the same face is the
// same layout, laid out once; a change of the widget's font settings lays
// it out afresh.
TEST(GuideLabels, TheSameLabelIsLaidOutOnce) {
  ASSERT_TRUE(gtk_init_check());
  GtkWidget* label = g_object_ref_sink(gtk_label_new(""));
  const auto a = draw::text_layout(label, "120", false, 9);
  EXPECT_EQ(draw::text_layout(label, "120", false, 9).get(), a.get());
  EXPECT_NE(draw::text_layout(label, "120", true, 9).get(), a.get());
  EXPECT_NE(draw::text_layout(label, "120", false, 11).get(), a.get());
  const auto other = draw::text_layout(label, "140", false, 9);
  EXPECT_NE(other.get(), a.get());
  EXPECT_STREQ(pango_layout_get_text(other.get()), "140");
  // Without a widget nothing is shared.
  EXPECT_NE(draw::text_layout(nullptr, "120", false, 9).get(),
            draw::text_layout(nullptr, "120", false, 9).get());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
  pango_cairo_context_set_font_options(gtk_widget_get_pango_context(label), options);
  cairo_font_options_destroy(options);
  EXPECT_NE(draw::text_layout(label, "120", false, 9).get(), a.get());
  g_object_unref(label);
}

// More frames' names in view than a frame lays out in its few
// milliseconds: each frame draws those it has and asks for another, every
// name shows within frames, and one laid out late is clickable where it is
// drawn.
TEST(FrameNames, ManyNamesShowAcrossFramesAndAreClickable) {
  (void)text::testing::use_test_fonts();
  DocBuilder b;
  std::vector<model::NodeId> frames;
  constexpr int kFrames = 6000;  // 60 by 100, each 30 wide, overlapping
  for (int i = 0; i < kFrames; ++i) {
    const double x = 20 + (i % 60) * 12.0, y = 30 + (i / 60) * 5.5;
    Node f = with_fill(frame(x, y, x + 30, y + 4), rgb(1, 1, 1));
    f.name = model::SharedText("F" + std::to_string(i));
    frames.push_back(b.add(std::move(f)));
  }
  auto canvas_host = std::make_shared<canvas::testing::RecordingHost>(b.doc, b.page);
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 640);
  GtkWidget* widget = canvas::new_canvas(canvas_host);
  gtk_window_set_child(GTK_WINDOW(window), widget);
  gtk_window_present(GTK_WINDOW(window));
  for (int i = 0;
       i < 5000 && !(gtk_widget_get_mapped(widget) && gtk_widget_get_width(widget) >= 800); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  canvas::Canvas& logic = *canvas::logic_of(MQL_CANVAS(widget));
  logic.set_pan_zoom({0, 0}, 1.0);
  auto history = model::history::EditHistory::make(b.doc, ::commands::auto_layout_hook);
  auto host = std::make_shared<testing::HistoryGuidesHost>(history, b.page);
  auto layer = GuidesLayer::create(host);
  GuidesLayer::attach(layer, widget);

  const auto names_drawn = [&] {
    GtkSnapshot* s = gtk_snapshot_new();
    GTK_WIDGET_GET_CLASS(widget)->snapshot(widget, s);
    return canvas::testing::count(canvas::testing::leaves_of(s), GSK_TEXT_NODE);
  };
  // The counts of names each frame drew, until all show.
  std::vector<std::size_t> counts{names_drawn()};
  for (int i = 0; i < 20000 && counts.back() < std::size_t(kFrames); ++i) {
    g_main_context_iteration(nullptr, FALSE);
    counts.push_back(names_drawn());
  }
  const std::size_t drawn = counts.back();
  EXPECT_TRUE(std::any_of(counts.begin(), counts.end(), [&](std::size_t n) {
    return n > 0 && n < std::size_t(kFrames);
  })) << "some shown before all were laid out";
  EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << "a name once shown stays";
  EXPECT_EQ(drawn, std::size_t(kFrames));
  // The last frame's name (drawn on top), just above its top left corner.
  EXPECT_TRUE(layer->pressed(logic, canvas::Modifiers{}, 1, 20 + 59 * 12.0 + 4, 30 + 99 * 5.5 - 5));
  EXPECT_EQ(host->sel, std::vector<model::NodeId>{frames.back()});
  gtk_window_destroy(GTK_WINDOW(window));
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace
}  // namespace ui::guides
