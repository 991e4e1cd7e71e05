#include "ui/shell/layers.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "ui/app_state/layer_object.hpp"
#include "ui/gobject.hpp"
#include "ui/shell/path_icon.hpp"
#include "ui/shell/weak_signal.hpp"

namespace ui::shell {

namespace {

constexpr int kIndentPx = 14;

constexpr std::string_view kKindIcons[8] = {
    "M4.6 1.8 V12.2 M9.4 1.8 V12.2 M1.8 4.6 H12.2 M1.8 9.4 H12.2",
    "M3.2 1.8 H10.8 a1 1 0 0 1 1 1 V4.4 a1 1 0 0 1 -1 1 H3.2 a1 1 0 0 1 -1 -1 V2.8 a1 1 0 0 1 1 "
    "-1 Z M3.2 8.6 H10.8 a1 1 0 0 1 1 1 V11.2 a1 1 0 0 1 -1 1 H3.2 a1 1 0 0 1 -1 -1 V9.6 a1 1 0 0 "
    "1 1 -1 Z M7 6.2 V7.8",
    "M3.2 4.6 H8.2 a1 1 0 0 1 1 1 V10.6 a1 1 0 0 1 -1 1 H3.2 a1 1 0 0 1 -1 -1 V5.6 a1 1 0 0 1 1 "
    "-1 Z M4.8 2.4 H10.8 a1 1 0 0 1 1 1 V9.4",
    "M3 4 C 3 3, 3.4 2.6, 4.4 2.6 H9.6 C 10.6 2.6, 11 3, 11 4 M7 2.6 V11.4 M5.4 11.4 H8.6",
    "M7 2 a5 5 0 1 1 -0.01 0 Z",
    "M2.6 10.6 C 4.2 3.4, 9.2 11, 11.4 3.4 M2.6 9.4 a1.2 1.2 0 1 0 0.01 0 M11.4 2.2 a1.2 1.2 0 1 "
    "0 0.01 0",
    "M7 1.6 L9 3.6 L7 5.6 L5 3.6 Z M7 8.4 L9 10.4 L7 12.4 L5 10.4 Z M3.6 5 L5.6 7 L3.6 9 L1.6 7 Z "
    "M10.4 5 L12.4 7 L10.4 9 L8.4 7 Z",
    "M2.4 10.8 C 3.8 6, 5.8 5.8, 6.8 8.4 S 9.8 11.2, 11.6 3.6",
};
constexpr std::string_view kKindWords[8] = {"frame", "auto layout", "group",     "text",
                                            "ellipse", "path",      "component", "paint layer"};
constexpr std::string_view kEyeShown =
    "M1.5 8 C 3.5 4.5, 6 3.5, 8 3.5 S 12.5 4.5, 14.5 8 C 12.5 11.5, 10 12.5, 8 12.5 S 3.5 11.5, "
    "1.5 8 Z M10 8 a2 2 0 1 1 -4 0 a2 2 0 1 1 4 0";
constexpr std::string_view kEyeHidden =
    "M2 8 C 3.8 5, 5.8 4, 8 4 S 12.2 5, 14 8 C 12.2 11, 10.2 12, 8 12 S 3.8 11, 2 8 Z M3 13 C 6 "
    "10.5, 10 6, 13 3";
constexpr std::string_view kLocked =
    "M4.6 6.4 H9.4 a1.6 1.6 0 0 1 1.6 1.6 V10.6 a1.6 1.6 0 0 1 -1.6 1.6 H4.6 a1.6 1.6 0 0 1 -1.6 "
    "-1.6 V8 a1.6 1.6 0 0 1 1.6 -1.6 Z M5 6.4 V4.6 a2 2 0 0 1 4 0 V6.4 M7 8.8 V9.8";
constexpr std::string_view kUnlocked =
    "M4.6 6.4 H9.4 a1.6 1.6 0 0 1 1.6 1.6 V10.6 a1.6 1.6 0 0 1 -1.6 1.6 H4.6 a1.6 1.6 0 0 1 -1.6 "
    "-1.6 V8 a1.6 1.6 0 0 1 1.6 -1.6 Z M5 6.4 V4.6 a2 2 0 0 1 3.9 -0.7";
constexpr std::string_view kFunnel = "M2 3 H12 L8 7.4 V11.6 L6 10.6 V7.4 Z";
constexpr std::string_view kModeIcons[4] = {
    "M2 10 L2.8 7.4 L8.4 1.8 a0.9 0.9 0 0 1 1.3 0 l0.5 0.5 a0.9 0.9 0 0 1 0 1.3 L4.6 9.2 Z",
    "M1.8 1.8 H6 V6 H1.8 Z M6 6 H10.2 V10.2 H6 Z",
    "M6 1.4 L10.6 6 L6 10.6 L1.4 6 Z",
    "M1.6 9 a4.4 4.4 0 1 1 8.8 0 M6 9 L8 5.4",
};
constexpr const char* kModeNames[4] = {"Draw", "Design", "Motion", "Optimize"};
constexpr const char* kModeNotes[4] = {"Paint layers and strokes", "Shapes, text, frames, groups",
                                       "Objects with animation",
                                       "Browser Views and page elements"};
constexpr std::string_view kChevron = "M3.5 2 L6.5 5 L3.5 8";
// Six dots in two columns.
constexpr std::string_view kGrip =
    "M2.5 1.5 a0.6 0.6 0 1 0 0.01 0 M5.5 1.5 a0.6 0.6 0 1 0 0.01 0 M2.5 4 a0.6 0.6 0 1 0 0.01 0 "
    "M5.5 4 a0.6 0.6 0 1 0 0.01 0 M2.5 6.5 a0.6 0.6 0 1 0 0.01 0 M5.5 6.5 a0.6 0.6 0 1 0 0.01 0";

MqlLayerObject* object_of(gpointer item) {
  if (!GTK_IS_TREE_LIST_ROW(item)) return nullptr;
  gpointer inner = gtk_tree_list_row_get_item(GTK_TREE_LIST_ROW(item));
  if (inner == nullptr) return nullptr;
  g_object_unref(inner);  // the tree row keeps it
  return MQL_IS_LAYER_OBJECT(inner) ? MQL_LAYER_OBJECT(inner) : nullptr;
}

std::string id_of(MqlLayerObject* row) { return *app_state::private_of(row).id.borrow(); }

void set_class(GtkWidget* w, const char* name, bool on) {
  if (on)
    gtk_widget_add_css_class(w, name);
  else
    gtk_widget_remove_css_class(w, name);
}

std::string escaped(std::string_view text) {
  gchar* e = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(e);
  g_free(e);
  return out;
}

GtkWidget* text_button(const char* label, const char* name) {
  GtkWidget* b = gtk_button_new_with_label(label);
  gtk_widget_add_css_class(b, "mql");
  gtk_widget_add_css_class(b, "pill-btn");
  if (name != nullptr) gtk_widget_set_name(b, name);
  return b;
}

// A filter chip in one radio group with the chips before it, the first
// active; its tag rides on the widget.
GtkWidget* add_chip(std::vector<GtkWidget*>& group, GtkWidget* box, std::uint8_t tag,
                    const char* label, const char* css, const std::string& accessible) {
  GtkWidget* chip = gtk_toggle_button_new_with_label(label);
  for (const char* c : {"mql", "filter", css}) gtk_widget_add_css_class(chip, c);
  gtk_accessible_update_property(GTK_ACCESSIBLE(chip), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 accessible.c_str(), -1);
  if (!group.empty()) {
    gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(chip), GTK_TOGGLE_BUTTON(group.front()));
  }
  g_object_set_data(G_OBJECT(chip), "mql-chip", GUINT_TO_POINTER(tag));
  group.push_back(chip);
  gtk_box_append(GTK_BOX(box), chip);
  if (group.size() == 1) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(chip), true);
  return chip;
}

