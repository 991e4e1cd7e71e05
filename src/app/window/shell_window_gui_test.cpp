// The window shell over the real facade and session: the command bar in
// its place, the window's keys, and what the shell does with each kind of
// change the session reports.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "app/shared/shared.hpp"
#include "app/testing/sandbox.hpp"
#include "app/window/app_state.hpp"
#include "app/window/main_window.hpp"
#include "model/tx/tx_testing.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/icons/mode_bar.hpp"
#include "ui/shell/shell.hpp"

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

class ShellWindow : public ::testing::Test {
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
      s.set_settings_folder(box.root() / "config");  // the Properties settings stay in the sandbox
      Tx tx = Tx::make("draw.shape")
                  .append_child(s.committed(), model::Parent::page(s.current_page()),
                                model::testing::fresh(model::NodeKind::Tag::Rect, "A"));
      a = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
      ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
      s.select_nodes({a});
    });
    state = AppState::create(handle, box.root() / "config");
    built = build_main_window(nullptr, handle, state);
    shell = built.shell;
    bar = shell->command_bar;
    gtk_window_present(built.window);
    built.canvas_view->grab_focus();
    settle(30);
  }
  void TearDown() override {
    bar.reset();
    shell.reset();
    gtk_window_destroy(built.window);
    built = {};
    state.reset();
    settle(10);
  }
  bool entry_focused() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(built.window));
    return focus != nullptr &&
           (focus == bar->entry() || gtk_widget_is_ancestor(focus, bar->entry()));
  }
  bool slash(GdkModifierType mods = GdkModifierType(0)) {
    return shell->on_key_pressed(GDK_KEY_slash, mods);
  }

  app::testing::Sandbox box;
  std::shared_ptr<shared::SharedHandle> handle;
  std::shared_ptr<AppState> state;
  MainWindow built;
  std::shared_ptr<ui::shell::Shell> shell;
  NodeId a;
  std::shared_ptr<ui::shell::CommandBar> bar;
};

TEST_F(ShellWindow, SlashOpensTheBarOnlyWhileNoTextOwnsTheKeys) {
  EXPECT_FALSE(gtk_widget_get_visible(bar->column()));
  EXPECT_EQ(gtk_widget_get_parent(bar->dock_button()), shell->tool_dock);
  EXPECT_FALSE(slash(GDK_CONTROL_MASK));
  EXPECT_FALSE(bar->is_open());

  EXPECT_TRUE(slash());
  EXPECT_TRUE(bar->is_open());
  EXPECT_TRUE(gtk_widget_get_visible(bar->column()));
  EXPECT_TRUE(entry_focused());
  // In the line, "/" is the line's own character.
  EXPECT_FALSE(slash());
  EXPECT_FALSE(shell->on_key_pressed(GDK_KEY_space, GdkModifierType(0)));
}

TEST_F(ShellWindow, ALineRunsThroughTheSessionAndItsReplyIsAToast) {
  ASSERT_TRUE(slash());
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "opacity 50");
  EXPECT_EQ(gtk_label_get_text(GTK_LABEL(bar->badge())),
            std::string("Preview · Enter keeps · Esc cancels"));
  g_signal_emit_by_name(bar->entry(), "activate");
  handle->read([&](const Session& s) {
    EXPECT_FLOAT_EQ(s.committed().node(a)->node->opacity, 0.5f);
    EXPECT_EQ(s.history().undo_count(), 2u);
  });
  EXPECT_TRUE(gtk_widget_get_visible(shell->toast_label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shell->toast_label)), "Done: opacity 50");
  settle(500);
  EXPECT_FALSE(bar->is_open());
  GtkWidget* canvas = built.canvas_view->widget();
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(built.window));
  EXPECT_TRUE(focus != nullptr && (focus == canvas || gtk_widget_is_ancestor(focus, canvas)));
  g_object_unref(canvas);
}

TEST_F(ShellWindow, TheEmptyLineOffersTheSituationsExamples) {
  ASSERT_TRUE(slash());
  const auto tooltip = [](GtkWidget* w) {
    const char* text = gtk_widget_get_tooltip_text(w);
    return std::string(text != nullptr ? text : "");
  };
  EXPECT_EQ(tooltip(bar->entry()), "Try “rotate 15”, “opacity 80” or “move down 20”");
  handle->edit([](Session& s) { s.select_nodes({}); });
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "x");
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "");
  EXPECT_EQ(tooltip(bar->entry()), "Try “select all”, “show all” or “suggest a colour palette”");
}

