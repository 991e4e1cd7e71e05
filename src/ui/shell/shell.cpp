#include "ui/shell/shell.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "ui/canvas/canvas_view.hpp"
#include "ui/icons/mode_icon.hpp"
#include "ui/pages/motion_box.hpp"
#include "ui/shell/path_icon.hpp"
#include "ui/shell/theme.hpp"
#include "ui/shell/weak_signal.hpp"

namespace ui::shell {
namespace {

constexpr std::string_view kLayersIcon =
    "M9 2.8 C 9.6 2.8, 15.2 5.4, 15.2 6 C 15.2 6.6, 9.6 9.2, 9 9.2 C 8.4 9.2, 2.8 6.6, 2.8 6 C "
    "2.8 5.4, 8.4 2.8, 9 2.8 Z M2.8 9.3 C 4.6 10.2, 7.6 11.7, 9 12.2 C 10.4 11.7, 13.4 10.2, 15.2 "
    "9.3 M2.8 12.5 C 4.6 13.4, 7.6 14.9, 9 15.4 C 10.4 14.9, 13.4 13.4, 15.2 12.5";
constexpr std::string_view kGridIcon =
    "M4.6 1.8 V12.2 M9.4 1.8 V12.2 M1.8 4.6 H12.2 M1.8 9.4 H12.2";
constexpr std::string_view kLockIcon =
    "M4.6 6.4 H9.4 a1.6 1.6 0 0 1 1.6 1.6 V10.6 a1.6 1.6 0 0 1 -1.6 1.6 H4.6 a1.6 1.6 0 0 1 -1.6 "
    "-1.6 V8 a1.6 1.6 0 0 1 1.6 -1.6 Z M5 6.4 V4.6 a2 2 0 0 1 4 0 V6.4 M7 8.8 V9.8";
constexpr std::string_view kChevronIcon = "M2 4 L5 7 L8 4";
constexpr std::string_view kSlidersIcon = "M3 5 H9 M13 5 H15 M3 13 H5 M9 13 H15 M11 3 V7 M7 11 V15";
constexpr std::string_view kPreviousIcon = "M6.5 2 L3.5 5 L6.5 8";
constexpr std::string_view kNextIcon = "M3.5 2 L6.5 5 L3.5 8";
constexpr std::string_view kDotsIcon =
    "M2.1 8 a1.4 1.4 0 1 0 2.8 0 a1.4 1.4 0 1 0 -2.8 0 Z M6.6 8 a1.4 1.4 0 1 0 2.8 0 a1.4 1.4 0 1 "
    "0 -2.8 0 Z M11.1 8 a1.4 1.4 0 1 0 2.8 0 a1.4 1.4 0 1 0 -2.8 0 Z";
constexpr const char* kLockedTooltip =
    "The document is locked. Choose Unlock Document in this menu to change it.";

std::uint8_t byte_of(commands::AppMode mode) {
  return static_cast<std::uint8_t>(mode);
}

void add_classes(GtkWidget* widget, std::initializer_list<const char*> classes) {
  for (const char* c : classes) gtk_widget_add_css_class(widget, c);
}

GtkWidget* wrap(GtkWidget* child) {
  auto* box = MQL_PAGES_MOTION_BOX(g_object_new(MQL_TYPE_PAGES_MOTION_BOX, nullptr));
  ui::pages::set_child(box, child);
  return GTK_WIDGET(box);
}

void clear_labelled_by(GtkWidget* button, const char* label) {
  gtk_accessible_reset_relation(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_RELATION_LABELLED_BY);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, label,
                                 GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE, -1);
}

KeyInput key_press(guint keyval, GdkModifierType mods) {
  const char* name = gdk_keyval_name(keyval);
  return KeyInput{name != nullptr ? name : "",
                  keyval,
                  static_cast<char32_t>(gdk_keyval_to_unicode(keyval)),
                  (mods & GDK_CONTROL_MASK) != 0,
                  (mods & GDK_ALT_MASK) != 0,
                  (mods & GDK_SHIFT_MASK) != 0,
                  (mods & GDK_SUPER_MASK) != 0};
}

}  // namespace

std::uint64_t parse_idle_ms(const char* text) {
  if (text == nullptr || !g_utf8_validate(text, -1, nullptr)) return kDefaultIdleMs;
  std::string_view digits(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return kDefaultIdleMs;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return kDefaultIdleMs;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return kDefaultIdleMs;
    value = value * 10 + d;
  }
  return value;
}

std::string window_title(std::string_view document_title, bool unsaved) {
  return fmt::format("{}{} — Marqueline", unsaved ? "● " : "", document_title);
}

