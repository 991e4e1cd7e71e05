// The shell's side panels, its width rules and the idle fading of its
// chrome.

#include <algorithm>
#include <cmath>

#include "ui/canvas/canvas_view.hpp"
#include "ui/shell/path_icon.hpp"
#include "ui/shell/shell.hpp"
#include "ui/shell/side_panels.hpp"
#include "ui/shell/weak_signal.hpp"

namespace ui::shell {
namespace {

constexpr std::string_view kPinIcon = "M7 2 H11 M8 2 V7 L5 10 H13 L10 7 V2 M9 10 V16";
constexpr std::string_view kCloseIcon = "M2 2 L10 10 M10 2 L2 10";
constexpr double kFloatingMoveMs = 420.0;

const char* action_of(bool left) {
  return left ? "view.layers" : "view.properties";
}

void set_toggle(GtkWidget* toggle, bool active, bool& guard) {
  if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)) != 0) == active) return;
  const bool was = std::exchange(guard, true);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(toggle), active);
  guard = was;
}

SidePanel make_panel(bool left) {
  SidePanel p;
  const char* label = left ? "Layers panel" : "Properties panel";
  p.root = GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL,
                                   "spacing", 0, "accessible-role", GTK_ACCESSIBLE_ROLE_GROUP,
                                   nullptr));
  gtk_widget_add_css_class(p.root, "side-panel");
  gtk_widget_add_css_class(p.root, left ? "layers-panel" : "properties-panel");
  gtk_widget_set_name(p.root, left ? "layersPanel" : "propertiesPanel");
  gtk_accessible_update_property(GTK_ACCESSIBLE(p.root), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  GtkWidget* head = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(head, "panel-head");
  p.title = gtk_label_new(left ? "Layers" : "Properties");
  gtk_widget_add_css_class(p.title, "panel-title");
  gtk_widget_set_hexpand(p.title, true);
  gtk_label_set_xalign(GTK_LABEL(p.title), 0);
  p.pin = icon_toggle_button(kPinIcon, left ? "Pin the layers panel" : "Pin the Properties panel");
  gtk_widget_add_css_class(p.pin, "mql");
  gtk_widget_add_css_class(p.pin, "ic");
  p.close = icon_button(kCloseIcon, 12, "Close");
  gtk_widget_add_css_class(p.close, "mql");
  gtk_widget_add_css_class(p.close, "ic");
  for (GtkWidget* w : {p.title, p.pin, p.close}) gtk_box_append(GTK_BOX(head), w);
  p.body = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(p.body, "panel-body");
  gtk_widget_set_vexpand(p.body, true);
  gtk_box_append(GTK_BOX(p.root), head);
  gtk_box_append(GTK_BOX(p.root), p.body);
  gtk_widget_set_visible(p.root, false);

  p.handle = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_add_css_class(p.handle, "panel-handle");
  gtk_widget_set_cursor_from_name(p.handle, "col-resize");
  gtk_accessible_update_property(
      GTK_ACCESSIBLE(p.handle), GTK_ACCESSIBLE_PROPERTY_LABEL,
      left ? "Resize the layers panel" : "Resize the Properties panel", -1);
  g_object_bind_property(p.root, "visible", p.handle, "visible", G_BINDING_SYNC_CREATE);
  return p;
}

// A handle point in the chrome layer's coordinates; none when it cannot be
// converted.
std::optional<double> layer_x(Shell& s, GtkEventController* controller, double x, double y) {
  GtkWidget* handle = gtk_event_controller_get_widget(controller);
  graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t out;
  if (!gtk_widget_compute_point(handle, GTK_WIDGET(s.chrome), &in, &out)) return std::nullopt;
  return out.x;
}

