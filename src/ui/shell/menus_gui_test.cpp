#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ui/shell/chrome_layer.hpp"
#include "ui/shell/menus.hpp"

namespace ui::shell::menus {
namespace {

using chrome::ChoiceItem;

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

ChoiceItem heading(const char* label) {
  ChoiceItem item = ChoiceItem::make("", label, "");
  item.section = true;
  return item;
}

ChoiceItem separator() { return heading(""); }

std::vector<GtkWidget*> children_of(GtkWidget* w) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    out.push_back(c);
  }
  return out;
}

// The widgets with a CSS class under `root`, depth first.
std::vector<GtkWidget*> with_class(GtkWidget* root, const char* css) {
  std::vector<GtkWidget*> out;
  std::vector<GtkWidget*> stack{root};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (gtk_widget_has_css_class(w, css)) out.push_back(w);
    auto kids = children_of(w);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

// What a column shows: headings and row labels, "-" for a separator.
std::vector<std::string> column_texts(GtkWidget* column) {
  std::vector<std::string> out;
  for (GtkWidget* c : children_of(column)) {
    if (gtk_widget_has_css_class(c, "menu-sep")) {
      out.emplace_back("-");
    } else if (GTK_IS_LABEL(c)) {
      out.emplace_back(gtk_label_get_text(GTK_LABEL(c)));
    } else if (GTK_IS_BUTTON(c)) {
      GtkWidget* line = gtk_button_get_child(GTK_BUTTON(c));
      GtkWidget* first = gtk_widget_get_first_child(line);
      if (!GTK_IS_LABEL(first)) first = gtk_widget_get_first_child(first);
      out.emplace_back(gtk_label_get_text(GTK_LABEL(first)));
    }
  }
  return out;
}

class MenusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
  void SetUp() override {
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 800, 600);
    layer = new_chrome_layer();
    gtk_window_set_child(window, GTK_WIDGET(layer));
    anchor = gtk_button_new_with_label("Edit");
    other = gtk_button_new_with_label("View");
    add_floating(layer, anchor, ChromePlacement::Free);
    add_floating(layer, other, ChromePlacement::Free);
    set_child_position(layer, anchor, 100, 40);
    set_child_position(layer, other, 300, 40);
    host = std::make_shared<PopupHost>(layer);
    host->set_listener([this](bool open) { events.push_back(open ? "state true" : "state false"); });
    gtk_window_present(window);
    settle(100);
  }
  void TearDown() override {
    close_popup(*host);
    gtk_window_destroy(window);
    settle(10);
  }
  void open(std::vector<ChoiceItem> rows, bool has_selection = false, GtkWidget* at = nullptr,
            std::string name = "menu") {
    MenuRequest request;
    request.title = name;
    request.rows = std::move(rows);
    request.has_selection = has_selection;
    request.width = 250;
    request.activate = std::make_shared<const std::function<void(const std::string&)>>(
        [this](const std::string& id) {
          events.push_back("chose " + id + (host->is_open() ? " while open" : ""));
        });
    request.on_close = [this, name] { events.push_back(name + " closed"); };
    open_menu(host, at != nullptr ? at : anchor, PopupPlacement{}, std::move(request));
  }
  std::vector<GtkWidget*> columns() { return with_class(host->open_widget(), "menu-column"); }
  std::vector<GtkWidget*> buttons() { return with_class(host->open_widget(), "menu-item"); }

  GtkWindow* window = nullptr;
  MqlChromeLayer* layer = nullptr;
  GtkWidget* anchor = nullptr;
  GtkWidget* other = nullptr;
  std::shared_ptr<PopupHost> host;
  std::vector<std::string> events;
};

TEST_F(MenusTest, HeadingsStartColumnsAndDropTheSeparatorBefore) {
  open({heading("P"), ChoiceItem::make("a", "a", ""), separator(), heading("Qé"),
        ChoiceItem::make("b", "b", "")});
  auto cols = columns();
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(column_texts(cols[0]), (std::vector<std::string>{"P", "a"}));
  EXPECT_EQ(column_texts(cols[1]), (std::vector<std::string>{"QÉ", "b"}));
  EXPECT_TRUE(gtk_widget_has_css_class(children_of(cols[1])[0], "menu-column-title"));

  open({heading("P"), heading("Q"), ChoiceItem::make("a", "a", ""), separator(),
        ChoiceItem::make("b", "b", "")});
  cols = columns();
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(column_texts(cols[0]), (std::vector<std::string>{"P"}));
  EXPECT_EQ(column_texts(cols[1]), (std::vector<std::string>{"Q", "a", "-", "b"}));
}

TEST_F(MenusTest, RowsShowOnHintAndNoteAndFollowTheSelection) {
  ChoiceItem needs = ChoiceItem::make("object.move", "Move…", "Ctrl Shift M");
  needs.needs_selection = true;
  ChoiceItem off = ChoiceItem::make("x", "Off", "");
  off.disabled = true;
  ChoiceItem noted = ChoiceItem::make("file.lock_document", "Unlock Document", "");
  noted.note = "Edits are blocked";
  noted.on = true;
  for (bool selection : {false, true}) {
    open({needs, off, noted}, selection);
    auto rows = buttons();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(gtk_widget_get_sensitive(rows[0]), selection);
    EXPECT_FALSE(gtk_widget_get_sensitive(rows[1]));
    EXPECT_TRUE(gtk_widget_get_sensitive(rows[2]));
    EXPECT_EQ(with_class(rows[0], "menu-keys").size(), 1u);
    EXPECT_TRUE(gtk_widget_has_css_class(rows[2], "with-note"));
    EXPECT_EQ(with_class(rows[2], "menu-on").size(), 1u);
    EXPECT_EQ(with_class(rows[2], "menu-note").size(), 1u);
    // The first enabled row has the focus.
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), selection ? rows[0] : rows[2]);
  }
}