ModeSwitcher ModeSwitcher::create(std::uint8_t mode) {
  ModeSwitcher s;
  s.root = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  add_classes(s.root, {"mode-switcher", "chrome"});
  gtk_widget_set_valign(s.root, GTK_ALIGN_START);
  gtk_widget_set_margin_top(s.root, 2);
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.root), GTK_ACCESSIBLE_PROPERTY_LABEL, "Modes",
                                 -1);
  s.previous = icon_button(kPreviousIcon, 10, "Previous mode (Ctrl+Shift+Tab)");
  add_classes(s.previous, {"mql", "switcher-btn"});
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.previous), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS,
                                 "Control+Shift+Tab", -1);
  GtkWidget* mode_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(mode_box, "switcher-mode");
  gtk_widget_set_size_request(mode_box, 124, -1);
  gtk_widget_set_valign(mode_box, GTK_ALIGN_CENTER);
  GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(inner, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(inner, true);
  s.icon = ui::icons::new_mode_icon(mode);
  s.name = gtk_label_new("");
  gtk_widget_add_css_class(s.name, "switcher-name");
  gtk_box_append(GTK_BOX(inner), s.icon);
  gtk_box_append(GTK_BOX(inner), s.name);
  gtk_box_append(GTK_BOX(mode_box), inner);
  s.next = icon_button(kNextIcon, 10, "Next mode (Ctrl+Tab)");
  add_classes(s.next, {"mql", "switcher-btn"});
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.next), GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS,
                                 "Control+Tab", -1);
  GtkWidget* separator = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(separator, "switcher-sep");
  gtk_widget_set_valign(separator, GTK_ALIGN_CENTER);
  s.menus = icon_button(kDotsIcon, 16, "Menus");
  add_classes(s.menus, {"mql", "switcher-btn", "switcher-dots"});
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.menus), GTK_ACCESSIBLE_PROPERTY_HAS_POPUP, TRUE,
                                 -1);
  for (GtkWidget* w : {s.previous, mode_box, s.next, separator, s.menus}) {
    gtk_box_append(GTK_BOX(s.root), w);
  }
  gtk_widget_set_visible(s.root, false);
  s.set_mode(mode);
  return s;
}

void ModeSwitcher::set_mode(std::uint8_t mode) const {
  auto* mode_icon = MQL_MODE_ICON(icon);
  ui::icons::set_mode(mode_icon, mode);
  const std::string name(ui::icons::mode_label(mode));
  gtk_accessible_update_property(GTK_ACCESSIBLE(icon), GTK_ACCESSIBLE_PROPERTY_LABEL, name.c_str(),
                                 -1);
  ui::icons::set_colour(mode_icon, ui::icons::mode_accent(mode));
  gtk_label_set_text(GTK_LABEL(this->name), name.c_str());
}

