#include "ui/shell/menus.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "ui/canvas/canvas_view.hpp"
#include "ui/shell/shell.hpp"

namespace ui::shell::menus {

namespace {

constexpr unsigned kEnterMs = 16;
constexpr int kDefaultMaxContent = 480;
constexpr int kMinContent = 120;
constexpr float kMenuPadding = 14;

std::optional<ChromeRect> bounds_in(GtkWidget* widget, GtkWidget* target) {
  graphene_rect_t box;
  if (widget == nullptr || !gtk_widget_compute_bounds(widget, target, &box)) return std::nullopt;
  return ChromeRect{box.origin.x, box.origin.y, box.size.width, box.size.height};
}

std::optional<ChromeRect> anchor_rect(PopupHost& host, GtkWidget* anchor,
                                      PopupPlacement placement) {
  if (placement.kind == PlacementKind::AtPoint) {
    return ChromeRect{placement.x, placement.y, 0, 0};
  }
  return bounds_in(anchor, GTK_WIDGET(host.layer));
}

void place_popup(PopupHost& host, GtkWidget* popup, ChromeRect anchor, PopupPlacement placement) {
  int width = 0;
  int height = 0;
  gtk_widget_measure(popup, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
  gtk_widget_measure(popup, GTK_ORIENTATION_VERTICAL, width, nullptr, &height, nullptr, nullptr);
  GtkWidget* layer = GTK_WIDGET(host.layer);
  const auto layer_width = static_cast<float>(gtk_widget_get_width(layer));
  const auto layer_height = static_cast<float>(gtk_widget_get_height(layer));
  PopupPoint at{anchor.x, anchor.y + anchor.height};
  if (layer_width >= 1 && layer_height >= 1) {
    at = popup_position(placement, anchor, static_cast<float>(width), static_cast<float>(height),
                        layer_width, layer_height);
  }
  set_child_position(host.layer, popup, at.x, at.y);
  gtk_widget_queue_allocate(layer);
}

GtkWidget* first_sensitive_button(GtkWidget* root) {
  // Depth first, without recursion: a stack of the next siblings to visit.
  std::vector<GtkWidget*> stack{root};
  while (!stack.empty()) {
    GtkWidget* w = stack.back();
    stack.pop_back();
    if (GTK_IS_BUTTON(w) && gtk_widget_is_sensitive(w) && gtk_widget_get_visible(w)) return w;
    std::vector<GtkWidget*> children;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c != nullptr;
         c = gtk_widget_get_next_sibling(c)) {
      children.push_back(c);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return nullptr;
}

struct HostHold {
  std::weak_ptr<PopupHost> host;
};

gboolean on_popup_key(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType,
                      gpointer data) {
  std::shared_ptr<PopupHost> host = static_cast<HostHold*>(data)->host.lock();
  if (!host) return FALSE;
  GtkWidget* popup = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
  switch (keyval) {
    case GDK_KEY_Escape:
      close_popup(*host);
      return TRUE;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      gtk_widget_child_focus(popup, GTK_DIR_TAB_BACKWARD);
      return TRUE;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      gtk_widget_child_focus(popup, GTK_DIR_TAB_FORWARD);
      return TRUE;
    default:
      return FALSE;
  }
}

struct RowHold {
  std::weak_ptr<PopupHost> host;
  Activate activate;
  std::string id;
};

void on_item_clicked(GtkButton*, gpointer data) {
  auto* hold = static_cast<RowHold*>(data);
  // Copied out: closing the menu destroys the button and this hold with it.
  std::shared_ptr<PopupHost> host = hold->host.lock();
  Activate activate = hold->activate;
  const std::string id = hold->id;
  if (host) close_popup(*host);
  if (activate && *activate) (*activate)(id);
}

GtkWidget* new_label(const std::string& text, std::initializer_list<const char*> classes) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  for (const char* c : classes) gtk_widget_add_css_class(label, c);
  return label;
}

GtkWidget* menu_row_button(const chrome::ChoiceItem& item, bool has_selection,
                           const std::shared_ptr<PopupHost>& host, const Activate& activate) {
  GtkWidget* button = GTK_WIDGET(
      g_object_new(GTK_TYPE_BUTTON, "accessible-role", GTK_ACCESSIBLE_ROLE_MENU_ITEM, nullptr));
  gtk_widget_add_css_class(button, "mql");
  gtk_widget_add_css_class(button, "menu-item");
  GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget* label = new_label(item.label, {});
  if (item.note.empty()) {
    gtk_widget_set_hexpand(label, TRUE);
    gtk_box_append(GTK_BOX(line), label);
  } else {
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
    gtk_widget_set_hexpand(texts, TRUE);
    gtk_widget_set_valign(texts, GTK_ALIGN_CENTER);
    gtk_box_append(GTK_BOX(texts), label);
    gtk_box_append(GTK_BOX(texts), new_label(item.note, {"menu-note"}));
    gtk_box_append(GTK_BOX(line), texts);
    gtk_widget_add_css_class(button, "with-note");
  }
  if (item.on) gtk_box_append(GTK_BOX(line), new_label("On", {"menu-on"}));
  if (!item.hint.empty()) gtk_box_append(GTK_BOX(line), new_label(item.hint, {"menu-keys", "num"}));
  gtk_button_set_child(GTK_BUTTON(button), line);

  gtk_accessible_reset_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 item.label.c_str(), -1);
  if (auto description = row_description(item)) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   description->c_str(), -1);
  }
  if (auto keys = row_key_shortcuts(item)) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS,
                                   keys->c_str(), -1);
  }
  gtk_widget_set_sensitive(button, row_sensitive(item, has_selection));
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(on_item_clicked), new RowHold{host, activate, item.id},
      [](gpointer data, GClosure*) { delete static_cast<RowHold*>(data); }, GConnectFlags{});
  return button;
}

