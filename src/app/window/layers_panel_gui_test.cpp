// The layers panel in a real window over the real facade and session: the
// tree top-most first, selection both ways, rename, hide, lock, a new
// layer, the search with its summary and the kind chips.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "app/shared/shared.hpp"
#include "app/testing/sandbox.hpp"
#include "app/window/app_state.hpp"
#include "app/window/main_window.hpp"
#include "base/uuid.hpp"
#include "model/tx/tx_testing.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/shell/layers.hpp"
#include "ui/shell/shell.hpp"

namespace app::window {
namespace {

using model::NodeId;
using model::NodeKind;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using shared::Session;
using Tag = NodeKind::Tag;

void settle(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
}

// As a pointer click ends: a button's keyboard activation waits out its
// pressed look first.
void click(GtkWidget* button) { g_signal_emit_by_name(button, "clicked"); }

class LayersPanelWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check()) << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  void SetUp() override {
    session::AutosaveConfig config;
    config.enabled = false;
    handle = shared::SharedHandle::make(Session::new_document(config));
    // Bottom to top on the page: Hero, then the group Brand holding Logo.
    handle->edit([&](Session& s) {
      s.set_settings_folder(box.root() / "config");
      const Parent page = Parent::page(s.current_page());
      Tx tx = Tx::make("Setup");
      model::NodeEntry hero_entry = model::testing::fresh(Tag::Rect, "Hero");
      model::NodeEntry brand_entry = model::testing::fresh(Tag::Group, "Brand");
      model::NodeEntry logo_entry = model::testing::fresh(Tag::Rect, "Logo");
      hero = hero_entry.id;
      brand = brand_entry.id;
      logo = logo_entry.id;
      const model::Document& doc = s.committed();
      const std::uint64_t end = doc.page(s.current_page())->children.size();
      tx.push(TxOp::Insert{page, {std::move(hero_entry)}, end});
      tx.push(TxOp::Insert{page, {std::move(brand_entry)}, end + 1});
      tx.push(TxOp::Insert{Parent::node(brand), {std::move(logo_entry)}, 0});
      ASSERT_TRUE(s.commit(std::move(tx), "setup"));
      s.select_nodes({});
      base_undo = s.history().undo_count();
    });
    state = AppState::create(handle, box.root() / "config");
    built = build_main_window(nullptr, handle, state);
    shell = built.shell;
    panel = shell->layers;
    shell->set_layers_visible(true);
    gtk_window_present(built.window);
    settle(60);
  }
  void TearDown() override {
    panel.reset();
    shell.reset();
    gtk_window_destroy(built.window);
    built = {};
    state.reset();
    settle(10);
  }

  std::string uuid(NodeId id) {
    return handle->read([&](const Session& s) { return base::to_string(*s.shown().uuid_of(id)); });
  }
  const model::Node& node(NodeId id) {
    shown = handle->read([](const Session& s) { return s.shown(); });
    return *shown.node(id)->node;
  }
  std::vector<std::string> shown_rows() {
    std::vector<std::string> names;
    for (guint i = 0; i < panel->shown_rows(); ++i) {
      names.push_back(handle->read([&](const Session& s) {
        auto u = base::parse_uuid_canonical(*panel->row_id_at(i));
        auto id = s.shown().node_by_uuid(*u);
        return std::string(s.shown().node(*id)->node->name.view());
      }));
    }
    return names;
  }
  std::vector<guint> list_selection() {
    GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(panel->list_view));
    std::vector<guint> out;
    for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(model)); ++i)
      if (gtk_selection_model_is_selected(model, i)) out.push_back(i);
    return out;
  }
  std::vector<NodeId> selection() {
    return handle->read([](const Session& s) { return s.selection(); });
  }
  std::string undo_label() {
    auto undone = handle->edit([](Session& s) { return s.undo(); });
    return undone && *undone ? **undone : std::string("(none)");
  }
  std::size_t steps() {
    return handle->read([](const Session& s) { return s.history().undo_count(); }) - base_undo;
  }

  app::testing::Sandbox box;
  std::shared_ptr<shared::SharedHandle> handle;
  std::shared_ptr<AppState> state;
  MainWindow built;
  std::shared_ptr<ui::shell::Shell> shell;
  std::shared_ptr<ui::shell::LayersPanel> panel;
  NodeId hero, brand, logo;
  std::size_t base_undo = 0;
  model::Document shown;
};

