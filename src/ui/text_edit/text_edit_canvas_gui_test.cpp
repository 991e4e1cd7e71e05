#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "text/test_support.hpp"
#include "ui/text_edit/accessible_text.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace ui::text_edit {
namespace {

[[maybe_unused]] const auto& fonts = text::testing::use_test_fonts();

std::string clipboard_text(GdkClipboard* clipboard) {
  GdkContentProvider* content = gdk_clipboard_get_content(clipboard);
  if (content == nullptr) return "<none>";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::string out = "<unreadable>";
  if (gdk_content_provider_get_value(content, &value, nullptr))
    out = g_value_get_string(&value) ? g_value_get_string(&value) : "";
  g_value_unset(&value);
  return out;
}

class TextEditCanvasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }

  void make(std::string_view text) {
    im = gtk_im_context_simple_new();
    TextEditHost host;
    host.record_edit = [this](const TextEdit& e) { edits.push_back(e); };
    host.selection_changed = [this](std::size_t, std::size_t) { ++moves; };
    widget = GTK_WIDGET(g_object_ref_sink(new_text_edit_canvas(
        std::make_shared<text::layout::TextEngine>(), text::format::TextContent::plain(text),
        std::move(host), im)));
    editor = MQL_TEXT_EDIT_CANVAS(widget);
    set_on_change(editor, [this] { ++changes; });
  }
  void TearDown() override {
    if (widget) g_object_unref(widget);
    if (im) g_object_unref(im);
  }
  std::shared_ptr<TextEditController> c() { return controller_of(editor); }

  GtkIMContext* im = nullptr;
  GtkWidget* widget = nullptr;
  MqlTextEditCanvas* editor = nullptr;
  std::vector<TextEdit> edits;
  int moves = 0;
  int changes = 0;
};

TEST_F(TextEditCanvasTest, KeysAtTheStartAndWhatTheyPassOn) {
  make("ab\ncd");
  set_selection(editor, 0, 0);
  struct Case {
    guint key;
    GdkModifierType mods;
    bool consumed;
  };
  const Case cases[] = {
      {GDK_KEY_Up, GdkModifierType(0), false},         // nothing to do: to the canvas
      {GDK_KEY_Left, GdkModifierType(0), true},        // never reaches the canvas
      {GDK_KEY_Left, GDK_SHIFT_MASK, true},
      {GDK_KEY_BackSpace, GdkModifierType(0), false},  // nothing before the caret
      {GDK_KEY_Left, GDK_CONTROL_MASK, false},
      {GDK_KEY_Escape, GdkModifierType(0), false},
      {GDK_KEY_a, GdkModifierType(0), false},
      {GDK_KEY_Left, GDK_ALT_MASK, false},  // no command handler
      {GDK_KEY_Down, GdkModifierType(0), true},
  };
  for (const auto& k : cases)
    EXPECT_EQ(handle_key(editor, k.key, k.mods), k.consumed) << k.key << " " << k.mods;
  EXPECT_EQ(c()->caret(), 3u);
  EXPECT_TRUE(edits.empty());
  EXPECT_TRUE(handle_key(editor, GDK_KEY_a, GDK_CONTROL_MASK));
  EXPECT_EQ(c()->anchor(), 0u);
  EXPECT_EQ(c()->caret(), 5u);
  std::vector<std::string> commands;
  set_command_handler(editor, [&](std::string_view id) {
    commands.emplace_back(id);
    return true;
  });
  EXPECT_TRUE(handle_key(editor, GDK_KEY_Right, GdkModifierType(GDK_ALT_MASK | GDK_CONTROL_MASK)));
  EXPECT_EQ(commands, std::vector<std::string>{"text.tracking_loosen5"});
}

TEST_F(TextEditCanvasTest, CutWithNothingSelectedChangesNothing) {
  make("hello");
  GdkClipboard* clipboard = gtk_widget_get_clipboard(widget);
  gdk_clipboard_set_text(clipboard, "kept");
  EXPECT_TRUE(handle_key(editor, GDK_KEY_x, GDK_CONTROL_MASK));
  EXPECT_EQ(text_of(editor), "hello");
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(clipboard_text(clipboard), "kept");
  set_selection(editor, 1, 3);
  EXPECT_TRUE(handle_key(editor, GDK_KEY_x, GDK_CONTROL_MASK));
  EXPECT_EQ(text_of(editor), "hlo");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].kind, TextEditKind::Cut);
  EXPECT_EQ(edits[0].removed, "el");
  EXPECT_EQ(clipboard_text(clipboard), "el");
}

TEST_F(TextEditCanvasTest, InputMethodCommitsAndComposes) {
  make("hello world");
  set_selection(editor, 6, 11);
  g_signal_emit_by_name(im, "commit", "there");
  EXPECT_EQ(text_of(editor), "hello there");
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].kind, TextEditKind::Typed);
  EXPECT_EQ(edits[0].removed, "world");
  set_selection(editor, 0, 5);
  g_signal_emit_by_name(im, "commit", "");
  EXPECT_EQ(text_of(editor), " there") << "an empty commit removes the selection";

  // A preedit: the caret is drawn inside it, the selection is not.
  set_selection(editor, 0, 0);
  c()->set_preedit("ka", 1, {});
  EXPECT_EQ(c()->display_caret(), 1u);
  EXPECT_EQ(c()->layout_request().text, "ka there");
  end_preedit(editor);
  EXPECT_FALSE(c()->preedit());
  EXPECT_EQ(text_of(editor), " there") << "dropped, not committed";

  // surrounding and delete-surrounding through the context
  set_selection(editor, 3, 3);
  gboolean done = FALSE;
  g_signal_emit_by_name(im, "delete-surrounding", -2, 2, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(text_of(editor), " ere");
}