GtkWidget* new_column() {
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 1);
  gtk_widget_add_css_class(column, "menu-column");
  return column;
}

}  // namespace

PopupPoint popup_position(PopupPlacement placement, ChromeRect anchor, float width, float height,
                          float layer_width, float layer_height) {
  const float gap = placement.kind == PlacementKind::AtPoint ? 0 : kPopupGap;
  const float below = anchor.y + anchor.height + gap;
  const float above = anchor.y - gap - height;
  const bool fits_below = below + height <= layer_height - kPopupMargin;
  const bool fits_above = above >= kPopupMargin;
  float y = 0;
  if (placement.kind == PlacementKind::Above && fits_above) {
    y = above;
  } else if (fits_below) {
    y = below;
  } else if (fits_above) {
    y = above;
  } else {
    y = anchor.y - gap > layer_height - below ? above : below;
  }
  const float left = anchor.x;
  const float right = anchor.x + anchor.width - width;
  const bool end = placement.kind == PlacementKind::BelowEnd;
  float x = end ? right : left;
  const float other = end ? left : right;
  const auto fits = [&](float at) {
    return at >= kPopupMargin && at + width <= layer_width - kPopupMargin;
  };
  if (fits(other) && !fits(x)) x = other;
  x = std::max(std::min(x, layer_width - width - kPopupMargin), kPopupMargin);
  y = std::max(std::min(y, layer_height - height - kPopupMargin), kPopupMargin);
  return {x, y};
}

