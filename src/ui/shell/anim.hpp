#pragma once

// The chrome's one animation mechanism: a `Tween` per animated value, run
// on the frame clock of a driving widget and eased with the canvas's
// (0.22, 1, 0.36, 1) curve. Starting a run ends the one before, so a
// reversed slide goes on from wherever the value stood. With the desktop's
// animations off, or a duration of zero or less, the value jumps to its
// target in the same call and no tick is installed. GTK main thread only.

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui/gobject.hpp"

typedef struct _MqlChromeLayer MqlChromeLayer;

namespace ui::shell::anim {

inline constexpr std::array<double, 4> kCurve{0.22, 1.0, 0.36, 1.0};
// A value at or below this counts as closed or invisible.
inline constexpr double kClosed = 0.001;
// At or above this, fully open.
inline constexpr double kOpen = 0.999;

// Told each value of a run, the last one being the target itself.
using Apply = std::function<void(double)>;

class Tween {
 public:
  explicit Tween(double value = 0.0) : value_(value) {}
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;
  ~Tween();

  [[nodiscard]] double value() const { return value_; }
  // A run waits for or takes frames.
  [[nodiscard]] bool running() const { return run_.has_value(); }
  // Changes with every start, end and cancel of a run.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }
  // One frame of the current run at frame time `now_us` (microseconds);
  // the first frame is t = 0. Whether the run goes on.
  bool frame(std::int64_t now_us);
  // Ends the current run where it stands; its tick goes with it.
  void cancel();

 private:
  friend void run(const std::shared_ptr<Tween>&, GtkWidget*, double, double, Apply);
  struct Run {
    std::optional<std::int64_t> start_us;
    double duration_ms = 0;
    double from = 0;
    double to = 0;
    std::shared_ptr<const Apply> apply;
    gobject::WeakRef widget;
    guint tick = 0;
  };
  double value_ = 0;
  std::optional<Run> run_;
  std::uint64_t generation_ = 0;
};

// The eased value of a run from `from` to `to` after `elapsed_ms` of
// `duration_ms`.
[[nodiscard]] double eased(double from, double to, double elapsed_ms, double duration_ms);

// Starts a run of `tween` towards `target` over `duration_ms`, driven by the
// frame clock of `widget`, telling `apply` every value.
void run(const std::shared_ptr<Tween>& tween, GtkWidget* widget, double target,
         double duration_ms, Apply apply);

// The opacity of `widget` towards `target`; a widget faded to nothing is
// hidden unless `end_visible`.
void fade(const std::shared_ptr<Tween>& tween, GtkWidget* widget, double target,
          double duration_ms, bool end_visible);

// A floating child of the chrome layer moved along the way from `from` to
// `to` (layer coordinates); the tween's value is the fraction of the way.
struct Move {
  MqlChromeLayer* layer = nullptr;
  GtkWidget* child = nullptr;
  std::array<float, 2> from{};
  std::array<float, 2> to{};
};
void move_chrome_child(const std::shared_ptr<Tween>& tween, const Move& move, double target,
                       double duration_ms);

}  // namespace ui::shell::anim