TEST_F(ShellWindow, TheFacadesChangesReachTheChrome) {
  GtkWidget* window = GTK_WIDGET(built.window);
  // Kind 0: the mode.
  state->set_mode(commands::AppMode::Draw);
  EXPECT_TRUE(gtk_widget_has_css_class(window, "mode-draw"));
  EXPECT_EQ(ui::icons::private_of(shell->mode_bar).selected, 0);
  EXPECT_EQ(shell->dock_buttons.borrow()->size(), 6u);
  // Kind 6: a tool chosen elsewhere presses its button.
  state->set_tool(commands::AppMode::Draw, "pencil");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON((*shell->dock_buttons.borrow())[3])));
  // Kind 12: the outline state goes to the canvas, the Layers state to its button.
  EXPECT_EQ(state->run_action("view.outline"), (ActionOutcome{"On", 1}));
  EXPECT_TRUE(built.canvas_view->outline());
  EXPECT_EQ(state->run_action("view.layers").success, 1);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->layers_button)));
  // Kind 4: the name in the project button.
  state->rename_document("Poster two");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shell->project_name)), "Poster two");
  EXPECT_STREQ(gtk_window_get_title(built.window), "● Poster two — Marqueline");
  // Kind 5: a new note shows as a toast.
  handle->edit([](Session& s) { s.add_plain_note("Export", "Written"); });
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shell->toast_label)), "Export: Written");
}

TEST_F(ShellWindow, TheWindowsKeysInTheirOrder) {
  // Ctrl+Shift+C switches co-op, Ctrl+Alt+Shift+C does not.
  EXPECT_TRUE(shell->on_key_pressed(GDK_KEY_C, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(state->coop_on());
  EXPECT_FALSE(shell->on_key_pressed(
      GDK_KEY_C, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_ALT_MASK)));
  EXPECT_TRUE(state->coop_on());
  // The interceptor comes first, and hears a key without a name as one.
  std::vector<std::string> heard;
  shell->set_key_interceptor([&](const ui::shell::KeyInput& key) {
    heard.push_back(key.name);
    return key.name.empty();
  });
  EXPECT_TRUE(shell->on_key_pressed(0, GdkModifierType(0)));  // GDK names no key 0
  EXPECT_FALSE(bar->is_open());
  EXPECT_TRUE(slash());
  EXPECT_EQ(heard, (std::vector<std::string>{"", "slash"}));
  shell->set_key_interceptor(nullptr);
}

// The side panels and the window's width rules over the real facade: the
// window shown at a chosen width, animations off (slides end at once).
class PanelWindow : public ShellWindow {
 protected:
  void resize(int width) {
    gtk_window_set_default_size(built.window, width, 900);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (gtk_widget_get_width(GTK_WIDGET(shell->chrome)) != width &&
           std::chrono::steady_clock::now() < end) {
      settle(10);
    }
    ASSERT_EQ(gtk_widget_get_width(GTK_WIDGET(shell->chrome)), width);
    // The width rules run from an idle once the size settled: everything
    // queued runs first, however long a loaded machine takes to get there.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_main_context_pending(nullptr) && std::chrono::steady_clock::now() < drained) {
      g_main_context_iteration(nullptr, FALSE);
    }
    settle(30);
  }
  std::pair<double, double> insets() const {
    const ui::canvas::Insets i = built.canvas_view->insets();
    return {i.left, i.right};
  }
  bool overlay() const { return ui::shell::private_of(shell->chrome).panels_overlay; }
  // F7 and Alt+8 as the window's key handler hands them on.
  bool key(std::uint32_t keyval, bool alt = false) {
    const char* name = gdk_keyval_name(keyval);
    return state->key_pressed(KeyEvent{name != nullptr ? name : "", keyval, false, alt, false,
                                       false});
  }
  std::string properties_json() const {
    std::ifstream in(box.root() / "config" / "properties.json");
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

TEST_F(PanelWindow, TheWidthRulesDockFloatAndKeepACompactWindowToOnePanel) {
  resize(1600);
  ASSERT_TRUE(key(GDK_KEY_F7));
  EXPECT_TRUE(shell->layers_panel.visible);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->layers_button)));
  ASSERT_TRUE(key(GDK_KEY_8, true));
  EXPECT_TRUE(shell->properties_panel.visible);
  EXPECT_FALSE(overlay());
  EXPECT_EQ(insets(), (std::pair<double, double>{300, 300}));
  // A drag 200 px right on the layers handle stops at 1600 - 840 - 300.
  shell->panel_drag_begin(true, 300);
  shell->panel_drag_update(true, 500);
  shell->panel_drag_end(true);
  EXPECT_EQ(shell->panel_width(true), 460);
  EXPECT_EQ(insets(), (std::pair<double, double>{460, 300}));
  EXPECT_EQ(state->panel_width(true), 460);
  shell->panel_reset(true);
  shell->panel_drag_end(true);
  EXPECT_EQ(shell->panel_width(true), 300);

  struct Case {
    int width;
    bool overlay;
    bool narrow;
    bool compact;
    std::pair<double, double> insets;
    std::int32_t bar;
  };
  for (const Case& c : {Case{1000, true, true, false, {0, 0}, 968},
                        Case{1279, true, true, false, {0, 0}, 1247},
                        Case{1280, true, false, false, {0, 0}, 1248},
                        Case{1440, false, false, false, {300, 300}, 1408},
                        Case{1600, false, false, false, {300, 300}, 1568}}) {
    SCOPED_TRACE(c.width);
    resize(c.width);
    EXPECT_EQ(overlay(), c.overlay);
    EXPECT_EQ(insets(), c.insets);
    EXPECT_EQ(shell->narrow, c.narrow);
    EXPECT_EQ(gtk_widget_get_visible(shell->mode_switcher.root) != 0, c.narrow);
    EXPECT_EQ(gtk_widget_get_visible(shell->mode_bar_frame) != 0, !c.narrow);
    EXPECT_EQ(shell->compact, c.compact);
    EXPECT_EQ(bar->width_limit(), c.bar);
    EXPECT_TRUE(shell->layers_panel.visible && shell->properties_panel.visible);
  }
  // Compact: entering it hides the layers panel, and showing that hides
  // Properties.
  resize(850);
  EXPECT_TRUE(shell->compact);
  EXPECT_TRUE(gtk_widget_has_css_class(shell->tool_dock, "compact"));
  EXPECT_FALSE(shell->layers_panel.visible);
  EXPECT_TRUE(shell->properties_panel.visible);
  ASSERT_TRUE(key(GDK_KEY_F7));
  EXPECT_TRUE(shell->layers_panel.visible);
  EXPECT_FALSE(shell->properties_panel.visible);
  EXPECT_FALSE(state->view_toggle("view.properties"));
  EXPECT_TRUE(overlay());
  EXPECT_EQ(insets(), (std::pair<double, double>{0, 0}));
}