int max_content_height(float layer_height, std::optional<ChromeRect> anchor, int header_height) {
  if (!(layer_height >= 1)) return kDefaultMaxContent;
  float room = layer_height - 2 * kPopupMargin;
  if (anchor) {
    const float below =
        layer_height - (anchor->y + anchor->height + kPopupGap) - kPopupMargin;
    const float above = anchor->y - kPopupGap - kPopupMargin;
    room = std::min(std::max(below, above), layer_height - 2 * kPopupMargin);
  }
  const double wanted =
      std::max<double>(static_cast<double>(room) - kMenuPadding - header_height, kMinContent);
  if (std::isnan(wanted)) return 0;
  if (wanted >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(wanted);
}

bool row_sensitive(const chrome::ChoiceItem& item, bool has_selection) {
  return !item.disabled && (has_selection || !item.needs_selection);
}

std::optional<std::string> row_description(const chrome::ChoiceItem& item) {
  std::string text = item.note;
  if (item.on) text += text.empty() ? "On" : ". On";
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> row_key_shortcuts(const chrome::ChoiceItem& item) {
  if (item.hint.empty() || item.hint == "›") return std::nullopt;
  return item.hint;
}

GtkWidget* PopupHost::open_widget() const {
  auto slot = open.borrow();
  return slot->has_value() ? (*slot)->widget.get() : nullptr;
}

GtkWidget* PopupHost::open_anchor() const {
  auto slot = open.borrow();
  return slot->has_value() ? (*slot)->anchor.get() : nullptr;
}

void PopupHost::set_listener(std::function<void(bool)> l) {
  *listener.borrow_mut() =
      l ? std::make_shared<const std::function<void(bool)>>(std::move(l)) : nullptr;
}

namespace {

void tell_listener(PopupHost& host, bool open) {
  auto slot = host.listener.borrow();
  if (*slot && **slot) (**slot)(open);
}

}  // namespace

void open_popup(const std::shared_ptr<PopupHost>& host, GtkWidget* anchor,
                PopupPlacement placement, GtkWidget* popup, std::function<void()> on_close) {
  close_popup(*host);
  gobject::Ref<GtkWidget> held =
      g_object_is_floating(popup)
          ? gobject::Ref<GtkWidget>::adopt(static_cast<GtkWidget*>(g_object_ref_sink(popup)))
          : gobject::Ref<GtkWidget>::ref(popup);
  gtk_widget_add_css_class(popup, "enter");
  add_floating(host->layer, popup, ChromePlacement::Free);
  if (auto rect = anchor_rect(*host, anchor, placement)) place_popup(*host, popup, *rect, placement);

  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect_data(
      keys, "key-pressed", G_CALLBACK(on_popup_key), new HostHold{host},
      [](gpointer data, GClosure*) { delete static_cast<HostHold*>(data); }, GConnectFlags{});
  gtk_widget_add_controller(popup, keys);
  // Escape closes even from a text field, which keeps it for itself.
  GtkEventController* escape = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(escape, GTK_PHASE_CAPTURE);
  g_signal_connect_data(
      escape, "key-pressed",
      G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType,
                     gpointer data) -> gboolean {
        if (keyval != GDK_KEY_Escape) return FALSE;
        std::shared_ptr<PopupHost> held = static_cast<HostHold*>(data)->host.lock();
        if (held) close_popup(*held);
        return held != nullptr;
      }),
      new HostHold{host}, [](gpointer data, GClosure*) { delete static_cast<HostHold*>(data); },
      GConnectFlags{});
  gtk_widget_add_controller(popup, escape);

  *host->open.borrow_mut() = PopupHost::OpenPopup{
      held, gobject::Ref<GtkWidget>::ref(anchor), std::move(on_close), placement};
  tell_listener(*host, true);

  auto* weak = new gobject::WeakRef(popup);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kEnterMs,
      [](gpointer data) -> gboolean {
        gobject::Ref<GtkWidget> widget = static_cast<gobject::WeakRef*>(data)->get<GtkWidget>();
        if (widget) gtk_widget_remove_css_class(widget.get(), "enter");
        return G_SOURCE_REMOVE;
      },
      weak, [](gpointer data) { delete static_cast<gobject::WeakRef*>(data); });

  if (GtkWidget* button = first_sensitive_button(popup)) {
    gtk_widget_grab_focus(button);
  } else {
    gtk_widget_child_focus(popup, GTK_DIR_TAB_FORWARD);
  }
}

