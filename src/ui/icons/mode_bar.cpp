#include "ui/icons/mode_bar.hpp"

#include <new>
#include <utility>

struct _MqlModeBar {
  GtkWidget parent_instance;
};

using MqlModeBarPrivate = ui::icons::ModeBarPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlModeBar, mql_mode_bar, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlModeBar");
                        G_ADD_PRIVATE(MqlModeBar))

namespace ui::icons {

ModeBarPrivate& private_of(MqlModeBar* bar) {
  return *static_cast<ModeBarPrivate*>(mql_mode_bar_get_instance_private(bar));
}

}  // namespace ui::icons

namespace {

using ui::icons::private_of;

void mql_mode_bar_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_mode_bar_parent_class)->constructed(object);
  auto* bar = GTK_WIDGET(object);
  auto icons = private_of(MQL_MODE_BAR(object)).icons.borrow_mut();
  for (std::uint8_t mode = 0; mode < ui::icons::kModeCount; ++mode) {
    GtkWidget* icon = ui::icons::new_mode_icon(mode);
    icons->push_back(ui::gobject::Ref<GtkWidget>::ref(icon));
    gtk_widget_set_parent(icon, bar);
  }
  gtk_widget_set_focusable(bar, true);
}

void mql_mode_bar_dispose(GObject* object) noexcept {
  std::vector<ui::gobject::Ref<GtkWidget>> icons;
  std::swap(icons, *private_of(MQL_MODE_BAR(object)).icons.borrow_mut());
  for (auto& icon : icons) gtk_widget_unparent(icon.get());
  icons.clear();
  G_OBJECT_CLASS(mql_mode_bar_parent_class)->dispose(object);
}

void mql_mode_bar_finalize(GObject* object) noexcept {
  private_of(MQL_MODE_BAR(object)).~ModeBarPrivate();
  G_OBJECT_CLASS(mql_mode_bar_parent_class)->finalize(object);
}

void mql_mode_bar_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                          int* natural, int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL
                            ? 476
                            : 50 + private_of(MQL_MODE_BAR(widget)).extra_height;
  *minimum_baseline = *natural_baseline = -1;
}

}  // namespace

static void mql_mode_bar_class_init(MqlModeBarClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_mode_bar_constructed;
  object_class->dispose = mql_mode_bar_dispose;
  object_class->finalize = mql_mode_bar_finalize;

  ui::gobject::require_gtk_main_thread("MqlModeBar");
  GTK_WIDGET_CLASS(klass)->measure = mql_mode_bar_measure;
}

static void mql_mode_bar_init(MqlModeBar* self) {
  new (mql_mode_bar_get_instance_private(self)) MqlModeBarPrivate();
}

namespace ui::icons {

void set_extra_height(MqlModeBar* bar, std::int32_t extra) {
  private_of(bar).extra_height = extra;
  gtk_widget_queue_resize(GTK_WIDGET(bar));
}

void set_mode_change_callback(MqlModeBar* bar, std::function<void(std::uint8_t)> callback) {
  *private_of(bar).on_mode_change.borrow_mut() = std::move(callback);
}

void select_mode(MqlModeBar* bar, std::uint8_t mode) {
  auto& p = private_of(bar);
  if (mode >= kModeCount || mode == p.selected) return;
  p.selected = mode;
  p.indicator.start_x = p.indicator.target_x;
  p.indicator.target_x = indicator_x(mode);
  gtk_widget_queue_draw(GTK_WIDGET(bar));
  // Copied out so the callback may set a new one.
  auto callback = *p.on_mode_change.borrow();
  if (callback) callback(mode);
}

}  // namespace ui::icons
