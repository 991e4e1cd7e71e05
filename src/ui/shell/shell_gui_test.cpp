#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/icons/mode_paths.hpp"
#include "ui/shell/menus.hpp"
#include "ui/shell/path_icon.hpp"
#include "ui/shell/shell.hpp"

namespace ui::shell {
namespace {

using commands::AppMode;

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

// A window facade over plain fields; set_mode and set_tool tell the
// listeners as the application does.
class FakeHost final : public UiHost {
 public:
  std::string title = "poster";
  bool unsaved = false;
  bool locked = false;
  AppMode current = AppMode::Design;
  std::map<AppMode, std::string> tools;
  std::vector<std::function<void(ChangeKind)>> listeners;
  std::optional<std::pair<std::string, std::uint64_t>> note;
  std::vector<std::string> actions;
  bool outline = false;
  bool empty_tools = false;

  void tell(ChangeKind kind) {
    for (auto& l : listeners) l(kind);
  }
  std::string document_title() override { return title; }
  void attach_chrome_parts(ChromeParts) override {}
  bool is_document_locked() override { return locked; }
  bool has_unsaved_changes() override { return unsaved; }
  AppMode mode() override { return current; }
  void set_mode(AppMode mode) override {
    if (mode == current) return;
    current = mode;
    tell(0);
  }
  std::vector<chrome::ToolEntry> mode_tools(AppMode mode) override {
    if (empty_tools) return {};
    return chrome::tools_for_mode(static_cast<std::uint8_t>(mode));
  }
  std::string current_tool(AppMode mode) override { return tools[mode]; }
  void set_tool(AppMode mode, std::string_view name) override {
    tools[mode] = std::string(name);
    tell(6);
  }
  ActionOutcome run_action(std::string_view id) override {
    actions.emplace_back(id);
    return {"", 1};
  }
  std::optional<std::pair<std::string, std::uint64_t>> status_note() override { return note; }
  void subscribe(std::function<void(ChangeKind)> listener) override {
    listeners.push_back(std::move(listener));
  }
  void notify() override {}
  std::vector<std::string> menu_bar(AppMode) override { return menu_names; }
  std::vector<chrome::ChoiceItem> menu_items(AppMode, std::string_view title) override {
    auto it = menu_rows.find(std::string(title));
    return it != menu_rows.end() ? it->second : std::vector<chrome::ChoiceItem>{};
  }
  std::optional<std::string> first_selected_id() override { return selected; }
  std::vector<chrome::ChoiceItem> project_menu_items() override { return project_rows; }
  void rename_document(std::string_view name) override { renames.emplace_back(name); }
  std::vector<chrome::ChoiceItem> context_menu_items(const std::vector<std::string>& hits) override {
    context_hits = hits;
    if (!context_select.empty()) selection = context_select;
    return context_rows;
  }
  std::vector<chrome::ChoiceItem> ruler_menu_items(double, double y) override {
    return y < 20 ? ruler_rows : std::vector<chrome::ChoiceItem>{};
  }
  std::vector<chrome::ChoiceItem> ruler_rows;
  bool onboarding_seen(std::string_view name) override { return seen.contains(std::string(name)); }
  void mark_onboarding_seen(std::string_view name) override { seen.insert(std::string(name)); }
  std::set<std::string> seen;
  std::vector<std::string> selected_ids() override { return selection; }
  void select_ids(const std::vector<std::string>& ids) override { selection = ids; }
  std::vector<std::string> menu_names{"Edit", "View"};
  std::vector<chrome::ChoiceItem> context_rows;
  std::vector<std::string> context_hits;
  std::vector<std::string> context_select;  // what a right click selects
  std::vector<std::string> selection;
  std::vector<chrome::ChoiceItem> project_rows;
  std::vector<std::string> renames;
  std::map<std::string, std::vector<chrome::ChoiceItem>> menu_rows;
  std::optional<std::string> selected;
  bool coop_on() override { return coop; }
  void set_coop(bool on) override { coop = on; }
  bool coop = false;
  ::ui::properties::PropsModel properties_model() override { return {}; }
  bool set_property(std::string_view, const ::ui::properties::PropValue&) override { return false; }
  bool set_property_on(const std::vector<std::string>&, std::string_view,
                       const ::ui::properties::PropValue&) override {
    return false;
  }
  std::optional<bool> section_collapsed(std::string_view) override { return std::nullopt; }
  void set_section_collapsed(std::string_view, bool) override {}
  bool view_toggle(std::string_view id) override {
    if (id == "view.outline") return outline;
    auto it = toggles.find(std::string(id));
    return it != toggles.end() && it->second;
  }
  void set_view_toggle(std::string_view id, bool on) override { toggles[std::string(id)] = on; }
  std::optional<std::int32_t> panel_width(bool left) override {
    return left ? stored_left : stored_right;
  }
  void set_panel_width(bool left, std::int32_t width) override {
    width_writes.emplace_back(left, width);
    (left ? stored_left : stored_right) = width;
  }
  // The shell's layers panel over an empty page.
  GListModel* layer_model() override { return G_LIST_MODEL(layer_rows.get()); }
  bool is_layer(std::string_view) override { return false; }
  std::optional<std::string> target_layer_id() override { return std::nullopt; }
  ActionOutcome set_object_hidden(std::string_view, bool) override { return {}; }
  ActionOutcome set_object_locked(std::string_view, bool) override { return {}; }
  ActionOutcome rename_object(std::string_view, std::string_view) override { return {}; }
  ActionOutcome new_layer() override { return {}; }
  std::vector<chrome::ChoiceItem> object_actions(std::string_view) override { return {}; }
  void move_next_to(std::string_view, std::string_view, bool) override {}
  std::string agent_name() override { return "Agent"; }
  ActionOutcome drop_rows(const std::vector<std::string>&, const std::optional<std::string>&,
                          double, bool) override {
    return {};
  }
  std::vector<std::uint8_t> layer_modes_shown() override { return {}; }
  void set_layer_modes_shown(std::vector<std::uint8_t>) override {}
  gobject::Ref<GListStore> layer_rows =
      gobject::Ref<GListStore>::adopt(g_list_store_new(MQL_TYPE_LAYER_OBJECT));
  std::map<std::string, bool> toggles;
  std::optional<std::int32_t> stored_left;
  std::optional<std::int32_t> stored_right;
  std::vector<std::pair<bool, std::int32_t>> width_writes;
  std::optional<DrawOptions> draw_menu_options(AppMode mode, std::string_view tool) override {
    if (mode != AppMode::Draw || tool != "brush") return std::nullopt;
    return DrawOptions{{"Fill", "Stroke"}, brush_stroke ? 1U : 0U};
  }
  bool choose_draw_option(AppMode mode, std::string_view tool, std::size_t index) override {
    chosen.emplace_back(std::string(tool), index);
    if (mode != AppMode::Draw || tool != "brush" || index > 1) return false;
    brush_stroke = index == 1;
    return true;
  }
  bool brush_stroke = true;
  std::vector<std::pair<std::string, std::size_t>> chosen;
};

class NoBarHost final : public CommandBarHost {
 public:
  BarLine preview_line(std::string_view) override { return {}; }
  void end_preview() override {}
  std::string run_line(std::string_view) override { return ""; }
  std::string ask_agent(std::string_view) override { return ""; }
  std::string run_action(std::string_view) override { return ""; }
  std::string agent_name() override { return "Agent"; }
  void bar_escape() override {}
  std::vector<std::string> example_phrases() override { return {}; }
};

class ShellTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    (void)text::testing::use_test_fonts();
  }
  void SetUp() override {
    host = std::make_shared<FakeHost>();
    open();
  }
  void open() {
    canvas_host = std::make_shared<canvas::testing::RecordingHost>(b.doc, b.page);
    auto view = std::make_shared<canvas::CanvasView>(canvas::new_canvas(canvas_host));
    shell = Shell::build(nullptr, host, view, std::make_shared<NoBarHost>());
  }
  void TearDown() override {
    if (shell) gtk_window_destroy(shell->window);
    shell.reset();
    settle(10);
  }
  std::vector<std::string> dock_labels() {
    std::vector<std::string> out;
    for (GtkWidget* b : *shell->dock_buttons.borrow()) {
      out.emplace_back(gtk_widget_get_tooltip_text(b));
    }
    return out;
  }
  GtkWidget* pressed_tool() {
    GtkWidget* found = nullptr;
    for (GtkWidget* b : *shell->dock_buttons.borrow()) {
      if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b))) {
        EXPECT_EQ(found, nullptr) << "one pressed tool at most";
        found = b;
      }
    }
    return found;
  }

  render::testing::DocBuilder b;
  std::shared_ptr<canvas::testing::RecordingHost> canvas_host;
  std::shared_ptr<FakeHost> host;
  std::shared_ptr<Shell> shell;
};