void close_popup(PopupHost& host) {
  std::optional<PopupHost::OpenPopup> closing;
  {
    auto slot = host.open.borrow_mut();
    closing = std::exchange(*slot, std::nullopt);
  }
  if (!closing) return;
  remove_floating(host.layer, closing->widget.get());
  if (closing->on_close) closing->on_close();
  GtkWidget* anchor = closing->anchor.get();
  if (anchor != nullptr && (gtk_widget_is_ancestor(anchor, GTK_WIDGET(host.layer)) ||
                            gtk_widget_get_root(anchor) != nullptr)) {
    gtk_widget_grab_focus(anchor);
  }
  tell_listener(host, false);
}

void open_menu(const std::shared_ptr<PopupHost>& host, GtkWidget* anchor,
               PopupPlacement placement, MenuRequest request) {
  GtkWidget* outer = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "accessible-role",
                                             GTK_ACCESSIBLE_ROLE_MENU, "orientation",
                                             GTK_ORIENTATION_VERTICAL, "spacing", 1, nullptr));
  gtk_widget_add_css_class(outer, "menu-pop");
  gtk_accessible_update_property(GTK_ACCESSIBLE(outer), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 request.title.c_str(), -1);
  if (request.width) gtk_widget_set_size_request(outer, *request.width, -1);

  int header_height = 0;
  if (request.header != nullptr) {
    int natural = 0;
    gtk_widget_measure(request.header, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr,
                       nullptr);
    header_height = natural + 1;
    gtk_box_append(GTK_BOX(outer), request.header);
  }

  GtkWidget* scroller = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_widget_set_focusable(scroller, FALSE);
  gtk_widget_add_css_class(scroller, "menu-scroll");
  const float layer_height = static_cast<float>(gtk_widget_get_height(GTK_WIDGET(host->layer)));
  std::optional<ChromeRect> anchor_bounds;
  if (placement.kind != PlacementKind::AtPoint) {
    anchor_bounds = bounds_in(anchor, GTK_WIDGET(host->layer));
  }
  gtk_scrolled_window_set_max_content_height(
      GTK_SCROLLED_WINDOW(scroller),
      max_content_height(layer_height, anchor_bounds, header_height));

  GtkWidget* columns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_widget_add_css_class(columns, "menu-columns");
  GtkWidget* column = new_column();
  gtk_box_append(GTK_BOX(columns), column);
  for (const chrome::ChoiceItem& item : request.rows) {
    if (item.section && !item.label.empty()) {
      if (GtkWidget* last = gtk_widget_get_last_child(column)) {
        if (gtk_widget_has_css_class(last, "menu-sep")) gtk_box_remove(GTK_BOX(column), last);
        column = new_column();
        gtk_box_append(GTK_BOX(columns), column);
      }
      gchar* upper = g_utf8_strup(item.label.c_str(), -1);
      GtkWidget* heading = new_label(upper, {"caps", "menu-column-title"});
      g_free(upper);
      gtk_box_append(GTK_BOX(column), heading);
    } else if (item.section) {
      GtkWidget* separator = GTK_WIDGET(
          g_object_new(GTK_TYPE_BOX, "accessible-role", GTK_ACCESSIBLE_ROLE_SEPARATOR,
                       "orientation", GTK_ORIENTATION_HORIZONTAL, "spacing", 0, nullptr));
      gtk_widget_add_css_class(separator, "menu-sep");
      gtk_box_append(GTK_BOX(column), separator);
    } else {
      gtk_box_append(GTK_BOX(column),
                     menu_row_button(item, request.has_selection, host, request.activate));
    }
  }
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), columns);
  gtk_box_append(GTK_BOX(outer), scroller);
  open_popup(host, anchor, placement, outer, std::move(request.on_close));
}