TEST_F(TextEditCanvasTest, LosingTheFocusWhileComposingDropsThePreedit) {
  make("abc");
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* other = gtk_button_new_with_label("other");
  gtk_box_append(GTK_BOX(box), widget);
  gtk_box_append(GTK_BOX(box), other);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  // Waits on events, not on time: a loaded display maps and focuses late.
  const auto wait_for = [](auto&& done) {
    const gint64 until = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, FALSE);
  };
  wait_for([&] { return gtk_widget_get_mapped(widget) && gtk_window_is_active(GTK_WINDOW(window)); });
  gtk_widget_grab_focus(widget);
  wait_for([&] { return gtk_widget_has_focus(widget); });
  c()->set_preedit("x", 1, {});
  gtk_widget_grab_focus(other);
  wait_for([&] { return !c()->preedit(); });
  EXPECT_FALSE(c()->preedit());
  EXPECT_EQ(text_of(editor), "abc");
  EXPECT_TRUE(edits.empty());
  gtk_box_remove(GTK_BOX(box), widget);
  gtk_window_destroy(GTK_WINDOW(window));
}

TEST_F(TextEditCanvasTest, CaretWidthContentAndPaste) {
  EXPECT_DOUBLE_EQ(caret_width({4, 0, 0, 4, 0, 0}), 0.375);
  EXPECT_DOUBLE_EQ(caret_width({0, 0, 0, 1, 0, 0}), 150.0);
  make("a long text");
  set_content(editor, text::format::TextContent::plain("ab"));
  EXPECT_EQ(c()->caret(), 2u);
  EXPECT_EQ(c()->anchor(), 2u);
  EXPECT_TRUE(edits.empty()) << "no host call";
  paste_text(editor, "");
  EXPECT_TRUE(edits.empty());
  paste_text(editor, "cd");
  EXPECT_EQ(text_of(editor), "abcd");
  EXPECT_EQ(edits.back().kind, TextEditKind::Paste);
  EXPECT_GT(changes, 0);
  // A point far outside the text clamps to a boundary.
  set_transform(editor, {2, 0, 0, 2, 10, 40});
  EXPECT_EQ(hit_test(editor, 1e9, 40), 4u);
  EXPECT_EQ(hit_test(editor, -1e9, 40), 0u);
  const GdkRectangle r = caret_rect(editor);
  EXPECT_GT(r.x, 10);
  EXPECT_GT(r.height, 0);
}

TEST_F(TextEditCanvasTest, AccessibleSettersMoveCaretAndSelection) {
  GtkWidget* bare = GTK_WIDGET(g_object_ref_sink(g_object_new(MQL_TYPE_TEXT_EDIT_CANVAS, nullptr)));
  EXPECT_FALSE(a11y_set_caret(MQL_TEXT_EDIT_CANVAS(bare), 0)) << "no active edit";
  EXPECT_FALSE(a11y_set_selection(MQL_TEXT_EDIT_CANVAS(bare), 0, 1));
  g_object_unref(bare);
  make("héllo wörld");
  EXPECT_TRUE(a11y_set_caret(editor, 99));
  EXPECT_EQ(c()->caret(), 13u);
  EXPECT_EQ(c()->anchor(), 13u);
  const int before = moves;
  EXPECT_TRUE(a11y_set_selection(editor, 2, 3));
  EXPECT_EQ(c()->anchor(), 3u);
  EXPECT_EQ(c()->caret(), 6u);
  EXPECT_EQ(moves, before + 1);
}

TEST(PreeditRuns, UnderlinesAndColoursByRangeClippedToTheText) {
  PangoAttrList* attrs = pango_attr_list_new();
  const auto add = [&](PangoAttribute* a, unsigned start, unsigned end) {
    a->start_index = start;
    a->end_index = end;
    pango_attr_list_insert(attrs, a);
  };
  add(pango_attr_underline_new(PANGO_UNDERLINE_DOUBLE), 0, 2);
  add(pango_attr_foreground_new(65535, 0, 0), 0, 2);
  add(pango_attr_underline_new(PANGO_UNDERLINE_ERROR), 2, 99);
  add(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE_LINE), 3, 4);
  add(pango_attr_weight_new(PANGO_WEIGHT_BOLD), 0, 4);  // ignored
  const auto runs = preedit_runs(attrs, 4);
  pango_attr_list_unref(attrs);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].start, 0u);
  EXPECT_EQ(runs[0].end, 2u);
  EXPECT_EQ(runs[0].underline, 2);
  ASSERT_TRUE(runs[0].color);
  EXPECT_EQ(runs[0].color->r, 1.0f);
  EXPECT_EQ(runs[1].end, 4u) << "clipped to the preedit";
  EXPECT_EQ(runs[1].underline, 3);
  EXPECT_EQ(runs[2].underline, 1);
  EXPECT_TRUE(preedit_runs(nullptr, 3).empty());
}

TEST_F(TextEditCanvasTest, AccessibleRoleAndLabel) {
  make("x");
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(widget)),
            GTK_ACCESSIBLE_ROLE_TEXT_BOX);
  EXPECT_TRUE(gtk_widget_get_focusable(widget));
  EXPECT_TRUE(gtk_widget_has_css_class(widget, "text-edit-canvas"));
}

}  // namespace
}  // namespace ui::text_edit