TEST_F(ShellTest, TheWindowStartsInItsModeWithTheModesTools) {
  GtkWidget* window = GTK_WIDGET(shell->window);
  EXPECT_TRUE(gtk_widget_has_css_class(window, "marqueline"));
  EXPECT_TRUE(gtk_widget_has_css_class(window, "mode-design"));
  EXPECT_STREQ(gtk_window_get_title(shell->window), "poster — Marqueline");
  EXPECT_EQ(dock_labels(),
            (std::vector<std::string>{"Select", "Frame", "Text", "Browser View", "Hand"}));
  // The dock ends with the separator and the command bar's button.
  GtkWidget* last = gtk_widget_get_last_child(shell->tool_dock);
  EXPECT_EQ(last, shell->command_bar->dock_button());
  EXPECT_TRUE(gtk_widget_has_css_class(gtk_widget_get_prev_sibling(last), "dock-sep"));
  EXPECT_EQ(icons::private_of(shell->mode_bar).selected, 1);
  EXPECT_EQ(gtk_widget_get_parent(shell->command_bar->column()), GTK_WIDGET(shell->palette_layer));
}

TEST_F(ShellTest, AWindowOpensInTheHostsModeWithTheIdleDelayOfItsEnvironment) {
  EXPECT_EQ(shell->idle_ms, kDefaultIdleMs);
  gtk_window_destroy(shell->window);
  host = std::make_shared<FakeHost>();
  host->current = AppMode::Motion;
  g_setenv("MQL_IDLE_MS", "+1500", TRUE);
  open();
  g_unsetenv("MQL_IDLE_MS");
  EXPECT_EQ(shell->idle_ms, 1500u);
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(shell->window), "mode-motion"));
  EXPECT_EQ(icons::private_of(shell->mode_bar).selected, 2);
  EXPECT_EQ(dock_labels().size(), 4u);
}

TEST_F(ShellTest, AModeChangeRecoloursTheWindowAndRebuildsTheDock) {
  icons::select_mode(shell->mode_bar, 0);  // the Draw tab
  EXPECT_EQ(host->current, AppMode::Draw);
  EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(shell->window), "mode-draw"));
  EXPECT_FALSE(gtk_widget_has_css_class(GTK_WIDGET(shell->window), "mode-design"));
  EXPECT_EQ(dock_labels(), (std::vector<std::string>{"Select (V)", "Direct Selection (A)", "Brush",
                                                     "Pencil", "Pen", "Eraser"}));
  EXPECT_EQ(shell->announcer.recorded().back(),
            (Announcement{"Draw mode", AnnouncePriority::Medium}));
  // Kind 0 with the same mode rebuilds the dock but leaves the bar alone.
  GtkWidget* before = shell->dock_buttons.borrow()->front();
  const auto tween = icons::private_of(shell->mode_bar).position;
  shell->on_change(0);
  EXPECT_NE(shell->dock_buttons.borrow()->front(), before);
  EXPECT_EQ(icons::private_of(shell->mode_bar).position.start, tween.start);
  EXPECT_EQ(icons::private_of(shell->mode_bar).selected, 0);
}

TEST_F(ShellTest, AToolChangedElsewhereMovesThePressedButtonWithoutRebuilding) {
  GtkWidget* frame = (*shell->dock_buttons.borrow())[1];
  host->set_tool(AppMode::Design, "frame");  // a shortcut, as the app reports it
  EXPECT_EQ(pressed_tool(), frame);
  EXPECT_EQ((*shell->dock_buttons.borrow())[1], frame) << "not rebuilt";
  // A click on a button asks the host.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON((*shell->dock_buttons.borrow())[4]), true);
  EXPECT_EQ(host->tools[AppMode::Design], "hand");
}