template <bool Left>
void wire_panel(Shell& s, const std::weak_ptr<Shell>& weak) {
  const SidePanel& p = Left ? s.layers_panel : s.properties_panel;
  connect(
      p.pin, "toggled",
      [](GtkToggleButton* b, gpointer data) {
        auto shell = held(data);
        if (shell && !shell->toggle_guard) {
          shell->set_panel_pinned(Left, gtk_toggle_button_get_active(b) != 0);
        }
      },
      weak);
  connect(
      p.close, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto shell = held(data)) shell->set_panel_visible(Left, false);
      },
      weak);

  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), GDK_BUTTON_PRIMARY);
  connect(
      click, "pressed",
      [](GtkGestureClick*, int presses, double, double, gpointer data) {
        auto shell = held(data);
        if (shell && presses == 2) shell->panel_reset(Left);
      },
      weak);
  gtk_widget_add_controller(p.handle, GTK_EVENT_CONTROLLER(click));
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  connect(
      drag, "drag-begin",
      [](GtkGestureDrag* g, double x, double y, gpointer data) {
        auto shell = held(data);
        if (!shell) return;
        shell->panel_drag_begin(Left,
                                layer_x(*shell, GTK_EVENT_CONTROLLER(g), x, y).value_or(0.0));
      },
      weak);
  connect(
      drag, "drag-update",
      [](GtkGestureDrag* g, double dx, double dy, gpointer data) {
        auto shell = held(data);
        double sx = 0, sy = 0;
        if (!shell || !gtk_gesture_drag_get_start_point(g, &sx, &sy)) return;
        if (auto x = layer_x(*shell, GTK_EVENT_CONTROLLER(g), sx + dx, sy + dy)) {
          shell->panel_drag_update(Left, *x);
        }
      },
      weak);
  connect(
      drag, "drag-end",
      [](GtkGestureDrag*, double, double, gpointer data) {
        if (auto shell = held(data)) shell->panel_drag_end(Left);
      },
      weak);
  gtk_widget_add_controller(p.handle, GTK_EVENT_CONTROLLER(drag));
}

}  // namespace

void Shell::build_side_panels() {
  layers_panel = make_panel(true);
  properties_panel = make_panel(false);
  properties_view = properties::PropertiesPanel::create(host, properties_panel.body);
  layers = LayersPanel::create(host);
  gtk_box_append(GTK_BOX(layers_panel.body), layers->root());
  layers->set_row_menu([weak = weak_from_this()](double x, double y, const std::string& id,
                                                 GtkWidget* row) {
    if (auto shell = weak.lock()) menus::open_layer_menu(*shell, row, x, y, id);
  });
  connect(layers->mode_button, "clicked", +[](GtkButton* button, gpointer data) {
    auto shell = held(data);
    if (!shell) return;
    if (shell->popups->open_anchor() == GTK_WIDGET(button)) {
      menus::close_popup(*shell->popups);
      return;
    }
    menus::open_popup(shell->popups, GTK_WIDGET(button), menus::PopupPlacement{},
                      shell->layers->mode_popover());
  }, weak_from_this());
  auto& lp = private_of(chrome);
  for (bool left : {true, false}) {
    if (auto stored = host->panel_width(left)) {
      (left ? lp.left_width : lp.right_width) = std::clamp(*stored, kPanelMinWidth, kPanelMaxWidth);
    }
  }
  // Under the top clusters: their buttons stay above a floating panel.
  add_floating(chrome, layers_panel.root, ChromePlacement::LeftPanel);
  add_floating(chrome, properties_panel.root, ChromePlacement::RightPanel);
  add_floating(chrome, layers_panel.handle, ChromePlacement::LeftHandle);
  add_floating(chrome, properties_panel.handle, ChromePlacement::RightHandle);
  const std::weak_ptr<Shell> weak = weak_from_this();
  wire_panel<true>(*this, weak);
  wire_panel<false>(*this, weak);
}

void Shell::set_layers_visible(bool visible) {
  set_panel_visible(true, visible);
}

void Shell::set_properties_visible(bool visible) {
  set_panel_visible(false, visible);
}

void Shell::set_panel_visible(bool left, bool visible) {
  SidePanel& me = side(left);
  if (me.visible == visible && (gtk_widget_is_visible(me.root) != 0) == visible) return;
  if (visible && compact && side(!left).visible) set_panel_visible(!left, false);
  me.visible = visible;
  if (host->view_toggle(action_of(left)) != visible) host->set_view_toggle(action_of(left), visible);
  if (visible) {
    // A hidden panel follows no change: it catches up when shown.
    if (!left && properties_view) properties_view->rebuild();
    gtk_widget_set_visible(me.root, true);
    record_activity();
  } else if (me.pinned) {
    me.pinned = false;
    set_toggle(me.pin, false, toggle_guard);
  }
  set_toggle(left ? layers_button : properties_button, visible, toggle_guard);
  apply_width_breakpoints();
  std::weak_ptr<Shell> weak = weak_from_this();
  anim::run(me.slide, GTK_WIDGET(window), visible ? 1.0 : 0.0, kPanelSlideMs,
            [weak, left](double value) {
              auto s = weak.lock();
              if (!s) return;
              s->sync_panel_insets();
              SidePanel& p = s->side(left);
              if (value <= anim::kClosed && !p.visible) {
                gtk_widget_set_visible(p.root, false);
                s->apply_width_breakpoints();
              }
              if (!left && (value <= anim::kClosed || value >= anim::kOpen)) {
                s->reanchor_floating();
              }
            });
}

