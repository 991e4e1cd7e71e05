#include "ui/icons/mode_icon.hpp"

#include <algorithm>
#include <new>

#include "render/gsk_compat.hpp"
#include "ui/canvas/viewport.hpp"
#include "ui/icons/mode_bar.hpp"
#include "ui/icons/mode_paths.hpp"

struct _MqlModeIcon {
  GtkWidget parent_instance;
};

using MqlModeIconPrivate = ui::icons::ModeIconPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlModeIcon, mql_mode_icon, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlModeIcon");
                        G_ADD_PRIVATE(MqlModeIcon))

namespace ui::icons {

ModeIconPrivate& private_of(MqlModeIcon* icon) {
  return *static_cast<ModeIconPrivate*>(mql_mode_icon_get_instance_private(icon));
}

}  // namespace ui::icons

namespace {

namespace gsk = render::gsk_compat;
using ui::icons::private_of;

void mql_mode_icon_finalize(GObject* object) noexcept {
  private_of(MQL_MODE_ICON(object)).~ModeIconPrivate();
  G_OBJECT_CLASS(mql_mode_icon_parent_class)->finalize(object);
}

void mql_mode_icon_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                           int* natural, int* minimum_baseline, int* natural_baseline) noexcept {
  const bool first = private_of(MQL_MODE_ICON(widget)).mode == 0;
  *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL && first ? 22 : 16;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_mode_icon_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
  auto& p = private_of(MQL_MODE_ICON(widget));
  const GdkRGBA colour = *p.colour.borrow();
  auto out = gsk::Snapshot::wrap(snapshot);
  out.save();
  out.translate(0, static_cast<float>(-p.hover));
  ui::icons::draw_mode_art(out, p.mode, p.intro_elapsed, colour);
  out.restore();
}

void select_in_bar(GtkWidget* widget, const char*, GVariant*) noexcept {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr || !MQL_IS_MODE_BAR(parent)) return;
  ui::icons::select_mode(MQL_MODE_BAR(parent), private_of(MQL_MODE_ICON(widget)).mode);
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) noexcept {
  return ui::icons::tick(MQL_MODE_ICON(widget), gdk_frame_clock_get_frame_time(clock))
             ? G_SOURCE_CONTINUE
             : G_SOURCE_REMOVE;
}

void ensure_ticking(MqlModeIcon* icon) {
  auto tick = private_of(icon).tick.borrow_mut();
  if (*tick) return;
  const guint id = gtk_widget_add_tick_callback(GTK_WIDGET(icon), on_tick, nullptr, nullptr);
  *tick = ui::icons::TickRegistration{ui::gobject::WeakRef(icon), id};
}

GtkWidget* make_icon(std::uint8_t mode, GtkAccessibleRole role, GtkAlign align) {
  auto* icon = MQL_MODE_ICON(g_object_new(MQL_TYPE_MODE_ICON, "accessible-role", role, nullptr));
  ui::icons::set_mode(icon, mode);
  gtk_widget_set_halign(GTK_WIDGET(icon), align);
  gtk_widget_set_valign(GTK_WIDGET(icon), align);
  const std::string label(ui::icons::mode_label(mode));
  gtk_accessible_update_property(GTK_ACCESSIBLE(icon), GTK_ACCESSIBLE_PROPERTY_LABEL, label.c_str(),
                                 -1);
  return GTK_WIDGET(icon);
}

}  // namespace

static void mql_mode_icon_class_init(MqlModeIconClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = mql_mode_icon_finalize;

  ui::gobject::require_gtk_main_thread("MqlModeIcon");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_mode_icon_measure;
  widget_class->snapshot = mql_mode_icon_snapshot;
  gtk_widget_class_install_action(widget_class, "tab.select", nullptr, select_in_bar);
}

static void mql_mode_icon_init(MqlModeIcon* self) {
  new (mql_mode_icon_get_instance_private(self)) MqlModeIconPrivate();
}