TEST_F(ShellTest, AnEmptyToolListLeavesTheSeparatorAndTheBarButton) {
  host->empty_tools = true;
  shell->refresh_tool_dock(false);
  GtkWidget* first = gtk_widget_get_first_child(shell->tool_dock);
  EXPECT_TRUE(gtk_widget_has_css_class(first, "dock-sep"));
  EXPECT_EQ(gtk_widget_get_next_sibling(first), shell->command_bar->dock_button());
  EXPECT_EQ(gtk_widget_get_next_sibling(gtk_widget_get_next_sibling(first)), nullptr);
}

TEST_F(ShellTest, TheFifthButtonOfAnAnimatedRebuildEntersAt156Ms) {
  shell->refresh_tool_dock(true);
  GtkWidget* fifth = (*shell->dock_buttons.borrow())[4];
  EXPECT_TRUE(gtk_widget_has_css_class(fifth, "enter"));
  settle(120);
  EXPECT_TRUE(gtk_widget_has_css_class(fifth, "enter"));
  settle(120);
  EXPECT_FALSE(gtk_widget_has_css_class(fifth, "enter"));
}

TEST_F(ShellTest, TheTitleIsSetOnlyWhenItChanges) {
  const auto sets = shell->title_sets;
  host->tell(2);
  host->tell(7);
  EXPECT_EQ(shell->title_sets, sets);
  host->unsaved = true;
  host->tell(2);
  EXPECT_STREQ(gtk_window_get_title(shell->window), "● poster — Marqueline");
  EXPECT_EQ(shell->title_sets, sets + 1);
  host->tell(4);
  EXPECT_EQ(shell->title_sets, sets + 1);
  shell->set_title_override("Capture");
  EXPECT_STREQ(gtk_window_get_title(shell->window), "Capture");
}

TEST_F(ShellTest, ANewerToastKeepsItsFullTime) {
  shell->show_outcome("first");
  settle(1000);
  shell->show_outcome("second");
  settle(1500);  // the first toast's time is over
  EXPECT_TRUE(gtk_widget_get_visible(shell->toast_label));
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shell->toast_label)), "second");
  settle(900);
  EXPECT_FALSE(gtk_widget_get_visible(shell->toast_label));
  shell->show_outcome("");
  EXPECT_FALSE(gtk_widget_get_visible(shell->toast_label)) << "an empty message shows nothing";
}

TEST_F(ShellTest, NotesAndViewStateReachTheWindow) {
  host->note = std::make_pair(std::string("Saved"), 7u);
  host->tell(5);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shell->toast_label)), "Saved");
  const auto generation = shell->toast_generation;
  host->tell(5);
  EXPECT_EQ(shell->toast_generation, generation) << "the same note is shown once";
  host->outline = true;
  host->tell(12);
  EXPECT_TRUE(shell->canvas->outline());
  host->locked = true;
  host->tell(4);
  EXPECT_TRUE(gtk_widget_get_visible(shell->project_lock));
  shell->closed = true;
  host->note = std::make_pair(std::string("Later"), 8u);
  host->tell(5);
  EXPECT_EQ(shell->toast_generation, generation) << "a closed window hears nothing";
}

TEST_F(ShellTest, AskingForAPageFillsTheBarAndAResetEmptiesIt) {
  gtk_window_present(shell->window);
  host->tell(14);
  EXPECT_TRUE(shell->command_bar->is_open());
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(shell->command_bar->entry())), "Go to Page");
  EXPECT_EQ(gtk_editable_get_position(GTK_EDITABLE(shell->command_bar->entry())), 10);
  host->tell(13);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(shell->command_bar->entry())), "");
}

TEST_F(ShellTest, TheSwitchersArrowsWrapAround) {
  host->current = AppMode::Optimize;
  shell->on_change(0);
  g_signal_emit_by_name(shell->mode_switcher.next, "clicked");
  EXPECT_EQ(host->current, AppMode::Draw);
  g_signal_emit_by_name(shell->mode_switcher.previous, "clicked");
  EXPECT_EQ(host->current, AppMode::Optimize);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(shell->mode_switcher.name)), "Optimize");
}

TEST(ChromeLayer, OnlyVisibleChildrenTakeThePointer) {
  ASSERT_TRUE(gtk_init_check());
  GtkWidget* window = gtk_window_new();
  GtkWidget* overlay = gtk_overlay_new();
  GtkWidget* below = gtk_button_new_with_label("canvas");
  gtk_overlay_set_child(GTK_OVERLAY(overlay), below);
  MqlChromeLayer* layer = new_chrome_layer();
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(layer));
  gtk_window_set_child(GTK_WINDOW(window), overlay);
  GtkWidget* shown = gtk_button_new_with_label("shown");
  GtkWidget* hidden = gtk_button_new_with_label("hidden");
  gtk_widget_set_size_request(shown, 100, 40);
  gtk_widget_set_size_request(hidden, 100, 40);
  add_floating(layer, shown, ChromePlacement::TopLeft);    // 20, 16
  add_floating(layer, hidden, ChromePlacement::TopRight);  // 480, 16
  gtk_widget_set_visible(hidden, false);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_window_present(GTK_WINDOW(window));
  settle(100);
  EXPECT_TRUE(gtk_widget_contains(GTK_WIDGET(layer), 30, 30));
  EXPECT_FALSE(gtk_widget_contains(GTK_WIDGET(layer), 500, 30)) << "hidden";
  EXPECT_FALSE(gtk_widget_contains(GTK_WIDGET(layer), 300, 200)) << "nothing there";
  const auto pick = [&](double x, double y) {
    GtkWidget* w = gtk_widget_pick(window, x, y, GTK_PICK_DEFAULT);
    while (w != nullptr && w != shown && w != below) w = gtk_widget_get_parent(w);
    return w;
  };
  EXPECT_EQ(pick(30, 30), shown);
  EXPECT_EQ(pick(500, 30), below) << "the click goes to the canvas";
  gtk_widget_set_can_target(shown, false);
  EXPECT_FALSE(gtk_widget_contains(GTK_WIDGET(layer), 30, 30)) << "not targetable";
  gtk_window_destroy(GTK_WINDOW(window));
  settle(10);
}

