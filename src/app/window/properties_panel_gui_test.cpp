// The Properties panel over the real facade, host and session: what it
// draws for the selection, the edits its rows send, one rebuild per
// change, the sections it remembers and the focus it keeps.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <clocale>

#include "app/shared/shared.hpp"
#include "app/testing/sandbox.hpp"
#include "app/window/app_state.hpp"
#include "app/window/main_window.hpp"
#include "model/tx/tx_testing.hpp"
#include "ui/number_field/number_field.hpp"
#include "ui/shell/properties.hpp"
#include "ui/shell/shell.hpp"

namespace app::window {
namespace {

using model::NodeId;
using model::NodeKind;
using model::tx::Tx;
using model::tx::TxOp;
using shared::Session;
using ui::shell::properties::focus_by_name;

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

GtkWidget* named(GtkWidget* root, const char* name) {
  std::vector<GtkWidget*> stack{root};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (std::string_view(gtk_widget_get_name(w)) == name) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr; c = gtk_widget_get_next_sibling(c)) {
      stack.push_back(c);
    }
  }
  return nullptr;
}

std::shared_ptr<ui::number_field::NumberField> field_of(GtkWidget* entry) {
  auto* held = static_cast<std::shared_ptr<ui::number_field::NumberField>*>(
      g_object_get_data(G_OBJECT(gtk_widget_get_parent(entry)), "mql-number-field"));
  return held != nullptr ? *held : nullptr;
}

class PropertiesPanel : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  void SetUp() override {
    previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, GetParam());
    session::AutosaveConfig config;
    config.enabled = false;
    handle = shared::SharedHandle::make(Session::new_document(config));
    handle->edit([&](Session& s) {
      s.set_settings_folder(box.root() / "config");
      model::NodeEntry entry = model::testing::fresh(NodeKind::Tag::Rect, "A");
      model::Node n = *entry.node;
      n.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 30, 50};
      entry.node = std::make_shared<const model::Node>(std::move(n));
      Tx tx = Tx::make("draw.shape")
                  .append_child(s.committed(), model::Parent::page(s.current_page()), std::move(entry));
      a = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
      ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
      s.select_nodes({a});
    });
    state = AppState::create(handle, box.root() / "config");
    built = build_main_window(nullptr, handle, state);
    shell = built.shell;
    gtk_window_present(built.window);
    shell->set_properties_visible(true);
    settle(30);
    panel = shell->properties_view;
  }
  void TearDown() override {
    panel.reset();
    shell.reset();
    gtk_window_destroy(built.window);
    built = {};
    state.reset();
    settle(10);
    std::setlocale(LC_ALL, previous.c_str());
  }
  GtkWidget* find(const char* name) { return named(panel->body(), name); }
  const model::Node& node() {
    return *handle->read([&](const Session& s) { return s.committed().node(a)->node; });
  }
  std::size_t steps() {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  }
  GtkWidget* focus() { return gtk_root_get_focus(GTK_ROOT(built.window)); }
  // Runs the main loop until the panel's idle rebuild ran (drawing may
  // come first under a slow display).
  void rebuilt() {
    for (int i = 0; i < 2000 && panel->rebuild_pending(); ++i) settle(1);
    ASSERT_FALSE(panel->rebuild_pending());
  }

  std::string previous;
  app::testing::Sandbox box;
  std::shared_ptr<shared::SharedHandle> handle;
  std::shared_ptr<AppState> state;
  MainWindow built;
  std::shared_ptr<ui::shell::Shell> shell;
  std::shared_ptr<ui::shell::properties::PropertiesPanel> panel;
  NodeId a;
};

