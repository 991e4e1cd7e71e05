#include "ui/shell/chrome_layer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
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

namespace {

constexpr std::int32_t kPanelWidth = 300;
constexpr float kEdge = 20;
constexpr float kGap = 8;

std::int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(v);
}

bool is_bottom(ChromePlacement p) {
  return p == ChromePlacement::BottomCenter || p == ChromePlacement::BottomBar ||
         p == ChromePlacement::AboveBottomBar;
}

struct Spot {
  float x = 0;
  float y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

}  // namespace

std::vector<Placed> place_children(const LayerNumbers& n, std::span<const ChildBox> children) {
  const float W = static_cast<float>(n.width);
  const float H = static_cast<float>(n.height);
  const float L =
      n.panels_overlay ? 0.0f : static_cast<float>(std::round(n.left_width * n.left_progress));
  const float R =
      n.panels_overlay ? 0.0f : static_cast<float>(std::round(n.right_width * n.right_progress));
  const float A = W - L - R;
  const float c = L + A / 2;

  // The pre-pass: the first visible child of each kind that others depend on.
  std::optional<float> bar_line;
  float w0 = 0, w1 = 0, w2 = 0;
  float top_left_h = -1, top_right_h = -1;
  bool has_bar = false, has_left = false, has_right = false, has_centre = false;
  for (const ChildBox& child : children) {
    if (!child.visible) continue;
    switch (child.placement) {
      case ChromePlacement::BottomBar:
        if (!has_bar) bar_line = H - 16 - static_cast<float>(child.height) - kGap;
        has_bar = true;
        break;
      case ChromePlacement::TopLeft:
        if (!has_left)
          w0 = static_cast<float>(child.width), top_left_h = static_cast<float>(child.height);
        has_left = true;
        break;
      case ChromePlacement::TopRight:
        if (!has_right)
          w1 = static_cast<float>(child.width), top_right_h = static_cast<float>(child.height);
        has_right = true;
        break;
      case ChromePlacement::TopCenter:
        if (!has_centre) w2 = static_cast<float>(child.width);
        has_centre = true;
        break;
      default:
        break;
    }
  }
  const float top_row = (has_left || has_right) ? std::max({top_left_h, top_right_h, 1.0f}) : 0.0f;
  const bool centre_fits = !has_centre || (c - w2 / 2 >= kEdge + L + w0 + (w0 > 0 ? kGap : 0) &&
                                           W - kEdge - R - w1 - (w1 > 0 ? kGap : 0) >= c + w2 / 2);

  const double t = std::clamp(n.card_progress, 0.0, 1.0);
  std::vector<std::pair<std::size_t, Spot>> spots;
  spots.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    const ChildBox& child = children[i];
    if (!child.visible) continue;
    const float w = static_cast<float>(child.width);
    const float h = static_cast<float>(child.height);
    Spot s{0, 0, child.width, child.height};
    switch (child.placement) {
      case ChromePlacement::TopLeft:
        s.x = kEdge + L, s.y = 16;
        break;
      case ChromePlacement::TopRight:
        s.x = W - kEdge - R - w, s.y = 16;
        break;
      case ChromePlacement::TopCenter:
        if (centre_fits) {
          s.x = c - w / 2, s.y = 14;
        } else {
          s.x = std::min(std::max(W - w, 0.0f), std::max(c - w / 2, 0.0f));
          s.y = top_row + 24;
        }
        break;
      case ChromePlacement::LeftMiddle:
        s.x = kEdge + L, s.y = std::round((H - h) / 2);
        break;
      case ChromePlacement::BottomCenter:
        s.x = std::round(c - w / 2), s.y = H - 16 - h;
        break;
      case ChromePlacement::AnchoredCard: {
        double sx = 20, sy = (H - h) / 2.0;
        if (n.anchor) {
          sx = n.anchor->x + n.anchor->width + 10.0;
          sy = n.anchor->y + n.anchor->height / 2.0 - h / 2.0;
        }
        const double tx = std::max((W - w) / 2.0, 0.0);
        const double ty = std::min(0.3 * H, std::max(H - h, 0.0f) * 1.0);
        double x = sx + t * (tx - sx), y = sy + t * (ty - sy);
        x = std::min(std::max(x, 0.0), static_cast<double>(std::max(W - w, 0.0f)));
        y = std::min(std::max(y, 0.0), static_cast<double>(std::max(H - h, 0.0f)));
        s.x = static_cast<float>(x), s.y = static_cast<float>(y);
        break;
      }
      case ChromePlacement::LeftPanel:
        s.x = static_cast<float>(-(1 - n.left_progress) * n.left_width), s.y = 0;
        s.width = n.left_width, s.height = n.height;
        break;
      case ChromePlacement::RightPanel:
        s.x = static_cast<float>(W - n.right_progress * n.right_width), s.y = 0;
        s.width = n.right_width, s.height = n.height;
        break;
      case ChromePlacement::LeftHandle:
        s.x = static_cast<float>(n.left_progress * n.left_width - 3), s.y = 0;
        s.width = 6, s.height = n.height;
        break;
      case ChromePlacement::RightHandle:
        s.x = static_cast<float>(W - n.right_progress * n.right_width - 3), s.y = 0;
        s.width = 6, s.height = n.height;
        break;
      case ChromePlacement::Free:
        s.x = std::min(std::max(W - w, 0.0f), std::max(child.x, 0.0f));
        s.y = std::min(std::max(H - h, 0.0f), std::max(child.y, 0.0f));
        break;
      case ChromePlacement::BottomBar:
        s.x = L + 100;
        s.width = saturate(std::min<double>(W, std::max<double>(A - 200, 320)));
        s.y = std::max(H - 16 - h, 0.0f);
        break;
      case ChromePlacement::AboveBottomBar:
        s.x = L + 100;
        s.width = saturate(std::min<double>(W, std::max<double>(A - 200, 320)));
        s.y = bar_line ? std::max(*bar_line - h, 0.0f) : std::max(H - 16 - h, 0.0f);
        break;
      case ChromePlacement::Backdrop:
        s.x = 0, s.y = 0, s.width = n.width, s.height = n.height;
        break;
    }
    spots.emplace_back(i, s);
  }

  std::vector<ChromeRect> obstacles;
  for (const auto& [i, s] : spots) {
    if (is_bottom(children[i].placement)) {
      obstacles.push_back({s.x, s.y, static_cast<float>(s.width), static_cast<float>(s.height)});
    }
  }

  std::vector<Placed> out;
  out.reserve(spots.size());
  for (auto& [i, s] : spots) {
    const ChildBox& child = children[i];
    if (child.placement == ChromePlacement::Free && child.avoid_bottom) {
      const float w = static_cast<float>(s.width), h = static_cast<float>(s.height);
      std::size_t moves = 0;
      bool moved = true;
      while (moved && moves <= obstacles.size()) {
        moved = false;
        for (const ChromeRect& o : obstacles) {
          if (s.x + w > o.x && o.x + o.width > s.x && s.y + h + kGap > o.y &&
              o.y + o.height + kGap > s.y) {
            s.y = o.y - kGap - h;
            moved = true;
            ++moves;
            break;
          }
        }
      }
      s.y = std::max(s.y, 0.0f);
      obstacles.push_back({s.x, s.y, w, h});
    }
    out.push_back({i, std::round(s.x), std::round(s.y), s.width, s.height});
  }
  return out;
}

}  // namespace ui::shell