namespace ui::icons {

std::string_view mode_label(std::uint8_t mode) {
  constexpr std::string_view kLabels[] = {"Draw", "Design", "Motion", "Optimize"};
  return mode < 4 ? kLabels[mode] : std::string_view();
}

double intro_length(std::uint8_t mode) {
  constexpr double kLengths[] = {900, 860, 1000, 900};
  return mode < 4 ? kLengths[mode] : 900;
}

bool animations_enabled(GtkWidget* widget) {
  gboolean enabled = TRUE;
  g_object_get(gtk_settings_get_for_display(gtk_widget_get_display(widget)),
               "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

GtkWidget* new_mode_icon(std::uint8_t mode) {
  return make_icon(mode, GTK_ACCESSIBLE_ROLE_TAB, GTK_ALIGN_START);
}

GtkWidget* new_static_mode_icon(std::uint8_t mode) {
  GtkWidget* icon = make_icon(mode, GTK_ACCESSIBLE_ROLE_IMG, GTK_ALIGN_CENTER);
  auto& p = private_of(MQL_MODE_ICON(icon));
  p.intro_clock.started = false;
  p.intro_elapsed = kNoIntro;
  return icon;
}

void set_mode(MqlModeIcon* icon, std::uint8_t mode) {
  private_of(icon).mode = mode;
  gtk_widget_queue_resize(GTK_WIDGET(icon));
}

void set_colour(MqlModeIcon* icon, const GdkRGBA& colour) {
  *private_of(icon).colour.borrow_mut() = colour;
  gtk_widget_queue_draw(GTK_WIDGET(icon));
}

void restart_intro(MqlModeIcon* icon) {
  auto& p = private_of(icon);
  if (animations_enabled(GTK_WIDGET(icon))) {
    p.intro_elapsed = 0;
    p.intro_clock.started = false;
    gtk_widget_queue_draw(GTK_WIDGET(icon));
    ensure_ticking(icon);
    return;
  }
  p.intro_clock.started = false;
  if (!p.hover_clock.started && p.hover == p.hover_target) {
    std::optional<TickRegistration> running;
    std::swap(running, *p.tick.borrow_mut());
    if (running) gtk_widget_remove_tick_callback(GTK_WIDGET(icon), running->id);
  }
  p.intro_elapsed = kNoIntro;
  gtk_widget_queue_draw(GTK_WIDGET(icon));
}

void set_hover_target(MqlModeIcon* icon, double target) {
  auto& p = private_of(icon);
  if (target == p.hover_target) return;
  p.hover_target = target;
  p.hover_from = p.hover;
  p.hover_clock.started = false;
  if (animations_enabled(GTK_WIDGET(icon))) {
    ensure_ticking(icon);
  } else {
    p.hover = target;
    gtk_widget_queue_draw(GTK_WIDGET(icon));
  }
}

bool tick(MqlModeIcon* icon, std::int64_t now) {
  auto& p = private_of(icon);
  bool intro_running = false;
  if (p.intro_elapsed != kNoIntro) {
    if (!p.intro_clock.started) p.intro_clock = {true, now};
    const double e = static_cast<double>(now - p.intro_clock.start) / 1000.0;
    if (e >= intro_length(p.mode)) {
      p.intro_elapsed = kNoIntro;
    } else {
      p.intro_elapsed = e;
      intro_running = true;
    }
  }
  bool go_on = intro_running;
  gtk_widget_queue_draw(GTK_WIDGET(icon));
  if (p.hover != p.hover_target) {
    if (!p.hover_clock.started) p.hover_clock = {true, now};
    const double h = std::min(static_cast<double>(now - p.hover_clock.start) / 1000.0 / 200.0, 1.0);
    p.hover = h < 1 ? p.hover_from + (p.hover_target - p.hover_from) *
                                         ui::cubic_bezier_ease({0.22, 1.0, 0.36, 1.0}, h)
                    : p.hover_target;
    go_on = go_on || h < 1;
  }
  if (go_on) return true;
  p.tick.borrow_mut()->reset();
  p.hover_clock.started = false;
  return false;
}

}  // namespace ui::icons