TEST_F(LayersPanelWindow, ListsThePageTopMostFirstWithChildrenIndentedBelow) {
  // The new document's own first layer lies below everything added.
  EXPECT_EQ(shown_rows(), (std::vector<std::string>{"Brand", "Logo", "Hero", "Layer 1"}));
  auto logo_row = panel->bound_row(uuid(logo));
  ASSERT_TRUE(logo_row);
  auto brand_row = panel->bound_row(uuid(brand));
  ASSERT_TRUE(brand_row);
  EXPECT_GT(gtk_widget_get_width(logo_row->indent), gtk_widget_get_width(brand_row->indent));
  EXPECT_EQ(gtk_widget_get_opacity(logo_row->chevron), 0.0) << "a leaf has nothing to open";
  EXPECT_EQ(gtk_widget_get_opacity(brand_row->chevron), 1.0);
}

TEST_F(LayersPanelWindow, SelectionFollowsBothWays) {
  panel->row_click(uuid(hero), false, false);
  EXPECT_EQ(selection(), std::vector<NodeId>{hero});
  EXPECT_EQ(list_selection(), std::vector<guint>{2});
  // The canvas side: the list marks what the session selects.
  handle->edit([&](Session& s) { s.select_nodes({brand, hero}); });
  settle(20);
  EXPECT_EQ(list_selection(), (std::vector<guint>{0, 2}));
  // Ctrl toggles one row, Shift extends from the Ctrl-clicked anchor.
  panel->row_click(uuid(brand), true, false);
  EXPECT_EQ(selection(), std::vector<NodeId>{hero});
  panel->row_click(uuid(logo), true, false);
  panel->row_click(uuid(hero), false, true);
  EXPECT_EQ(selection(), (std::vector<NodeId>{logo, hero}));
  // A click below the last row clears the selection.
  panel->empty_click();
  EXPECT_TRUE(selection().empty());
  EXPECT_TRUE(list_selection().empty());
}

TEST_F(LayersPanelWindow, AShiftRangeFromAFilteredOutAnchorDoesNothing) {
  panel->row_click(uuid(hero), false, false);
  panel->set_filter(std::string("logo"), 255);
  panel->row_click(uuid(logo), false, true);
  EXPECT_EQ(selection(), std::vector<NodeId>{hero});
}

TEST_F(LayersPanelWindow, EyeAndLockAreOneUndoStepEach) {
  auto row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(row);
  GtkWidget* eye = row->eye_button;
  GtkWidget* lock = row->lock_button;
  click(eye);
  settle(10);
  EXPECT_FALSE(node(hero).visible);
  EXPECT_EQ(steps(), 1u);
  click(lock);
  settle(10);
  EXPECT_TRUE(node(hero).locked);
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(undo_label(), "Lock");
  EXPECT_EQ(undo_label(), "Hide");
  EXPECT_TRUE(node(hero).visible);
}

TEST_F(LayersPanelWindow, RenameCommitsOnReturnAndEscapeKeepsTheName) {
  auto row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(row);
  GtkWidget* entry = row->rename_entry;
  row->start_rename();
  EXPECT_TRUE(gtk_widget_get_visible(entry));
  gtk_editable_set_text(GTK_EDITABLE(entry), "Title");
  row->end_rename(false);
  EXPECT_EQ(node(hero).name.view(), "Hero");
  EXPECT_EQ(steps(), 0u);
  row->start_rename();
  gtk_editable_set_text(GTK_EDITABLE(entry), "Title");
  g_signal_emit_by_name(entry, "activate");  // Return
  settle(10);
  EXPECT_EQ(node(hero).name.view(), "Title");
  EXPECT_FALSE(gtk_widget_get_visible(entry));
  EXPECT_EQ(undo_label(), "Rename");
  // White space alone renames nothing.
  EXPECT_EQ(state->rename_object(uuid(hero), " \t ").success, 0);
  EXPECT_EQ(steps(), 0u);
}