namespace {

using ui::shell::ChromeChild;
using ui::shell::private_of;

void mql_chrome_layer_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_chrome_layer_parent_class)->constructed(object);
  gtk_widget_set_hexpand(GTK_WIDGET(object), true);
  gtk_widget_set_vexpand(GTK_WIDGET(object), true);
  auto& p = private_of(MQL_CHROME_LAYER(object));
  p.left_width = ui::shell::kPanelWidth;
  p.right_width = ui::shell::kPanelWidth;
}

void mql_chrome_layer_dispose(GObject* object) noexcept {
  std::vector<ChromeChild> children;
  std::swap(children, *private_of(MQL_CHROME_LAYER(object)).children.borrow_mut());
  for (auto& child : children) gtk_widget_unparent(child.widget.get());
  children.clear();
  G_OBJECT_CLASS(mql_chrome_layer_parent_class)->dispose(object);
}

void mql_chrome_layer_finalize(GObject* object) noexcept {
  private_of(MQL_CHROME_LAYER(object)).~ChromeLayerPrivate();
  G_OBJECT_CLASS(mql_chrome_layer_parent_class)->finalize(object);
}

std::vector<ChromeChild> children_of(MqlChromeLayer* layer) {
  return *private_of(layer).children.borrow();
}

void run_size_listener(std::shared_ptr<const ui::shell::SizeListener> listener) {
  auto* held = new std::shared_ptr<const ui::shell::SizeListener>(std::move(listener));
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        const auto& l = *static_cast<std::shared_ptr<const ui::shell::SizeListener>*>(data);
        if (l && *l) (*l)();
        return G_SOURCE_REMOVE;
      },
      held,
      [](gpointer data) {
        delete static_cast<std::shared_ptr<const ui::shell::SizeListener>*>(data);
      });
}