void follow_anchor(PopupHost& host, GtkWidget* container, float x, float y) {
  GtkWidget* widget = nullptr;
  GtkWidget* anchor = nullptr;
  PopupPlacement placement;
  {
    auto slot = host.open.borrow();
    if (!slot->has_value()) return;
    widget = (*slot)->widget.get();
    anchor = (*slot)->anchor.get();
    placement = (*slot)->placement;
  }
  if (anchor == nullptr || (anchor != container && !gtk_widget_is_ancestor(anchor, container))) {
    return;
  }
  GtkWidget* layer = GTK_WIDGET(host.layer);
  const std::optional<ChromeRect> a = bounds_in(anchor, layer);
  const std::optional<ChromeRect> c = bounds_in(container, layer);
  if (!a || !c) return;
  place_popup(host, widget, ChromeRect{x - c->x + a->x, y - c->y + a->y, a->width, a->height},
              placement);
}

bool close_on_outside_press(PopupHost& host, GtkWidget* target) {
  GtkWidget* popup = host.open_widget();
  GtkWidget* anchor = host.open_anchor();
  if (popup == nullptr) return false;
  const auto within = [&](GtkWidget* w) {
    return w != nullptr && target != nullptr && (target == w || gtk_widget_is_ancestor(target, w));
  };
  // A button anchor toggles its popup itself; a press on any other anchor
  // (the canvas under "More actions") closes it like any outside press.
  if (within(popup) || (GTK_IS_BUTTON(anchor) && within(anchor))) return false;
  close_popup(host);
  return true;
}

// --- The menu row and the "Menus" list.

namespace {

struct ChipHold {
  std::weak_ptr<Shell> shell;
  std::string name;
};

void on_chip_clicked(GtkButton* button, gpointer data) {
  auto* hold = static_cast<ChipHold*>(data);
  std::shared_ptr<Shell> shell = hold->shell.lock();
  if (!shell) return;
  GtkWidget* chip = GTK_WIDGET(button);
  if (shell->popups->open_anchor() == chip) {
    close_popup(*shell->popups);
    return;
  }
  const std::string name = hold->name;
  open_bar_menu(*shell, chip, PopupPlacement{}, name);
}

void set_expanded(GtkWidget* widget, bool expanded) {
  gtk_accessible_update_state(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_STATE_EXPANDED,
                              expanded ? TRUE : FALSE, -1);
}

// The anchor's "open" look while its menu is open.
std::function<void()> mark_open(GtkWidget* anchor) {
  gtk_widget_add_css_class(anchor, "open");
  set_expanded(anchor, true);
  return [held = gobject::Ref<GtkWidget>::ref(anchor)] {
    gtk_widget_remove_css_class(held.get(), "open");
    set_expanded(held.get(), false);
  };
}

GtkWidget* spacer() {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_hexpand(box, TRUE);
  return box;
}

}  // namespace