void set_margins(GtkWidget* w, int start, int end, int top, int bottom) {
  gtk_widget_set_margin_start(w, start);
  gtk_widget_set_margin_end(w, end);
  gtk_widget_set_margin_top(w, top);
  gtk_widget_set_margin_bottom(w, bottom);
}

}  // namespace

std::string LayerRow::id() const { return object ? id_of(object.get()) : std::string(); }

void LayerRow::start_rename() {
  if (!object || app_state::private_of(object.get()).fixed) return;
  gtk_editable_set_text(GTK_EDITABLE(rename_entry),
                        app_state::private_of(object.get()).name.borrow()->c_str());
  gtk_widget_set_visible(name_label, false);
  gtk_widget_set_visible(rename_entry, true);
  gtk_widget_grab_focus(rename_entry);
  gtk_editable_select_region(GTK_EDITABLE(rename_entry), 0, -1);
}

void LayerRow::end_rename(bool commit) {
  if (!gtk_widget_get_visible(rename_entry)) return;
  // Hidden first: the focus leaving the entry must not end it twice.
  gtk_widget_set_visible(rename_entry, false);
  gtk_widget_set_visible(name_label, true);
  if (!commit) return;
  auto p = panel.lock();
  if (!p || !object) return;
  const std::string text = gtk_editable_get_text(GTK_EDITABLE(rename_entry));
  (void)p->host->rename_object(id(), text);
}

void LayerRow::unbind() {
  for (auto [instance, handler] : handlers) g_signal_handler_disconnect(instance, handler);
  handlers.clear();
  tree_row = {};
  object = {};
}