TEST_F(MenusTest, ARowClosesTheMenuBeforeItsCallbackRuns) {
  open({ChoiceItem::make("a", "a", ""), ChoiceItem::make("b", "b", "")});
  settle(50);
  EXPECT_FALSE(gtk_widget_has_css_class(host->open_widget(), "enter"));
  g_signal_emit_by_name(buttons()[1], "clicked");
  EXPECT_EQ(events, (std::vector<std::string>{"state true", "menu closed", "state false", "chose b"}));
  EXPECT_FALSE(host->is_open());
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), anchor);
}

TEST_F(MenusTest, ASecondPopupClosesTheFirstInOrder) {
  open({ChoiceItem::make("a", "a", "")}, false, anchor, "first");
  open({ChoiceItem::make("b", "b", "")}, false, other, "second");
  EXPECT_EQ(events, (std::vector<std::string>{"state true", "first closed", "state false",
                                              "state true"}));
  EXPECT_EQ(host->open_anchor(), other);
  // One popup in the layer.
  EXPECT_EQ(with_class(GTK_WIDGET(layer), "menu-pop").size(), 1u);
  close_popup(*host);
  close_popup(*host);  // nothing open: nothing happens
  EXPECT_EQ(events.back(), "state false");
  EXPECT_EQ(events.size(), 6u);
}

TEST_F(MenusTest, KeysMoveBetweenEnabledRowsAndEscapeReturnsToTheAnchor) {
  ChoiceItem off = ChoiceItem::make("x", "x", "");
  off.disabled = true;
  open({ChoiceItem::make("a", "a", ""), off, ChoiceItem::make("b", "b", "")});
  auto rows = buttons();
  GtkWidget* popup = host->open_widget();
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), rows[0]);
  auto key = [&](guint keyval) {
    GtkEventController* keys = nullptr;
    GListModel* controllers = gtk_widget_observe_controllers(popup);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_EVENT_CONTROLLER_KEY(c) &&
          gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_BUBBLE) {
        keys = c;
      }
      g_object_unref(c);
    }
    g_object_unref(controllers);
    gboolean handled = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", keyval, 0u, GdkModifierType{}, &handled);
    return handled != FALSE;
  };
  EXPECT_TRUE(key(GDK_KEY_Down));
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), rows[2]);
  EXPECT_TRUE(key(GDK_KEY_Up));
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), rows[0]);
  EXPECT_FALSE(key(GDK_KEY_a));
  EXPECT_TRUE(key(GDK_KEY_Escape));
  EXPECT_FALSE(host->is_open());
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), anchor);
}

TEST_F(MenusTest, AnOutsidePressClosesButTheAnchorAndPopupKeepIt) {
  open({ChoiceItem::make("a", "a", "")});
  EXPECT_FALSE(close_on_outside_press(*host, buttons()[0]));
  EXPECT_FALSE(close_on_outside_press(*host, gtk_button_get_child(GTK_BUTTON(anchor))));
  EXPECT_TRUE(host->is_open());
  EXPECT_TRUE(close_on_outside_press(*host, other));
  EXPECT_FALSE(host->is_open());
  open({ChoiceItem::make("a", "a", "")});
  EXPECT_TRUE(close_on_outside_press(*host, nullptr));
  EXPECT_FALSE(close_on_outside_press(*host, other));
  // An anchor that is no button (a menu at the pointer) does not keep it.
  open({ChoiceItem::make("a", "a", "")}, false, GTK_WIDGET(layer));
  EXPECT_TRUE(close_on_outside_press(*host, GTK_WIDGET(layer)));
}

TEST_F(MenusTest, PlacedUnderTheAnchorAndFollowingIt) {
  open({ChoiceItem::make("a", "a", "")});
  settle(30);
  graphene_rect_t a, p;
  ASSERT_TRUE(gtk_widget_compute_bounds(anchor, GTK_WIDGET(layer), &a));
  ASSERT_TRUE(gtk_widget_compute_bounds(host->open_widget(), GTK_WIDGET(layer), &p));
  EXPECT_FLOAT_EQ(p.origin.x, a.origin.x);
  EXPECT_FLOAT_EQ(p.origin.y, a.origin.y + a.size.height + kPopupGap);
  EXPECT_FLOAT_EQ(p.size.width, 250);
  follow_anchor(*host, anchor, a.origin.x + 50, a.origin.y + 20);
  settle(30);
  ASSERT_TRUE(gtk_widget_compute_bounds(host->open_widget(), GTK_WIDGET(layer), &p));
  EXPECT_FLOAT_EQ(p.origin.x, a.origin.x + 50);
  EXPECT_FLOAT_EQ(p.origin.y, a.origin.y + 20 + a.size.height + kPopupGap);
  // A container that does not hold the anchor is not followed.
  follow_anchor(*host, other, 0, 0);
  settle(30);
  graphene_rect_t same;
  ASSERT_TRUE(gtk_widget_compute_bounds(host->open_widget(), GTK_WIDGET(layer), &same));
  EXPECT_FLOAT_EQ(same.origin.x, p.origin.x);
}

TEST_F(MenusTest, AnAnchorThatLeftTheWindowGetsNoFocus) {
  open({ChoiceItem::make("a", "a", "")});
  g_object_ref(anchor);
  remove_floating(layer, anchor);
  gtk_widget_grab_focus(other);
  close_popup(*host);
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), other);
  g_object_unref(anchor);
}

}  // namespace
}  // namespace ui::shell::menus