TEST(ModeBar, PressesKeysAndASecondSelectFromTheValuesReached) {
  ASSERT_TRUE(gtk_init_check());
  struct Case {
    double x, y;
    std::optional<std::uint8_t> tab;
  };
  const Case cases[] = {{5, 20, std::nullopt},  {6, 6, 0},    {121.9, 20, 0},
                        {122, 20, 1},           {469, 20, 3}, {470, 20, std::nullopt},
                        {100, 44, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(icons::tab_at(c.x, c.y), c.tab) << c.x << "," << c.y;

  auto* bar = MQL_MODE_BAR(g_object_ref_sink(icons::new_mode_bar()));
  std::vector<int> heard;
  icons::set_mode_change_callback(bar, [&](std::uint8_t m) { heard.push_back(m); });
  EXPECT_TRUE(icons::key_pressed(bar, GDK_KEY_Left)) << "Left on Draw is taken";
  EXPECT_FALSE(icons::key_pressed(bar, GDK_KEY_Up));
  EXPECT_TRUE(icons::key_pressed(bar, GDK_KEY_End));
  EXPECT_TRUE(icons::key_pressed(bar, GDK_KEY_Right)) << "Right on Optimize is taken";
  EXPECT_EQ(heard, (std::vector<int>{3}));
  // Animated: halfway to Optimize, a second select starts from there.
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  icons::set_mode_instant(bar, 0);
  icons::select_mode(bar, 3);
  icons::tick(bar, 0);
  icons::tick(bar, 100'000);
  const float reached = icons::private_of(bar).pill;
  EXPECT_GT(reached, 6);
  EXPECT_LT(reached, icons::pill_x(3));
  icons::select_mode(bar, 1);
  EXPECT_EQ(icons::private_of(bar).position.from, reached);
  g_object_unref(bar);
}

TEST(ModeIcon, ANeverRestartedIconInstallsNoTickAndTheIntroEnds) {
  ASSERT_TRUE(gtk_init_check());
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", TRUE, nullptr);
  auto* icon = MQL_MODE_ICON(g_object_ref_sink(icons::new_mode_icon(2)));
  EXPECT_FALSE(*icons::private_of(icon).tick.borrow());
  EXPECT_EQ(icons::private_of(icon).intro_elapsed, icons::kNoIntro);
  icons::restart_intro(icon);
  EXPECT_TRUE(*icons::private_of(icon).tick.borrow());
  EXPECT_TRUE(icons::tick(icon, 5'000'000));
  EXPECT_TRUE(icons::tick(icon, 5'000'000 + 999'000));
  EXPECT_FALSE(icons::tick(icon, 5'000'000 + 1'000'000)) << "the Motion intro lasts 1000 ms";
  EXPECT_EQ(icons::private_of(icon).intro_elapsed, icons::kNoIntro);
  g_object_unref(icon);
}

TEST(ModeIcon, ThePathSetIsBuiltOnceWithGeomsLengths) {
  ASSERT_TRUE(gtk_init_check());
  const auto& a = icons::ModeIconPaths::get();
  const auto& b = icons::ModeIconPaths::get();
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(icons::ModeIconPaths::built_on_this_thread(), 1);
  EXPECT_FLOAT_EQ(a.scribble_length,
                  static_cast<float>(icons::path_data_length(icons::kScribbleData)));
  EXPECT_FLOAT_EQ(a.arc_length, static_cast<float>(icons::path_data_length(icons::kArcData)));
  EXPECT_NEAR(a.arc_length, 5 * 3.14159265, 5e-3) << "a half circle of radius 5, as cubics";
}

TEST(PathIcon, UnparsableDataKeepsTheSizeAndDrawsNothing) {
  ASSERT_TRUE(gtk_init_check());
  GtkWidget* icon = GTK_WIDGET(g_object_ref_sink(new_path_icon("M0 0 L 5", 14)));
  EXPECT_EQ(private_of(MQL_PATH_ICON(icon)).path.borrow()->get(), nullptr);
  int natural = 0;
  gtk_widget_measure(icon, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  EXPECT_EQ(natural, 14);
  set_path_data(MQL_PATH_ICON(icon), "M2 4 L5 7 L8 4");
  EXPECT_NE(private_of(MQL_PATH_ICON(icon)).path.borrow()->get(), nullptr);
  g_object_unref(icon);
}

std::vector<GtkWidget*> menu_chips(Shell& s) {
  std::vector<GtkWidget*> out;
  for (GtkWidget* c = gtk_widget_get_first_child(s.menu_row); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (gtk_widget_has_css_class(c, "menu-chip")) out.push_back(c);
  }
  return out;
}

std::vector<GtkWidget*> popup_rows(Shell& s) {
  std::vector<GtkWidget*> out;
  std::vector<GtkWidget*> stack{s.popups->open_widget()};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (w == nullptr) continue;
    if (gtk_widget_has_css_class(w, "menu-item")) out.push_back(w);
    std::vector<GtkWidget*> kids;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      kids.push_back(c);
    }
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

TEST_F(ShellTest, MenuChipsOpenTheirMenusAndASecondClickClosesIt) {
  host->menu_rows["Edit"] = {chrome::ChoiceItem::make("edit.undo", "Undo", "Ctrl Z"),
                             chrome::ChoiceItem::make("view.layers", "Layers", "")};
  host->menu_rows["Edit"][0].needs_selection = true;
  gtk_window_present(shell->window);
  settle(100);
  auto chips = menu_chips(*shell);
  ASSERT_EQ(chips.size(), 2u);
  int width = 0;
  gtk_widget_get_size_request(chips[0], &width, nullptr);
  EXPECT_EQ(width, 7 * 4 + 24);

  g_signal_emit_by_name(chips[0], "clicked");
  ASSERT_EQ(shell->popups->open_anchor(), chips[0]);
  EXPECT_TRUE(gtk_widget_has_css_class(chips[0], "open"));
  auto rows = popup_rows(*shell);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(gtk_widget_get_sensitive(rows[0]));  // nothing selected
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(shell->window)), rows[1]);

  // Another chip switches menus; the first chip loses "open".
  g_signal_emit_by_name(chips[1], "clicked");
  EXPECT_EQ(shell->popups->open_anchor(), chips[1]);
  EXPECT_FALSE(gtk_widget_has_css_class(chips[0], "open"));
  EXPECT_TRUE(popup_rows(*shell).empty());  // no rows for View here
  g_signal_emit_by_name(chips[1], "clicked");
  EXPECT_FALSE(shell->popups->is_open());
  EXPECT_FALSE(gtk_widget_has_css_class(chips[1], "open"));

  // With a selection the row is enabled; choosing it runs the action.
  host->selected = "id";
  host->menu_rows["Edit"].pop_back();
  g_signal_emit_by_name(chips[0], "clicked");
  rows = popup_rows(*shell);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(gtk_widget_get_sensitive(rows[0]));
  g_signal_emit_by_name(rows[0], "clicked");
  EXPECT_FALSE(shell->popups->is_open());
  EXPECT_EQ(host->actions.back(), "edit.undo");
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(shell->window)), chips[0]);
}

TEST_F(ShellTest, PanelRowsToggleThePanelButtons) {
  host->menu_rows["View"] = {chrome::ChoiceItem::make("view.layers", "Layers", "")};
  g_signal_emit_by_name(menu_chips(*shell)[1], "clicked");
  const bool before = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->layers_button));
  g_signal_emit_by_name(popup_rows(*shell)[0], "clicked");
  EXPECT_NE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->layers_button)), before);
  // The button shows the panel itself and keeps the stored toggle with it.
  EXPECT_TRUE(host->actions.empty());
  EXPECT_EQ(host->view_toggle("view.layers"), !before);
  EXPECT_EQ(shell->layers_panel.visible, !before);
}

