#include "ui/browser/browser_layer.hpp"

#include <new>
#include <utility>

struct _MqlBrowserLayer {
  GtkWidget parent_instance;
};

using MqlBrowserLayerPrivate = ui::browser::BrowserLayerPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlBrowserLayer, mql_browser_layer, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlBrowserLayer");
                        G_ADD_PRIVATE(MqlBrowserLayer))

namespace ui::browser {

BrowserLayerPrivate& private_of(MqlBrowserLayer* layer) {
  return *static_cast<BrowserLayerPrivate*>(mql_browser_layer_get_instance_private(layer));
}

}  // namespace ui::browser

namespace {

using ui::browser::private_of;

void remove_view(MqlBrowserLayer* layer) {
  auto view = std::exchange(*private_of(layer).view.borrow_mut(), {});
  if (view) gtk_widget_unparent(view.get());
}

void mql_browser_layer_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_browser_layer_parent_class)->constructed(object);
  auto* widget = GTK_WIDGET(object);
  gtk_widget_set_hexpand(widget, true);
  gtk_widget_set_vexpand(widget, true);
  gtk_widget_set_can_target(widget, false);
  gtk_widget_set_focusable(widget, false);
}

void mql_browser_layer_dispose(GObject* object) noexcept {
  auto* layer = MQL_BROWSER_LAYER(object);
  remove_view(layer);
  auto page = std::exchange(*private_of(layer).page.borrow_mut(), {});
  page.reset();
  G_OBJECT_CLASS(mql_browser_layer_parent_class)->dispose(object);
}

void mql_browser_layer_finalize(GObject* object) noexcept {
  private_of(MQL_BROWSER_LAYER(object)).~BrowserLayerPrivate();
  G_OBJECT_CLASS(mql_browser_layer_parent_class)->finalize(object);
}

void mql_browser_layer_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                               int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_browser_layer_size_allocate(GtkWidget* widget, int, int, int) noexcept {
  // The view only holds the keyboard focus; the page draws itself.
  GtkWidget* view = private_of(MQL_BROWSER_LAYER(widget)).view.borrow()->get();
  if (view != nullptr) gtk_widget_allocate(view, 1, 1, -1, nullptr);
}

}  // namespace

static void mql_browser_layer_class_init(MqlBrowserLayerClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_browser_layer_constructed;
  object_class->dispose = mql_browser_layer_dispose;
  object_class->finalize = mql_browser_layer_finalize;

  ui::gobject::require_gtk_main_thread("MqlBrowserLayer");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_browser_layer_measure;
  widget_class->size_allocate = mql_browser_layer_size_allocate;
}

static void mql_browser_layer_init(MqlBrowserLayer* self) {
  new (mql_browser_layer_get_instance_private(self)) MqlBrowserLayerPrivate();
}

namespace ui::browser {

void set_view(MqlBrowserLayer* layer, GtkWidget* view) {
  remove_view(layer);
  if (view == nullptr) return;
  *private_of(layer).view.borrow_mut() = gobject::Ref<GtkWidget>::ref(view);
  gtk_widget_set_parent(view, GTK_WIDGET(layer));
}

}  // namespace ui::browser