void Shell::set_panel_pinned(bool left, bool pinned) {
  SidePanel& p = side(left);
  p.pinned = pinned;
  set_toggle(p.pin, pinned, toggle_guard);
  if (pinned) set_panel_visible(left, true);
}

std::int32_t Shell::panel_width(bool left) const {
  const auto& lp = private_of(chrome);
  return left ? lp.left_width : lp.right_width;
}

void Shell::set_panel_width(bool left, std::int32_t width) {
  auto& lp = private_of(chrome);
  const SidePanel& other = side(!left);
  const bool other_counts = other.visible || other.slide->value() > anim::kClosed;
  const PanelRoom room{gtk_widget_get_width(GTK_WIDGET(chrome)), lp.panels_overlay, compact,
                       other_counts ? panel_width(!left) : 0};
  const std::int32_t fitted = fit_panel_width(width, room);
  std::int32_t& stored = left ? lp.left_width : lp.right_width;
  if (stored != fitted) {
    stored = fitted;
    gtk_widget_queue_allocate(GTK_WIDGET(chrome));
  }
  apply_width_breakpoints();
  sync_panel_insets();
}

void Shell::apply_width_breakpoints() {
  const std::int32_t W = gtk_widget_get_width(GTK_WIDGET(chrome));
  if (W < 1) return;
  command_bar->set_width_limit(command_bar_limit(W));
  const bool now_narrow = W < kNarrowWidth;
  if (now_narrow != narrow) {
    narrow = now_narrow;
    menus::close_popup(*popups);
    gtk_widget_set_visible(mode_bar_frame, !narrow);
    gtk_widget_set_visible(mode_switcher.root, narrow);
  }
  const bool now_compact = W < kCompactWidth;
  if (now_compact != compact) {
    compact = now_compact;
    if (compact) {
      gtk_widget_add_css_class(tool_dock, "compact");
      if (layers_panel.visible && properties_panel.visible) set_panel_visible(true, false);
    } else {
      gtk_widget_remove_css_class(tool_dock, "compact");
    }
  }
  auto& lp = private_of(chrome);
  std::int32_t counted = 0;
  for (bool left : {true, false}) {
    const SidePanel& p = side(left);
    if (p.visible || p.slide->value() > anim::kClosed) counted += panel_width(left);
  }
  const bool overlay = panels_float(W, compact, counted);
  if (overlay != lp.panels_overlay) {
    lp.panels_overlay = overlay;
    gtk_widget_queue_allocate(GTK_WIDGET(chrome));
    sync_panel_insets();
  }
}

void Shell::sync_panel_insets() {
  auto& lp = private_of(chrome);
  lp.left_progress = layers_panel.slide->value();
  lp.right_progress = properties_panel.slide->value();
  gtk_widget_queue_allocate(GTK_WIDGET(chrome));
  const double left = lp.panels_overlay ? 0 : panel_inset(lp.left_width, lp.left_progress);
  const double right = lp.panels_overlay ? 0 : panel_inset(lp.right_width, lp.right_progress);
  const canvas::Insets insets = canvas->insets();
  if (insets.left == left && insets.right == right) return;
  canvas->set_insets(left, insets.top, right, insets.bottom);
}

void Shell::on_pick(const std::optional<std::string>& uuid) {
  menus::close_popup(*popups);
  if (uuid) return;
  if (!layers_panel.pinned) set_panel_visible(true, false);
  if (!properties_panel.pinned && host->mode() != commands::AppMode::Optimize) {
    set_panel_visible(false, false);
  }
}

void Shell::panel_drag_begin(bool left, double x) {
  SidePanel& p = side(left);
  p.start_width = panel_width(left);
  p.start_x = x;
}