TEST_F(ShellTest, ChipsAreRebuiltOnlyWhenTheMenuNamesChange) {
  const std::uint64_t builds = shell->menu_chip_builds;
  host->tell(1);
  EXPECT_EQ(shell->menu_chip_builds, builds);
  host->menu_names = {"Edit", "Page", "View"};
  host->tell(1);
  EXPECT_EQ(shell->menu_chip_builds, builds + 1);
  EXPECT_EQ(menu_chips(*shell).size(), 3u);
  host->tell(1);
  EXPECT_EQ(shell->menu_chip_builds, builds + 1);
  // A mode change closes the open menu and rebuilds.
  g_signal_emit_by_name(menu_chips(*shell)[0], "clicked");
  ASSERT_TRUE(shell->popups->is_open());
  host->set_mode(AppMode::Motion);
  EXPECT_FALSE(shell->popups->is_open());
  EXPECT_EQ(shell->menu_chip_builds, builds + 2);
}

TEST_F(ShellTest, TheProjectMenuRenamesFromItsEntryAndFollowsTheButton) {
  host->project_rows = {chrome::ChoiceItem::make("file.save", "Save", "Ctrl S")};
  gtk_window_present(shell->window);
  settle(100);
  GtkWidget* button = shell->project_button;
  const auto entry = [&] {
    GtkWidget* popup = shell->popups->open_widget();
    GtkWidget* header = gtk_widget_get_first_child(popup);
    return gtk_widget_get_last_child(header);
  };
  // Escape keeps the old name.
  g_signal_emit_by_name(button, "clicked");
  ASSERT_TRUE(shell->popups->is_open());
  EXPECT_TRUE(gtk_widget_has_css_class(button, "open"));
  ASSERT_TRUE(GTK_IS_ENTRY(entry()));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry())), "poster");
  gtk_editable_set_text(GTK_EDITABLE(entry()), "flyer");
  menus::close_popup(*shell->popups);
  EXPECT_TRUE(host->renames.empty());
  EXPECT_FALSE(gtk_widget_has_css_class(button, "open"));
  // A second click closes it.
  g_signal_emit_by_name(button, "clicked");
  g_signal_emit_by_name(button, "clicked");
  EXPECT_FALSE(shell->popups->is_open());
  EXPECT_FALSE(gtk_widget_has_css_class(button, "open"));
  // Return in the entry renames and closes.
  g_signal_emit_by_name(button, "clicked");
  EXPECT_EQ(popup_rows(*shell).size(), 1u);
  gtk_editable_set_text(GTK_EDITABLE(entry()), "flyer");
  g_signal_emit_by_name(entry(), "activate");
  EXPECT_EQ(host->renames, (std::vector<std::string>{"flyer"}));
  EXPECT_FALSE(shell->popups->is_open());
  EXPECT_FALSE(gtk_widget_has_css_class(button, "open"));
}

TEST_F(ShellTest, TheMenusListLeadsToTheMenus) {
  host->menu_rows["View"] = {chrome::ChoiceItem::make("view.outline", "Outline", "")};
  gtk_window_present(shell->window);
  settle(100);
  GtkWidget* button = shell->mode_switcher.menus;
  g_signal_emit_by_name(button, "clicked");
  ASSERT_EQ(shell->popups->open_anchor(), button);
  auto rows = popup_rows(*shell);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(gtk_widget_has_css_class(button, "open"));
  g_signal_emit_by_name(rows[1], "clicked");
  ASSERT_EQ(shell->popups->open_anchor(), button);
  EXPECT_TRUE(gtk_widget_has_css_class(button, "open"));
  rows = popup_rows(*shell);
  ASSERT_EQ(rows.size(), 1u);
  g_signal_emit_by_name(rows[0], "clicked");
  EXPECT_EQ(host->actions.back(), "view.outline");
  EXPECT_FALSE(gtk_widget_has_css_class(button, "open"));
  // A second press on the button closes the list.
  g_signal_emit_by_name(button, "clicked");
  EXPECT_TRUE(shell->popups->is_open());
  g_signal_emit_by_name(button, "clicked");
  EXPECT_FALSE(shell->popups->is_open());
}

