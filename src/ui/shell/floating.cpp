#include "ui/shell/floating.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "ui/shell/path_icon.hpp"
#include "ui/shell/weak_signal.hpp"

namespace ui::shell {
namespace {

constexpr std::string_view kCloseIcon = "M2 2 L10 10 M10 2 L2 10";
constexpr double kFadeInMs = 120.0;
constexpr double kFadeOutMs = 90.0;
constexpr double kObstacleGap = 8.0;

std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>>& places() {
  thread_local std::map<std::string, std::pair<std::int32_t, std::int32_t>, std::less<>> map;
  return map;
}

std::optional<PanelRect> bounds_in(GtkWidget* widget, GtkWidget* target) {
  graphene_rect_t b;
  if (!gtk_widget_compute_bounds(widget, target, &b)) return std::nullopt;
  return PanelRect{b.origin.x, b.origin.y, b.size.width, b.size.height};
}

}  // namespace

std::pair<double, double> point_in_root(GtkWidget* widget, double x, double y) {
  GtkRoot* root = gtk_widget_get_root(widget);
  if (root == nullptr) return {x, y};
  const graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
  graphene_point_t out;
  if (!gtk_widget_compute_point(widget, GTK_WIDGET(root), &in, &out)) return {x, y};
  return {out.x, out.y};
}

std::int32_t margin_of(double position) {
  if (std::isnan(position) || position <= 0) return 0;
  const double r = std::round(position);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(r);
}

std::pair<double, double> default_panel_place(double w, double h, const PanelRect& ref,
                                              double host_width,
                                              std::span<const PanelRect> obstacles) {
  double x = ref.x + ref.width / 2 - w / 2;
  for (const PanelRect& o : obstacles) {
    if (!(x < o.x + o.width && x + w > o.x)) continue;
    x = o.x - w - kObstacleGap;
    if (x < 0) {
      x = o.x + o.width + kObstacleGap;
      if (host_width < x + w) x = 0;
    }
  }
  return {std::max(x, 0.0), std::max(ref.y + ref.height / 2 - h / 2, 0.0)};
}

std::shared_ptr<FloatingPanel> FloatingPanel::create(std::string name, GtkOverlay* host,
                                                     GtkWidget* reference,
                                                     std::vector<GtkWidget*> obstacles) {
  auto p = std::shared_ptr<FloatingPanel>(new FloatingPanel());
  p->name_ = std::move(name);
  p->host_ = host;
  p->reference_.set(reference);
  for (GtkWidget* o : obstacles) p->obstacles_.emplace_back(o);

  p->panel_ = GTK_WIDGET(g_object_ref_sink(
      g_object_new(GTK_TYPE_BOX, "orientation", GTK_ORIENTATION_VERTICAL, "spacing", 0,
                   "accessible-role", GTK_ACCESSIBLE_ROLE_DIALOG, nullptr)));
  gtk_widget_set_name(p->panel_, p->name_.c_str());
  gtk_widget_add_css_class(p->panel_, "floating-panel");
  gtk_widget_add_css_class(p->panel_, "chrome");
  gtk_widget_set_halign(p->panel_, GTK_ALIGN_START);
  gtk_widget_set_valign(p->panel_, GTK_ALIGN_START);
  gtk_widget_set_focusable(p->panel_, true);
  gtk_widget_set_visible(p->panel_, false);
  p->header_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(p->header_, "floating-head");
  gtk_widget_set_cursor_from_name(p->header_, "grab");
  p->title_ = gtk_label_new("");
  gtk_widget_add_css_class(p->title_, "panel-title");
  gtk_widget_set_hexpand(p->title_, true);
  gtk_label_set_xalign(GTK_LABEL(p->title_), 0);
  p->close_ = icon_button(kCloseIcon, 12, "Close");
  gtk_widget_add_css_class(p->close_, "mql");
  gtk_widget_add_css_class(p->close_, "ic");
  gtk_box_append(GTK_BOX(p->header_), p->title_);
  gtk_box_append(GTK_BOX(p->header_), p->close_);
  p->body_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(p->panel_), p->header_);
  gtk_box_append(GTK_BOX(p->panel_), p->body_);
  gtk_accessible_update_relation(GTK_ACCESSIBLE(p->panel_), GTK_ACCESSIBLE_RELATION_LABELLED_BY,
                                 p->title_, nullptr, -1);