std::shared_ptr<Shell> Shell::build(GtkApplication* application, std::shared_ptr<UiHost> host,
                                    std::shared_ptr<canvas::CanvasView> canvas,
                                    std::shared_ptr<CommandBarHost> bar_host) {
  theme::install();
  auto shell = std::make_shared<Shell>();
  Shell& s = *shell;
  s.host = std::move(host);
  s.canvas = std::move(canvas);
  const commands::AppMode mode = s.host->mode();

  s.chrome = new_chrome_layer();
  s.popups = std::make_shared<menus::PopupHost>(s.chrome);
  s.window = GTK_WINDOW(application != nullptr ? gtk_application_window_new(application)
                                               : gtk_window_new());
  s.build_side_panels();
  gtk_window_set_default_size(s.window, kWindowWidth, kWindowHeight);
  gtk_window_set_decorated(s.window, false);
  gtk_widget_add_css_class(GTK_WIDGET(s.window), "marqueline");
  s.apply_mode_class(mode);
  s.update_title();

  s.canvas_stack = gtk_overlay_new();
  GtkWidget* canvas_widget = s.canvas->widget();
  gtk_overlay_set_child(GTK_OVERLAY(s.canvas_stack), canvas_widget);
  g_object_unref(canvas_widget);
  s.canvas_strip = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_can_target(s.canvas_strip, false);
  gtk_widget_set_focusable(s.canvas_strip, false);
  gtk_overlay_add_overlay(GTK_OVERLAY(s.canvas_stack), s.canvas_strip);
  gtk_overlay_add_overlay(GTK_OVERLAY(s.canvas_stack), GTK_WIDGET(s.chrome));
  s.notices = notice::NoticeCard::create();
  gtk_overlay_add_overlay(GTK_OVERLAY(s.canvas_stack), s.notices->root);

  s.palette_layer = new_chrome_layer();
  GtkWidget* outer = gtk_overlay_new();
  gtk_overlay_set_child(GTK_OVERLAY(outer), s.canvas_stack);
  gtk_overlay_add_overlay(GTK_OVERLAY(outer), GTK_WIDGET(s.palette_layer));
  gtk_window_set_child(s.window, outer);

  // Top left: the Layers button and the project button.
  s.layers_button = icon_toggle_button(kLayersIcon, "Layers");
  add_classes(s.layers_button, {"mql", "layers-btn", "layers", "chrome"});
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.layers_button),
                                 GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, "F7", -1);
  s.project_button = gtk_button_new();
  add_classes(s.project_button, {"mql", "project-btn", "chrome"});
  GtkWidget* project_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  GtkWidget* tile = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(tile, "project-tile");
  gtk_widget_set_valign(tile, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(tile), new_path_icon(kGridIcon, 12));
  s.project_name = gtk_label_new(s.host->document_title().c_str());
  gtk_widget_add_css_class(s.project_name, "project-name");
  gtk_label_set_xalign(GTK_LABEL(s.project_name), 0);
  gtk_widget_set_valign(s.project_name, GTK_ALIGN_CENTER);
  s.project_lock = new_path_icon(kLockIcon, 12);
  gtk_widget_set_name(s.project_lock, "projectLock");
  gtk_widget_add_css_class(s.project_lock, "dim");
  gtk_widget_set_visible(s.project_lock, false);
  GtkWidget* chevron = new_path_icon(kChevronIcon, 10);
  gtk_widget_add_css_class(chevron, "dim");
  for (GtkWidget* w : {tile, s.project_name, s.project_lock, chevron}) {
    gtk_box_append(GTK_BOX(project_box), w);
  }
  gtk_button_set_child(GTK_BUTTON(s.project_button), project_box);
  clear_labelled_by(s.project_button, "Project menu");
  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_box_append(GTK_BOX(left), s.layers_button);
  gtk_box_append(GTK_BOX(left), s.project_button);
  add_floating(s.chrome, wrap(left), ChromePlacement::TopLeft);

  // Top centre: the mode bar with its menu row, and the compact switcher.
  s.mode_bar = ui::icons::new_mode_bar();
  ui::icons::set_extra_height(s.mode_bar, 34);
  s.mode_bar_frame = gtk_overlay_new();
  gtk_widget_add_css_class(s.mode_bar_frame, "chrome");
  gtk_overlay_set_child(GTK_OVERLAY(s.mode_bar_frame), GTK_WIDGET(s.mode_bar));
  s.menu_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_add_css_class(s.menu_row, "menu-row");
  gtk_widget_set_halign(s.menu_row, GTK_ALIGN_FILL);
  gtk_widget_set_valign(s.menu_row, GTK_ALIGN_END);
  gtk_widget_set_margin_start(s.menu_row, 6);
  gtk_widget_set_margin_end(s.menu_row, 6);
  gtk_widget_set_margin_bottom(s.menu_row, 6);
  gtk_widget_set_size_request(s.menu_row, -1, 30);
  gtk_overlay_add_overlay(GTK_OVERLAY(s.mode_bar_frame), s.menu_row);
  s.mode_switcher = ModeSwitcher::create(byte_of(mode));
  GtkWidget* centre = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_append(GTK_BOX(centre), s.mode_bar_frame);
  gtk_box_append(GTK_BOX(centre), s.mode_switcher.root);
  add_floating(s.chrome, wrap(centre), ChromePlacement::TopCenter);

  // Top right: co-op and Properties.
  s.coop_button = gtk_button_new();
  add_classes(s.coop_button, {"mql", "coop-btn"});
  GtkWidget* coop_box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  GtkWidget* dot = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(dot, "coop-dot");
  gtk_widget_set_valign(dot, GTK_ALIGN_CENTER);
  GtkWidget* coop_name = gtk_label_new("Co-op");
  gtk_widget_add_css_class(coop_name, "project-name");
  s.coop_status = gtk_label_new("");
  gtk_widget_add_css_class(s.coop_status, "dim");
  GtkWidget* coop_chevron = new_path_icon(kChevronIcon, 10);
  gtk_widget_add_css_class(coop_chevron, "dim");
  for (GtkWidget* w : {dot, coop_name, s.coop_status, coop_chevron}) {
    gtk_box_append(GTK_BOX(coop_box), w);
  }
  gtk_button_set_child(GTK_BUTTON(s.coop_button), coop_box);
  clear_labelled_by(s.coop_button, "Co-op menu");
  s.properties_button = icon_toggle_button(kSlidersIcon, "Properties");
  add_classes(s.properties_button, {"mql", "props-btn"});
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.properties_button),
                                 GTK_ACCESSIBLE_PROPERTY_KEY_SHORTCUTS, "Alt+8", -1);
  s.right_cluster = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_add_css_class(s.right_cluster, "chrome");
  s.zoom = ZoomButton::create(s.canvas, s.popups);
  gtk_box_append(GTK_BOX(s.right_cluster), s.zoom->button);
  gtk_box_append(GTK_BOX(s.right_cluster), s.coop_button);
  gtk_box_append(GTK_BOX(s.right_cluster), s.properties_button);
  add_floating(s.chrome, wrap(s.right_cluster), ChromePlacement::TopRight);

  // Left middle: the tool dock.
  s.tool_dock =
      GTK_WIDGET(g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 4,
                              "accessible-role", GTK_ACCESSIBLE_ROLE_TOOLBAR, nullptr));
  add_classes(s.tool_dock, {"dock", "chrome"});
  gtk_accessible_update_property(GTK_ACCESSIBLE(s.tool_dock), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 "Tools", -1);
  add_floating(s.chrome, wrap(s.tool_dock), ChromePlacement::LeftMiddle);

  // The command bar: its card over everything, its button ending the dock.
  std::weak_ptr<Shell> weak = shell;
  CommandBar::Hooks hooks;
  hooks.on_outcome = [weak](const std::string& text) {
    if (auto held = weak.lock()) held->show_outcome(text);
  };
  hooks.on_focus_canvas = [weak] {
    if (auto held = weak.lock()) held->canvas->grab_focus();
  };
  hooks.on_activity = [weak] {
    if (auto held = weak.lock()) held->record_activity();
  };
  hooks.text_focus_test = [weak] {
    auto held = weak.lock();
    if (!held) return false;
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(held->window));
    if (focus != nullptr && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus))) return true;
    return held->canvas->is_text_editing();
  };
  s.command_bar = CommandBar::create(std::move(bar_host), std::move(hooks));
  s.toast_label = gtk_label_new("");
  gtk_label_set_xalign(GTK_LABEL(s.toast_label), 0);
  gtk_widget_add_css_class(s.toast_label, "toast");
  gtk_widget_set_visible(s.toast_label, false);
  GtkWidget* scrim = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_can_target(scrim, false);
  add_floating(s.palette_layer, scrim, ChromePlacement::Backdrop);
  add_floating(s.palette_layer, s.command_bar->column(), ChromePlacement::AnchoredCard);
  set_anchor(s.palette_layer, s.command_bar->dock_button());
  set_follower(s.chrome, GTK_WIDGET(s.palette_layer));
  add_floating(s.chrome, s.toast_label, ChromePlacement::Free);

  s.idle_ms = parse_idle_ms(g_getenv("MQL_IDLE_MS"));
  s.last_activity = std::chrono::steady_clock::now();
  if (auto note = s.host->status_note()) s.last_note = note->second;
  set_size_listener(s.chrome, [weak] {
    if (auto held = weak.lock()) held->apply_width_breakpoints();
  });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kIdlePollMs,
      [](gpointer data) -> gboolean {
        auto held = static_cast<std::weak_ptr<Shell>*>(data)->lock();
        if (!held || held->closed) return G_SOURCE_REMOVE;
        held->idle_check(std::chrono::steady_clock::now());
        return G_SOURCE_CONTINUE;
      },
      new std::weak_ptr<Shell>(weak),
      [](gpointer data) { delete static_cast<std::weak_ptr<Shell>*>(data); });

  // Signals.
  connect(
      s.window, "destroy",
      [](GtkWidget*, gpointer data) {
        if (auto held_shell = held(data)) held_shell->closed = true;
      },
      weak);
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect(
      keys, "key-pressed",
      [](GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
         gpointer data) -> gboolean {
        auto held_shell = held(data);
        return held_shell && held_shell->on_key_pressed(keyval, state);
      },
      weak);
  connect(
      keys, "key-released",
      [](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
        auto held_shell = held(data);
        if (held_shell && keyval == GDK_KEY_space) held_shell->canvas->set_space_pan(false);
      },
      weak);
  gtk_widget_add_controller(GTK_WIDGET(s.window), keys);
  connect(
      s.layers_button, "toggled",
      [](GtkToggleButton* b, gpointer data) {
        auto held_shell = held(data);
        if (held_shell && !held_shell->toggle_guard) {
          held_shell->set_layers_visible(gtk_toggle_button_get_active(b) != 0);
        }
      },
      weak);
  connect(
      s.properties_button, "toggled",
      [](GtkToggleButton* b, gpointer data) {
        auto held_shell = held(data);
        if (held_shell && !held_shell->toggle_guard) {
          held_shell->set_properties_visible(gtk_toggle_button_get_active(b) != 0);
        }
      },
      weak);
  s.zoom->connect([weak](const std::string& id) {
    if (auto held_shell = weak.lock()) held_shell->show_outcome(held_shell->host->run_action(id).text);
  });
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  connect(
      secondary, "pressed",
      [](GtkGestureClick*, int, double x, double y, gpointer data) {
        if (auto held_shell = held(data)) menus::open_canvas_menu(*held_shell, x, y);
      },
      weak);
  gtk_widget_add_controller(s.canvas->widget(), GTK_EVENT_CONTROLLER(secondary));
  connect(
      s.project_button, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto held_shell = held(data)) menus::open_project_menu(*held_shell);
      },
      weak);
  connect(
      s.mode_switcher.menus, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto held_shell = held(data)) menus::open_menus_list(*held_shell);
      },
      weak);
  // A click (no drag) on the canvas, seen before the canvas's own gestures
  // and never taken from them.
  GtkEventController* pick = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(pick, GTK_PHASE_CAPTURE);
  connect(
      pick, "event",
      [](GtkEventControllerLegacy* c, GdkEvent* event, gpointer data) -> gboolean {
        auto held_shell = held(data);
        const GdkEventType type = gdk_event_get_event_type(event);
        if (!held_shell || (type != GDK_BUTTON_PRESS && type != GDK_BUTTON_RELEASE) ||
            gdk_button_event_get_button(event) != GDK_BUTTON_PRIMARY) {
          return FALSE;
        }
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(c));
        double x = 0, y = 0;
        if (!gdk_event_get_position(event, &x, &y)) return FALSE;
        GtkNative* native = gtk_widget_get_native(widget);
        double sx = 0, sy = 0;
        gtk_native_get_surface_transform(native, &sx, &sy);
        const graphene_point_t at =
            GRAPHENE_POINT_INIT(static_cast<float>(x - sx), static_cast<float>(y - sy));
        graphene_point_t local;
        if (!gtk_widget_compute_point(GTK_WIDGET(native), widget, &at, &local)) return FALSE;
        auto* press = static_cast<std::optional<graphene_point_t>*>(
            g_object_get_data(G_OBJECT(c), "mql-press"));
        if (type == GDK_BUTTON_PRESS) {
          *press = local;
          return FALSE;
        }
        const std::optional<graphene_point_t> from = std::exchange(*press, std::nullopt);
        constexpr float kSlop = 4.0f;
        if (!from || std::abs(from->x - local.x) > kSlop || std::abs(from->y - local.y) > kSlop) {
          return FALSE;
        }
        const std::vector<std::string> hits = held_shell->canvas->ids_at(local.x, local.y);
        held_shell->on_pick(hits.empty() ? std::nullopt : std::optional<std::string>(hits[0]));
        return FALSE;
      },
      weak);
  g_object_set_data_full(G_OBJECT(pick), "mql-press", new std::optional<graphene_point_t>(),
                         [](gpointer data) { delete static_cast<std::optional<graphene_point_t>*>(data); });
  gtk_widget_add_controller(s.canvas->widget(), pick);
  // A press outside the open popup closes it and still reaches its target.
  GtkGesture* outside = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(outside), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(outside), GTK_PHASE_CAPTURE);
  connect(
      outside, "pressed",
      [](GtkGestureClick* gesture, int, double x, double y, gpointer data) {
        auto held_shell = held(data);
        if (!held_shell) return;
        held_shell->record_activity();
        if (!held_shell->popups->is_open()) return;
        GtkWidget* window = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
        menus::close_on_outside_press(*held_shell->popups,
                                      gtk_widget_pick(window, x, y, GTK_PICK_DEFAULT));
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
      },
      weak);
  gtk_widget_add_controller(GTK_WIDGET(s.window), GTK_EVENT_CONTROLLER(outside));
  connect(
      s.mode_switcher.previous, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto held_shell = held(data)) held_shell->step_mode(-1);
      },
      weak);
  connect(
      s.mode_switcher.next, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto held_shell = held(data)) held_shell->step_mode(1);
      },
      weak);
  s.host->subscribe([weak](ChangeKind kind) {
    if (auto held_shell = weak.lock()) held_shell->on_change(kind);
  });
  // The window holds the shell: everything above goes with it.
  g_object_set_data_full(G_OBJECT(s.window), "mql-shell", new std::shared_ptr<Shell>(shell),
                         [](gpointer data) { delete static_cast<std::shared_ptr<Shell>*>(data); });
  ui::icons::set_mode_change_callback(s.mode_bar, [weak](std::uint8_t tab) {
    if (auto held_shell = weak.lock())
      held_shell->host->set_mode(static_cast<commands::AppMode>(tab));
  });

  // Only a move away from the bar and its button ends the hold Escape puts
  // on hovering; the bar's own controllers see only themselves.
  GtkEventController* motion = gtk_event_controller_motion_new();
  // Ahead of the widgets under the pointer: no child keeps it from the chrome.
  gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
  connect(
      motion, "motion",
      [](GtkEventControllerMotion* m, double x, double y, gpointer data) {
        auto held_shell = held(data);
        if (!held_shell) return;
        // Motion over the middle of the canvas is work, not attention.
        if (held_shell->pointer_near_chrome(static_cast<float>(x), static_cast<float>(y))) {
          held_shell->record_activity();
        }
        GtkWidget* over = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(m));
        constexpr float kMargin = 8.0f;
        for (GtkWidget* part :
             {held_shell->command_bar->dock_button(), held_shell->command_bar->column()}) {
          graphene_rect_t box;
          if (!gtk_widget_compute_bounds(part, over, &box)) continue;
          if (x >= box.origin.x - kMargin && x <= box.origin.x + box.size.width + kMargin &&
              y >= box.origin.y - kMargin && y <= box.origin.y + box.size.height + kMargin) {
            return;
          }
        }
        held_shell->command_bar->pointer_moved_away();
      },
      weak);
  gtk_widget_add_controller(GTK_WIDGET(s.window), motion);

  s.host->attach_chrome_parts(ChromeParts{{}, GTK_WIDGET(s.chrome), s.command_bar->dock_button()});
  menus::rebuild_menu_chips(s);
  s.refresh_tool_dock(false);
  s.refresh_coop();
  s.refresh_lock();
  s.sync_panel_toggles();
  ui::icons::set_mode_instant(s.mode_bar, byte_of(mode));
  // What start-up has to say stays longer: the window is only appearing.
  s.last_note.reset();
  s.show_latest_note(3 * kToastMs);
  return shell;
}

