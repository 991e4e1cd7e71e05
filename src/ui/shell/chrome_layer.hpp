#pragma once

// The layer of floating chrome (panels, bars, menus) over the canvas. It
// places each child itself by the placement chosen when the child was
// added, and takes the pointer only where a child lies, so the canvas
// below keeps every click that misses the chrome.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_CHROME_LAYER (mql_chrome_layer_get_type())
G_DECLARE_FINAL_TYPE(MqlChromeLayer, mql_chrome_layer, MQL, CHROME_LAYER, GtkWidget)
G_END_DECLS

namespace ui::shell {

enum class ChromePlacement : std::uint8_t {
  TopLeft = 0,
  TopRight = 1,
  TopCenter = 2,
  LeftMiddle = 3,
  BottomCenter = 4,
  AnchoredCard = 5,
  LeftPanel = 6,
  RightPanel = 7,
  LeftHandle = 8,
  RightHandle = 9,
  Free = 10,
  BottomBar = 11,
  Backdrop = 12,
  AboveBottomBar = 13,
};

struct ChromeChild {
  gobject::Ref<GtkWidget> widget;
  float x = 0;
  float y = 0;
  bool avoid_bottom = false;
  ChromePlacement placement = ChromePlacement::TopLeft;
};

// Told, on an idle after the allocation, that the layer's size changed.
using SizeListener = std::function<void()>;

struct ChromeLayerPrivate {
  base::CheckedCell<std::vector<ChromeChild>> children;
  base::CheckedCell<gobject::Ref<GtkWidget>> anchor;
  base::CheckedCell<std::optional<gobject::WeakRef>> follower;
  double left_progress = 0;
  double right_progress = 0;
  std::int32_t last_width = 0;
  std::int32_t last_height = 0;
  base::CheckedCell<std::shared_ptr<const SizeListener>> size_listener;
  double card_progress = 0;
  std::int32_t left_width = 0;  // 300 once constructed
  std::int32_t right_width = 0;
  bool panels_overlay = false;
};

[[nodiscard]] ChromeLayerPrivate& private_of(MqlChromeLayer* layer);

[[nodiscard]] MqlChromeLayer* new_chrome_layer();
// Adds a child at (0, 0); the same widget may be added again.
void add_floating(MqlChromeLayer* layer, GtkWidget* child, ChromePlacement placement);
// Removes the first entry of `child`; anything else only queues a layout.
void remove_floating(MqlChromeLayer* layer, GtkWidget* child);
// The caller queues the allocation.
void set_avoid_bottom(MqlChromeLayer* layer, GtkWidget* child);
void set_child_position(MqlChromeLayer* layer, GtkWidget* child, float x, float y);
void set_anchor(MqlChromeLayer* layer, GtkWidget* anchor);  // null: none
void set_follower(MqlChromeLayer* layer, GtkWidget* follower);
void set_size_listener(MqlChromeLayer* layer, SizeListener listener);
// Queues an allocation only for a change above the smallest double step.
void set_card_progress(MqlChromeLayer* layer, double progress);

struct ChromeRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  friend bool operator==(const ChromeRect&, const ChromeRect&) = default;
};

// Visible, mapped children placed at the bottom, in child order.
[[nodiscard]] std::vector<ChromeRect> bottom_chrome_rects(MqlChromeLayer* layer);

// --- The layout itself, without widgets.

// One child as the layout sees it: its measured size (at least 1 × 1, the
// width at most the layer's) and its stored position.
struct ChildBox {
  ChromePlacement placement = ChromePlacement::Free;
  bool visible = true;
  std::int32_t width = 1;
  std::int32_t height = 1;
  float x = 0;
  float y = 0;
  bool avoid_bottom = false;
};

struct LayerNumbers {
  std::int32_t width = 0;
  std::int32_t height = 0;
  double left_progress = 0;
  double right_progress = 0;
  std::int32_t left_width = 300;
  std::int32_t right_width = 300;
  bool panels_overlay = false;
  double card_progress = 0;
  std::optional<ChromeRect> anchor;  // in layer coordinates
};

struct Placed {
  std::size_t index = 0;
  float x = 0;  // the translation given to the child, rounded
  float y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// Where each visible child goes, in child order.
[[nodiscard]] std::vector<Placed> place_children(const LayerNumbers& layer,
                                                 std::span<const ChildBox> children);

}  // namespace ui::shell