TEST_P(PropertiesPanel, TypedNameRenamesAndKeepsTheFocus) {
  ASSERT_NE(panel, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(panel->context())), "Shape \u00b7 A");
  GtkWidget* name = find("name");
  ASSERT_NE(name, nullptr);
  gtk_widget_grab_focus(name);
  gtk_editable_set_text(GTK_EDITABLE(name), "Hero");
  const std::size_t before = steps();
  g_signal_emit_by_name(name, "activate");
  rebuilt();
  EXPECT_EQ(node().name.view(), "Hero");
  EXPECT_EQ(steps(), before + 1);
  GtkWidget* rebuilt = find("name");
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, name);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(rebuilt)), "Hero");
  GtkWidget* f = focus();
  EXPECT_TRUE(f == rebuilt || (f != nullptr && gtk_widget_is_ancestor(f, rebuilt)));
}

TEST_P(PropertiesPanel, LeavingAFieldCommitsOnlyWhatChanged) {
  GtkWidget* name = find("name");
  GtkWidget* radius = find("shapeRadius");
  const std::size_t before = steps();
  // Focus passing through unchanged fields records nothing.
  gtk_widget_grab_focus(name);
  gtk_widget_grab_focus(radius);
  gtk_widget_grab_focus(name);
  rebuilt();
  EXPECT_EQ(steps(), before);
  name = find("name");
  gtk_editable_set_text(GTK_EDITABLE(name), "Left");
  gtk_widget_grab_focus(find("shapeRadius"));
  rebuilt();
  EXPECT_EQ(node().name.view(), "Left");
  radius = find("shapeRadius");
  gtk_editable_set_text(GTK_EDITABLE(radius), "6");
  gtk_widget_grab_focus(find("name"));
  rebuilt();
  EXPECT_EQ(node().kind.get<NodeKind::Rect>()->radii[0], 6.0);
  EXPECT_EQ(steps(), before + 2);
}

TEST_P(PropertiesPanel, OneChangeRebuildsOnce) {
  const std::uint64_t before = panel->rebuilds();
  // A document edit tells the shell kinds 7, 2 and 11.
  handle->edit([&](Session& s) {
    Tx tx = Tx::make("Opacity");
    model::Node n = *s.committed().node(a)->node;
    n.opacity = 0.25;
    tx.push(TxOp::SetNode{std::make_shared<const model::Node>(std::move(n)), a});
    ASSERT_TRUE(s.commit(std::move(tx), "props.opacity"));
  });
  EXPECT_TRUE(panel->rebuild_pending());
  EXPECT_EQ(panel->rebuilds(), before);
  rebuilt();
  EXPECT_EQ(panel->rebuilds(), before + 1);
  EXPECT_FALSE(panel->rebuild_pending());
}

TEST_P(PropertiesPanel, SliderSendsWithoutRebuilding) {
  GtkWidget* slider = find("opacity");
  ASSERT_NE(slider, nullptr);
  const std::uint64_t before = panel->rebuilds();
  const std::size_t steps_before = steps();
  gtk_range_set_value(GTK_RANGE(slider), 40);
  EXPECT_DOUBLE_EQ(node().opacity, 0.4);
  EXPECT_EQ(steps(), steps_before + 1);
  rebuilt();
  // The change itself rebuilds once; the slider asks for nothing more.
  EXPECT_LE(panel->rebuilds(), before + 1);
  EXPECT_EQ(find("opacity") != nullptr, true);

  // Held by the pointer, the slider stays: rebuilds wait for the release.
  slider = find("opacity");
  panel->hold_rebuilds(true);
  handle->edit([&](Session& s) { s.select_nodes({}); });
  for (int i = 0; i < 50; ++i) settle(1);
  EXPECT_EQ(find("opacity"), slider);
  panel->hold_rebuilds(false);
  rebuilt();
  EXPECT_EQ(find("opacity"), nullptr);
  EXPECT_NE(find("documentSection"), nullptr);
}

