#include "app/window/command_bar_place.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/shared/shared.hpp"
#include "app/window/command_bar_host.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::window {
namespace {

using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;
using shared::Session;

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

class CommandBarPlace : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  void SetUp() override {
    session::AutosaveConfig config;
    config.enabled = false;
    handle = shared::SharedHandle::make(Session::new_document(config));
    handle->edit([&](Session& s) {
      Tx tx = Tx::make("draw.shape")
                  .append_child(s.committed(), model::Parent::page(s.current_page()),
                                model::testing::fresh(model::NodeKind::Tag::Rect, "A"));
      a = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
      ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
      s.select_nodes({a});
    });
    window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    overlay = gtk_overlay_new();
    canvas = gtk_button_new_with_label("canvas");
    field = gtk_entry_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(canvas, TRUE);
    gtk_box_append(GTK_BOX(box), field);
    gtk_box_append(GTK_BOX(box), canvas);
    gtk_overlay_set_child(GTK_OVERLAY(overlay), box);
    gtk_window_set_child(GTK_WINDOW(window), overlay);
    auto host = std::make_shared<WindowBarHost>(handle, ViewRunner{}, [this](std::string_view id) {
      actions.emplace_back(id);
      return std::string("Undid opacity 50");
    });
    ui::shell::CommandBar::Hooks hooks;
    hooks.on_focus_canvas = [this] { gtk_widget_grab_focus(canvas); };
    hooks.on_outcome = [this](const std::string& text) { outcomes.push_back(text); };
    hooks.text_focus_test = [this] {
      return text_owns_keys(overlay, [this] { return canvas_editing; });
    };
    bar = ui::shell::CommandBar::create(host, std::move(hooks));
    GtkWidget* dock = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_halign(dock, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(dock, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(dock), bar->dock_button());
    gtk_box_append(GTK_BOX(dock), bar->column());
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), dock);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(canvas);
    settle(30);
  }
  void TearDown() override {
    bar.reset();
    gtk_window_destroy(GTK_WINDOW(window));
    settle(10);
  }
  bool entry_focused() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return focus != nullptr &&
           (focus == bar->entry() || gtk_widget_is_ancestor(focus, bar->entry()));
  }

  std::shared_ptr<shared::SharedHandle> handle;
  NodeId a;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* canvas = nullptr;
  GtkWidget* field = nullptr;
  std::shared_ptr<ui::shell::CommandBar> bar;
  std::vector<std::string> actions, outcomes;
  bool canvas_editing = false;
};

TEST_F(CommandBarPlace, SlashOpensTheBarUnlessATextOwnsTheKeys) {
  EXPECT_FALSE(gtk_widget_get_visible(bar->column()));

  // Not with a modifier, not while a text field or the canvas's text
  // editing owns the keys.
  EXPECT_FALSE(slash_opens_bar(*bar, GDK_KEY_slash, GDK_CONTROL_MASK, [this] { return canvas_editing; }));
  canvas_editing = true;
  EXPECT_FALSE(slash_opens_bar(*bar, GDK_KEY_slash, GdkModifierType(0), [this] { return canvas_editing; }));
  canvas_editing = false;
  gtk_widget_grab_focus(field);
  EXPECT_FALSE(slash_opens_bar(*bar, GDK_KEY_slash, GdkModifierType(0), {}));
  EXPECT_FALSE(bar->is_open());

  gtk_widget_grab_focus(canvas);
  EXPECT_TRUE(slash_opens_bar(*bar, GDK_KEY_slash, GdkModifierType(0), {}));
  EXPECT_TRUE(bar->is_open());
  EXPECT_TRUE(gtk_widget_get_visible(bar->column()));
  EXPECT_TRUE(entry_focused());
  // A second "/" is the line's own character.
  EXPECT_FALSE(slash_opens_bar(*bar, GDK_KEY_slash, GdkModifierType(0), {}));
}

TEST_F(CommandBarPlace, ALineRunsThroughTheWindowsSessionAndTheKeysGoBack) {
  ASSERT_TRUE(slash_opens_bar(*bar, GDK_KEY_slash, GdkModifierType(0), {}));
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "opacity 50");
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(bar->badge())),
            std::string("Preview · Enter keeps · Esc cancels"));
  EXPECT_FLOAT_EQ(handle->read([&](const Session& s) { return s.shown().node(a)->node->opacity; }),
                  0.5f);
  g_signal_emit_by_name(bar->entry(), "activate");
  handle->read([&](const Session& s) {
    EXPECT_FLOAT_EQ(s.committed().node(a)->node->opacity, 0.5f);
    EXPECT_EQ(s.history().undo_count(), 2u);
    EXPECT_EQ(s.notes().front().label, "opacity 50");
    EXPECT_EQ(s.notes().front().text, "Done: opacity 50");
  });
  EXPECT_EQ(outcomes, std::vector<std::string>{"Done: opacity 50"});
  settle(500);
  EXPECT_FALSE(bar->is_open());
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), canvas);
}

TEST_F(CommandBarPlace, TheEmptyLineOffersExamplesAndTheBadgeUsesThePersonsWords) {
  ASSERT_TRUE(slash_opens_bar(*bar, GDK_KEY_slash, GdkModifierType(0), {}));
  const auto tooltip = [](GtkWidget* w) {
    const char* text = gtk_widget_get_tooltip_text(w);
    return std::string(text != nullptr ? text : "");
  };
  // One object selected.
  EXPECT_EQ(tooltip(bar->entry()), "Try “rotate 15”, “opacity 80” or “move down 20”");
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "hello there");
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(bar->badge())), std::string("Ask Claude"));
  EXPECT_EQ(tooltip(bar->badge()), "For Claude: hello there");
  // Nothing selected: the examples follow.
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "");
  handle->edit([](Session& s) { s.select_nodes({}); });
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "x");
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "");
  EXPECT_EQ(tooltip(bar->entry()), "Try “select all”, “show all” or “suggest a colour palette”");
}

}  // namespace
}  // namespace app::window