TEST_F(LayersPanelWindow, SearchKeepsAncestorsDimmedAndSummarises) {
  gtk_editable_set_text(GTK_EDITABLE(panel->search_entry), " logo ");
  panel->set_filter(std::string(" logo "), 255);
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(panel->summary_label))),
            "1 of 4 layers match");
  EXPECT_TRUE(gtk_widget_get_visible(panel->summary_label));
  EXPECT_FALSE(gtk_widget_get_visible(panel->empty_box));
  settle(20);
  EXPECT_EQ(shown_rows(), (std::vector<std::string>{"Brand", "Logo"}));
  auto brand_row = panel->bound_row(uuid(brand));
  ASSERT_TRUE(brand_row);
  EXPECT_TRUE(gtk_widget_has_css_class(brand_row->root, "dimmed"));
  auto logo_row = panel->bound_row(uuid(logo));
  ASSERT_TRUE(logo_row);
  EXPECT_FALSE(gtk_widget_has_css_class(logo_row->root, "dimmed"));

  panel->set_filter(std::string("nothing like it"), 255);
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(panel->summary_label))),
            "0 of 4 layers match");
  EXPECT_TRUE(gtk_widget_get_visible(panel->empty_box));
  click(panel->clear_button);
  EXPECT_FALSE(gtk_widget_get_visible(panel->empty_box));
  EXPECT_FALSE(gtk_widget_get_visible(panel->summary_label));
  EXPECT_EQ(std::string(gtk_editable_get_text(GTK_EDITABLE(panel->search_entry))), "");
  EXPECT_EQ(panel->filter().kind, 0);
}

TEST_F(LayersPanelWindow, AnEditUnderAnActiveSearchIsFollowed) {
  panel->set_filter(std::string("logo"), 255);
  handle->edit([&](Session& s) {
    auto run = s.run_command_with(
        "object.rename", std::nullopt, std::vector<NodeId>{hero},
        std::vector<commands::value::CommandArg>{
            {"name", {commands::value::ArgValue::Name{"Logo two"}}}});
    ASSERT_TRUE(run) << run.error();
  });
  settle(20);
  EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(panel->summary_label))),
            "2 of 4 layers match");
}

TEST_F(LayersPanelWindow, NewLayerGoesOnTopSelectedAsOneStep) {
  // Outside Draw the layer is made directly: "Layer {n}" counts the page's
  // top-level entries.
  const std::size_t top = handle->read(
      [](const Session& s) { return s.shown().page(s.current_page())->children.size(); });
  click(panel->new_layer_button);
  settle(20);
  ASSERT_EQ(selection().size(), 1u);
  const NodeId made = selection().front();
  EXPECT_EQ(node(made).name.view(), fmt::format("Layer {}", top + 1));
  EXPECT_TRUE(node(made).layer_color.has_value());
  EXPECT_EQ(shown_rows().front(), fmt::format("Layer {}", top + 1));
  EXPECT_EQ(list_selection(), std::vector<guint>{0});
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(undo_label(), "New layer");
}

TEST_F(LayersPanelWindow, AddLayerInTheHeadOnlyInDraw) {
  state->set_mode(commands::AppMode::Design);
  settle(10);
  EXPECT_FALSE(gtk_widget_get_visible(panel->add_layer_button));
  state->set_mode(commands::AppMode::Draw);
  settle(10);
  EXPECT_TRUE(gtk_widget_get_visible(panel->add_layer_button));
  EXPECT_TRUE(gtk_widget_get_visible(panel->new_layer_button));
}

TEST_F(LayersPanelWindow, TheTargetLayerIsMarkedOnlyWhileNothingIsSelected) {
  click(panel->new_layer_button);
  settle(20);
  const std::string layer = uuid(selection().front());
  panel->empty_click();
  settle(10);
  auto row = panel->bound_row(layer);
  ASSERT_TRUE(row);
  EXPECT_TRUE(gtk_widget_has_css_class(row->root, "target"));
  auto hero_row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(hero_row);
  EXPECT_FALSE(gtk_widget_has_css_class(hero_row->root, "target"));
  panel->row_click(uuid(hero), false, false);
  EXPECT_FALSE(gtk_widget_has_css_class(row->root, "target"));
}