  const std::weak_ptr<FloatingPanel> weak = p;
  connect(
      p->close_, "clicked",
      [](GtkButton*, gpointer data) {
        if (auto panel = held<FloatingPanel>(data)) panel->close();
      },
      weak);
  GtkEventController* keys = gtk_event_controller_key_new();
  connect(
      keys, "key-pressed",
      [](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) -> gboolean {
        if (keyval != GDK_KEY_Escape) return FALSE;
        if (auto panel = held<FloatingPanel>(data)) panel->close();
        return TRUE;
      },
      weak);
  gtk_widget_add_controller(p->panel_, keys);
  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  connect(
      drag, "drag-begin",
      [](GtkGestureDrag* g, double x, double y, gpointer data) {
        auto panel = held<FloatingPanel>(data);
        if (!panel) return;
        const auto [rx, ry] =
            point_in_root(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g)), x, y);
        panel->drag_begin(rx, ry);
      },
      weak);
  connect(
      drag, "drag-update",
      [](GtkGestureDrag* g, double, double, gpointer data) {
        auto panel = held<FloatingPanel>(data);
        if (!panel) return;
        // The header moves with the panel: the pointer is read where it is
        // now, not as an offset from where the header was.
        double x = 0, y = 0;
        GdkEventSequence* seq = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(g));
        if (!gtk_gesture_get_point(GTK_GESTURE(g), seq, &x, &y)) return;
        const auto [rx, ry] =
            point_in_root(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g)), x, y);
        panel->drag_update(rx, ry);
      },
      weak);
  gtk_widget_add_controller(p->header_, GTK_EVENT_CONTROLLER(drag));
  return p;
}

FloatingPanel::~FloatingPanel() {
  fade_->cancel();
  if (GtkWidget* parent = gtk_widget_get_parent(panel_)) {
    if (parent == GTK_WIDGET(host_)) gtk_overlay_remove_overlay(host_, panel_);
  }
  g_object_unref(panel_);
}

void FloatingPanel::set_close_listener(std::function<void()> listener) {
  on_close_ = std::move(listener);
}

void FloatingPanel::show(std::string_view title, GtkWidget* content) {
  gtk_label_set_text(GTK_LABEL(title_), std::string(title).c_str());
  if (content_ != nullptr && content_ != content) gtk_box_remove(GTK_BOX(body_), content_);
  if (content != nullptr && gtk_widget_get_parent(content) != body_) {
    gtk_box_append(GTK_BOX(body_), content);
  }
  content_ = content;
  if (gtk_widget_get_parent(panel_) == nullptr) gtk_overlay_add_overlay(host_, panel_);
  gtk_widget_set_visible(panel_, true);
  shown_ = true;
  place();
  anim::fade(fade_, panel_, 1.0, kFadeInMs, true);
  gtk_widget_grab_focus(panel_);
}

void FloatingPanel::close() {
  anim::fade(fade_, panel_, 0.0, kFadeOutMs, false);
  if (!shown_) return;
  shown_ = false;
  if (on_close_) on_close_();
}

void FloatingPanel::place() {
  if (auto at = remembered(name_)) {
    move_to(at->first, at->second);
    return;
  }
  int natural_w = 0, natural_h = 0;
  gtk_widget_measure(panel_, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_w, nullptr,
                     nullptr);
  gtk_widget_measure(panel_, GTK_ORIENTATION_VERTICAL, natural_w, nullptr, &natural_h, nullptr,
                     nullptr);
  const double w = std::max(0, natural_w - gtk_widget_get_margin_start(panel_) -
                                   gtk_widget_get_margin_end(panel_));
  const double h = std::max(0, natural_h - gtk_widget_get_margin_top(panel_) -
                                   gtk_widget_get_margin_bottom(panel_));
  GtkWidget* host = GTK_WIDGET(host_);
  const double host_width = gtk_widget_get_width(host);
  std::optional<PanelRect> ref;
  if (auto r = reference_.get<GtkWidget>()) ref = bounds_in(r.get(), host);
  if (!ref) ref = PanelRect{0, 0, host_width, static_cast<double>(gtk_widget_get_height(host))};
  std::vector<PanelRect> obstacles;
  for (const gobject::WeakRef& weak : obstacles_) {
    auto o = weak.get<GtkWidget>();
    if (!o || !gtk_widget_get_visible(o.get()) || !gtk_widget_get_mapped(o.get())) continue;
    if (auto b = bounds_in(o.get(), host)) obstacles.push_back(*b);
  }
  const auto [x, y] = default_panel_place(w, h, *ref, host_width, obstacles);
  move_to(margin_of(x), margin_of(y));
}

void FloatingPanel::move_to(std::int32_t x, std::int32_t y) {
  gtk_widget_set_margin_start(panel_, x);
  gtk_widget_set_margin_top(panel_, y);
  places().insert_or_assign(name_, std::pair{x, y});
}

void FloatingPanel::drag_begin(double root_x, double root_y) {
  press_x_ = root_x;
  press_y_ = root_y;
  start_x_ = gtk_widget_get_margin_start(panel_);
  start_y_ = gtk_widget_get_margin_top(panel_);
}

void FloatingPanel::drag_update(double root_x, double root_y) {
  move_to(margin_of(start_x_ + (root_x - press_x_)), margin_of(start_y_ + (root_y - press_y_)));
}

std::optional<std::pair<std::int32_t, std::int32_t>> FloatingPanel::remembered(
    std::string_view name) {
  auto it = places().find(name);
  if (it == places().end()) return std::nullopt;
  return it->second;
}

}  // namespace ui::shell