TEST_P(PropertiesPanel, CornerFieldStepsAndReadsExpressions) {
  GtkWidget* radius = find("shapeRadius");
  ASSERT_NE(radius, nullptr);
  const std::size_t before = steps();
  field_of(radius)->arrow(true, false, false);
  rebuilt();
  EXPECT_EQ(node().kind.get<NodeKind::Rect>()->radii[0], 1.0);
  radius = find("shapeRadius");
  field_of(radius)->arrow(true, true, false);
  rebuilt();
  EXPECT_EQ(node().kind.get<NodeKind::Rect>()->radii[0], 11.0);
  EXPECT_EQ(steps(), before + 2);
  radius = find("shapeRadius");
  EXPECT_FALSE(panel->rebuild_pending());
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(radius)), "11");
  gtk_editable_set_text(GTK_EDITABLE(radius), "/0");
  g_signal_emit_by_name(radius, "activate");
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(radius)), "11");
  gtk_editable_set_text(GTK_EDITABLE(radius), "+2.5");
  g_signal_emit_by_name(radius, "activate");
  rebuilt();
  EXPECT_EQ(node().kind.get<NodeKind::Rect>()->radii[3], 13.5);
  // Ctrl+Z takes back one step.
  handle->edit([](Session& s) { (void)s.undo(); });
  EXPECT_EQ(node().kind.get<NodeKind::Rect>()->radii[3], 11.0);
}

TEST_P(PropertiesPanel, AlignStartsCollapsedAndStaysOpenOnceOpened) {
  GtkWidget* section = find("alignSection");
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(named(section, "align_left"), nullptr);
  GtkWidget* head = gtk_widget_get_first_child(section);
  g_signal_emit_by_name(head, "clicked");
  EXPECT_NE(find("align_left"), nullptr);
  panel->rebuild();
  panel->rebuild();
  EXPECT_NE(find("align_left"), nullptr);
  // The transform section is open from the start.
  EXPECT_NE(find("transformX"), nullptr);
}

TEST_P(PropertiesPanel, FocusComesBackByNameOrToTheNamedBox) {
  GtkWidget* radius = find("shapeRadius");
  gtk_widget_grab_focus(radius);
  panel->rebuild();
  // An entry's focus is on the text inside it.
  ASSERT_NE(focus(), nullptr);
  EXPECT_TRUE(gtk_widget_is_ancestor(focus(), find("shapeRadius")));
  // A named box that cannot take the focus gives it to its first entry or button.
  GtkWidget* section = find("shapeSection");
  ASSERT_NE(section, nullptr);
  GtkWidget* target = focus_by_name(panel->body(), "shapeSection");
  ASSERT_NE(target, nullptr);
  EXPECT_TRUE(GTK_IS_BUTTON(target));
  EXPECT_EQ(target, gtk_widget_get_first_child(section));
  EXPECT_EQ(focus_by_name(panel->body(), "noSuchName"), nullptr);
}

TEST_P(PropertiesPanel, AScrubEndsOnTheObjectsItBeganOn) {
  NodeId b;
  handle->edit([&](Session& s) {
    Tx tx = Tx::make("draw.shape")
                .append_child(s.committed(), model::Parent::page(s.current_page()),
                              model::testing::fresh(NodeKind::Tag::Rect, "B"));
    b = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
    ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
    s.select_nodes({a});
  });
  rebuilt();
  auto field = field_of(find("shapeRadius"));
  const std::size_t before = steps();
  field->drag_begin();
  field->drag_update(3, false, false);
  field->drag_update(4, false, false);
  EXPECT_EQ(steps(), before);  // nothing recorded while dragging
  // A click on B: the rebuild takes the field away mid-drag.
  handle->edit([&](Session& s) { s.select_nodes({b}); });
  rebuilt();
  field->drag_end();
  rebuilt();
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(node().kind.get<NodeKind::Rect>()->radii[0], 4.0);
  handle->read([&](const Session& s) {
    EXPECT_EQ(s.committed().node(b)->node->kind.get<NodeKind::Rect>()->radii[0], 0.0);
  });
}

INSTANTIATE_TEST_SUITE_P(Locales, PropertiesPanel, ::testing::Values("C", "de_DE.UTF-8"));

}  // namespace
}  // namespace app::window