TEST_F(LayersPanelWindow, ARightClickOpensLayerActionsForTheRowsObject) {
  const auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& row : state->object_actions(uuid(hero)))
      if (!row.section) out.push_back(row.id);
    return out;
  };
  const auto has = [](const std::vector<std::string>& rows, std::string_view id) {
    return std::find(rows.begin(), rows.end(), id) != rows.end();
  };
  std::vector<std::string> rows = ids();
  EXPECT_TRUE(has(rows, "object.rename"));
  EXPECT_TRUE(has(rows, "object.lock"));
  EXPECT_TRUE(has(rows, "object.hide_others"));
  EXPECT_EQ(selection(), std::vector<NodeId>{hero}) << "the menu acts on the row's object";
  EXPECT_EQ(state->run_action("object.hide_others").success, 1);
  rows = ids();
  EXPECT_TRUE(has(rows, "object.show_others")) << "every other top-level object is hidden now";
  EXPECT_TRUE(state->object_actions("not a uuid").empty());

  auto row = panel->bound_row(uuid(brand));
  ASSERT_TRUE(row);
  EXPECT_TRUE(panel->row_menu(4, 4, uuid(brand), row->root));
  settle(10);
  EXPECT_TRUE(shell->popups->is_open());
  EXPECT_EQ(selection(), std::vector<NodeId>{brand});
}

std::vector<NodeId> children_of(shared::SharedHandle& handle, NodeId parent) {
  return handle.read([&](const Session& s) {
    return s.shown().children(Parent::node(parent))->to_vector();
  });
}

TEST_F(LayersPanelWindow, DraggingRowsMovesThemAsOneStepEach) {
  auto hero_row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(hero_row);
  const std::optional<std::string> hero_drag = panel->drag_payload(*hero_row);
  ASSERT_TRUE(hero_drag);
  EXPECT_EQ(*hero_drag, panel->token() + "\n" + uuid(hero));

  // Into the middle of the group's row, at the point the pointer is.
  auto brand_row = panel->bound_row(uuid(brand));
  ASSERT_TRUE(brand_row);
  graphene_point_t mid = GRAPHENE_POINT_INIT(8.0f, gtk_widget_get_height(brand_row->root) / 2.0f);
  graphene_point_t in_list = mid;
  ASSERT_TRUE(gtk_widget_compute_point(brand_row->root, panel->list_view, &mid, &in_list));
  EXPECT_TRUE(panel->drop_at(*hero_drag, in_list.x, in_list.y));
  EXPECT_EQ(children_of(*handle, brand), (std::vector<NodeId>{logo, hero})) << "inside, on top";
  EXPECT_EQ(steps(), 1u);
  settle(20);

  // Logo above Hero: by the upper part of Hero's row.
  auto logo_row = panel->bound_row(uuid(logo));
  ASSERT_TRUE(logo_row);
  const std::optional<std::string> logo_drag = panel->drag_payload(*logo_row);
  ASSERT_TRUE(logo_drag);
  EXPECT_TRUE(panel->drop(*logo_drag, uuid(hero), 0.1));
  EXPECT_EQ(children_of(*handle, brand), (std::vector<NodeId>{hero, logo}));
  EXPECT_EQ(steps(), 2u);
  EXPECT_EQ(undo_label(), "Move Object");
  EXPECT_EQ(undo_label(), "Move Object");
  EXPECT_EQ(children_of(*handle, brand), (std::vector<NodeId>{logo}));
}

