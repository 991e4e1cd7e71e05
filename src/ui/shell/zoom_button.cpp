#include "ui/shell/zoom_button.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "ui/canvas/canvas_view.hpp"

namespace ui::shell {

namespace {

constexpr const char* kTooltip =
    "Zoom level. Ctrl+= zooms in, Ctrl+- zooms out, Shift+1 fits the frame, Shift+2 zooms to "
    "the selection, Shift+0 shows 100%.";

std::int64_t saturate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

struct Hold {
  std::weak_ptr<ZoomButton> zoom;
};

template <class F>
void connect_weak(gpointer instance, const char* signal, F handler,
                  const std::shared_ptr<ZoomButton>& zoom) {
  g_signal_connect_data(
      instance, signal, G_CALLBACK(+handler), new Hold{zoom},
      [](gpointer data, GClosure*) { delete static_cast<Hold*>(data); }, GConnectFlags{});
}

std::shared_ptr<ZoomButton> held(gpointer data) { return static_cast<Hold*>(data)->zoom.lock(); }

}  // namespace

std::string zoom_text(double zoom) {
  const double p = zoom * 100;
  if (p < 10) return fmt::format("{:.1f}%", std::round(p * 10) / 10);
  return fmt::format("{}%", saturate(std::round(p)));
}

std::optional<double> parse_zoom_percent(std::string_view text) {
  text = base::trim_white_space(text);
  while (text.ends_with('%')) text.remove_suffix(1);
  text = base::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  return value / 100;
}

std::vector<chrome::ChoiceItem> zoom_menu_rows(double zoom) {
  using chrome::ChoiceItem;
  ChoiceItem separator;
  separator.section = true;
  std::vector<ChoiceItem> rows{ChoiceItem::make("zoom.fit", "Zoom to fit", "Shift 1"),
                               ChoiceItem::make("zoom.selection", "Zoom to selection", "Shift 2"),
                               separator,
                               ChoiceItem::make("zoom.50", "50%", ""),
                               ChoiceItem::make("zoom.100", "100%", "Shift 0"),
                               ChoiceItem::make("zoom.200", "200%", ""),
                               separator,
                               ChoiceItem::make("zoom.type", "Type a value…", "")};
  rows[3].on = std::abs(zoom - 0.5) < 0.0005;
  rows[4].on = std::abs(zoom - 1.0) < 0.0005;
  rows[5].on = std::abs(zoom - 2.0) < 0.0005;
  return rows;
}

std::shared_ptr<ZoomButton> ZoomButton::create(std::shared_ptr<canvas::CanvasView> view,
                                               std::shared_ptr<menus::PopupHost> popups) {
  auto zoom = std::make_shared<ZoomButton>();
  zoom->view_ = std::move(view);
  zoom->popups_ = std::move(popups);
  zoom->button = gtk_button_new();
  gtk_widget_add_css_class(zoom->button, "mql");
  gtk_widget_add_css_class(zoom->button, "zoom-btn");
  zoom->label = gtk_label_new("100%");
  gtk_widget_add_css_class(zoom->label, "zoom-text");
  gtk_widget_add_css_class(zoom->label, "num");
  gtk_label_set_xalign(GTK_LABEL(zoom->label), 1.0f);
  gtk_button_set_child(GTK_BUTTON(zoom->button), zoom->label);
  gtk_widget_set_tooltip_text(zoom->button, kTooltip);
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(zoom->button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(zoom->button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Zoom level", GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE,
                                 GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, "Shift+1 Shift+2 Shift+0",
                                 -1);
  return zoom;
}

void ZoomButton::connect(Runner run) {
  run_ = std::make_shared<const Runner>(std::move(run));
  std::weak_ptr<ZoomButton> weak = weak_from_this();
  view_->add_view_listener([weak] {
    if (auto zoom = weak.lock()) zoom->refresh();
  });
  connect_weak(
      button, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto zoom = held(data)) zoom->open_menu();
      },
      shared_from_this());
  refresh();
}

void ZoomButton::refresh() {
  const double z = view_->zoom();
  const std::int64_t permille = saturate(std::round(1000 * z));
  if (permille == shown_permille) return;
  shown_permille = permille;
  const std::string text = zoom_text(z);
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                 text.c_str(), -1);
  ++label_sets;
}