namespace {

std::shared_ptr<LayerRow>* row_data(gpointer data) {
  return static_cast<std::shared_ptr<LayerRow>*>(data);
}

void refresh_from(LayerRow& row) {
  if (auto p = row.panel.lock()) p->refresh_row(row);
}

std::shared_ptr<LayerRow> make_row(const std::shared_ptr<LayersPanel>& panel, GtkListItem* item) {
  auto row = std::make_shared<LayerRow>();
  row->panel = panel;
  row->item = item;
  row->root = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_widget_add_css_class(row->root, "layer-row");
  row->grip = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(row->grip), new_path_icon(kGrip, 8));
  gtk_widget_add_css_class(row->grip, "mql");
  gtk_widget_add_css_class(row->grip, "grip");
  gtk_widget_set_tooltip_text(row->grip, "Drag to reorder");
  gtk_accessible_update_property(GTK_ACCESSIBLE(row->grip), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Reorder", -1);
  gtk_widget_set_focusable(row->grip, false);
  row->indent = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  row->chevron = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(row->chevron), new_path_icon(kChevron, 10));
  gtk_widget_add_css_class(row->chevron, "mql");
  gtk_widget_add_css_class(row->chevron, "chevron");
  gtk_accessible_update_property(GTK_ACCESSIBLE(row->chevron), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Expand or collapse", -1);
  GtkWidget* tile = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(tile, "tile");
  gtk_widget_set_valign(tile, GTK_ALIGN_CENTER);
  row->kind_icon = new_path_icon(kKindIcons[0], 14);
  set_margins(row->kind_icon, 4, 4, 0, 0);
  gtk_box_append(GTK_BOX(tile), row->kind_icon);
  row->name_label = gtk_label_new("");
  gtk_widget_add_css_class(row->name_label, "layer-name");
  gtk_label_set_ellipsize(GTK_LABEL(row->name_label), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(row->name_label), 0);
  gtk_widget_set_hexpand(row->name_label, true);
  row->rename_entry = gtk_entry_new();
  gtk_widget_add_css_class(row->rename_entry, "rename");
  gtk_widget_set_hexpand(row->rename_entry, true);
  gtk_widget_set_visible(row->rename_entry, false);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row->rename_entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Layer name", -1);
  row->tag_label = gtk_label_new("");
  gtk_widget_add_css_class(row->tag_label, "layer-tag");
  gtk_widget_add_css_class(row->tag_label, "num");
  row->lock_icon = new_path_icon(kUnlocked, 14);
  row->lock_button = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(row->lock_button), row->lock_icon);
  row->eye_icon = new_path_icon(kEyeShown, 16);
  row->eye_button = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(row->eye_button), row->eye_icon);
  for (GtkWidget* b : {row->lock_button, row->eye_button}) {
    gtk_widget_add_css_class(b, "mql");
    gtk_widget_add_css_class(b, "row-act");
  }
  for (GtkWidget* w : {row->grip, row->indent, row->chevron, tile, row->name_label, row->rename_entry,
                       row->tag_label, row->lock_button, row->eye_button}) {
    gtk_box_append(GTK_BOX(row->root), w);
  }

  // The handlers hold the row weakly through the list item's data.
  auto* hold = new std::shared_ptr<LayerRow>(row);
  g_object_set_data_full(G_OBJECT(row->root), "mql-layer-row", hold,
                         [](gpointer d) {
                           (*row_data(d))->unbind();
                           delete row_data(d);
                         });

  g_signal_connect(row->chevron, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                     LayerRow& r = **row_data(d);
                     if (!r.tree_row) return;
                     gtk_tree_list_row_set_expanded(
                         r.tree_row.get(), !gtk_tree_list_row_get_expanded(r.tree_row.get()));
                   }),
                   hold);
  g_signal_connect(row->lock_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                     LayerRow& r = **row_data(d);
                     auto p = r.panel.lock();
                     if (!p || !r.object) return;
                     (void)p->host->set_object_locked(
                         r.id(), !app_state::private_of(r.object.get()).locked);
                   }),
                   hold);
  g_signal_connect(row->eye_button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                     LayerRow& r = **row_data(d);
                     auto p = r.panel.lock();
                     if (!p || !r.object) return;
                     (void)p->host->set_object_hidden(
                         r.id(), !app_state::private_of(r.object.get()).hidden);
                   }),
                   hold);
  g_signal_connect(row->rename_entry, "activate", G_CALLBACK(+[](GtkEntry*, gpointer d) {
                     (*row_data(d))->end_rename(true);
                   }),
                   hold);
  // Escape and leaving the entry abandon the rename.
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                                  gpointer d) -> gboolean {
                     if (keyval != GDK_KEY_Escape) return FALSE;
                     (*row_data(d))->end_rename(false);
                     return TRUE;
                   }),
                   hold);
  gtk_widget_add_controller(row->rename_entry, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  g_signal_connect(focus, "leave", G_CALLBACK(+[](GtkEventControllerFocus*, gpointer d) {
                     (*row_data(d))->end_rename(false);
                   }),
                   hold);
  gtk_widget_add_controller(row->rename_entry, focus);

  // Presses on the row go to the panel ahead of the row's buttons.
  GtkGesture* press = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
  g_signal_connect(press, "pressed",
                   G_CALLBACK(+[](GtkGestureClick* g, int n, double, double, gpointer d) {
                     LayerRow& r = **row_data(d);
                     auto p = r.panel.lock();
                     if (!p || !r.object || n != 1) return;
                     if (gtk_widget_get_visible(r.rename_entry)) return;
                     const GdkModifierType mods = gtk_event_controller_get_current_event_state(
                         GTK_EVENT_CONTROLLER(g));
                     p->row_click(r.id(), (mods & GDK_CONTROL_MASK) != 0,
                                  (mods & GDK_SHIFT_MASK) != 0);
                   }),
                   hold);
  gtk_widget_add_controller(row->root, GTK_EVENT_CONTROLLER(press));
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  g_signal_connect(secondary, "pressed",
                   G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer d) {
                     LayerRow& r = **row_data(d);
                     auto p = r.panel.lock();
                     if (!p || !r.object) return;
                     if (p->row_menu(x, y, r.id(), r.root))
                       gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                   }),
                   hold);
  gtk_widget_add_controller(row->root, GTK_EVENT_CONTROLLER(secondary));
  GtkDragSource* drag = gtk_drag_source_new();
  gtk_drag_source_set_actions(drag, GDK_ACTION_MOVE);
  g_signal_connect(drag, "prepare",
                   G_CALLBACK(+[](GtkDragSource*, double, double, gpointer d) -> GdkContentProvider* {
                     LayerRow& r = **row_data(d);
                     auto p = r.panel.lock();
                     if (!p) return nullptr;
                     const auto payload = p->drag_payload(r);
                     if (!payload) return nullptr;
                     return gdk_content_provider_new_typed(G_TYPE_STRING, payload->c_str());
                   }),
                   hold);
  gtk_widget_add_controller(row->grip, GTK_EVENT_CONTROLLER(drag));
  GtkGesture* twice = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(twice), GDK_BUTTON_PRIMARY);
  g_signal_connect(twice, "pressed",
                   G_CALLBACK(+[](GtkGestureClick* g, int n, double, double, gpointer d) {
                     if (n != 2) return;
                     gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
                     (*row_data(d))->start_rename();
                   }),
                   hold);
  gtk_widget_add_controller(row->name_label, GTK_EVENT_CONTROLLER(twice));
  return row;
}

void bind_row(LayerRow& row, GtkListItem* item) {
  row.unbind();
  gpointer tree = gtk_list_item_get_item(item);
  MqlLayerObject* object = object_of(tree);
  if (object == nullptr) return;
  row.tree_row = gobject::Ref<GtkTreeListRow>::ref(GTK_TREE_LIST_ROW(tree));
  row.object = gobject::Ref<MqlLayerObject>::ref(object);
  auto* hold = g_object_get_data(G_OBJECT(row.root), "mql-layer-row");
  const auto on_notify = G_CALLBACK(+[](GObject*, GParamSpec*, gpointer d) {
    refresh_from(**row_data(d));
  });
  for (const char* prop : {"notify::name", "notify::hidden", "notify::locked", "notify::tag",
                           "notify::touching"}) {
    row.handlers.emplace_back(object, g_signal_connect(object, prop, on_notify, hold));
  }
  row.handlers.emplace_back(tree, g_signal_connect(tree, "notify::expanded", on_notify, hold));
  // A rename in progress on a recycled row is dropped.
  gtk_widget_set_visible(row.rename_entry, false);
  gtk_widget_set_visible(row.name_label, true);
  refresh_from(row);
}

}  // namespace

std::shared_ptr<LayersPanel> LayersPanel::create(std::shared_ptr<UiHost> host) {
  std::shared_ptr<LayersPanel> panel(new LayersPanel(std::move(host)));
  panel->build();
  return panel;
}

LayersPanel::LayersPanel(std::shared_ptr<UiHost> h) : host(std::move(h)) {
  static std::atomic<std::uint64_t> built{0};
  token_ = fmt::format("{}-{}", static_cast<long>(getpid()), ++built);
}

LayersPanel::~LayersPanel() {
  if (watched_ != nullptr && items_changed_ != 0) g_signal_handler_disconnect(watched_, items_changed_);
  for (auto& [item, row] : rows_) row->unbind();
}