TEST_F(LayersPanelWindow, DropsARefusedDragLeavesAlone) {
  auto hero_row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(hero_row);
  const std::string payload = *panel->drag_payload(*hero_row);
  // Another window's panel.
  const std::string foreign = "1-999999\n" + uuid(hero);
  EXPECT_FALSE(panel->drop(foreign, uuid(brand), 0.5));
  // A refusal of the document's rules: art beside a top-level row.
  EXPECT_FALSE(panel->drop(payload, uuid(brand), 0.05));
  // Nothing is droppable while a search filters, nor draggable.
  panel->set_filter(std::string("hero"), 255);
  EXPECT_FALSE(panel->drag_payload(*hero_row));
  EXPECT_FALSE(panel->drop(payload, uuid(brand), 0.5));
  panel->set_filter(std::string(), 3);  // a kind chip
  EXPECT_FALSE(panel->drop(payload, uuid(brand), 0.5));
  panel->clear_filters();
  EXPECT_EQ(steps(), 0u);
  EXPECT_EQ(children_of(*handle, brand), (std::vector<NodeId>{logo}));
  // A fixed row starts no drag. (The filters rebound the rows.)
  settle(20);
  hero_row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(hero_row);
  ui::app_state::update(hero_row->object.get(), ui::app_state::LayerProp::Fixed, true);
  EXPECT_FALSE(panel->drag_payload(*hero_row));
}

TEST_F(LayersPanelWindow, TheModeFilterHidesOtherModesAndKeepsTheLastOne) {
  EXPECT_EQ(panel->modes_shown(), 15);
  // Only Motion: every object here is a Design object.
  for (std::uint8_t m : {0, 1, 3}) panel->set_mode_shown(m, false);
  EXPECT_EQ(panel->modes_shown(), 4);
  EXPECT_EQ(state->layer_modes_shown(), std::vector<std::uint8_t>{2});
  EXPECT_EQ(panel->shown_rows(), 0u);
  EXPECT_TRUE(gtk_widget_has_css_class(panel->mode_button, "filtered"));
  panel->set_mode_shown(2, false);
  EXPECT_EQ(panel->modes_shown(), 4) << "the last shown mode stays";

  // The popover: the only mode on cannot be switched off; "Show all modes"
  // brings every row back.
  click(panel->mode_button);
  settle(10);
  ASSERT_TRUE(shell->popups->is_open());
  GtkWidget* pop = shell->popups->open_widget();
  std::vector<GtkWidget*> buttons;
  for (GtkWidget* w = gtk_widget_get_first_child(pop); w != nullptr; w = gtk_widget_get_next_sibling(w))
    if (GTK_IS_BUTTON(w)) buttons.push_back(w);
  ASSERT_EQ(buttons.size(), 5u);
  EXPECT_FALSE(gtk_widget_get_sensitive(buttons[2]));
  EXPECT_TRUE(gtk_widget_get_sensitive(buttons[1]));
  click(buttons[1]);  // Design on
  EXPECT_EQ(panel->modes_shown(), 6);
  EXPECT_TRUE(gtk_widget_get_sensitive(buttons[2]));
  EXPECT_EQ(panel->shown_rows(), 4u);
  click(buttons[4]);
  EXPECT_EQ(panel->modes_shown(), 15);
  EXPECT_TRUE(state->layer_modes_shown().empty());
  EXPECT_FALSE(gtk_widget_has_css_class(panel->mode_button, "filtered"));
  EXPECT_TRUE(shell->popups->is_open()) << "it stays open while rows are clicked";
  click(panel->mode_button);
  EXPECT_FALSE(shell->popups->is_open());
}

TEST_F(LayersPanelWindow, AltArrowsAreConsumedAndMoveNothingAtTheEdgeOrWhileFiltering) {
  const auto alt = GDK_ALT_MASK;
  // The bottom row has nothing below it.
  handle->edit([&](Session& s) {
    s.select_nodes({*s.shown().node_by_uuid(*base::parse_uuid_canonical(*panel->row_id_at(3)))});
  });
  settle(10);
  EXPECT_TRUE(panel->list_key(GDK_KEY_Down, alt));
  EXPECT_EQ(steps(), 0u);
  // While a search filters nothing moves either.
  handle->edit([&](Session& s) { s.select_nodes({logo}); });
  panel->set_filter(std::string("o"), 255);
  EXPECT_TRUE(panel->list_key(GDK_KEY_Up, alt));
  EXPECT_EQ(steps(), 0u);
  panel->clear_filters();
  // Art does not leave its group for the page: refused, and said so.
  EXPECT_TRUE(panel->list_key(GDK_KEY_Up, alt));
  EXPECT_EQ(steps(), 0u);
  EXPECT_FALSE(panel->list_key(GDK_KEY_Up, GdkModifierType(0))) << "plain arrows are the list's";
}

