// Floating panels: their first place, the remembered one, the header drag,
// closing, and taking a child out of the chrome layer.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "ui/shell/chrome_layer.hpp"
#include "ui/shell/floating.hpp"

namespace ui::shell {
namespace {

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

TEST(FloatingPlace, CentredThenClearOfObstaclesThenAtTheLeftEdge) {
  struct Case {
    const char* name;
    PanelRect ref;
    std::vector<PanelRect> obstacles;
    std::pair<double, double> want;
  };
  const PanelRect whole{0, 0, 1000, 700};
  const Case cases[] = {
      {"centred over the host", whole, {}, {400, 250}},
      {"an obstacle elsewhere", whole, {{0, 0, 300, 700}}, {400, 250}},
      {"8 px left of an obstacle", whole, {{500, 0, 300, 700}}, {292, 250}},
      {"8 px right when the left has no room", whole, {{100, 0, 400, 700}}, {508, 250}},
      {"at 0 when neither side fits", whole, {{50, 0, 800, 700}}, {0, 250}},
      {"over a reference, clamped at 0", {10, 0, 100, 40}, {}, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(default_panel_place(200, 200, c.ref, 1000, c.obstacles), c.want) << c.name;
  }
  EXPECT_EQ(margin_of(-3), 0);
  EXPECT_EQ(margin_of(2.5), 3);
  EXPECT_EQ(margin_of(std::nan("")), 0);
  EXPECT_EQ(margin_of(1e12), std::numeric_limits<std::int32_t>::max());
}

class FloatingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
  void SetUp() override {
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 1000, 700);
    overlay = GTK_OVERLAY(gtk_overlay_new());
    gtk_overlay_set_child(overlay, gtk_label_new("canvas"));
    gtk_window_set_child(window, GTK_WIDGET(overlay));
    gtk_window_present(window);
    settle(50);
  }
  void TearDown() override {
    gtk_window_destroy(window);
    settle(10);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", animations, nullptr);
  }
  // What the panel's own key handler says of a key.
  static bool key(FloatingPanel& panel, guint keyval) {
    GListModel* controllers = gtk_widget_observe_controllers(panel.widget());
    gboolean handled = FALSE;
    for (guint i = 0, n = g_list_model_get_n_items(controllers); i < n; ++i) {
      auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_EVENT_CONTROLLER_KEY(c)) {
        g_signal_emit_by_name(c, "key-pressed", keyval, 0u, GdkModifierType(0), &handled);
      }
      g_object_unref(c);
    }
    g_object_unref(controllers);
    return handled != FALSE;
  }

  // The panel's natural size without its margins, which place it.
  static std::pair<int, int> size_of(FloatingPanel& panel) {
    GtkWidget* p = panel.widget();
    int w = 0, h = 0;
    gtk_widget_measure(p, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr, nullptr);
    gtk_widget_measure(p, GTK_ORIENTATION_VERTICAL, w, nullptr, &h, nullptr, nullptr);
    return {w - gtk_widget_get_margin_start(p) - gtk_widget_get_margin_end(p),
            h - gtk_widget_get_margin_top(p) - gtk_widget_get_margin_bottom(p)};
  }

  gboolean animations = TRUE;
  GtkWindow* window = nullptr;
  GtkOverlay* overlay = nullptr;
};

