#pragma once

// The layer over the canvas that shows a live web page and forwards input
// to it.

#include <gtk/gtk.h>

#include <memory>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_BROWSER_LAYER (mql_browser_layer_get_type())
G_DECLARE_FINAL_TYPE(MqlBrowserLayer, mql_browser_layer, MQL, BROWSER_LAYER, GtkWidget)
G_END_DECLS

namespace ui::browser {

// The page shown: its view, input forwarding and drawing.
class PageState;

struct BrowserLayerPrivate {
  base::CheckedCell<std::shared_ptr<PageState>> page;
  // An invisible, focusable child that takes the keyboard for the page.
  base::CheckedCell<gobject::Ref<GtkWidget>> view;
};

[[nodiscard]] BrowserLayerPrivate& private_of(MqlBrowserLayer* layer);

// Replaces the page view child (none removes it).
void set_view(MqlBrowserLayer* layer, GtkWidget* view);

}  // namespace ui::browser