// Whether anything watches the row object's property.
bool watched(gpointer object, const char* property) {
  return g_signal_has_handler_pending(object, g_signal_lookup("notify", G_TYPE_OBJECT),
                                      g_quark_from_string(property), FALSE) != 0;
}

TEST_F(LayersPanelWindow, ScrollingRowsAwayAndBackLeavesOneHandlerPerWatchedProperty) {
  handle->edit([&](Session& s) {
    const Parent page = Parent::page(s.current_page());
    Tx tx = Tx::make("Many");
    const std::uint64_t end = s.committed().page(s.current_page())->children.size();
    for (std::uint64_t i = 0; i < 1000; ++i) {
      tx.push(TxOp::Insert{page, {model::testing::fresh(Tag::Rect, "R")}, end + i});
    }
    ASSERT_TRUE(s.commit(std::move(tx), "many"));
  });
  settle(50);
  GtkWidget* scroll = gtk_widget_get_parent(panel->list_view);
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scroll));
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll));
  for (double to : {1e9, 0.0, 1e9, 0.0}) {
    gtk_adjustment_set_value(v, std::min(to, gtk_adjustment_get_upper(v)));
    settle(40);
  }
  // Rows scrolled away let go of their objects: exactly the objects of
  // bound rows are watched, and a bound row keeps one handler for each of
  // its five properties and its tree row's expansion.
  GListModel* rows = state->layer_model();
  std::size_t watched_objects = 0;
  for (guint i = 0; i < g_list_model_get_n_items(rows); ++i) {
    auto item = ui::gobject::Ref<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(rows, i)));
    bool any = false;
    for (const char* property : {"name", "hidden", "locked", "tag", "touching"}) {
      any = watched(item.get(), property) || any;
    }
    watched_objects += any ? 1 : 0;
  }
  std::size_t bound_top = 0;
  for (guint i = 0; i < g_list_model_get_n_items(rows); ++i) {
    auto item = ui::gobject::Ref<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(rows, i)));
    const std::string id = ui::app_state::private_of(MQL_LAYER_OBJECT(item.get())).id.borrow()->c_str();
    if (auto row = panel->bound_row(id)) {
      ++bound_top;
      EXPECT_EQ(row->handlers.size(), 6u);
    }
  }
  EXPECT_GT(bound_top, 0u);
  EXPECT_EQ(watched_objects, bound_top);
  EXPECT_LT(panel->bound_rows(), 500u) << "only the rows near the view are bound";
}

TEST_F(LayersPanelWindow, OwnerChipsKeepThePersonsOrTheAgentsRowsWithoutASummary) {
  handle->edit([&](Session& s) {
    model::Node node = *s.committed().node(hero)->node;
    node = model::Node::with_owner(std::move(node), model::SharedText("agent"));
    ASSERT_TRUE(s.commit(Tx::make("Agent edit")
                             .with(TxOp(TxOp::SetNode{
                                 std::make_shared<const model::Node>(std::move(node)), hero})),
                         "test"));
  });
  settle(20);
  ASSERT_EQ(panel->owner_chips.size(), 3u);
  EXPECT_EQ(std::string(gtk_button_get_label(GTK_BUTTON(panel->owner_chips[2]))),
            state->agent_name() + "’s");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->owner_chips[1]), true);
  EXPECT_EQ(shown_rows(), (std::vector<std::string>{"Brand", "Logo", "Layer 1"}));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->owner_chips[2]), true);
  EXPECT_EQ(shown_rows(), std::vector<std::string>{"Hero"});
  EXPECT_FALSE(gtk_widget_get_visible(panel->summary_label));
  auto hero_row = panel->bound_row(uuid(hero));
  ASSERT_TRUE(hero_row);
  EXPECT_TRUE(panel->drag_payload(*hero_row)) << "an owner chip never blocks a drag";
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->owner_chips[0]), true);
  EXPECT_EQ(panel->shown_rows(), 4u);
}

}  // namespace
}  // namespace app::window