TEST_F(PanelWindow, ANarrowingWindowClosesTheOpenMenu) {
  resize(1280);
  g_signal_emit_by_name(shell->project_button, "clicked");
  ASSERT_TRUE(shell->popups->is_open());
  resize(1279);
  EXPECT_FALSE(shell->popups->is_open());
}

TEST_F(PanelWindow, TheCommandBarKeepsToTheWindowsWidth) {
  // The rules read the chrome layer's width; a window is never this small.
  for (const auto& [width, limit] : {std::pair{272, 240}, std::pair{273, 241}}) {
    const GtkAllocation at{0, 0, width, 900};
    gtk_widget_size_allocate(GTK_WIDGET(shell->chrome), &at, -1);
    shell->apply_width_breakpoints();
    EXPECT_EQ(bar->width_limit(), limit) << width;
  }
}

TEST_F(PanelWindow, EmptyCanvasHidesUnpinnedPanelsButPropertiesStayInOptimize) {
  resize(1600);
  shell->set_layers_visible(true);
  shell->set_properties_visible(true);
  shell->on_pick(std::nullopt);
  EXPECT_FALSE(shell->layers_panel.visible);
  EXPECT_FALSE(shell->properties_panel.visible);
  EXPECT_FALSE(state->view_toggle("view.layers"));
  state->set_mode(commands::AppMode::Optimize);
  shell->set_layers_visible(true);
  shell->set_properties_visible(true);
  shell->on_pick(std::nullopt);
  EXPECT_FALSE(shell->layers_panel.visible);
  EXPECT_TRUE(shell->properties_panel.visible);
  state->set_mode(commands::AppMode::Design);
  shell->set_panel_pinned(false, true);
  shell->on_pick(std::nullopt);
  EXPECT_TRUE(shell->properties_panel.visible);
}

TEST_F(PanelWindow, WidthsAreStoredOncePerReleaseAndSharedByTheSessionsWindows) {
  resize(1600);
  shell->set_layers_visible(true);
  shell->panel_drag_begin(true, 300);
  shell->panel_drag_update(true, 340);
  shell->panel_drag_update(true, 360);
  EXPECT_EQ(properties_json().find("panelLeft"), std::string::npos);
  shell->panel_drag_end(true);
  EXPECT_NE(properties_json().find("\"panelLeft\": 360"), std::string::npos) << properties_json();
  // A second window of the session reads the same width, and its writes of
  // other settings keep it.
  auto other = AppState::create(handle, box.root() / "config");
  EXPECT_EQ(other->panel_width(true), 360);
  other->set_panel_width(false, 250);
  EXPECT_EQ(state->panel_width(false), 250);
  other->set_view_toggle("view.grid", true);
  state->set_view_toggle("view.outline", true);
  EXPECT_NE(properties_json().find("\"panelLeft\": 360"), std::string::npos);
  EXPECT_NE(properties_json().find("\"panelRight\": 250"), std::string::npos);
  // A new window starts its panels at the stored widths.
  MainWindow second = build_main_window(nullptr, handle, other);
  EXPECT_EQ(second.shell->panel_width(true), 360);
  EXPECT_EQ(second.shell->panel_width(false), 250);
  gtk_window_destroy(second.window);
}

}  // namespace
}  // namespace app::window
