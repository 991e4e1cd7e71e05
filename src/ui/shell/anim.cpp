#include "ui/shell/anim.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/canvas/viewport.hpp"
#include "ui/icons/mode_icon.hpp"
#include "ui/shell/chrome_layer.hpp"

namespace ui::shell::anim {
namespace {

// What a tick holds: the tween and the run it was installed for.
struct TickData {
  std::shared_ptr<Tween> tween;
  std::uint64_t generation = 0;
};

}  // namespace

Tween::~Tween() {
  cancel();
}

double eased(double from, double to, double elapsed_ms, double duration_ms) {
  double t = duration_ms > 0 ? elapsed_ms / duration_ms : 1.0;
  if (std::isnan(t)) t = 1.0;
  t = std::clamp(t, 0.0, 1.0);
  if (t >= 1.0) return to;
  return from + (to - from) * ui::cubic_bezier_ease(kCurve, t);
}

void Tween::cancel() {
  if (!run_) return;
  Run old = std::move(*run_);
  run_.reset();
  ++generation_;
  if (old.tick != 0) {
    if (auto widget = old.widget.get<GtkWidget>()) {
      gtk_widget_remove_tick_callback(widget.get(), old.tick);
    }
  }
}

bool Tween::frame(std::int64_t now_us) {
  if (!run_) return false;
  const std::uint64_t generation = generation_;
  if (!run_->start_us) run_->start_us = now_us;
  const double elapsed_ms = static_cast<double>(now_us - *run_->start_us) / 1000.0;
  const double value = eased(run_->from, run_->to, elapsed_ms, run_->duration_ms);
  const bool done = elapsed_ms >= run_->duration_ms;
  value_ = value;
  std::shared_ptr<const Apply> apply = run_->apply;
  if (done) {
    // The tick ends by its answer; nothing to remove by hand.
    run_.reset();
    ++generation_;
  }
  if (apply && *apply) (*apply)(value);
  // A run started by `apply` has a tick of its own.
  return !done && generation == generation_;
}

void run(const std::shared_ptr<Tween>& tween, GtkWidget* widget, double target,
         double duration_ms, Apply apply) {
  tween->cancel();
  if (!(duration_ms > 0) || !ui::icons::animations_enabled(widget)) {
    tween->value_ = target;
    if (apply) apply(target);
    return;
  }
  Tween::Run r;
  r.duration_ms = duration_ms;
  r.from = tween->value_;
  r.to = target;
  r.apply = std::make_shared<const Apply>(std::move(apply));
  r.widget.set(widget);
  tween->run_ = std::move(r);
  ++tween->generation_;
  auto* data = new TickData{tween, tween->generation_};
  tween->run_->tick = gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget*, GdkFrameClock* clock, gpointer user) -> gboolean {
        auto* d = static_cast<TickData*>(user);
        if (d->tween->generation() != d->generation) return G_SOURCE_REMOVE;
        return d->tween->frame(gdk_frame_clock_get_frame_time(clock)) ? G_SOURCE_CONTINUE
                                                                       : G_SOURCE_REMOVE;
      },
      data, [](gpointer user) { delete static_cast<TickData*>(user); });
}

void fade(const std::shared_ptr<Tween>& tween, GtkWidget* widget, double target,
          double duration_ms, bool end_visible) {
  gobject::WeakRef weak(widget);
  run(tween, widget, target, duration_ms, [weak = std::make_shared<gobject::WeakRef>(std::move(weak)),
                                           end_visible](double v) {
    auto w = weak->get<GtkWidget>();
    if (!w) return;
    gtk_widget_set_opacity(w.get(), v);
    if (v <= kClosed && !end_visible) gtk_widget_set_visible(w.get(), false);
  });
}

void move_chrome_child(const std::shared_ptr<Tween>& tween, const Move& move, double target,
                       double duration_ms) {
  auto layer = std::make_shared<gobject::WeakRef>(move.layer);
  GtkWidget* child = move.child;
  const auto from = move.from;
  const auto to = move.to;
  run(tween, move.child, target, duration_ms, [layer, child, from, to](double v) {
    auto held = layer->get<MqlChromeLayer>();
    if (!held) return;
    const float f = static_cast<float>(v);
    // Moves every entry of the child and queues the layer's allocation.
    set_child_position(held.get(), child, from[0] + f * (to[0] - from[0]),
                       from[1] + f * (to[1] - from[1]));
  });
}

}  // namespace ui::shell::anim
