#include "ui/shell/command_bar.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ui::shell {
namespace {

// Answers lines as the document window would, and records what it was asked.
struct FakeHost : CommandBarHost {
  std::vector<std::string> previews, runs, asks, actions;
  int ended = 0;
  int escapes = 0;
  BarLine preview_line(std::string_view line) override {
    previews.emplace_back(line);
    if (line.empty()) return {};
    if (line.starts_with("rotate") || line.starts_with("x ") || line.starts_with("a")) {
      return {1, "Preview: " + std::string(line), false};
    }
    if (line == "rulers") return {1, "Enter runs it", false};
    if (line == "group") return {2, "For Claude: needs#0 object.group Selection", true};
    return {2, "For Claude: no-match#0", false};
  }
  void end_preview() override { ++ended; }
  std::string run_line(std::string_view line) override {
    runs.emplace_back(line);
    return "Done: " + std::string(line);
  }
  std::string ask_agent(std::string_view line) override {
    asks.emplace_back(line);
    return "Sent to Claude";
  }
  std::string run_action(std::string_view id) override {
    actions.emplace_back(id);
    return "Undid Opacity";
  }
  std::string agent_name() override { return "Claude"; }
  void bar_escape() override { ++escapes; }
  std::vector<std::string> example_phrases() override {
    return {"rotate 15", "opacity 80", "move down 20"};
  }
};

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

class CommandBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  void SetUp() override {
    bar = CommandBar::create(host, {.on_outcome = [this](const std::string& t) { outcomes.push_back(t); },
                                    .on_focus_canvas = [this] { ++canvas_focus; },
                                    .text_focus_test = [this] { return text_busy; },
                                    .on_activity = [this] { ++activity; }});
    window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    other = gtk_button_new_with_label("Other");
    gtk_box_append(GTK_BOX(box), other);
    gtk_box_append(GTK_BOX(box), bar->dock_button());
    gtk_box_append(GTK_BOX(box), bar->column());
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(other);
    settle(20);
  }
  void TearDown() override {
    gtk_window_destroy(GTK_WINDOW(window));
    bar.reset();
    settle(10);
  }

  // Sends a key to the entry's capture handler; whether the bar took it.
  bool key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    GListModel* controllers = gtk_widget_observe_controllers(bar->entry());
    gboolean taken = FALSE;
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
      auto* c = static_cast<GtkEventController*>(g_list_model_get_item(controllers, i));
      if (GTK_IS_EVENT_CONTROLLER_KEY(c) &&
          gtk_event_controller_get_propagation_phase(c) == GTK_PHASE_CAPTURE) {
        g_signal_emit_by_name(c, "key-pressed", keyval, 0u, mods, &taken);
      }
      g_object_unref(c);
    }
    g_object_unref(controllers);
    return taken != FALSE;
  }
  void type(const std::string& text, int caret = -1) {
    gtk_editable_set_text(GTK_EDITABLE(bar->entry()), text.c_str());
    gtk_editable_set_position(GTK_EDITABLE(bar->entry()), caret);
  }
  std::string text() const { return gtk_editable_get_text(GTK_EDITABLE(bar->entry())); }
  std::string badge() const { return gtk_label_get_text(GTK_LABEL(bar->badge())); }
  bool entry_focused() const {
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
    return focus != nullptr && (focus == bar->entry() || gtk_widget_is_ancestor(focus, bar->entry()));
  }

  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  std::shared_ptr<CommandBar> bar;
  std::vector<std::string> outcomes;
  int canvas_focus = 0;
  int activity = 0;
  bool text_busy = false;
  GtkWidget* window = nullptr;
  GtkWidget* other = nullptr;
};

