#include "app/window/transform_dialogs.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::window {
namespace {

using commands::value::ArgValue;
using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using shared::Session;
using shared::SharedHandle;

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

std::vector<GtkWidget*> all_of_type(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> out;
  std::vector<GtkWidget*> stack{root};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) out.push_back(w);
    std::vector<GtkWidget*> kids;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      kids.push_back(c);
    }
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return out;
}

std::string axis_of(const std::vector<commands::value::CommandArg>& args) {
  return args.size() == 1 ? args[0].value.text().value_or("") : "";
}

TEST(TransformDialogs, StartChoicesAndBounds) {
  const auto reflect = transform_dialog_spec("object.reflect_dialog");
  ASSERT_TRUE(reflect);
  EXPECT_EQ(reflect->command, "object.flip");
  EXPECT_EQ(axis_of(transform_args(*reflect, {}, reflect->start_axis)), "horizontal");
  EXPECT_EQ(axis_of(transform_args(*reflect, {}, 0)), "vertical");
  const auto average = transform_dialog_spec("path.average");
  ASSERT_TRUE(average);
  EXPECT_EQ(axis_of(transform_args(*average, {}, average->start_axis)), "both");

  const auto scale = transform_dialog_spec("object.scale_dialog");
  const auto args = transform_args(*scale, {0, 250}, 0);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].name, "p");
  EXPECT_DOUBLE_EQ(std::get<ArgValue::Percent>(args[0].value.value).value, 0.01);
  EXPECT_EQ(args[1].name, "py");
  const auto move = transform_args(*transform_dialog_spec("object.move_dialog"), {-5, 3}, 0);
  EXPECT_DOUBLE_EQ(std::get<ArgValue::Length>(move[0].value.value).amount.value, -5);
  EXPECT_FALSE(transform_dialog_spec("object.move"));
}

class TransformDialogGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
  void SetUp() override {
    rect = handle->edit([&](Session& s) {
      Tx tx = Tx::make("draw.shape")
                  .append_child(s.committed(), Parent::page(s.current_page()),
                                model::testing::fresh(model::NodeKind::Tag::Rect, "R"));
      const NodeId id = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
      EXPECT_TRUE(s.commit(std::move(tx), "draw.shape"));
      return id;
    });
    parent = GTK_WINDOW(gtk_window_new());
    gtk_window_present(parent);
  }
  void TearDown() override {
    if (GtkWindow* d = dialog()) gtk_window_destroy(d);
    gtk_window_destroy(parent);
    settle(10);
  }
  GtkWindow* dialog() {
    GListModel* tops = gtk_window_get_toplevels();
    GtkWindow* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(tops); ++i) {
      auto* w = static_cast<GtkWindow*>(g_list_model_get_item(tops, i));
      if (gtk_window_get_transient_for(w) == parent) found = w;
      g_object_unref(w);
    }
    return found;
  }
  GtkWidget* ok() {
    for (GtkWidget* b : all_of_type(GTK_WIDGET(dialog()), GTK_TYPE_BUTTON)) {
      if (GTK_IS_BUTTON(b) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(b)), "OK") == 0) return b;
    }
    return nullptr;
  }
  double x() {
    return handle->read([&](const Session& s) { return s.shown().node(rect)->node->transform.e; });
  }
  std::size_t steps() {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  }

  std::shared_ptr<SharedHandle> handle =
      SharedHandle::make(session::Session::new_document(no_autosave()));
  NodeId rect;
  GtkWindow* parent = nullptr;
};

TEST_F(TransformDialogGui, NothingSelectedOrNoWindowOpensNothing) {
  EXPECT_EQ(open_transform_dialog("object.move_dialog", handle, parent),
            (ActionOutcome{"Select something first", 0}));
  EXPECT_EQ(dialog(), nullptr);
  handle->edit([&](Session& s) { s.select_nodes({rect}); });
  EXPECT_EQ(open_transform_dialog("object.move_dialog", handle, nullptr),
            (ActionOutcome{"This needs a window", 0}));
}

TEST_F(TransformDialogGui, MoveUsesTypedTextAsOneStep) {
  handle->edit([&](Session& s) { s.select_nodes({rect}); });
  const double before = x();
  const std::size_t steps_before = steps();
  EXPECT_EQ(open_transform_dialog("object.move_dialog", handle, parent), (ActionOutcome{"Move", 1}));
  ASSERT_NE(dialog(), nullptr);
  EXPECT_STREQ(gtk_window_get_title(dialog()), "Move");
  auto spins = all_of_type(GTK_WIDGET(dialog()), GTK_TYPE_SPIN_BUTTON);
  ASSERT_EQ(spins.size(), 2u);
  gtk_editable_set_text(GTK_EDITABLE(spins[0]), "10");  // typed, not confirmed
  g_signal_emit_by_name(ok(), "clicked");
  settle(20);
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_DOUBLE_EQ(x(), before + 10);
  EXPECT_EQ(steps(), steps_before + 1);
}

TEST_F(TransformDialogGui, ARefusalOnOkLeavesANoteAndCloses) {
  handle->edit([&](Session& s) { s.select_nodes({rect}); });
  ASSERT_EQ(open_transform_dialog("object.rotate_dialog", handle, parent).success, 1);
  handle->edit([&](Session& s) { s.select_nodes({}); });
  g_signal_emit_by_name(ok(), "clicked");
  settle(20);
  EXPECT_EQ(dialog(), nullptr);
  const session::Note note = handle->read([](const Session& s) { return s.notes().front(); });
  EXPECT_EQ(note.label, "object.rotate");
  EXPECT_FALSE(note.text.empty());
}

}  // namespace
}  // namespace app::window