void LayersPanel::build() {
  std::weak_ptr<LayersPanel> weak = weak_from_this();
  root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(root_, "layers-body");
  gtk_widget_set_vexpand(root_, true);

  GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  set_margins(head, 14, 14, 6, 6);
  GtkWidget* mode_label = gtk_label_new("objects");
  gtk_widget_add_css_class(mode_label, "panel-mode");
  gtk_widget_add_css_class(mode_label, "tint");
  GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(spacer, true);
  add_layer_button = text_button("+ Layer", "addLayer");
  mode_button = icon_button(kFunnel, 14, "Show layers of these modes");
  gtk_widget_add_css_class(mode_button, "mql");
  gtk_widget_add_css_class(mode_button, "ic");
  gtk_widget_add_css_class(mode_button, "mode-filter");
  gtk_box_append(GTK_BOX(head), mode_label);
  gtk_box_append(GTK_BOX(head), spacer);
  gtk_box_append(GTK_BOX(head), add_layer_button);
  gtk_box_append(GTK_BOX(head), mode_button);

  GtkWidget* owners = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  set_margins(owners, 14, 14, 10, 6);
  const std::string agent_chip = fmt::format("{}’s", host->agent_name());
  const std::pair<const char*, const char*> owner_words[] = {
      {"All", "f-all"}, {"Mine", "f-mine"}, {agent_chip.c_str(), "f-claude"}};
  for (std::uint8_t tag = 0; tag < 3; ++tag) {
    add_chip(owner_chips, owners, tag, owner_words[tag].first, owner_words[tag].second,
             fmt::format("Show {} layers", owner_words[tag].first));
  }

  search_entry = gtk_search_entry_new();
  g_object_set(search_entry, "placeholder-text", "Search layer names", nullptr);
  gtk_widget_set_name(search_entry, "layerSearch");
  gtk_accessible_update_property(GTK_ACCESSIBLE(search_entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Search layer names", -1);
  set_margins(search_entry, 14, 14, 0, 6);

  GtkWidget* chips = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  set_margins(chips, 14, 14, 0, 6);
  GtkWidget* chip_scroll = gtk_scrolled_window_new();
  gtk_widget_set_focusable(chip_scroll, false);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(chip_scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_NEVER);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(chip_scroll), chips);
  for (std::uint8_t tag = 0; tag < layers::kKindChipCount; ++tag) {
    const std::string label(layers::kind_chip_label(tag));
    GtkWidget* chip = add_chip(kind_chips, chips, tag, label.c_str(), "f-all",
                               fmt::format("Show {} layers only", label));
    gtk_widget_set_name(chip, fmt::format("layerChip:{}", label).c_str());
  }

  summary_label = gtk_label_new("");
  gtk_widget_add_css_class(summary_label, "muted");
  gtk_label_set_xalign(GTK_LABEL(summary_label), 0);
  set_margins(summary_label, 14, 0, 0, 4);
  gtk_widget_set_visible(summary_label, false);

  empty_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  set_margins(empty_box, 14, 14, 0, 6);
  GtkWidget* none = gtk_label_new("No layer matches.");
  gtk_widget_add_css_class(none, "muted");
  clear_button = text_button("Clear the filter", "layerClearFilter");
  gtk_box_append(GTK_BOX(empty_box), none);
  gtk_box_append(GTK_BOX(empty_box), clear_button);
  gtk_widget_set_visible(empty_box, false);

  // The list view takes both the factory and its model.
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  list_view = gtk_list_view_new(nullptr, factory);
  gtk_widget_add_css_class(list_view, "layers");
  gtk_accessible_update_property(GTK_ACCESSIBLE(list_view), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Layers", -1);
  GtkWidget* scroll = gtk_scrolled_window_new();
  gtk_widget_set_vexpand(scroll, true);
  gtk_widget_set_focusable(scroll, false);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroll), list_view);

  GtkWidget* foot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(foot, "panel-foot");
  set_margins(foot, 14, 10, 6, 8);
  GtkWidget* foot_spacer = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(foot_spacer, true);
  new_layer_button = text_button("+", "newLayer");
  gtk_widget_set_tooltip_text(new_layer_button, "New layer");
  gtk_accessible_update_property(GTK_ACCESSIBLE(new_layer_button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "New layer", -1);
  gtk_box_append(GTK_BOX(foot), foot_spacer);
  gtk_box_append(GTK_BOX(foot), new_layer_button);

  for (GtkWidget* w : {head, owners, search_entry, chip_scroll, summary_label, empty_box, scroll, foot}) {
    gtk_box_append(GTK_BOX(root_), w);
  }

  // Rows.
  connect(factory, "setup", +[](GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
    auto panel = held<LayersPanel>(data);
    if (!panel) return;
    gtk_list_item_set_selectable(item, false);
    auto row = make_row(panel, item);
    gtk_list_item_set_child(item, row->root);
    panel->register_row(item, std::move(row));
  }, weak);
  connect(factory, "bind", +[](GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
    auto panel = held<LayersPanel>(data);
    if (!panel) return;
    GtkWidget* child = gtk_list_item_get_child(item);
    if (child == nullptr) return;
    auto* hold = row_data(g_object_get_data(G_OBJECT(child), "mql-layer-row"));
    if (hold != nullptr) bind_row(**hold, item);
  }, weak);
  connect(factory, "unbind", +[](GtkSignalListItemFactory*, GtkListItem* item, gpointer) {
    GtkWidget* child = gtk_list_item_get_child(item);
    if (child == nullptr) return;
    auto* hold = row_data(g_object_get_data(G_OBJECT(child), "mql-layer-row"));
    if (hold != nullptr) (*hold)->unbind();
  }, weak);
  connect(factory, "teardown", +[](GtkSignalListItemFactory*, GtkListItem* item, gpointer data) {
    if (auto panel = held<LayersPanel>(data)) panel->forget_row(item);
  }, weak);

  // Buttons, search and chips.
  const auto new_layer = +[](GtkButton*, gpointer data) {
    auto panel = held<LayersPanel>(data);
    if (!panel) return;
    (void)panel->host->new_layer();
    panel->sync_selection();
  };
  connect(add_layer_button, "clicked", new_layer, weak);
  connect(new_layer_button, "clicked", new_layer, weak);
  connect(clear_button, "clicked", +[](GtkButton*, gpointer data) {
    if (auto panel = held<LayersPanel>(data)) panel->clear_filters();
  }, weak);
  connect(search_entry, "search-changed", +[](GtkSearchEntry* e, gpointer data) {
    if (auto panel = held<LayersPanel>(data))
      panel->set_filter(std::string(gtk_editable_get_text(GTK_EDITABLE(e))), 255);
  }, weak);
  connect(search_entry, "stop-search", +[](GtkSearchEntry* e, gpointer data) {
    auto panel = held<LayersPanel>(data);
    if (!panel) return;
    gtk_editable_set_text(GTK_EDITABLE(e), "");
    panel->set_filter(std::string(), 255);
  }, weak);
  for (GtkWidget* chip : kind_chips) {
    connect(chip, "toggled", +[](GtkToggleButton* b, gpointer data) {
      auto panel = held<LayersPanel>(data);
      if (!panel || !gtk_toggle_button_get_active(b)) return;
      panel->set_filter(std::nullopt,
                        static_cast<std::uint8_t>(GPOINTER_TO_UINT(
                            g_object_get_data(G_OBJECT(b), "mql-chip"))));
    }, weak);
  }
  for (GtkWidget* chip : owner_chips) {
    connect(chip, "toggled", +[](GtkToggleButton* b, gpointer data) {
      auto panel = held<LayersPanel>(data);
      if (!panel || !gtk_toggle_button_get_active(b)) return;
      panel->set_owner(static_cast<std::uint8_t>(
          GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "mql-chip"))));
    }, weak);
  }
  connect(list_view, "activate", +[](GtkListView*, guint position, gpointer data) {
    auto panel = held<LayersPanel>(data);
    if (!panel) return;
    if (auto id = panel->row_id_at(position)) panel->row_click(*id, false, false);
  }, weak);

  // A click on the list that no row took: below the last row.
  GtkGesture* below = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(below), GDK_BUTTON_PRIMARY);
  connect(below, "released", +[](GtkGestureClick* g, int, double x, double y, gpointer data) {
    auto panel = held<LayersPanel>(data);
    if (!panel) return;
    GtkWidget* view = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
    for (GtkWidget* w = gtk_widget_pick(view, x, y, GTK_PICK_DEFAULT); w != nullptr && w != view;
         w = gtk_widget_get_parent(w)) {
      if (gtk_widget_has_css_class(w, "layer-row")) return;
    }
    panel->empty_click();
  }, weak);
  gtk_widget_add_controller(list_view, GTK_EVENT_CONTROLLER(below));
  GtkDropTarget* target = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  connect(target, "drop",
          +[](GtkDropTarget*, const GValue* value, double x, double y, gpointer data) -> gboolean {
            auto panel = held<LayersPanel>(data);
            if (!panel || !G_VALUE_HOLDS_STRING(value)) return FALSE;
            const char* text = g_value_get_string(value);
            return panel->drop_at(text != nullptr ? text : "", x, y) ? TRUE : FALSE;
          },
          weak);
  gtk_widget_add_controller(list_view, GTK_EVENT_CONTROLLER(target));
  GtkEventController* keys = gtk_event_controller_key_new();
  connect(keys, "key-pressed",
          +[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType mods,
              gpointer data) -> gboolean {
            auto panel = held<LayersPanel>(data);
            return panel && panel->list_key(keyval, mods) ? TRUE : FALSE;
          },
          weak);
  gtk_widget_add_controller(list_view, keys);

  mode_changed();
}