void ZoomButton::open_menu() {
  if (popups_->open_anchor() == button) {
    menus::close_popup(*popups_);
    return;
  }
  menus::MenuRequest request;
  request.title = "Zoom";
  request.rows = zoom_menu_rows(view_->zoom());
  request.has_selection = true;
  request.width = 200;
  std::weak_ptr<ZoomButton> weak = weak_from_this();
  request.activate = std::make_shared<const std::function<void(const std::string&)>>(
      [weak](const std::string& id) {
        if (auto zoom = weak.lock()) zoom->choose(id);
      });
  gtk_widget_add_css_class(button, "open");
  request.on_close = [held_button = gobject::Ref<GtkWidget>::ref(button)] {
    gtk_widget_remove_css_class(held_button.get(), "open");
  };
  menus::open_menu(popups_, button, menus::PopupPlacement{menus::PlacementKind::BelowEnd},
                   std::move(request));
}

void ZoomButton::choose(const std::string& id) {
  const auto zoom_to = [&](double z) {
    view_->zoom_to_centre(z);
    view_->grab_focus();
  };
  if (id == "zoom.fit") {
    if (run_ && *run_) (*run_)("view.fit_frame");
  } else if (id == "zoom.selection") {
    if (run_ && *run_) (*run_)("view.zoom_selection");
  } else if (id == "zoom.50") {
    zoom_to(0.5);
  } else if (id == "zoom.100") {
    zoom_to(1.0);
  } else if (id == "zoom.200") {
    zoom_to(2.0);
  } else if (id == "zoom.type") {
    // After the menu has gone.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
          if (auto zoom = static_cast<Hold*>(data)->zoom.lock()) zoom->open_entry();
          return G_SOURCE_REMOVE;
        },
        new Hold{weak_from_this()}, [](gpointer data) { delete static_cast<Hold*>(data); });
  }
}

void ZoomButton::open_entry() {
  GtkWidget* popover = gtk_popover_new();
  gtk_widget_add_css_class(popover, "zoom-pop");
  gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
  gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
  gtk_widget_set_parent(popover, button);
  entry = gtk_entry_new();
  gtk_widget_add_css_class(entry, "mql");
  gtk_widget_add_css_class(entry, "zoom-entry");
  gtk_editable_set_width_chars(GTK_EDITABLE(entry), 8);
  gtk_editable_set_max_width_chars(GTK_EDITABLE(entry), 8);
  gtk_editable_set_alignment(GTK_EDITABLE(entry), 1.0f);
  gtk_accessible_update_property(GTK_ACCESSIBLE(entry), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Zoom percent", -1);
  gtk_editable_set_text(GTK_EDITABLE(entry), zoom_text(view_->zoom()).c_str());
  gtk_popover_set_child(GTK_POPOVER(popover), entry);
  const std::shared_ptr<ZoomButton> self = shared_from_this();
  connect_weak(
      entry, "activate",
      [](GtkEntry* e, gpointer data) {
        auto zoom = held(data);
        if (!zoom) return;
        if (auto z = parse_zoom_percent(gtk_editable_get_text(GTK_EDITABLE(e)))) {
          zoom->view_->zoom_to_centre(*z);
          zoom->view_->grab_focus();
          gtk_popover_popdown(GTK_POPOVER(gtk_widget_get_ancestor(GTK_WIDGET(e), GTK_TYPE_POPOVER)));
        } else {
          gtk_widget_add_css_class(GTK_WIDGET(e), "bad");
        }
      },
      self);
  g_signal_connect(entry, "changed", G_CALLBACK(+[](GtkEditable* e, gpointer) {
                     gtk_widget_remove_css_class(GTK_WIDGET(e), "bad");
                   }),
                   nullptr);
  connect_weak(
      popover, "closed",
      [](GtkPopover* p, gpointer data) {
        auto zoom = held(data);
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer widget) -> gboolean {
              gtk_widget_unparent(GTK_WIDGET(widget));
              return G_SOURCE_REMOVE;
            },
            g_object_ref(p), g_object_unref);
        if (!zoom) return;
        zoom->entry = nullptr;
        zoom->view_->grab_focus();
      },
      self);
  gtk_popover_popup(GTK_POPOVER(popover));
  gtk_widget_grab_focus(entry);
  gtk_editable_select_region(GTK_EDITABLE(entry), 0, -1);
}

}  // namespace ui::shell