TEST_F(FloatingTest, AFirstShowIsCentredAndLaterShowsKeepWhereItWasLeft) {
  auto panel = FloatingPanel::create("historyPanel", overlay, nullptr, {});
  EXPECT_EQ(gtk_widget_get_parent(panel->widget()), nullptr);
  GtkWidget* first = gtk_label_new("first");
  panel->show("History", first);
  EXPECT_EQ(gtk_widget_get_parent(panel->widget()), GTK_WIDGET(overlay));
  EXPECT_TRUE(panel->shown());
  EXPECT_TRUE(gtk_widget_has_focus(panel->widget()));
  const auto [w, h] = size_of(*panel);
  ASSERT_GT(w, 0);
  EXPECT_EQ(gtk_widget_get_margin_start(panel->widget()), margin_of((1000 - w) / 2.0));
  EXPECT_EQ(gtk_widget_get_margin_top(panel->widget()), margin_of((700 - h) / 2.0));

  // Dragged up and left past the edges: margins stop at 0.
  panel->drag_begin(500, 300);
  panel->drag_update(520, 310);
  EXPECT_EQ(*FloatingPanel::remembered("historyPanel"),
            (std::pair{margin_of((1000 - w) / 2.0) + 20, margin_of((700 - h) / 2.0) + 10}));
  panel->drag_update(-4000, -4000);
  EXPECT_EQ(gtk_widget_get_margin_start(panel->widget()), 0);
  EXPECT_EQ(gtk_widget_get_margin_top(panel->widget()), 0);
  panel->drag_update(600, 340);
  const auto left = *FloatingPanel::remembered("historyPanel");

  // Closed and shown again with new content: the old content goes, the
  // place stays.
  int closes = 0;
  panel->set_close_listener([&] { ++closes; });
  g_signal_emit_by_name(panel->close_button(), "clicked");
  EXPECT_FALSE(gtk_widget_get_visible(panel->widget()));
  EXPECT_EQ(closes, 1);
  panel->close();  // already closed: nobody is told again
  EXPECT_EQ(closes, 1);
  g_object_ref(first);
  GtkWidget* second = gtk_label_new("second");
  panel->show("History", second);
  EXPECT_EQ(gtk_widget_get_parent(first), nullptr);
  EXPECT_NE(gtk_widget_get_parent(second), nullptr);
  EXPECT_EQ(panel->content(), second);
  EXPECT_EQ((std::pair{gtk_widget_get_margin_start(panel->widget()),
                       gtk_widget_get_margin_top(panel->widget())}),
            left);
  g_object_unref(first);
  // A second panel of the same name opens where the first was left.
  auto again = FloatingPanel::create("historyPanel", overlay, nullptr, {});
  again->show("History", gtk_label_new("x"));
  EXPECT_EQ(gtk_widget_get_margin_start(again->widget()), left.first);
}

TEST_F(FloatingTest, EscapeClosesAndOtherKeysPassOn) {
  auto panel = FloatingPanel::create("keysPanel", overlay, nullptr, {});
  panel->show("Keys", gtk_label_new("x"));
  EXPECT_FALSE(key(*panel, GDK_KEY_a));
  EXPECT_TRUE(panel->shown());
  EXPECT_TRUE(key(*panel, GDK_KEY_Escape));
  EXPECT_FALSE(panel->shown());
  EXPECT_FALSE(gtk_widget_get_visible(panel->widget()));
}

TEST_F(FloatingTest, TheFirstPlaceKeepsClearOfAVisibleObstacle) {
  GtkWidget* block = gtk_label_new("block");
  gtk_widget_set_size_request(block, 300, 700);
  gtk_widget_set_halign(block, GTK_ALIGN_START);
  gtk_widget_set_margin_start(block, 450);
  gtk_overlay_add_overlay(overlay, block);
  settle(50);
  auto panel = FloatingPanel::create("obstaclePanel", overlay, nullptr, {block});
  panel->show("Obstacle", gtk_label_new("x"));
  const int w = size_of(*panel).first;
  EXPECT_EQ(gtk_widget_get_margin_start(panel->widget()), margin_of(450.0 - w - 8));
}

TEST_F(FloatingTest, RemovingAWidgetThatIsNoChildLeavesTheLayerAsItWas) {
  MqlChromeLayer* layer = new_chrome_layer();
  gtk_overlay_add_overlay(overlay, GTK_WIDGET(layer));
  GtkWidget* a = gtk_label_new("a");
  GtkWidget* b = gtk_label_new("b");
  add_floating(layer, a, ChromePlacement::Free);
  add_floating(layer, b, ChromePlacement::Free);
  settle(30);
  GtkWidget* stranger = g_object_ref_sink(gtk_label_new("stranger"));
  remove_floating(layer, stranger);
  EXPECT_EQ(private_of(layer).children.borrow()->size(), 2u);
  EXPECT_EQ(gtk_widget_get_parent(a), GTK_WIDGET(layer));
  g_object_ref(a);
  remove_floating(layer, a);
  ASSERT_EQ(private_of(layer).children.borrow()->size(), 1u);
  EXPECT_EQ(private_of(layer).children.borrow()->front().widget.get(), b);
  EXPECT_EQ(gtk_widget_get_parent(a), nullptr);
  g_object_unref(a);
  g_object_unref(stranger);
}

}  // namespace
}  // namespace ui::shell