void LayersPanel::register_row(GtkListItem* item, std::shared_ptr<LayerRow> row) {
  rows_[item] = std::move(row);
}

void LayersPanel::forget_row(GtkListItem* item) {
  auto it = rows_.find(item);
  if (it == rows_.end()) return;
  it->second->unbind();
  rows_.erase(it);
}

void LayersPanel::rebuild_model() {
  GListModel* root = host->layer_model();
  if (root == nullptr) return;
  if (watched_ != root) {
    if (watched_ != nullptr && items_changed_ != 0) g_signal_handler_disconnect(watched_, items_changed_);
    watched_ = root;
    items_changed_ = 0;
    if (root != nullptr) {
      items_changed_ = g_signal_connect(
          root, "items-changed",
          G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer data) {
            static_cast<LayersPanel*>(data)->document_changed();
          }),
          this);
    }
  }
  const std::vector<std::uint8_t> modes = host->layer_modes_shown();
  state_->modes = layers::mode_mask(modes);
  state_->flags_valid = false;
  update_mode_button();
  GtkTreeListModel* tree = gtk_tree_list_model_new(
      G_LIST_MODEL(g_object_ref(root)), FALSE, TRUE,
      +[](gpointer item, gpointer) -> GListModel* {
        if (!MQL_IS_LAYER_OBJECT(item)) return nullptr;
        GListModel* kids = app_state::children(MQL_LAYER_OBJECT(item));
        return kids != nullptr ? G_LIST_MODEL(g_object_ref(kids)) : nullptr;
      },
      nullptr, nullptr);
  auto* shared = new std::shared_ptr<LayersFilterState>(state_);
  custom_filter_ = gtk_custom_filter_new(
      +[](gpointer item, gpointer data) -> gboolean {
        const LayersFilterState& st = **static_cast<std::shared_ptr<LayersFilterState>*>(data);
        MqlLayerObject* row = object_of(item);
        if (row == nullptr) return TRUE;
        const std::uint32_t owner = app_state::private_of(row).owner;
        if ((st.owner == 1 && owner != 0) || (st.owner == 2 && owner == 0)) return FALSE;
        if (!st.flags_valid) return TRUE;
        if (st.modes != 15 && !st.flags.mode_shown(row)) return FALSE;
        if (st.filter.active() && !st.flags.subtree(row)) return FALSE;
        return TRUE;
      },
      shared, [](gpointer d) { delete static_cast<std::shared_ptr<LayersFilterState>*>(d); });
  recompute_flags();
  GtkFilterListModel* filtered = gtk_filter_list_model_new(G_LIST_MODEL(tree), GTK_FILTER(custom_filter_));
  GtkMultiSelection* selection = gtk_multi_selection_new(G_LIST_MODEL(filtered));
  selection_ = GTK_SELECTION_MODEL(selection);
  gtk_list_view_set_model(GTK_LIST_VIEW(list_view), selection_);
  g_object_unref(selection);
  update_summary();
  sync_selection();
}

void LayersPanel::recompute_flags() {
  const bool needed = state_->filter.active() || state_->modes != 15;
  if (needed) {
    state_->flags = layers::compute_matches(host->layer_model(), state_->filter, state_->modes);
  } else {
    state_->flags = {};
  }
  state_->flags_valid = needed;
}

void LayersPanel::update_summary() {
  const bool active = state_->filter.active();
  gtk_widget_set_visible(summary_label, active);
  gtk_widget_set_visible(empty_box, active && state_->flags.matching == 0);
  if (!active) return;
  gtk_label_set_text(GTK_LABEL(summary_label),
                     fmt::format("{} of {} layers match", state_->flags.matching,
                                 state_->flags.rows)
                         .c_str());
}

void LayersPanel::refresh_rows() {
  for (auto& [item, row] : rows_) refresh_row(*row);
}