TEST_F(ShellTest, TheZoomMenuZoomsAndTheEntryTakesAPercentage) {
  gtk_window_present(shell->window);
  settle(150);
  ZoomButton& zoom = *shell->zoom;
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(zoom.label)), zoom_text(shell->canvas->zoom()).c_str());
  const std::uint64_t sets = zoom.label_sets;
  zoom.refresh();
  EXPECT_EQ(zoom.label_sets, sets);

  g_signal_emit_by_name(zoom.button, "clicked");
  ASSERT_EQ(shell->popups->open_anchor(), zoom.button);
  EXPECT_TRUE(gtk_widget_has_css_class(zoom.button, "open"));
  auto rows = popup_rows(*shell);
  ASSERT_EQ(rows.size(), 6u);
  g_signal_emit_by_name(rows[4], "clicked");  // 200%
  // The zoom eases there; a loaded machine takes longer.
  const auto zoomed_to = [&](double target) {
    for (int i = 0; i < 500 && std::abs(shell->canvas->zoom() - target) > 1e-9; ++i) settle(10);
    settle(50);
  };
  zoomed_to(2.0);
  EXPECT_NEAR(shell->canvas->zoom(), 2.0, 1e-9);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(zoom.label)), "200%");
  EXPECT_FALSE(gtk_widget_has_css_class(zoom.button, "open"));
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(shell->window));
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus == shell->canvas->widget() || gtk_widget_is_ancestor(focus, shell->canvas->widget()));

  g_signal_emit_by_name(zoom.button, "clicked");
  g_signal_emit_by_name(zoom.button, "clicked");
  EXPECT_FALSE(shell->popups->is_open());

  zoom.open_entry();
  ASSERT_NE(zoom.entry, nullptr);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(zoom.entry)), "200%");
  gtk_editable_set_text(GTK_EDITABLE(zoom.entry), "abc");
  g_signal_emit_by_name(zoom.entry, "activate");
  EXPECT_TRUE(gtk_widget_has_css_class(zoom.entry, "bad"));
  gtk_editable_set_text(GTK_EDITABLE(zoom.entry), "150 %");
  EXPECT_FALSE(gtk_widget_has_css_class(zoom.entry, "bad"));
  g_signal_emit_by_name(zoom.entry, "activate");
  zoomed_to(1.5);
  EXPECT_NEAR(shell->canvas->zoom(), 1.5, 1e-9);
  EXPECT_EQ(zoom.entry, nullptr);  // the popover closed
}

TEST_F(ShellTest, MoreActionsRestoresTheSelectionOnlyWhenUnlockWasNotChosen) {
  gtk_window_present(shell->window);
  settle(100);
  host->context_rows = {chrome::ChoiceItem::make("object.unlock", "Unlock", ""),
                        chrome::ChoiceItem::make("edit.delete", "Delete", "Delete")};
  host->context_select = {"locked"};
  host->selection = {"mine"};
  menus::open_canvas_menu(*shell, 40, 50);
  ASSERT_TRUE(shell->popups->is_open());
  EXPECT_EQ(shell->popups->open_anchor(), shell->canvas->widget());
  EXPECT_EQ(host->selection, (std::vector<std::string>{"locked"}));
  menus::close_popup(*shell->popups);  // as Escape does
  settle(50);
  EXPECT_EQ(host->selection, (std::vector<std::string>{"mine"}));

  menus::open_canvas_menu(*shell, 40, 50);
  g_signal_emit_by_name(popup_rows(*shell)[0], "clicked");
  settle(50);
  EXPECT_EQ(host->actions.back(), "object.unlock");
  EXPECT_EQ(host->selection, (std::vector<std::string>{"locked"}));

  // Selected already: nothing to restore.
  host->selection = {"locked"};
  menus::open_canvas_menu(*shell, 40, 50);
  host->selection = {"other"};
  menus::close_popup(*shell->popups);
  settle(50);
  EXPECT_EQ(host->selection, (std::vector<std::string>{"other"}));

  // Over the ruler: its units, never "More actions".
  host->ruler_rows = {chrome::ChoiceItem::make("rulers.unit.mm", "mm", "")};
  menus::open_canvas_menu(*shell, 40, 10);
  ASSERT_TRUE(shell->popups->is_open());
  ASSERT_EQ(popup_rows(*shell).size(), 1u);
  g_signal_emit_by_name(popup_rows(*shell)[0], "clicked");
  EXPECT_EQ(host->actions.back(), "rulers.unit.mm");

  // No rows: nothing opens, and the open menu closes.
  g_signal_emit_by_name(menu_chips(*shell)[0], "clicked");
  host->context_rows.clear();
  menus::open_canvas_menu(*shell, 40, 50);
  EXPECT_FALSE(shell->popups->is_open());
}

TEST_F(ShellTest, ThePagesNoticeShowsOnceUntilDismissedThenNeverAgain) {
  host->tell(14);
  host->tell(14);
  EXPECT_EQ(shell->notices->current_id(), "pages");
  EXPECT_EQ(shell->notices->waiting(), 0u);
  g_signal_emit_by_name(shell->notices->done, "clicked");
  EXPECT_TRUE(host->seen.contains("pages"));
  EXPECT_FALSE(gtk_widget_get_visible(shell->notices->root));
  host->tell(14);
  EXPECT_EQ(shell->notices->current_id(), std::nullopt);
}