void Shell::update_title() {
  std::optional<std::string> wanted = *title_override.borrow();
  if (!wanted) wanted = window_title(host->document_title(), host->has_unsaved_changes());
  const char* now = gtk_window_get_title(window);
  if (now != nullptr && *wanted == now) return;
  ++title_sets;
  gtk_window_set_title(window, wanted->c_str());
}

void Shell::set_title_override(std::optional<std::string> title) {
  *title_override.borrow_mut() = std::move(title);
  update_title();
}

void Shell::apply_mode_class(commands::AppMode mode) {
  GtkWidget* w = GTK_WIDGET(window);
  for (const theme::ModeColours& m : theme::kModes) {
    gtk_widget_remove_css_class(w, std::string(m.css_class).c_str());
  }
  const std::uint8_t index = std::min<std::uint8_t>(byte_of(mode), 3);
  gtk_widget_add_css_class(w, std::string(theme::kModes[index].css_class).c_str());
}

void Shell::on_change(ChangeKind kind) {
  if (closed) return;
  record_activity();
  update_title();
  // A change of the document or of what is selected rebuilds the visible
  // Properties panel once, after the whole change is delivered.
  if (properties_view && properties_panel.visible &&
      (kind == 2 || kind == 7 || (kind == 11 && host->mode() == commands::AppMode::Motion))) {
    properties_view->schedule_rebuild();
  }
  switch (kind) {
    case 0: {
      const commands::AppMode m = host->mode();
      canvas->set_tool(host->current_tool(m));
      apply_mode_class(m);
      if (ui::icons::private_of(mode_bar).selected != byte_of(m)) {
        ui::icons::select_mode(mode_bar, byte_of(m));
      }
      mode_switcher.set_mode(byte_of(m));
      menus::close_popup(*popups);
      menus::rebuild_menu_chips(*this);
      refresh_tool_dock(true);
      refresh_selection_chrome();
      layers->mode_changed();
      announcer.announce(GTK_WIDGET(window),
                         fmt::format("{} mode", ui::icons::mode_label(byte_of(m))),
                         AnnouncePriority::Medium);
      break;
    }
    case 1:
      refresh_selection_chrome();
      menus::refresh_menu_chips(*this);
      layers->sync_selection();
      break;
    case 7:
      layers->document_changed();
      layers->sync_selection();
      break;
    case 3:
      refresh_coop();
      break;
    case 4:
      gtk_label_set_text(GTK_LABEL(project_name), host->document_title().c_str());
      refresh_lock();
      break;
    case 5:
      show_latest_note(kToastMs);
      break;
    case 6:
      canvas->set_tool(host->current_tool(host->mode()));
      sync_dock_toggles();
      break;
    case 12:
      sync_panel_toggles();
      canvas->set_outline(host->view_toggle("view.outline"));
      break;
    case 13:
      command_bar->replace_line("");
      break;
    case 14:
      offer_pages_notice();
      command_bar->replace_line("Go to Page");
      if (!command_bar->is_open() && command_bar->reveal() <= 0) command_bar->summon();
      break;
    default:
      break;
  }
}

