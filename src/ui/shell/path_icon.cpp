#include "ui/shell/path_icon.hpp"

#include <new>
#include <utility>

#include "geom/svg_path.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/gobject.hpp"

struct _MqlPathIcon {
  GtkWidget parent_instance;
};

using MqlPathIconPrivate = ui::shell::PathIconPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlPathIcon, mql_path_icon, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlPathIcon");
                        G_ADD_PRIVATE(MqlPathIcon))

namespace ui::shell {

PathIconPrivate& private_of(MqlPathIcon* icon) {
  return *static_cast<PathIconPrivate*>(mql_path_icon_get_instance_private(icon));
}

}  // namespace ui::shell

namespace {

namespace gsk = render::gsk_compat;
using ui::shell::private_of;

GdkRGBA foreground(GtkWidget* widget) {
  GdkRGBA colour{};
#if GTK_CHECK_VERSION(4, 10, 0)
  gtk_widget_get_color(widget, &colour);
#else
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), &colour);
#endif
  return colour;
}

void mql_path_icon_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_path_icon_parent_class)->constructed(object);
  auto* widget = GTK_WIDGET(object);
  gtk_widget_set_halign(widget, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
  gtk_widget_add_css_class(widget, "path-icon");
}

void mql_path_icon_finalize(GObject* object) noexcept {
  private_of(MQL_PATH_ICON(object)).~PathIconPrivate();
  G_OBJECT_CLASS(mql_path_icon_parent_class)->finalize(object);
}

void mql_path_icon_measure(GtkWidget* widget, GtkOrientation, int, int* minimum, int* natural,
                           int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = private_of(MQL_PATH_ICON(widget)).size;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_path_icon_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
  auto& p = private_of(MQL_PATH_ICON(widget));
  const gsk::PathRef path = *p.path.borrow();
  if (path.get() == nullptr) return;
  const GdkRGBA colour = foreground(widget);
  auto out = gsk::Snapshot::wrap(snapshot);
  if (p.filled) {
    out.append_fill(path.get(), gsk::GSK_FILL_RULE_WINDING, colour);
    return;
  }
  const gsk::StrokeRef stroke(p.line_width);
  gsk::gsk_stroke_set_line_cap(stroke.get(), gsk::GSK_LINE_CAP_ROUND);
  gsk::gsk_stroke_set_line_join(stroke.get(), gsk::GSK_LINE_JOIN_ROUND);
  out.append_stroke(path.get(), stroke.get(), colour);
}

}  // namespace

static void mql_path_icon_class_init(MqlPathIconClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_path_icon_constructed;
  object_class->finalize = mql_path_icon_finalize;

  ui::gobject::require_gtk_main_thread("MqlPathIcon");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_path_icon_measure;
  widget_class->snapshot = mql_path_icon_snapshot;
}

static void mql_path_icon_init(MqlPathIcon* self) {
  new (mql_path_icon_get_instance_private(self)) MqlPathIconPrivate();
}

namespace ui::shell {

void set_path(MqlPathIcon* icon, render::gsk_compat::PathRef path) {
  *private_of(icon).path.borrow_mut() = std::move(path);
  gtk_widget_queue_draw(GTK_WIDGET(icon));
}

void set_icon_size(MqlPathIcon* icon, std::int32_t size) {
  private_of(icon).size = size;
  gtk_widget_queue_resize(GTK_WIDGET(icon));
}

void set_line_width(MqlPathIcon* icon, float width) {
  private_of(icon).line_width = width;
  gtk_widget_queue_draw(GTK_WIDGET(icon));
}

void set_filled(MqlPathIcon* icon, bool filled) {
  private_of(icon).filled = filled;
  gtk_widget_queue_draw(GTK_WIDGET(icon));
}

}  // namespace ui::shell

namespace ui::shell {

void set_path_data(MqlPathIcon* icon, std::string_view data) {
  auto path = geom::read_svg_path(data);
  set_path(icon, path ? canvas::marks::build_path(*path, [](geom::Point p) { return p; })
                      : render::gsk_compat::PathRef());
}

GtkWidget* new_path_icon(std::string_view data, std::int32_t size) {
  auto* icon = MQL_PATH_ICON(g_object_new(MQL_TYPE_PATH_ICON, nullptr));
  set_icon_size(icon, size);
  set_path_data(icon, data);
  return GTK_WIDGET(icon);
}

GtkWidget* icon_button(std::string_view data, std::int32_t size, const char* label) {
  GtkWidget* button = gtk_button_new();
  gtk_button_set_child(GTK_BUTTON(button), new_path_icon(data, size));
  gtk_widget_set_tooltip_text(button, label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  return button;
}

GtkWidget* icon_toggle_button(std::string_view data, const char* label) {
  GtkWidget* button = gtk_toggle_button_new();
  gtk_button_set_child(GTK_BUTTON(button), new_path_icon(data, 18));
  gtk_widget_set_tooltip_text(button, label);
  gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL, label, -1);
  return button;
}

}  // namespace ui::shell