void Shell::panel_drag_update(bool left, double x) {
  const SidePanel& p = side(left);
  set_panel_width(left, dragged_width(p.start_width, p.start_x, x, left));
}

void Shell::panel_drag_end(bool left) {
  // The second release of a double click: the reset stored its width.
  if (std::exchange(side(left).reset_press, false)) return;
  host->set_panel_width(left, panel_width(left));
}

void Shell::panel_reset(bool left) {
  side(left).reset_press = true;
  set_panel_width(left, kPanelDefaultWidth);
  host->set_panel_width(left, kPanelDefaultWidth);
}

float Shell::toast_x(float natural) const {
  const auto& lp = private_of(chrome);
  std::int32_t width = gtk_widget_get_width(GTK_WIDGET(chrome));
  if (width <= 0) {
    int height = 0;
    gtk_window_get_default_size(window, &width, &height);
  }
  const float left =
      lp.panels_overlay ? 0.0f : static_cast<float>(panel_inset(lp.left_width, lp.left_progress));
  const float right = lp.panels_overlay
                          ? 0.0f
                          : static_cast<float>(panel_inset(lp.right_width, lp.right_progress));
  return left + (static_cast<float>(width) - left - right - natural) * 0.5f;
}

void Shell::reanchor_floating() {
  if (!gtk_widget_get_visible(toast_label)) return;
  std::optional<std::array<float, 2>> from;
  for (const ChromeChild& c : *private_of(chrome).children.borrow()) {
    if (c.widget.get() == toast_label) from = std::array<float, 2>{c.x, c.y};
  }
  if (!from) return;
  int natural = 0;
  gtk_widget_measure(toast_label, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr,
                     nullptr);
  const std::array<float, 2> to{toast_x(static_cast<float>(natural)), (*from)[1]};
  if (to == *from) return;
  toast_move->cancel();
  toast_move = std::make_shared<anim::Tween>();
  anim::move_chrome_child(toast_move, anim::Move{chrome, toast_label, *from, to}, 1.0,
                          kFloatingMoveMs);
}

std::shared_ptr<FloatingPanel> Shell::floating_panel(const std::string& name) {
  {
    auto panels = floating_panels.borrow();
    if (auto found = panels->find(name); found != panels->end()) return found->second;
  }
  auto panel = FloatingPanel::create(name, GTK_OVERLAY(canvas_stack), GTK_WIDGET(chrome),
                                     {layers_panel.root, properties_panel.root});
  floating_panels.borrow_mut()->emplace(name, panel);
  return panel;
}

// --- Idle fading.

void Shell::set_idle(bool on) {
  idle = on;
  for (GtkWidget* w : {layers_button, project_button, mode_bar_frame, mode_switcher.root,
                       right_cluster, tool_dock}) {
    if (on) {
      gtk_widget_add_css_class(w, "idle");
    } else {
      gtk_widget_remove_css_class(w, "idle");
    }
  }
}

void Shell::record_activity() {
  last_activity = std::chrono::steady_clock::now();
  if (idle) set_idle(false);
}

bool Shell::pointer_near_chrome(float x, float y) const {
  for (GtkWidget* w : {layers_button, project_button, mode_bar_frame, mode_switcher.root,
                       right_cluster, tool_dock, command_bar->column(), layers_panel.root,
                       properties_panel.root}) {
    if (!gtk_widget_is_visible(w)) continue;
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(w, GTK_WIDGET(window), &b)) continue;
    if (x >= b.origin.x - kWakeMargin && x <= b.origin.x + b.size.width + kWakeMargin &&
        y >= b.origin.y - kWakeMargin && y <= b.origin.y + b.size.height + kWakeMargin) {
      return true;
    }
  }
  return false;
}

bool Shell::can_idle() const {
  return !popups->is_open() && command_bar->line_empty() && !command_bar->is_open() &&
         command_bar->reveal() <= 0 && !layers_panel.visible && !properties_panel.visible;
}

void Shell::idle_check(std::chrono::steady_clock::time_point now) {
  if (closed || idle) return;
  const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity);
  if (quiet.count() >= 0 && static_cast<std::uint64_t>(quiet.count()) >= idle_ms && can_idle()) {
    set_idle(true);
  }
}

}  // namespace ui::shell