void rebuild_menu_chips(Shell& shell) {
  GtkWidget* row = shell.menu_row;
  for (GtkWidget* child = gtk_widget_get_first_child(row); child != nullptr;) {
    GtkWidget* next = gtk_widget_get_next_sibling(child);
    gtk_box_remove(GTK_BOX(row), child);
    child = next;
  }
  std::vector<std::string> names = shell.host->menu_bar(shell.host->mode());
  ++shell.menu_chip_builds;
  gtk_box_append(GTK_BOX(row), spacer());
  for (const std::string& name : names) {
    GtkWidget* chip = gtk_button_new();
    gtk_widget_add_css_class(chip, "mql");
    gtk_widget_add_css_class(chip, "menu-chip");
    gtk_widget_set_valign(chip, GTK_ALIGN_CENTER);
    gtk_button_set_child(GTK_BUTTON(chip), gtk_label_new(name.c_str()));
    const auto chars = static_cast<int>(g_utf8_strlen(name.c_str(), -1));
    gtk_widget_set_size_request(chip, 7 * chars + 24, -1);
    gtk_accessible_reset_relation(GTK_ACCESSIBLE(chip), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
    gtk_accessible_update_property(GTK_ACCESSIBLE(chip), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   fmt::format("{} menu", name).c_str(),
                                   GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
    set_expanded(chip, false);
    g_signal_connect_data(
        chip, "clicked", G_CALLBACK(on_chip_clicked),
        new ChipHold{shell.weak_from_this(), name},
        [](gpointer data, GClosure*) { delete static_cast<ChipHold*>(data); }, GConnectFlags{});
    gtk_box_append(GTK_BOX(row), chip);
  }
  gtk_box_append(GTK_BOX(row), spacer());
  *shell.menu_names.borrow_mut() = std::move(names);
}

void refresh_menu_chips(Shell& shell) {
  const std::vector<std::string> names = shell.host->menu_bar(shell.host->mode());
  if (names == *shell.menu_names.borrow()) return;
  rebuild_menu_chips(shell);
}

void open_bar_menu(Shell& shell, GtkWidget* anchor, PopupPlacement placement,
                   const std::string& name) {
  MenuRequest request;
  request.title = name;
  request.rows = shell.host->menu_items(shell.host->mode(), name);
  request.has_selection = shell.host->first_selected_id().has_value();
  request.width = 250;
  std::weak_ptr<Shell> weak = shell.weak_from_this();
  request.activate = std::make_shared<const std::function<void(const std::string&)>>(
      [weak](const std::string& id) {
        std::shared_ptr<Shell> held = weak.lock();
        if (!held) return;
        if (id == "view.properties" || id == "view.layers") {
          GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(
              id == "view.layers" ? held->layers_button : held->properties_button);
          gtk_toggle_button_set_active(toggle, !gtk_toggle_button_get_active(toggle));
          return;
        }
        held->show_outcome(held->host->run_action(id).text);
      });
  request.on_close = mark_open(anchor);
  open_menu(shell.popups, anchor, placement, std::move(request));
}

void open_menus_list(Shell& shell) {
  GtkWidget* button = shell.mode_switcher.menus;
  if (shell.popups->open_anchor() == button) {
    close_popup(*shell.popups);
    return;
  }
  MenuRequest request;
  request.title = "Menus";
  for (const std::string& name : shell.host->menu_bar(shell.host->mode())) {
    request.rows.push_back(chrome::ChoiceItem::make("menu:" + name, name, "›"));
  }
  PopupPlacement placement;
  if (auto box = bounds_in(shell.mode_switcher.root, GTK_WIDGET(shell.popups->layer))) {
    placement = PopupPlacement::at_point(box->x + box->width / 2 - 100,
                                         box->y + box->height + kPopupGap);
  }
  request.has_selection = true;
  request.width = 200;
  std::weak_ptr<Shell> weak = shell.weak_from_this();
  request.activate = std::make_shared<const std::function<void(const std::string&)>>(
      [weak, placement](const std::string& id) {
        std::shared_ptr<Shell> held = weak.lock();
        constexpr std::string_view kPrefix = "menu:";
        if (!held || !id.starts_with(kPrefix)) return;
        open_bar_menu(*held, held->mode_switcher.menus, placement, id.substr(kPrefix.size()));
      });
  request.on_close = mark_open(button);
  open_menu(shell.popups, button, placement, std::move(request));
}

void open_project_menu(Shell& shell) {
  GtkWidget* button = shell.project_button;
  if (shell.popups->open_anchor() == button) {
    close_popup(*shell.popups);
    return;
  }
  GtkWidget* header = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* caption = new_label("PROJECT NAME", {"caps"});
  gtk_widget_set_margin_start(caption, 10);
  gtk_widget_set_margin_top(caption, 6);
  gtk_widget_set_margin_bottom(caption, 2);
  gtk_box_append(GTK_BOX(header), caption);
  GtkWidget* entry = gtk_entry_new();
  gtk_widget_add_css_class(entry, "mql");
  gtk_widget_add_css_class(entry, "name-entry");
  gtk_editable_set_text(GTK_EDITABLE(entry), shell.host->document_title().c_str());
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Project name", -1);
  g_signal_connect_data(
      entry, "activate", G_CALLBACK(+[](GtkEntry* e, gpointer data) {
        std::shared_ptr<Shell> held = static_cast<ChipHold*>(data)->shell.lock();
        if (!held) return;
        // Copied first: closing the menu destroys the entry.
        const std::string name = gtk_editable_get_text(GTK_EDITABLE(e));
        held->host->rename_document(name);
        close_popup(*held->popups);
      }),
      new ChipHold{shell.weak_from_this(), {}},
      [](gpointer data, GClosure*) { delete static_cast<ChipHold*>(data); }, GConnectFlags{});
  gtk_box_append(GTK_BOX(header), entry);

  MenuRequest request;
  request.title = "Project";
  request.header = header;
  request.rows = shell.host->project_menu_items();
  request.has_selection = shell.host->first_selected_id().has_value();
  request.width = 290;
  std::weak_ptr<Shell> weak = shell.weak_from_this();
  request.activate = std::make_shared<const std::function<void(const std::string&)>>(
      [weak](const std::string& id) {
        if (std::shared_ptr<Shell> held = weak.lock()) {
          held->show_outcome(held->host->run_action(id).text);
        }
      });
  request.on_close = mark_open(button);
  open_menu(shell.popups, button, PopupPlacement{}, std::move(request));
}

namespace {

struct DrawRowHold {
  std::weak_ptr<Shell> shell;
  std::string tool;
  std::size_t index = 0;
  GtkWidget* popover = nullptr;  // owns the row: alive while the row is
};

void on_draw_row_clicked(GtkButton*, gpointer data) {
  const auto* hold = static_cast<const DrawRowHold*>(data);
  GtkWidget* popover = hold->popover;
  if (std::shared_ptr<Shell> shell = hold->shell.lock()) {
    shell->host->choose_draw_option(shell->host->mode(), hold->tool, hold->index);
  }
  gtk_popover_popdown(GTK_POPOVER(popover));
}

}  // namespace

bool open_draw_menu(Shell& shell, const std::string& tool, GtkWidget* button) {
  const std::optional<DrawOptions> options = shell.host->draw_menu_options(shell.host->mode(), tool);
  if (!options || options->names.empty()) return false;
  GtkWidget* popover = gtk_popover_new();
  gtk_widget_add_css_class(popover, "draw-menu");
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_RIGHT);
  gtk_popover_set_autohide(GTK_POPOVER(popover), TRUE);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* first = nullptr;
  for (std::size_t i = 0; i < options->names.size(); ++i) {
    GtkWidget* row = gtk_toggle_button_new_with_label(options->names[i].c_str());
    gtk_widget_add_css_class(row, "draw-menu-row");
    gtk_widget_set_halign(row, GTK_ALIGN_FILL);
    if (GtkWidget* label = gtk_button_get_child(GTK_BUTTON(row)); GTK_IS_LABEL(label)) {
      gtk_label_set_xalign(GTK_LABEL(label), 0);
    }
    if (first == nullptr) {
      first = row;
    } else {
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(row), GTK_TOGGLE_BUTTON(first));
    }
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(row), i == options->chosen);
    g_signal_connect_data(row, "clicked", G_CALLBACK(on_draw_row_clicked),
                          new DrawRowHold{shell.weak_from_this(), tool, i, popover},
                          [](gpointer data, GClosure*) { delete static_cast<DrawRowHold*>(data); },
                          GConnectFlags{});
    gtk_box_append(GTK_BOX(column), row);
  }
  gtk_popover_set_child(GTK_POPOVER(popover), column);
  gtk_widget_set_parent(popover, button);
  // Unparented from an idle: "closed" is emitted while the popover is still
  // being hidden, and the row that closed it is still running its handler.
  g_signal_connect(popover, "closed", G_CALLBACK(+[](GtkPopover* p, gpointer) {
                     g_idle_add_full(
                         G_PRIORITY_DEFAULT_IDLE,
                         [](gpointer data) -> gboolean {
                           auto* widget = static_cast<GtkWidget*>(data);
                           if (gtk_widget_get_parent(widget) != nullptr) gtk_widget_unparent(widget);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(p), g_object_unref);
                   }),
                   nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
  return true;
}

void open_canvas_menu(Shell& shell, double x, double y) {
  close_popup(*shell.popups);
  GtkWidget* canvas = shell.canvas->widget();
  graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t in_layer = at;
  if (!gtk_widget_compute_point(canvas, GTK_WIDGET(shell.popups->layer), &at, &in_layer)) {
    in_layer = at;
  }
  const PopupPlacement placement = PopupPlacement::at_point(in_layer.x, in_layer.y);
  std::weak_ptr<Shell> weak = shell.weak_from_this();
  if (std::vector<chrome::ChoiceItem> units = shell.host->ruler_menu_items(x, y); !units.empty()) {
    MenuRequest request;
    request.title = "Ruler units";
    request.rows = std::move(units);
    request.has_selection = true;
    request.width = 160;
    request.activate = std::make_shared<const std::function<void(const std::string&)>>(
        [weak](const std::string& id) {
          if (auto held = weak.lock()) held->show_outcome(held->host->run_action(id).text);
        });
    open_menu(shell.popups, canvas, placement, std::move(request));
    return;
  }
  const std::vector<std::string> hits = shell.canvas->ids_at(x, y);
  std::vector<std::string> before = shell.host->selected_ids();
  MenuRequest request;
  request.rows = shell.host->context_menu_items(hits);
  if (request.rows.empty()) return;
  const bool offers_unlock = std::any_of(request.rows.begin(), request.rows.end(),
                                         [](const auto& row) { return row.id == "object.unlock"; });
  auto chosen = std::make_shared<bool>(false);
  if (offers_unlock && shell.host->selected_ids() != before) {
    request.on_close = [weak, chosen, before = std::move(before)] {
      struct Restore {
        std::weak_ptr<Shell> shell;
        std::shared_ptr<bool> chosen;
        std::vector<std::string> before;
      };
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer data) -> gboolean {
            auto* r = static_cast<Restore*>(data);
            if (auto held = r->shell.lock(); held && !*r->chosen) held->host->select_ids(r->before);
            return G_SOURCE_REMOVE;
          },
          new Restore{weak, chosen, before}, [](gpointer data) { delete static_cast<Restore*>(data); });
    };
  }
  request.title = "More actions";
  request.has_selection = true;
  request.width = 236;
  request.activate = std::make_shared<const std::function<void(const std::string&)>>(
      [weak, chosen](const std::string& id) {
        *chosen = true;
        if (auto held = weak.lock()) held->show_outcome(held->host->run_action(id).text);
      });
  open_menu(shell.popups, canvas, placement, std::move(request));
}

void open_layer_menu(Shell& shell, GtkWidget* row, double x, double y, const std::string& id) {
  MenuRequest request;
  request.rows = shell.host->object_actions(id);
  if (request.rows.empty()) return;
  graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t in_layer = at;
  if (!gtk_widget_compute_point(row, GTK_WIDGET(shell.popups->layer), &at, &in_layer)) {
    in_layer = at;
  }
  close_popup(*shell.popups);
  request.title = "Layer actions";
  request.has_selection = true;
  request.width = 220;
  std::weak_ptr<Shell> weak = shell.weak_from_this();
  request.activate = std::make_shared<const std::function<void(const std::string&)>>(
      [weak](const std::string& chosen) {
        if (auto held = weak.lock()) (void)held->host->run_action(chosen);
      });
  open_menu(shell.popups, row, PopupPlacement::at_point(in_layer.x, in_layer.y),
            std::move(request));
}

}  // namespace ui::shell::menus