TEST_F(ShellTest, TheBrushsDrawMenuShowsItsVariantsWithTheCurrentOnePressed) {
  const auto popover_of = [](GtkWidget* button) -> GtkWidget* {
    for (GtkWidget* c = gtk_widget_get_first_child(button); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
      if (GTK_IS_POPOVER(c)) return c;
    }
    return nullptr;
  };
  // Design's tools have no variants.
  EXPECT_FALSE(menus::open_draw_menu(*shell, "select", shell->dock_buttons.borrow()->front()));
  icons::select_mode(shell->mode_bar, 0);
  GtkWidget* brush = (*shell->dock_buttons.borrow())[2];
  GtkWidget* pencil = (*shell->dock_buttons.borrow())[3];
  EXPECT_FALSE(menus::open_draw_menu(*shell, "pencil", pencil));
  EXPECT_EQ(popover_of(pencil), nullptr);

  ASSERT_TRUE(menus::open_draw_menu(*shell, "brush", brush));
  GtkWidget* popover = popover_of(brush);
  ASSERT_NE(popover, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(popover, "draw-menu"));
  EXPECT_TRUE(gtk_widget_get_visible(popover));
  std::vector<std::string> labels;
  std::vector<bool> pressed;
  GtkWidget* column = gtk_popover_get_child(GTK_POPOVER(popover));
  for (GtkWidget* row = gtk_widget_get_first_child(column); row != nullptr; row = gtk_widget_get_next_sibling(row)) {
    EXPECT_TRUE(gtk_widget_has_css_class(row, "draw-menu-row"));
    labels.emplace_back(gtk_button_get_label(GTK_BUTTON(row)));
    pressed.push_back(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row)) != 0);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Fill", "Stroke"}));
  EXPECT_EQ(pressed, (std::vector<bool>{false, true}));

  // Choosing Fill tells the host and closes the menu, which is then thrown away.
  g_signal_emit_by_name(gtk_widget_get_first_child(column), "clicked");
  EXPECT_EQ(host->chosen, (std::vector<std::pair<std::string, std::size_t>>{{"brush", 0}}));
  EXPECT_FALSE(host->brush_stroke);
  settle(30);
  EXPECT_EQ(popover_of(brush), nullptr);
  // The next one is new and shows the new choice.
  ASSERT_TRUE(menus::open_draw_menu(*shell, "brush", brush));
  GtkWidget* again = gtk_popover_get_child(GTK_POPOVER(popover_of(brush)));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gtk_widget_get_first_child(again))));
}

}  // namespace
}  // namespace ui::shell

namespace ui::shell {
namespace {

// The side panels and the idle fading over the fake facade, in a window
// shown at a chosen width, with the desktop's animations off: slides end in
// the call that starts them.
class PanelShellTest : public ShellTest {
 protected:
  void SetUp() override {
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    ShellTest::SetUp();
  }
  void TearDown() override {
    ShellTest::TearDown();
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", animations, nullptr);
  }
  void present_at(int width) {
    gtk_window_set_default_size(shell->window, width, 900);
    gtk_window_present(shell->window);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gtk_widget_get_width(GTK_WIDGET(shell->chrome)) != width &&
           std::chrono::steady_clock::now() < end) {
      settle(10);
    }
    ASSERT_EQ(gtk_widget_get_width(GTK_WIDGET(shell->chrome)), width);
    settle(30);
  }
  // A drag of the handle from x 500 in the chrome layer through `xs`.
  std::int32_t drag(bool left, std::initializer_list<double> xs) {
    shell->panel_drag_begin(left, 500);
    for (double x : xs) shell->panel_drag_update(left, x);
    shell->panel_drag_end(left);
    return shell->panel_width(left);
  }
  gboolean animations = TRUE;
};

TEST_F(PanelShellTest, HandleDragsCountFromThePressAndStopAtTheEnds) {
  present_at(1600);
  struct Case {
    bool left;
    std::int32_t start;
    double dx;
    std::int32_t want;
  };
  for (const Case& c : {Case{true, 260, 40, 300}, Case{false, 300, 40, 260},
                        Case{true, 300, 1000, 480}, Case{true, 300, -1000, 180},
                        Case{false, 300, -1000, 480}, Case{false, 300, 1000, 180},
                        Case{true, 300, std::nan(""), 300}}) {
    SCOPED_TRACE(testing::Message() << c.left << " " << c.start << " " << c.dx);
    shell->set_panel_width(c.left, c.start);
    host->width_writes.clear();
    EXPECT_EQ(drag(c.left, {500 + c.dx}), c.want);
    // One width per release: the one shown.
    EXPECT_EQ(host->width_writes, (std::vector<std::pair<bool, std::int32_t>>{{c.left, c.want}}));
  }
  // A press and release without a motion still reports the width once.
  host->width_writes.clear();
  EXPECT_EQ(drag(true, {}), shell->panel_width(true));
  EXPECT_EQ(host->width_writes.size(), 1u);
}

TEST_F(PanelShellTest, AReplayedDragEndsWhereOneMotionToItsLastPointEnds) {
  present_at(1600);
  std::vector<double> xs;
  for (int i = 0; i < 200; ++i) xs.push_back(500 + 400 * std::sin(i * 0.11) + 0.37 * i);
  shell->set_panel_width(true, 300);
  shell->panel_drag_begin(true, 500);
  for (double x : xs) shell->panel_drag_update(true, x);
  const std::int32_t replayed = shell->panel_width(true);
  shell->panel_drag_end(true);
  shell->set_panel_width(true, 300);
  EXPECT_EQ(drag(true, {xs.back()}), replayed);
  EXPECT_EQ(replayed, 300 + static_cast<std::int32_t>(std::lround(xs.back() - 500)));
}

TEST_F(PanelShellTest, ADoubleClickGivesThreeHundredWithinTheRoomAndStoresThreeHundred) {
  present_at(1400);
  shell->set_properties_visible(true);
  shell->set_layers_visible(true);
  shell->set_panel_width(true, 200);  // 1400 - 500 leaves the docked canvas 900
  ASSERT_FALSE(private_of(shell->chrome).panels_overlay);
  host->width_writes.clear();
  // The second press of a double click, then its release.
  shell->panel_drag_begin(true, 500);
  shell->panel_reset(true);
  shell->panel_drag_end(true);
  EXPECT_EQ(shell->panel_width(true), 1400 - 840 - 300);
  EXPECT_EQ(host->width_writes, (std::vector<std::pair<bool, std::int32_t>>{{true, 300}}));
}

TEST_F(PanelShellTest, PinAndCloseAndTheButtonsDriveTheSlots) {
  present_at(1600);
  SidePanel& layers = shell->layers_panel;
  SidePanel& props = shell->properties_panel;
  EXPECT_FALSE(gtk_widget_get_visible(layers.root));
  EXPECT_FALSE(gtk_widget_get_visible(layers.handle));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(props.pin), true);
  EXPECT_TRUE(props.visible && props.pinned);
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->properties_button)));
  EXPECT_TRUE(host->view_toggle("view.properties"));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shell->layers_button), true);
  EXPECT_TRUE(gtk_widget_get_visible(layers.root));
  EXPECT_TRUE(gtk_widget_get_visible(layers.handle));
  EXPECT_EQ(layers.slide->value(), 1.0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(layers.title)), "Layers");
  // Empty canvas: the unpinned panel goes, the pinned one stays.
  shell->on_pick(std::nullopt);
  EXPECT_FALSE(layers.visible);
  EXPECT_FALSE(gtk_widget_get_visible(layers.root));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->layers_button)));
  EXPECT_FALSE(host->view_toggle("view.layers"));
  EXPECT_TRUE(props.visible);
  // An object picked hides nothing.
  shell->set_layers_visible(true);
  shell->on_pick(std::string("00000000-0000-4000-8000-000000000001"));
  EXPECT_TRUE(layers.visible);
  // Closing unpins.
  g_signal_emit_by_name(props.close, "clicked");
  EXPECT_FALSE(props.visible || props.pinned);
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(props.pin)));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shell->properties_button)));
  EXPECT_TRUE(host->actions.empty());
}