TEST(StepNumber, StepsTheNumberAtTheCaret) {
  struct Case {
    std::string line;
    std::size_t caret;
    bool up, shift;
    std::optional<SteppedLine> want;
  };
  const Case cases[] = {
      {"rotate 15", 9, true, false, SteppedLine{"rotate 16", 9}},
      {"rotate 15", 7, true, false, SteppedLine{"rotate 16", 7}},  // caret before "15"
      {"rotate 15", 9, true, true, SteppedLine{"rotate 25", 9}},
      {"opacity 0", 9, false, false, std::nullopt},
      {"x -0.5", 6, false, false, SteppedLine{"x -0.6", 6}},
      {"-2", 2, true, false, SteppedLine{"-1", 2}},
      {"a-5", 3, false, false, SteppedLine{"a-4", 3}},  // the dash is no sign
      {"scale 1.25", 10, true, false, SteppedLine{"scale 1.35", 10}},
      {"scale 1.25", 10, true, true, SteppedLine{"scale 2.25", 10}},
      {"move 10 down", 12, true, false, SteppedLine{"move 11 down", 7}},
      {"size 9 by 99", 6, true, false, SteppedLine{"size 10 by 99", 7}},
      {"x 0.05", 6, false, false, SteppedLine{"x 0.00", 6}},  // unsigned: never below 0
      {"x 1.", 4, true, false, SteppedLine{"x 2.", 3}},     // the dot is no decimal
      {"é 5", 3, true, false, SteppedLine{"é 6", 3}},        // characters, not bytes
      {"rotate", 6, true, false, std::nullopt},
      {"1" + std::string(400, '0'), 0, true, false, std::nullopt},  // out of range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step_number(c.line, c.caret, c.up, c.shift), c.want) << c.line << " @" << c.caret;
  }
}

TEST_F(CommandBarTest, UpAndDownStepTheLineAndPreviewIt) {
  bar->summon();
  struct Case {
    std::string line;
    guint keyval;
    GdkModifierType mods;
    std::string want;
  };
  const Case cases[] = {
      {"rotate 15", GDK_KEY_Up, GdkModifierType(0), "rotate 16"},
      {"rotate 15", GDK_KEY_Up, GDK_SHIFT_MASK, "rotate 25"},
      {"x -0.5", GDK_KEY_Down, GdkModifierType(0), "x -0.6"},
      {"a-5", GDK_KEY_Down, GdkModifierType(0), "a-4"},
  };
  for (const Case& c : cases) {
    type(c.line);
    EXPECT_TRUE(key(c.keyval, c.mods)) << c.line;
    EXPECT_EQ(text(), c.want) << c.line;
    EXPECT_EQ(host->previews.back(), c.want) << "a stepped line previews at once";
    EXPECT_EQ(badge(), "Preview · Enter keeps · Esc cancels");
  }
  // No number: the key goes on to the entry.
  type("hello");
  EXPECT_FALSE(key(GDK_KEY_Up));
  EXPECT_EQ(text(), "hello");
}

TEST_F(CommandBarTest, SlashIsACharacterInALineOrWithAModifier) {
  bar->summon();
  type("a");
  EXPECT_FALSE(key(GDK_KEY_slash));
  type("");
  EXPECT_FALSE(key(GDK_KEY_slash, GDK_ALT_MASK));
  EXPECT_FALSE(key(GDK_KEY_slash, GDK_SUPER_MASK));
}

