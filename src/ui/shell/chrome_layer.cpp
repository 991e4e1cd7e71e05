#include "ui/shell/chrome_layer.hpp"

#include <new>
#include <utility>

struct _MqlChromeLayer {
  GtkWidget parent_instance;
};

using MqlChromeLayerPrivate = ui::shell::ChromeLayerPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlChromeLayer, mql_chrome_layer, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlChromeLayer");
                        G_ADD_PRIVATE(MqlChromeLayer))

namespace ui::shell {

ChromeLayerPrivate& private_of(MqlChromeLayer* layer) {
  return *static_cast<ChromeLayerPrivate*>(mql_chrome_layer_get_instance_private(layer));
}

}  // namespace ui::shell

namespace {

using ui::shell::private_of;

constexpr std::int32_t kPanelWidth = 300;

void mql_chrome_layer_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_chrome_layer_parent_class)->constructed(object);
  gtk_widget_set_hexpand(GTK_WIDGET(object), true);
  gtk_widget_set_vexpand(GTK_WIDGET(object), true);
  auto& p = private_of(MQL_CHROME_LAYER(object));
  p.left_width = kPanelWidth;
  p.right_width = kPanelWidth;
}

void mql_chrome_layer_dispose(GObject* object) noexcept {
  std::vector<ui::shell::FloatingChild> floating;
  std::swap(floating, *private_of(MQL_CHROME_LAYER(object)).floating.borrow_mut());
  for (auto& child : floating) gtk_widget_unparent(child.widget.get());
  floating.clear();
  G_OBJECT_CLASS(mql_chrome_layer_parent_class)->dispose(object);
}

void mql_chrome_layer_finalize(GObject* object) noexcept {
  private_of(MQL_CHROME_LAYER(object)).~ChromeLayerPrivate();
  G_OBJECT_CLASS(mql_chrome_layer_parent_class)->finalize(object);
}

void mql_chrome_layer_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                              int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 0;
  *minimum_baseline = *natural_baseline = -1;
}

}  // namespace

static void mql_chrome_layer_class_init(MqlChromeLayerClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_chrome_layer_constructed;
  object_class->dispose = mql_chrome_layer_dispose;
  object_class->finalize = mql_chrome_layer_finalize;

  ui::gobject::require_gtk_main_thread("MqlChromeLayer");
  GTK_WIDGET_CLASS(klass)->measure = mql_chrome_layer_measure;
}

static void mql_chrome_layer_init(MqlChromeLayer* self) {
  new (mql_chrome_layer_get_instance_private(self)) MqlChromeLayerPrivate();
}

namespace ui::shell {

void add_floating(MqlChromeLayer* layer, GtkWidget* child, std::uint8_t placement) {
  private_of(layer).floating.borrow_mut()->push_back(
      FloatingChild{gobject::Ref<GtkWidget>::ref(child), 0, 0, false, placement});
  gtk_widget_set_parent(child, GTK_WIDGET(layer));
}

}  // namespace ui::shell
