#pragma once

// The layer of floating chrome (panels, bars) over the canvas.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_CHROME_LAYER (mql_chrome_layer_get_type())
G_DECLARE_FINAL_TYPE(MqlChromeLayer, mql_chrome_layer, MQL, CHROME_LAYER, GtkWidget)
G_END_DECLS

namespace ui::shell {

struct FloatingChild {
  gobject::Ref<GtkWidget> widget;
  float x = 0;
  float y = 0;
  bool flag = false;
  std::uint8_t placement = 0;
};

// Told the new width and height when the allocated size changes.
using ResizeListener = std::function<void(int, int)>;

struct ChromeLayerPrivate {
  base::CheckedCell<std::vector<FloatingChild>> floating;
  base::CheckedCell<gobject::Ref<GtkWidget>> anchor;
  base::CheckedCell<std::optional<gobject::WeakRef>> weak;
  double left_progress = 0;
  double right_progress = 0;
  std::int32_t last_width = 0;
  std::int32_t last_height = 0;
  base::CheckedCell<std::shared_ptr<const ResizeListener>> on_resize;
  double everything_progress = 0;
  std::int32_t left_width = 0;  // 300 once constructed
  std::int32_t right_width = 0;
  bool narrow = false;
};

[[nodiscard]] ChromeLayerPrivate& private_of(MqlChromeLayer* layer);

// Adds a floating child at (0, 0) with its placement kind.
void add_floating(MqlChromeLayer* layer, GtkWidget* child, std::uint8_t placement);

}  // namespace ui::shell