TEST_F(CommandBarTest, CtrlZUndoesTheDocumentOnlyInAnEmptyLine) {
  bar->summon();
  type("rotate 1");
  EXPECT_FALSE(key(GDK_KEY_z, GDK_CONTROL_MASK)) << "the entry's own undo";
  EXPECT_TRUE(host->actions.empty());
  type("");
  EXPECT_TRUE(key(GDK_KEY_z, GDK_CONTROL_MASK));
  EXPECT_TRUE(key(GDK_KEY_Z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_EQ(host->actions, (std::vector<std::string>{"edit.undo", "edit.redo"}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"Undid Opacity", "Undid Opacity"}));
}

TEST_F(CommandBarTest, BadgeSaysWhatEnterDoes) {
  bar->summon();
  struct Case {
    std::string line;
    std::string badge;
    const char* css;
  };
  const Case cases[] = {
      {"rotate 15", "Preview · Enter keeps · Esc cancels", "local"},
      {"rulers", "Enter runs it", "local"},
      {"group", "Select something first", "warn"},
      {"hello there", "Ask Claude", nullptr},
  };
  int ended_before = 0;
  for (const Case& c : cases) {
    ended_before = host->ended;
    type(c.line);
    EXPECT_TRUE(gtk_widget_get_visible(bar->badge())) << c.line;
    EXPECT_EQ(badge(), c.badge);
    for (const char* css : {"local", "warn"}) {
      EXPECT_EQ(gtk_widget_has_css_class(bar->badge(), css), c.css && std::string(c.css) == css)
          << c.line << " " << css;
    }
  }
  EXPECT_EQ(host->ended, ended_before) << "no preview ran to end";
  type("");
  EXPECT_FALSE(gtk_widget_get_visible(bar->badge()));
  EXPECT_EQ(host->ended, ended_before);
}

TEST_F(CommandBarTest, EnterRunsCtrlEnterAsksAndAWarningRunsNothing) {
  bar->summon();
  type("group");
  g_signal_emit_by_name(bar->entry(), "activate");
  EXPECT_TRUE(host->runs.empty());
  EXPECT_EQ(outcomes, std::vector<std::string>{std::string(kSelectFirst)});
  EXPECT_EQ(text(), "group") << "the line stays to be fixed";
  type("  ");
  g_signal_emit_by_name(bar->entry(), "activate");
  EXPECT_TRUE(host->runs.empty()) << "a blank line does nothing";
  EXPECT_TRUE(key(GDK_KEY_Return, GDK_CONTROL_MASK)) << "consumed even when blank";
  EXPECT_TRUE(host->asks.empty());

  type("rotate 15");
  g_signal_emit_by_name(bar->entry(), "activate");
  EXPECT_EQ(host->runs, std::vector<std::string>{"rotate 15"});
  EXPECT_EQ(text(), "");
  EXPECT_EQ(outcomes.back(), "Done: rotate 15");
  EXPECT_FALSE(bar->is_open()) << "emptied with nothing hovered";

  bar->summon();
  type("make it pop");
  EXPECT_TRUE(key(GDK_KEY_KP_Enter, GDK_CONTROL_MASK));
  EXPECT_EQ(host->asks, std::vector<std::string>{"make it pop"});
  EXPECT_EQ(outcomes.back(), "Sent to Claude");
  EXPECT_FALSE(bar->is_open());
}

TEST_F(CommandBarTest, FocusGoesBackToWhoHadItElseToTheCanvas) {
  bar->summon();
  EXPECT_TRUE(bar->is_open());
  EXPECT_TRUE(gtk_widget_get_visible(bar->column()));
  EXPECT_EQ(bar->reveal(), 1.0) << "no animation when animations are off";
  EXPECT_TRUE(entry_focused());
  EXPECT_TRUE(key(GDK_KEY_Escape));
  EXPECT_FALSE(bar->is_open());
  EXPECT_FALSE(gtk_widget_get_visible(bar->column()));
  EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(window)), other);
  EXPECT_EQ(canvas_focus, 0);

  gtk_widget_grab_focus(other);
  bar->summon();
  gtk_widget_set_visible(other, false);
  bar->dismiss();
  EXPECT_EQ(canvas_focus, 1);
}

TEST_F(CommandBarTest, EscapeEndsThePreviewEmptiesTheLineAndCloses) {
  bar->summon();
  type("rotate 15");
  EXPECT_TRUE(key(GDK_KEY_Escape));
  EXPECT_EQ(host->escapes, 1);
  EXPECT_EQ(host->ended, 1);
  EXPECT_EQ(text(), "");
  EXPECT_FALSE(bar->is_open());
}

// Long enough for a resting pointer to open the bar.
void rest() {
  settle(static_cast<int>(kHoverRestMs) + 150);
}
void away() {
  settle(static_cast<int>(kLeaveDelayMs) + 150);
}

TEST_F(CommandBarTest, HoveringTypingAndSummoningAreActivityButLeavingIsNot) {
  bar->set_pointer_inside(false, true);
  EXPECT_EQ(activity, 1);
  bar->set_pointer_inside(false, false);
  EXPECT_EQ(activity, 1);
  bar->summon();
  const int summoned = activity;
  EXPECT_GT(summoned, 1);
  gtk_editable_set_text(GTK_EDITABLE(bar->entry()), "g");
  EXPECT_GT(activity, summoned);
}