void Shell::refresh_selection_chrome() {
  if (command_bar->is_open() || command_bar->reveal() > 0) command_bar->refresh_line();
  if (auto id = host->first_selected_id()) {
    announcer.announce(GTK_WIDGET(window), fmt::format("Selected {}", *id), AnnouncePriority::Low);
  }
}

void Shell::show_latest_note(unsigned shown_ms) {
  auto note = host->status_note();
  if (!note || note->second == last_note) return;
  last_note = note->second;
  show_outcome(note->first, shown_ms);
}

void Shell::show_outcome(const std::string& message, unsigned shown_ms) {
  if (message.empty()) return;
  announcer.announce(GTK_WIDGET(window), message, AnnouncePriority::Medium);
  gtk_label_set_text(GTK_LABEL(toast_label), message.c_str());
  gtk_widget_set_visible(toast_label, true);
  int natural = 0;
  gtk_widget_measure(toast_label, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr,
                     nullptr);
  toast_move->cancel();
  set_child_position(chrome, toast_label, toast_x(static_cast<float>(natural)), 110.0f);
  const std::uint64_t generation = ++toast_generation;
  struct Hide {
    std::weak_ptr<Shell> shell;
    std::uint64_t generation;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, shown_ms,
      [](gpointer data) -> gboolean {
        auto* hide = static_cast<Hide*>(data);
        auto held_shell = hide->shell.lock();
        if (held_shell && held_shell->toast_generation == hide->generation) {
          gtk_widget_set_visible(held_shell->toast_label, false);
        }
        return G_SOURCE_REMOVE;
      },
      new Hide{weak_from_this(), generation},
      [](gpointer data) { delete static_cast<Hide*>(data); });
}

