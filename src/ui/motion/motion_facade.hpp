#pragma once

// What the timeline and its motion-path overlay ask of the window, without
// knowing the application's state: one object per window, built with the
// window. Objects are named by their uuid text; times are milliseconds. A
// uuid that names no object makes an operation do nothing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "ui/motion/motion_lanes.hpp"
#include "ui/motion/motion_path_overlay.hpp"

namespace ui::motion {

// The timeline as the panel draws it: the lanes (rows, keys, playhead and
// length) and the player's state.
struct TimelineView {
  LanesModel lanes;
  double speed = 1.0;
  bool playing = false;
  bool looping = true;
  bool auto_key = true;
  bool motion_paths = true;
};

// The operations in the order of their slots; the order is fixed.
class MotionFacade {
 public:
  virtual ~MotionFacade() = default;

  virtual TimelineView timeline() = 0;
  // Stops playing; the time is clamped to the timeline.
  virtual void seek(double ms) = 0;
  // Whether a playing playhead moved.
  virtual bool tick(double elapsed_ms) = 0;
  virtual void play_pause() = 0;
  virtual void toggle_loop() = 0;
  virtual void set_speed(double factor) = 0;
  virtual void toggle_auto_key() = 0;
  virtual void toggle_motion_paths() = 0;
  virtual void select_object(std::string_view uuid) = 0;
  // With `extend`, a key of that object within 1 ms of `ms` that is selected
  // already leaves the selection; otherwise it joins it.
  virtual void select_key(std::string_view uuid, double ms, bool extend) = 0;
  virtual void clear_key_selection() = 0;
  // Moves the keys selected when the drag began by `offset_ms` from where
  // they were, as a live preview; never before 0.
  virtual void drag_keys(double offset_ms) = 0;
  virtual void end_key_drag(bool commit) = 0;
  // An easing text such as "ease-in" or "cubic-bezier(…)"; other text does
  // nothing.
  virtual void set_easing(std::string_view text) = 0;
  virtual void delete_keys() = 0;
  virtual void add_key() = 0;
  // The selected objects' motion paths; none while they are switched off.
  virtual std::vector<MotionPathView> motion_paths() = 0;
  // (x, y) in document coordinates, as a live preview.
  virtual void move_path_point(std::string_view uuid, std::size_t point, double x, double y) = 0;
  virtual void end_path_point_move(bool commit) = 0;
  // Whether the command ran.
  virtual bool make_motion_path() = 0;
  virtual void remove_motion_path() = 0;
  // Hears the change kinds of the document; answers the listener's id.
  virtual std::uint64_t subscribe(std::function<void(std::uint8_t)> listener) = 0;
};

}  // namespace ui::motion