TEST_F(PanelShellTest, TheToastMovesToTheMiddleOfTheCanvasTheDockedPanelsLeave) {
  present_at(1600);
  shell->show_outcome("Saved");
  int w = 0;
  gtk_widget_measure(shell->toast_label, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &w, nullptr,
                     nullptr);
  auto toast_x = [&] {
    for (const ChromeChild& c : *private_of(shell->chrome).children.borrow()) {
      if (c.widget.get() == shell->toast_label) return c.x;
    }
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(toast_x(), (1600 - w) / 2.0f);
  shell->set_properties_visible(true);
  EXPECT_FLOAT_EQ(toast_x(), (1600 - 300 - w) / 2.0f);
  shell->set_layers_visible(true);
  shell->set_properties_visible(false);
  EXPECT_FLOAT_EQ(toast_x(), 300 + (1600 - 300 - w) / 2.0f);
}

TEST_F(PanelShellTest, AWindowHasOneFloatingPanelPerNameOverItsCanvas) {
  present_at(1600);
  auto capture = shell->floating_panel("capturePanel");
  EXPECT_EQ(shell->floating_panel("capturePanel"), capture);
  EXPECT_NE(shell->floating_panel("historyPanel"), capture);
  capture->show("Capture", gtk_label_new("x"));
  EXPECT_EQ(gtk_widget_get_parent(capture->widget()), shell->canvas_stack);
  EXPECT_TRUE(gtk_widget_has_css_class(capture->widget(), "chrome"));
}

TEST_F(PanelShellTest, TheChromeFadesAfterTheDelayOnlyWhileNothingHoldsIt) {
  present_at(1600);
  const std::vector<GtkWidget*> faded{shell->layers_button,   shell->project_button,
                                      shell->mode_bar_frame,  shell->mode_switcher.root,
                                      shell->right_cluster,   shell->tool_dock};
  auto classes = [&] {
    std::vector<bool> out;
    for (GtkWidget* w : faded) out.push_back(gtk_widget_has_css_class(w, "idle") != 0);
    return out;
  };
  const auto start = std::chrono::steady_clock::now();
  shell->last_activity = start;
  // Checked every 200 ms: faded between 3.0 and 3.2 s after the last input.
  EXPECT_EQ(kIdlePollMs, 200u);
  shell->idle_check(start + std::chrono::milliseconds(2999));
  EXPECT_FALSE(shell->idle);
  shell->idle_check(start + std::chrono::milliseconds(3000));
  EXPECT_TRUE(shell->idle);
  EXPECT_EQ(classes(), std::vector<bool>(6, true));
  shell->record_activity();
  EXPECT_EQ(classes(), std::vector<bool>(6, false));

  struct Holder {
    const char* name;
    std::function<void()> hold;
    std::function<void()> release;
  };
  std::vector<Holder> holders{
      {"an open menu", [&] { g_signal_emit_by_name(menu_chips(*shell)[0], "clicked"); },
       [&] { menus::close_popup(*shell->popups); }},
      {"an open side panel", [&] { shell->set_properties_visible(true); },
       [&] { shell->set_properties_visible(false); }},
      {"text in the bar",
       [&] { gtk_editable_set_text(GTK_EDITABLE(shell->command_bar->entry()), "grow"); },
       [&] { gtk_editable_set_text(GTK_EDITABLE(shell->command_bar->entry()), ""); }},
      {"an open bar", [&] { shell->command_bar->summon(); },
       [&] { shell->command_bar->dismiss(); }},
  };
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    h.hold();
    shell->last_activity = start;
    shell->idle_check(start + std::chrono::hours(1));
    EXPECT_FALSE(shell->idle);
    h.release();
    shell->last_activity = start;
    shell->idle_check(start + std::chrono::hours(1));
    EXPECT_TRUE(shell->idle);
    shell->record_activity();
  }
}

TEST_F(PanelShellTest, KeysAndPointerNearTheChromeWakeItButTheMiddleOfTheCanvasDoesNot) {
  present_at(1600);
  // A key wakes it, also one that goes on to a text field.
  shell->command_bar->summon();
  ASSERT_EQ(gtk_root_get_focus(GTK_ROOT(shell->window)) != nullptr, true);
  shell->set_idle(true);
  EXPECT_FALSE(shell->on_key_pressed(GDK_KEY_a, GdkModifierType(0)));
  EXPECT_FALSE(shell->idle);
  shell->command_bar->dismiss();

  graphene_rect_t dock;
  ASSERT_TRUE(gtk_widget_compute_bounds(shell->tool_dock, GTK_WIDGET(shell->window), &dock));
  const float right = dock.origin.x + dock.size.width;
  const float middle = dock.origin.y + dock.size.height / 2;
  EXPECT_TRUE(shell->pointer_near_chrome(right + 59, middle));
  EXPECT_FALSE(shell->pointer_near_chrome(right + 61, middle));
  EXPECT_FALSE(shell->pointer_near_chrome(800, 450));
  // A hidden panel is not chrome to be near.
  graphene_rect_t props;
  shell->set_properties_visible(true);
  settle(50);
  ASSERT_TRUE(gtk_widget_compute_bounds(shell->properties_panel.root, GTK_WIDGET(shell->window),
                                        &props));
  const float px = props.origin.x + 10, py = 500;
  ASSERT_GT(px, 1200);
  EXPECT_TRUE(shell->pointer_near_chrome(px, py));
  shell->set_properties_visible(false);
  EXPECT_FALSE(shell->pointer_near_chrome(px, py));
}

}  // namespace
}  // namespace ui::shell
