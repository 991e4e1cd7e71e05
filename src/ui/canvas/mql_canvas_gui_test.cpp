#include "ui/canvas/mql_canvas.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using ui::canvas::private_of;

class MqlCanvasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "no display"; }
};

TEST_F(MqlCanvasTest, RegistersOnceWhoeverAsksFirst) {
  // Several first requests at once, as the widget and application sides may
  // make them: one registration, one id.
  std::vector<GType> ids(8, G_TYPE_INVALID);
  std::vector<std::thread> askers;
  for (auto& id : ids) askers.emplace_back([&id] { id = mql_canvas_get_type(); });
  for (auto& t : askers) t.join();
  for (GType id : ids) EXPECT_EQ(id, ids.front());
  EXPECT_EQ(g_type_from_name("MqlCanvas"), ids.front());
  EXPECT_EQ(g_type_parent(MQL_TYPE_CANVAS), GTK_TYPE_WIDGET);
  EXPECT_TRUE(g_type_is_a(MQL_TYPE_CANVAS, GTK_TYPE_ACCESSIBLE));
  GTypeQuery q;
  g_type_query(MQL_TYPE_CANVAS, &q);
  GTypeQuery widget;
  g_type_query(GTK_TYPE_WIDGET, &widget);
  EXPECT_EQ(q.instance_size, widget.instance_size) << "state lives in the private area only";
  EXPECT_EQ(q.class_size, widget.class_size);
}

TEST_F(MqlCanvasTest, StartsAtTheIdentityViewAndAsksFor200By200) {
  GtkWidget* canvas = GTK_WIDGET(g_object_ref_sink(g_object_new(MQL_TYPE_CANVAS, nullptr)));
  {
    auto& p = private_of(MQL_CANVAS(canvas));
    auto s = p.state.borrow();
    // A document point maps to the same widget point.
    EXPECT_EQ(s->view.pan.x + s->view.zoom * 10, 10);
    EXPECT_EQ(s->view.pan.y + s->view.zoom * 20, 20);
    EXPECT_FALSE(s->view.animation || s->text_edit || s->entered_group);
    const ui::canvas::Insets& insets = s->view.insets;
    EXPECT_EQ(insets.left + insets.top + insets.right + insets.bottom, 0);
    EXPECT_TRUE(s->a11y_children.empty() && s->view_listeners.empty());
    EXPECT_EQ(p.allocated_width, 0);
    EXPECT_EQ(p.allocated_height, 0);
  }
  for (auto orientation : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL}) {
    int min = 0, nat = 0, min_base = 0, nat_base = 0;
    gtk_widget_measure(canvas, orientation, -1, &min, &nat, &min_base, &nat_base);
    EXPECT_EQ(min, 200);
    EXPECT_EQ(nat, 200);
    EXPECT_EQ(min_base, -1);
  }
  GtkAllocation box{0, 0, 640, 480};
  gtk_widget_size_allocate(canvas, &box, -1);
  EXPECT_EQ(private_of(MQL_CANVAS(canvas)).allocated_width, 640);
  EXPECT_EQ(private_of(MQL_CANVAS(canvas)).allocated_height, 480);
  g_object_unref(canvas);
}

TEST_F(MqlCanvasTest, DisposeTakesTheTextEditorOutOnce) {
  GtkWidget* canvas = GTK_WIDGET(g_object_ref_sink(g_object_new(MQL_TYPE_CANVAS, nullptr)));
  GtkWidget* editor = gtk_label_new("editing");
  g_object_ref_sink(editor);
  gtk_widget_set_parent(editor, canvas);
  private_of(MQL_CANVAS(canvas)).state.borrow_mut()->text_edit =
      ui::canvas::TextEditState{ui::gobject::Ref<GtkWidget>::ref(editor), model::NodeId(7), {}};
  // The parent class would complain about a child left over; the editor must
  // be gone before it runs.
  g_object_run_dispose(G_OBJECT(canvas));
  EXPECT_EQ(gtk_widget_get_parent(editor), nullptr);
  EXPECT_FALSE(private_of(MQL_CANVAS(canvas)).state.borrow()->text_edit);
  // Ours plus the test's: the state's reference went once.
  EXPECT_EQ(G_OBJECT(editor)->ref_count, 1u);
  g_object_run_dispose(G_OBJECT(canvas));
  EXPECT_EQ(G_OBJECT(editor)->ref_count, 1u);
  g_object_unref(editor);
  g_object_unref(canvas);
}

}  // namespace