void LayersPanel::set_filter(std::optional<std::string> text, std::uint8_t kind) {
  layers::LayerFilter next = state_->filter;
  if (text) next.search = std::move(*text);
  if (kind != 255) next.kind = kind;
  if (next.search == state_->filter.search && next.kind == state_->filter.kind) return;
  // A search typed on only narrows what is kept: the list re-checks only
  // the rows it shows.
  const int stricter = layers::strictness(state_->filter, next);
  state_->filter = std::move(next);
  recompute_flags();
  if (custom_filter_ != nullptr) {
    gtk_filter_changed(GTK_FILTER(custom_filter_),
                       stricter > 0   ? GTK_FILTER_CHANGE_MORE_STRICT
                       : stricter < 0 ? GTK_FILTER_CHANGE_LESS_STRICT
                                      : GTK_FILTER_CHANGE_DIFFERENT);
  }
  update_summary();
  refresh_rows();
  sync_selection();
}

void LayersPanel::clear_filters() {
  gtk_editable_set_text(GTK_EDITABLE(search_entry), "");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(kind_chips.front()), true);
  set_filter(std::string(), 0);
}

void LayersPanel::document_changed() {
  if (state_->filter.active() || state_->modes != 15) {
    recompute_flags();
    if (custom_filter_ != nullptr) gtk_filter_changed(GTK_FILTER(custom_filter_), GTK_FILTER_CHANGE_DIFFERENT);
    update_summary();
    refresh_rows();
  }
}

void LayersPanel::mode_changed() {
  gtk_widget_set_visible(add_layer_button, host->mode() == commands::AppMode::Draw);
  rebuild_model();
}

void LayersPanel::set_mode_shown(std::uint8_t mode, bool shown) {
  if (mode > 3) return;
  std::uint8_t mask = state_->modes;
  const std::uint8_t bit = static_cast<std::uint8_t>(1u << mode);
  const std::uint8_t next = shown ? (mask | bit) : (mask & ~bit);
  if (next == mask || next == 0) return;
  std::vector<std::uint8_t> modes;
  if (next != 15) {
    for (std::uint8_t m = 0; m < 4; ++m)
      if ((next >> m & 1) != 0) modes.push_back(m);
  }
  host->set_layer_modes_shown(std::move(modes));
  state_->modes = next;
  recompute_flags();
  if (custom_filter_ != nullptr) gtk_filter_changed(GTK_FILTER(custom_filter_), GTK_FILTER_CHANGE_DIFFERENT);
  update_mode_button();
  sync_selection();
}

void LayersPanel::set_owner(std::uint8_t owner) {
  if (owner > 2 || owner == state_->owner) return;
  state_->owner = owner;
  if (custom_filter_ != nullptr) gtk_filter_changed(GTK_FILTER(custom_filter_), GTK_FILTER_CHANGE_DIFFERENT);
  sync_selection();
}

void LayersPanel::update_mode_button() {
  const bool all = state_->modes == 15;
  set_class(mode_button, "tint", !all);
  set_class(mode_button, "filtered", !all);
  gtk_accessible_update_property(
      GTK_ACCESSIBLE(mode_button), GTK_ACCESSIBLE_PROPERTY_LABEL,
      all ? "Show layers of these modes" : "Show layers of these modes, filtered", -1);
  gtk_accessible_update_state(GTK_ACCESSIBLE(mode_button), GTK_ACCESSIBLE_STATE_PRESSED,
                              all ? GTK_ACCESSIBLE_TRISTATE_FALSE : GTK_ACCESSIBLE_TRISTATE_TRUE,
                              -1);
}

namespace {

// The popover's mode rows, shared with their click handlers.
struct ModeRows {
  std::weak_ptr<LayersPanel> panel;
  GtkWidget* buttons[4] = {};
  GtkWidget* on_labels[4] = {};

  void refresh() const {
    auto p = panel.lock();
    if (!p) return;
    const std::uint8_t mask = p->modes_shown();
    for (std::uint8_t m = 0; m < 4; ++m) {
      const bool on = (mask >> m & 1) != 0;
      gtk_widget_set_visible(on_labels[m], on);
      gtk_widget_set_sensitive(buttons[m], !(on && mask == (1u << m)));
      gtk_accessible_update_state(GTK_ACCESSIBLE(buttons[m]), GTK_ACCESSIBLE_STATE_PRESSED,
                                  on ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE,
                                  -1);
    }
  }
};

}  // namespace