TEST_F(CommandBarTest, HoverOpensOnlyAfterThePointerRests) {
  bar->set_pointer_inside(false, true);
  EXPECT_FALSE(bar->is_open()) << "not while the pointer passes";
  settle(static_cast<int>(kHoverRestMs) / 3);
  bar->set_pointer_inside(false, false);
  rest();
  EXPECT_FALSE(bar->is_open()) << "a pointer that passed over opens nothing";
  EXPECT_FALSE(entry_focused());

  bar->set_pointer_inside(false, true);
  rest();
  EXPECT_TRUE(bar->is_open());
  EXPECT_TRUE(entry_focused());
}

TEST_F(CommandBarTest, EscapeUnderThePointerKeepsItClosedUntilThePointerLeft) {
  // The closing bar moves its dock button: the pointer leaves the bar and
  // finds itself over the button, in either order, without moving; a
  // resting hand's jitter then leaves and enters the button again.
  for (const bool bar_first : {true, false}) {
    SCOPED_TRACE(bar_first ? "the bar leaves first" : "the button comes first");
    bar->set_pointer_inside(true, true);
    rest();
    ASSERT_TRUE(bar->is_open()) << "resting on the bar summons it";
    EXPECT_TRUE(key(GDK_KEY_Escape));
    EXPECT_FALSE(bar->is_open());
    if (bar_first) {
      bar->set_pointer_inside(true, false);
      away();
      bar->set_pointer_inside(false, true);
    } else {
      bar->set_pointer_inside(false, true);
      bar->set_pointer_inside(true, false);
    }
    rest();
    bar->set_pointer_inside(false, false);
    away();
    bar->set_pointer_inside(false, true);
    rest();
    EXPECT_FALSE(bar->is_open()) << "the pointer never left";
    bar->set_pointer_inside(false, false);
    bar->pointer_moved_away();  // the window saw it go elsewhere
    away();
    bar->set_pointer_inside(false, true);
    rest();
    EXPECT_TRUE(bar->is_open()) << "left and came back";
    bar->set_pointer_inside(false, false);
    away();
    ASSERT_FALSE(bar->is_open());
  }
  // Opened by "/" with the pointer resting where the button will come back
  // to: no hover told the bar about it, and Escape holds it all the same.
  bar->summon();
  EXPECT_TRUE(key(GDK_KEY_Escape));
  bar->set_pointer_inside(false, true);
  rest();
  EXPECT_FALSE(bar->is_open());
}

TEST_F(CommandBarTest, HoveringLeavesTheKeysWithAnotherTextField) {
  text_busy = true;
  bar->set_pointer_inside(false, true);
  rest();
  EXPECT_FALSE(bar->is_open());
  bar->set_pointer_inside(false, false);
  away();
  // A field that takes the keys while the pointer rests keeps them.
  text_busy = false;
  bar->set_pointer_inside(false, true);
  text_busy = true;
  rest();
  EXPECT_FALSE(bar->is_open());
  bar->set_pointer_inside(false, false);
  away();
  text_busy = false;
  bar->set_pointer_inside(false, true);
  rest();
  EXPECT_TRUE(bar->is_open());
  EXPECT_TRUE(entry_focused());
}

TEST_F(CommandBarTest, AnEmptyBarClosesAfterThePointerLeaves) {
  bar->set_pointer_inside(true, true);
  rest();
  ASSERT_TRUE(bar->is_open());
  bar->set_pointer_inside(true, false);
  EXPECT_TRUE(bar->is_open()) << "not at once";
  away();
  EXPECT_FALSE(bar->is_open());

  // The pointer coming back in time keeps it; a line keeps it open.
  bar->set_pointer_inside(true, true);
  rest();
  bar->set_pointer_inside(true, false);
  bar->set_pointer_inside(true, true);
  away();
  EXPECT_TRUE(bar->is_open());
  type("rotate");
  bar->set_pointer_inside(true, false);
  away();
  EXPECT_TRUE(bar->is_open());
}

}  // namespace
}  // namespace ui::shell