void Shell::refresh_tool_dock(bool animate) {
  for (GtkWidget* child = gtk_widget_get_first_child(tool_dock); child != nullptr;) {
    GtkWidget* next = gtk_widget_get_next_sibling(child);
    gtk_box_remove(GTK_BOX(tool_dock), child);
    child = next;
  }
  dock_buttons.borrow_mut()->clear();
  dock_ids.borrow_mut()->clear();
  const commands::AppMode m = host->mode();
  const std::string current = host->current_tool(m);
  const std::vector<chrome::ToolEntry> entries = host->mode_tools(m);
  GtkWidget* first = nullptr;
  std::weak_ptr<Shell> weak = weak_from_this();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const chrome::ToolEntry& entry = entries[i];
    GtkWidget* button = icon_toggle_button(entry.icon, entry.label.c_str());
    add_classes(button, {"mql", "dock-tool"});
    if (first == nullptr) {
      first = button;
    } else {
      gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(first));
    }
    dock_syncing = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), entry.id == current);
    dock_syncing = false;
    g_object_set_data_full(G_OBJECT(button), "mql-tool", g_strdup(entry.id.c_str()), g_free);
    connect(
        button, "toggled",
        [](GtkToggleButton* b, gpointer data) {
          auto held_shell = held(data);
          if (!held_shell || !gtk_toggle_button_get_active(b) || held_shell->dock_syncing) return;
          const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(b), "mql-tool"));
          held_shell->host->set_tool(held_shell->host->mode(), id);
        },
        weak);
    // A long press opens the tool's variants; claiming it keeps the press
    // from also choosing the tool. Tools without variants click as usual.
    GtkGesture* long_press = gtk_gesture_long_press_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(long_press), GTK_PHASE_CAPTURE);
    connect(
        long_press, "pressed",
        [](GtkGestureLongPress* gesture, double, double, gpointer data) {
          auto held_shell = held(data);
          if (!held_shell) return;
          GtkWidget* b = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
          const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(b), "mql-tool"));
          if (menus::open_draw_menu(*held_shell, id, b)) {
            gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
          }
        },
        weak);
    gtk_widget_add_controller(button, GTK_EVENT_CONTROLLER(long_press));
    if (animate) {
      gtk_widget_add_css_class(button, "enter");
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(16 + 35 * i),
          [](gpointer data) -> gboolean {
            if (auto b = static_cast<gobject::WeakRef*>(data)->get<GtkWidget>()) {
              gtk_widget_remove_css_class(b.get(), "enter");
            }
            return G_SOURCE_REMOVE;
          },
          new gobject::WeakRef(button),
          [](gpointer data) { delete static_cast<gobject::WeakRef*>(data); });
    }
    gtk_box_append(GTK_BOX(tool_dock), button);
    dock_buttons.borrow_mut()->push_back(button);
    dock_ids.borrow_mut()->push_back(entry.id);
  }
  GtkWidget* separator = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_add_css_class(separator, "dock-sep");
  gtk_box_append(GTK_BOX(tool_dock), separator);
  // The bar holds its button, so it outlives the emptying above.
  gtk_box_append(GTK_BOX(tool_dock), command_bar->dock_button());
}