void mql_chrome_layer_size_allocate(GtkWidget* widget, int width, int height,
                                    int baseline) noexcept {
  auto* layer = MQL_CHROME_LAYER(widget);
  auto& p = private_of(layer);
  const bool changed = width != p.last_width || height != p.last_height;
  p.last_width = width;
  p.last_height = height;
  if (changed) {
    std::shared_ptr<const ui::shell::SizeListener> listener = *p.size_listener.borrow();
    if (listener) run_size_listener(std::move(listener));
  }

  ui::shell::LayerNumbers numbers{width,        height,        p.left_progress,  p.right_progress,
                                  p.left_width, p.right_width, p.panels_overlay, p.card_progress,
                                  std::nullopt};
  {
    ui::gobject::Ref<GtkWidget> anchor = *p.anchor.borrow();
    graphene_rect_t bounds;
    if (anchor && gtk_widget_compute_bounds(anchor.get(), widget, &bounds)) {
      numbers.anchor = ui::shell::ChromeRect{bounds.origin.x, bounds.origin.y, bounds.size.width,
                                             bounds.size.height};
    }
  }
  // Copied out: a child's measure may come back into the layer.
  const std::vector<ChromeChild> children = children_of(layer);
  std::vector<ui::shell::ChildBox> boxes;
  boxes.reserve(children.size());
  for (const ChromeChild& child : children) {
    ui::shell::ChildBox box{
        child.placement,   gtk_widget_get_visible(child.widget.get()) != 0, 1, 1, child.x, child.y,
        child.avoid_bottom};
    if (box.visible) {
      int natural = 0;
      gtk_widget_measure(child.widget.get(), GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural,
                         nullptr, nullptr);
      box.width = std::max(1, std::min(natural, width));
      int minimum = 0;
      gtk_widget_measure(child.widget.get(), GTK_ORIENTATION_VERTICAL, box.width, &minimum,
                         &natural, nullptr, nullptr);
      box.height = std::max(1, natural);
    }
    boxes.push_back(box);
  }
  for (const ui::shell::Placed& placed : ui::shell::place_children(numbers, boxes)) {
    graphene_point_t at = GRAPHENE_POINT_INIT(placed.x, placed.y);
    gtk_widget_allocate(children[placed.index].widget.get(), placed.width, placed.height, baseline,
                        gsk_transform_translate(nullptr, &at));
  }
  ui::gobject::Ref<GtkWidget> follower;
  {
    auto weak = p.follower.borrow();
    if (*weak) follower = (*weak)->get<GtkWidget>();
  }
  if (follower) gtk_widget_queue_allocate(follower.get());
}