GtkWidget* LayersPanel::mode_popover() {
  GtkWidget* box = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                           "spacing", 1, "accessible-role",
                                           GTK_ACCESSIBLE_ROLE_GROUP, nullptr));
  gtk_widget_add_css_class(box, "menu-pop");
  gtk_widget_set_size_request(box, 250, -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(box), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Layer modes", -1);
  GtkWidget* title = gtk_label_new("SHOW LAYERS OF");
  gtk_widget_add_css_class(title, "caps");
  gtk_widget_add_css_class(title, "menu-column-title");
  gtk_label_set_xalign(GTK_LABEL(title), 0);
  gtk_box_append(GTK_BOX(box), title);
  auto rows = std::make_shared<ModeRows>();
  rows->panel = weak_from_this();
  for (std::uint8_t m = 0; m < 4; ++m) {
    GtkWidget* button = gtk_button_new();
    for (const char* c : {"mql", "menu-item", "with-note"}) gtk_widget_add_css_class(button, c);
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    GtkWidget* glyph = new_path_icon(kModeIcons[m], 12);
    gtk_widget_add_css_class(glyph, "mode-glyph");
    gtk_widget_set_valign(glyph, GTK_ALIGN_CENTER);
    GtkWidget* words = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
    gtk_widget_set_hexpand(words, true);
    gtk_widget_set_valign(words, GTK_ALIGN_CENTER);
    GtkWidget* name = gtk_label_new(kModeNames[m]);
    gtk_label_set_xalign(GTK_LABEL(name), 0);
    GtkWidget* note = gtk_label_new(kModeNotes[m]);
    gtk_widget_add_css_class(note, "menu-note");
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_box_append(GTK_BOX(words), name);
    gtk_box_append(GTK_BOX(words), note);
    GtkWidget* on = gtk_label_new("On");
    gtk_widget_add_css_class(on, "menu-on");
    gtk_box_append(GTK_BOX(line), glyph);
    gtk_box_append(GTK_BOX(line), words);
    gtk_box_append(GTK_BOX(line), on);
    gtk_button_set_child(GTK_BUTTON(button), line);
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   kModeNames[m], GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   kModeNotes[m], -1);
    g_object_set_data(G_OBJECT(button), "mql-mode", GUINT_TO_POINTER(m));
    rows->buttons[m] = button;
    rows->on_labels[m] = on;
    connect(button, "clicked", +[](GtkButton* b, gpointer data) {
      auto r = held<ModeRows>(data);
      auto p = r ? r->panel.lock() : nullptr;
      if (!p) return;
      const auto mode = static_cast<std::uint8_t>(GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(b), "mql-mode")));
      p->set_mode_shown(mode, (p->modes_shown() >> mode & 1) == 0);
      r->refresh();
    }, std::weak_ptr<ModeRows>(rows));
    gtk_box_append(GTK_BOX(box), button);
  }
  GtkWidget* sep = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role",
                                           GTK_ACCESSIBLE_ROLE_SEPARATOR, nullptr));
  gtk_widget_add_css_class(sep, "menu-sep");
  gtk_box_append(GTK_BOX(box), sep);
  GtkWidget* all = gtk_button_new_with_label("Show all modes");
  gtk_widget_add_css_class(all, "mql");
  gtk_widget_add_css_class(all, "menu-item");
  gtk_widget_set_name(all, "showAllModes");
  if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(all)); GTK_IS_LABEL(label)) {
    gtk_label_set_xalign(GTK_LABEL(label), 0);
  }
  connect(all, "clicked", +[](GtkButton*, gpointer data) {
    auto r = held<ModeRows>(data);
    auto p = r ? r->panel.lock() : nullptr;
    if (!p) return;
    for (std::uint8_t m = 0; m < 4; ++m) p->set_mode_shown(m, true);
    r->refresh();
  }, std::weak_ptr<ModeRows>(rows));
  gtk_box_append(GTK_BOX(box), all);
  // The rows live as long as the popover.
  g_object_set_data_full(G_OBJECT(box), "mql-mode-rows", new std::shared_ptr<ModeRows>(rows),
                         [](gpointer d) { delete static_cast<std::shared_ptr<ModeRows>*>(d); });
  rows->refresh();
  return box;
}

guint LayersPanel::shown_rows() const {
  return selection_ != nullptr ? g_list_model_get_n_items(G_LIST_MODEL(selection_)) : 0;
}

std::optional<std::string> LayersPanel::row_id_at(guint position) const {
  if (selection_ == nullptr || position >= shown_rows()) return std::nullopt;
  auto item = gobject::Ref<GObject>::adopt(
      static_cast<GObject*>(g_list_model_get_item(G_LIST_MODEL(selection_), position)));
  MqlLayerObject* row = object_of(item.get());
  if (row == nullptr) return std::nullopt;
  return id_of(row);
}

std::vector<std::string> LayersPanel::shown_ids() const {
  std::vector<std::string> ids;
  const guint n = shown_rows();
  ids.reserve(n);
  for (guint i = 0; i < n; ++i) ids.push_back(row_id_at(i).value_or(std::string()));
  return ids;
}

std::shared_ptr<LayerRow> LayersPanel::bound_row(std::string_view id) const {
  for (const auto& [item, row] : rows_) {
    if (row->object && row->id() == id) return row;
  }
  return nullptr;
}

std::size_t LayersPanel::bound_rows() const {
  std::size_t n = 0;
  for (const auto& [item, row] : rows_) n += row->object ? 1 : 0;
  return n;
}

void LayersPanel::sync_selection() {
  if (selection_ == nullptr) return;
  const std::vector<std::string> selected = host->selected_ids();
  std::optional<std::string> target;
  if (selected.empty()) target = host->target_layer_id();
  const std::unordered_set<std::string> wanted(selected.begin(), selected.end());
  GtkBitset* chosen = gtk_bitset_new_empty();
  if (!wanted.empty()) {
    const guint n = shown_rows();
    for (guint i = 0; i < n; ++i) {
      if (auto id = row_id_at(i); id && wanted.contains(*id)) gtk_bitset_add(chosen, i);
    }
  }
  GtkBitset* all = gtk_bitset_new_range(0, shown_rows());
  gtk_selection_model_set_selection(selection_, chosen, all);
  gtk_bitset_unref(all);
  gtk_bitset_unref(chosen);
  for (auto& [item, row] : rows_) {
    set_class(row->root, "target", row->object && target && row->id() == *target);
  }
}

void LayersPanel::row_click(const std::string& id, bool ctrl, bool shift) {
  if (ctrl) {
    std::vector<std::string> sel = host->selected_ids();
    if (auto it = std::find(sel.begin(), sel.end(), id); it != sel.end())
      sel.erase(it);
    else
      sel.push_back(id);
    host->select_ids(sel);
    anchor_ = id;
    sync_selection();
    return;
  }
  if (shift && anchor_) {
    const std::vector<std::string> ids = shown_ids();
    auto a = std::find(ids.begin(), ids.end(), *anchor_);
    auto b = std::find(ids.begin(), ids.end(), id);
    if (a == ids.end() || b == ids.end()) return;
    if (b < a) std::swap(a, b);
    host->select_ids(std::vector<std::string>(a, b + 1));
    sync_selection();
    return;
  }
  host->select_ids({id});
  anchor_ = host->is_layer(id) ? std::nullopt : std::optional<std::string>(id);
  sync_selection();
}

bool LayersPanel::row_menu(double x, double y, const std::string& id, GtkWidget* row) {
  if (!row_menu_) return false;
  // The handler may replace itself.
  RowMenu menu = row_menu_;
  menu(x, y, id, row);
  return true;
}

std::optional<std::string> LayersPanel::drag_payload(const LayerRow& row) {
  if (!row.object || app_state::private_of(row.object.get()).fixed) return std::nullopt;
  if (state_->filter.active()) return std::nullopt;
  const std::string id = row.id();
  std::vector<std::string> ids = host->selected_ids();
  if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids = {id};
  std::string payload = token_;
  for (const std::string& each : ids) payload += "\n" + each;
  return payload;
}

bool LayersPanel::drop(std::string_view payload, const std::optional<std::string>& target,
                       double fraction) {
  if (state_->filter.active()) return false;
  const std::size_t first = payload.find('\n');
  if (first == std::string_view::npos || payload.substr(0, first) != token_) return false;
  std::vector<std::string> ids;
  for (std::size_t at = first + 1; at <= payload.size();) {
    std::size_t end = payload.find('\n', at);
    if (end == std::string_view::npos) end = payload.size();
    if (end > at) ids.emplace_back(payload.substr(at, end - at));
    at = end + 1;
  }
  if (ids.empty()) return false;
  const ActionOutcome done = host->drop_rows(ids, target, fraction, true);
  sync_selection();
  return done.success != 0;
}

