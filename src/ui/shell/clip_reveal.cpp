#include "ui/shell/clip_reveal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "ui/gobject.hpp"

struct _MqlClipReveal {
  GtkWidget parent_instance;
};

using MqlClipRevealPrivate = ui::shell::ClipRevealPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlClipReveal, mql_clip_reveal, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlClipReveal");
                        G_ADD_PRIVATE(MqlClipReveal))

namespace ui::shell {

ClipRevealPrivate& private_of(MqlClipReveal* reveal) {
  return *static_cast<ClipRevealPrivate*>(mql_clip_reveal_get_instance_private(reveal));
}

}  // namespace ui::shell

namespace {

using ui::shell::private_of;

void remove_children(GtkWidget* widget) {
  while (GtkWidget* child = gtk_widget_get_first_child(widget)) {
    g_object_ref(child);
    gtk_widget_unparent(child);
    g_object_unref(child);
  }
}

void mql_clip_reveal_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_clip_reveal_parent_class)->constructed(object);
  gtk_widget_set_overflow(GTK_WIDGET(object), GTK_OVERFLOW_HIDDEN);
}

void mql_clip_reveal_dispose(GObject* object) noexcept {
  remove_children(GTK_WIDGET(object));
  G_OBJECT_CLASS(mql_clip_reveal_parent_class)->dispose(object);
}

void mql_clip_reveal_finalize(GObject* object) noexcept {
  private_of(MQL_CLIP_REVEAL(object)).~ClipRevealPrivate();
  G_OBJECT_CLASS(mql_clip_reveal_parent_class)->finalize(object);
}

void mql_clip_reveal_measure(GtkWidget* widget, GtkOrientation orientation, int for_size,
                             int* minimum, int* natural, int* minimum_baseline,
                             int* natural_baseline) noexcept {
  *minimum_baseline = *natural_baseline = -1;
  GtkWidget* child = gtk_widget_get_first_child(widget);
  if (child == nullptr) {
    *minimum = *natural = 0;
    return;
  }
  const auto& p = private_of(MQL_CLIP_REVEAL(widget));
  const bool revealed = (orientation == GTK_ORIENTATION_HORIZONTAL) == p.by_width;
  int child_min = 0, child_nat = 0;
  if (!revealed && p.by_width) {
    // The height the child takes at the full width it is laid out at.
    int width = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &width, nullptr, nullptr);
    for_size = width;
  }
  gtk_widget_measure(child, orientation, revealed && p.by_width ? -1 : for_size, &child_min,
                     &child_nat, nullptr, nullptr);
  if (!revealed) {
    *minimum = child_min;
    *natural = child_nat;
    return;
  }
  *minimum = 0;
  *natural = static_cast<int>(std::lround(p.fraction * child_nat));
}

void mql_clip_reveal_size_allocate(GtkWidget* widget, int width, int height,
                                   int baseline) noexcept {
  GtkWidget* child = gtk_widget_get_first_child(widget);
  if (child == nullptr) return;
  const auto& p = private_of(MQL_CLIP_REVEAL(widget));
  if (p.by_width) {
    int nat = 0;
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, height, nullptr, &nat, nullptr, nullptr);
    const int child_width = std::max(width, nat);
    // The right edge stays put while the left edge is uncovered.
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(width - child_width), 0.0f);
    gtk_widget_allocate(child, child_width, height, baseline,
                        gsk_transform_translate(nullptr, &at));
    return;
  }
  int nat = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, nullptr, &nat, nullptr, nullptr);
  gtk_widget_allocate(child, width, std::max(height, nat), baseline, nullptr);
}

}  // namespace

static void mql_clip_reveal_class_init(MqlClipRevealClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_clip_reveal_constructed;
  object_class->dispose = mql_clip_reveal_dispose;
  object_class->finalize = mql_clip_reveal_finalize;

  ui::gobject::require_gtk_main_thread("MqlClipReveal");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_clip_reveal_measure;
  widget_class->size_allocate = mql_clip_reveal_size_allocate;
}

static void mql_clip_reveal_init(MqlClipReveal* self) {
  new (mql_clip_reveal_get_instance_private(self)) MqlClipRevealPrivate();
}

namespace ui::shell {

void set_child(MqlClipReveal* reveal, GtkWidget* child) {
  remove_children(GTK_WIDGET(reveal));
  if (child != nullptr) gtk_widget_set_parent(child, GTK_WIDGET(reveal));
}

void set_fraction(MqlClipReveal* reveal, double fraction) {
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  auto& p = private_of(reveal);
  if (std::abs(fraction - p.fraction) <= std::numeric_limits<double>::epsilon()) return;
  p.fraction = fraction;
  // Clipped only while partly revealed, so a full bar's shadow shows.
  if (p.by_width) {
    gtk_widget_set_overflow(GTK_WIDGET(reveal),
                            fraction < 1.0 ? GTK_OVERFLOW_HIDDEN : GTK_OVERFLOW_VISIBLE);
  }
  gtk_widget_queue_resize(GTK_WIDGET(reveal));
}

void set_by_width(MqlClipReveal* reveal, bool by_width) {
  private_of(reveal).by_width = by_width;
  gtk_widget_queue_resize(GTK_WIDGET(reveal));
}

}  // namespace ui::shell