gboolean mql_chrome_layer_contains(GtkWidget* widget, double x, double y) noexcept {
  for (const ChromeChild& child : children_of(MQL_CHROME_LAYER(widget))) {
    GtkWidget* w = child.widget.get();
    if (!gtk_widget_get_visible(w) || !gtk_widget_get_can_target(w)) continue;
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(w, widget, &bounds)) continue;
    const graphene_point_t point =
        GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    if (graphene_rect_contains_point(&bounds, &point)) return TRUE;
  }
  return FALSE;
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
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_chrome_layer_measure;
  widget_class->size_allocate = mql_chrome_layer_size_allocate;
  widget_class->contains = mql_chrome_layer_contains;
}

static void mql_chrome_layer_init(MqlChromeLayer* self) {
  new (mql_chrome_layer_get_instance_private(self)) MqlChromeLayerPrivate();
}

namespace ui::shell {

MqlChromeLayer* new_chrome_layer() {
  return MQL_CHROME_LAYER(g_object_new(MQL_TYPE_CHROME_LAYER, nullptr));
}

void add_floating(MqlChromeLayer* layer, GtkWidget* child, ChromePlacement placement) {
  private_of(layer).children.borrow_mut()->push_back(
      ChromeChild{gobject::Ref<GtkWidget>::ref(child), 0, 0, false, placement});
  gtk_widget_set_parent(child, GTK_WIDGET(layer));
  gtk_widget_queue_allocate(GTK_WIDGET(layer));
}

void remove_floating(MqlChromeLayer* layer, GtkWidget* child) {
  gobject::Ref<GtkWidget> removed;
  {
    auto children = private_of(layer).children.borrow_mut();
    auto it = std::find_if(children->begin(), children->end(),
                           [&](const ChromeChild& c) { return c.widget.get() == child; });
    if (it != children->end()) {
      removed = std::move(it->widget);
      children->erase(it);
    }
  }
  if (removed) gtk_widget_unparent(removed.get());
  gtk_widget_queue_allocate(GTK_WIDGET(layer));
}

void set_avoid_bottom(MqlChromeLayer* layer, GtkWidget* child) {
  for (ChromeChild& c : *private_of(layer).children.borrow_mut()) {
    if (c.widget.get() == child) c.avoid_bottom = true;
  }
}

void set_child_position(MqlChromeLayer* layer, GtkWidget* child, float x, float y) {
  for (ChromeChild& c : *private_of(layer).children.borrow_mut()) {
    if (c.widget.get() == child) c.x = x, c.y = y;
  }
  gtk_widget_queue_allocate(GTK_WIDGET(layer));
}

void set_anchor(MqlChromeLayer* layer, GtkWidget* anchor) {
  *private_of(layer).anchor.borrow_mut() =
      anchor != nullptr ? gobject::Ref<GtkWidget>::ref(anchor) : gobject::Ref<GtkWidget>();
}

void set_follower(MqlChromeLayer* layer, GtkWidget* follower) {
  *private_of(layer).follower.borrow_mut() = std::make_optional<gobject::WeakRef>(follower);
}

void set_size_listener(MqlChromeLayer* layer, SizeListener listener) {
  *private_of(layer).size_listener.borrow_mut() =
      std::make_shared<const SizeListener>(std::move(listener));
}

void set_card_progress(MqlChromeLayer* layer, double progress) {
  auto& p = private_of(layer);
  const bool changed =
      std::abs(progress - p.card_progress) > std::numeric_limits<double>::epsilon();
  p.card_progress = progress;
  if (changed) gtk_widget_queue_allocate(GTK_WIDGET(layer));
}

std::vector<ChromeRect> bottom_chrome_rects(MqlChromeLayer* layer) {
  std::vector<ChromeRect> rects;
  for (const ChromeChild& child : children_of(layer)) {
    GtkWidget* w = child.widget.get();
    if (!is_bottom(child.placement) || !gtk_widget_get_visible(w) || !gtk_widget_get_mapped(w)) {
      continue;
    }
    graphene_rect_t b;
    if (!gtk_widget_compute_bounds(w, GTK_WIDGET(layer), &b)) continue;
    rects.push_back({b.origin.x, b.origin.y, b.size.width, b.size.height});
  }
  return rects;
}

}  // namespace ui::shell