bool LayersPanel::drop_at(std::string_view payload, double x, double y) {
  std::optional<std::string> target;
  double fraction = 0.5;
  for (GtkWidget* w = gtk_widget_pick(list_view, x, y, GTK_PICK_DEFAULT);
       w != nullptr && w != list_view; w = gtk_widget_get_parent(w)) {
    if (!gtk_widget_has_css_class(w, "layer-row")) continue;
    auto* hold = row_data(g_object_get_data(G_OBJECT(w), "mql-layer-row"));
    if (hold == nullptr || !(*hold)->object) break;
    target = (*hold)->id();
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t in_row = at;
    const int height = gtk_widget_get_height(w);
    if (height > 0 && gtk_widget_compute_point(list_view, w, &at, &in_row)) {
      fraction = std::clamp(static_cast<double>(in_row.y) / height, 0.0, 1.0);
    }
    break;
  }
  return drop(payload, target, fraction);
}

void LayersPanel::empty_click() {
  host->select_ids({});
  anchor_.reset();
  sync_selection();
}

bool LayersPanel::list_key(guint keyval, GdkModifierType mods) {
  const bool up = keyval == GDK_KEY_Up || keyval == GDK_KEY_KP_Up;
  const bool down = keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down;
  if ((up || down) && (mods & GDK_ALT_MASK) != 0) {
    // Consumed even when nothing moves: the list must not move its focus.
    if (state_->filter.active() || selection_ == nullptr) return true;
    GtkBitset* sel = gtk_selection_model_get_selection(selection_);
    const bool any = !gtk_bitset_is_empty(sel);
    const guint lowest = any ? gtk_bitset_get_minimum(sel) : 0;
    gtk_bitset_unref(sel);
    if (!any || (up && lowest == 0)) return true;
    const auto id = row_id_at(lowest);
    const auto neighbour = row_id_at(up ? lowest - 1 : lowest + 1);
    if (id && neighbour) host->move_next_to(*id, *neighbour, down);
    return true;
  }
  if (keyval == GDK_KEY_F2) {
    if (selection_ == nullptr) return true;
    GtkBitset* sel = gtk_selection_model_get_selection(selection_);
    const bool any = !gtk_bitset_is_empty(sel);
    const guint lowest = any ? gtk_bitset_get_minimum(sel) : 0;
    gtk_bitset_unref(sel);
    if (!any) return true;
    if (auto id = row_id_at(lowest)) {
      if (auto row = bound_row(*id)) row->start_rename();
    }
    return true;
  }
  return false;
}

void LayersPanel::refresh_row(LayerRow& row) {
  if (!row.object || !row.tree_row) return;
  MqlLayerObject* object = row.object.get();
  const auto& p = app_state::private_of(object);
  const std::string name = *p.name.borrow();
  const std::string tag = *p.tag.borrow();
  gtk_widget_set_size_request(
      row.indent, static_cast<int>(gtk_tree_list_row_get_depth(row.tree_row.get())) * kIndentPx, -1);
  const bool expandable = gtk_tree_list_row_is_expandable(row.tree_row.get()) != 0;
  const bool expanded = gtk_tree_list_row_get_expanded(row.tree_row.get()) != 0;
  gtk_widget_set_opacity(row.chevron, expandable ? 1.0 : 0.0);
  gtk_widget_set_can_target(row.chevron, expandable);
  gtk_widget_set_focusable(row.chevron, expandable);
  set_class(row.chevron, "open", expandable && expanded);
  set_path_data(MQL_PATH_ICON(row.kind_icon), kKindIcons[std::min<std::uint32_t>(p.kind, 7)]);

  const layers::LayerFilter& filter = state_->filter;
  const bool active = filter.active();
  const bool self = !active || (state_->flags_valid && state_->flags.self(object));
  set_class(row.root, "dimmed", !self);
  std::optional<std::pair<std::size_t, std::size_t>> hit;
  if (active && self) hit = layers::find_folded(name, filter.trimmed());
  if (hit && hit->second > 0) {
    const std::string_view v(name);
    gtk_label_set_markup(GTK_LABEL(row.name_label),
                         fmt::format("{}<b>{}</b>{}", escaped(v.substr(0, hit->first)),
                                     escaped(v.substr(hit->first, hit->second)),
                                     escaped(v.substr(hit->first + hit->second)))
                             .c_str());
  } else {
    gtk_label_set_text(GTK_LABEL(row.name_label), name.c_str());
  }
  gtk_widget_set_tooltip_text(row.name_label, name.c_str());
  set_class(row.name_label, "hidden", p.hidden);
  gtk_label_set_text(GTK_LABEL(row.tag_label), tag.c_str());
  gtk_widget_set_visible(row.tag_label, !tag.empty());
  set_path_data(MQL_PATH_ICON(row.eye_icon), p.hidden ? kEyeHidden : kEyeShown);
  set_path_data(MQL_PATH_ICON(row.lock_icon), p.locked ? kLocked : kUnlocked);
  set_class(row.lock_button, "keep", p.locked);
  set_class(row.eye_button, "keep", p.hidden);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row.lock_button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 fmt::format("Lock {}", name).c_str(), -1);
  gtk_accessible_update_property(GTK_ACCESSIBLE(row.eye_button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 fmt::format("Hide {}", name).c_str(), -1);
  gtk_accessible_update_state(GTK_ACCESSIBLE(row.lock_button), GTK_ACCESSIBLE_STATE_PRESSED,
                              p.locked ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE,
                              -1);
  gtk_accessible_update_state(GTK_ACCESSIBLE(row.eye_button), GTK_ACCESSIBLE_STATE_PRESSED,
                              p.hidden ? GTK_ACCESSIBLE_TRISTATE_TRUE : GTK_ACCESSIBLE_TRISTATE_FALSE,
                              -1);
  std::string label = fmt::format("{}, {}", name, kKindWords[std::min<std::uint32_t>(p.kind, 7)]);
  if (p.hidden) label += ", hidden";
  if (p.locked) label += ", locked";
  gtk_accessible_update_property(GTK_ACCESSIBLE(row.root), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 label.c_str(), -1);
}

}  // namespace ui::shell
