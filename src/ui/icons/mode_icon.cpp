#include "ui/icons/mode_icon.hpp"

#include <new>

#include "ui/icons/mode_bar.hpp"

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

void select_in_bar(GtkWidget* widget, const char*, GVariant*) noexcept {
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent == nullptr || !MQL_IS_MODE_BAR(parent)) return;
  ui::icons::select_mode(MQL_MODE_BAR(parent), private_of(MQL_MODE_ICON(widget)).mode);
}

}  // namespace

static void mql_mode_icon_class_init(MqlModeIconClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = mql_mode_icon_finalize;

  ui::gobject::require_gtk_main_thread("MqlModeIcon");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_mode_icon_measure;
  gtk_widget_class_install_action(widget_class, "tab.select", nullptr, select_in_bar);
}

static void mql_mode_icon_init(MqlModeIcon* self) {
  new (mql_mode_icon_get_instance_private(self)) MqlModeIconPrivate();
}

namespace ui::icons {

GtkWidget* new_mode_icon(std::uint8_t mode) {
  auto* icon = MQL_MODE_ICON(g_object_new(MQL_TYPE_MODE_ICON, nullptr));
  set_mode(icon, mode);
  return GTK_WIDGET(icon);
}

void set_mode(MqlModeIcon* icon, std::uint8_t mode) {
  private_of(icon).mode = mode;
  gtk_widget_queue_resize(GTK_WIDGET(icon));
}

}  // namespace ui::icons