void Shell::sync_dock_toggles() {
  const std::string current = host->current_tool(host->mode());
  const std::vector<GtkWidget*> buttons = *dock_buttons.borrow();
  const std::vector<std::string> ids = *dock_ids.borrow();
  dock_syncing = true;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const bool active = ids[i] == current;
    if ((gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(buttons[i])) != 0) != active) {
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(buttons[i]), active);
    }
  }
  dock_syncing = false;
}

void Shell::sync_panel_toggles() {
  set_layers_visible(host->view_toggle("view.layers"));
  set_properties_visible(host->view_toggle("view.properties"));
}

void Shell::refresh_coop() {
  const bool on = host->coop_on();
  if (on) {
    gtk_widget_add_css_class(coop_button, "coop-on");
  } else {
    gtk_widget_remove_css_class(coop_button, "coop-on");
  }
  gtk_label_set_text(GTK_LABEL(coop_status), on ? "On" : "");
}

void Shell::refresh_lock() {
  const bool locked = host->is_document_locked();
  gtk_widget_set_visible(project_lock, locked);
  gtk_widget_set_tooltip_text(project_button, locked ? kLockedTooltip : nullptr);
  gtk_accessible_update_property(GTK_ACCESSIBLE(project_button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 locked ? "Project menu, document locked" : "Project menu", -1);
}

bool Shell::on_key_pressed(guint keyval, GdkModifierType state) {
  const auto mods = static_cast<GdkModifierType>(state & GDK_MODIFIER_MASK);
  record_activity();
  if (canvas->text_editor_key(keyval, mods)) return true;
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
  const bool text_focus =
      (focus != nullptr && (GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus))) ||
      canvas->is_text_editing();
  // Taken out first: the interceptor may remove or replace itself.
  std::shared_ptr<const std::function<bool(const KeyInput&)>> interceptor =
      *key_interceptor.borrow();
  if (interceptor && *interceptor && (*interceptor)(key_press(keyval, mods))) return true;
  const bool command = (mods & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK)) != 0;
  const auto held = mods & (GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SHIFT_MASK | GDK_SUPER_MASK);
  if ((keyval == GDK_KEY_c || keyval == GDK_KEY_C) && held == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
    host->set_coop(!host->coop_on());
    return true;
  }
  if (command || text_focus) return false;
  if (keyval == GDK_KEY_space) {
    canvas->set_space_pan(true);
    return true;
  }
  if (keyval == GDK_KEY_slash || keyval == GDK_KEY_KP_Divide) {
    command_bar->summon();
    return true;
  }
  return false;
}

void Shell::set_key_interceptor(std::function<bool(const KeyInput&)> interceptor) {
  *key_interceptor.borrow_mut() =
      interceptor
          ? std::make_shared<const std::function<bool(const KeyInput&)>>(std::move(interceptor))
          : nullptr;
}

void Shell::offer_pages_notice() {
  const notice::Notice pages = notice::pages_notice();
  if (host->onboarding_seen(pages.id)) return;
  std::weak_ptr<UiHost> weak_host = host;
  notices->push(pages, std::make_shared<const std::function<void(const std::string&)>>(
                           [weak_host](const std::string& id) {
                             if (auto held = weak_host.lock()) held->mark_onboarding_seen(id);
                           }));
}

void Shell::step_mode(int delta) {
  const int m = static_cast<int>(byte_of(host->mode()));
  host->set_mode(static_cast<commands::AppMode>(((m + delta) % 4 + 4) % 4));
}

}  // namespace ui::shell
