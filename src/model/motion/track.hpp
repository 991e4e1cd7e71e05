#pragma once

// The animation of one object: per animated property a track of keyframes,
// and an optional motion path. Times are milliseconds from the start of the
// timeline; two key times closer than 1 ms count as one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "geom/curve.hpp"
#include "model/content_error.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/path.hpp"
#include "model/paint.hpp"

namespace model::motion {

// Key times closer than this are the same time.
inline constexpr double kSameTimeMs = 1.0;

class MotionProperty {
 public:
  enum Value : std::uint8_t {
    X = 0,
    Y = 1,
    Rotation = 2,  // degrees about the centre of the object's geometry
    Scale = 3,     // uniform, about the same centre
    Opacity = 4,   // factor on the object's own opacity
    Colour = 5,    // replaces the colour of the first solid fill
    Path = 6,      // progress along the motion path, 0..1
  };
  static constexpr int kCount = 7;

  constexpr MotionProperty() = default;
  constexpr MotionProperty(Value v) : value_(v) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }
  [[nodiscard]] constexpr std::uint8_t code() const { return value_; }
  [[nodiscard]] static std::optional<MotionProperty> from_code(std::uint8_t code);

  // "x", "y", "rotation", "scale", "opacity", "colour", "path".
  [[nodiscard]] static std::string_view name(MotionProperty p);
  // Trimmed, ASCII case-insensitive; also "rotate", "s", "o", "color".
  [[nodiscard]] static std::optional<MotionProperty> from_name(std::string_view text);

 private:
  Value value_ = X;
};

struct KeyValue {
  std::variant<double, paint::Rgba> value = 0.0;

  [[nodiscard]] static KeyValue number(double v) { return KeyValue{v}; }
  [[nodiscard]] static KeyValue colour(paint::Rgba c) { return KeyValue{c}; }
  [[nodiscard]] const double* as_number() const { return std::get_if<double>(&value); }
  [[nodiscard]] const paint::Rgba* as_colour() const { return std::get_if<paint::Rgba>(&value); }

  friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

struct Keyframe {
  // Shapes the stretch from the previous keyframe to this one.
  Easing easing;
  KeyValue value;
  double time = 0.0;  // never negative

  // Outside numbers: refuses a non-finite or negative time, a non-finite
  // value or easing parameter.
  [[nodiscard]] static std::expected<Keyframe, ContentError> checked(Keyframe key);

  friend bool operator==(const Keyframe&, const Keyframe&) = default;
};

using KeyList = std::shared_ptr<const std::vector<Keyframe>>;

struct Track {
  KeyList keys = std::make_shared<const std::vector<Keyframe>>();  // sorted by time; never null
  MotionProperty property;

  // The value of a sorted key list at time t; none for an empty list.
  [[nodiscard]] static std::optional<KeyValue> value_at(std::span<const Keyframe> keys, double t);

  friend bool operator==(const Track& a, const Track& b);
};

struct MotionSample {
  double x = 0.0;
  double y = 0.0;
  double rotation = 0.0;
  double scale = 1.0;
  double opacity = 1.0;
  std::optional<paint::Rgba> colour;

  friend bool operator==(const MotionSample&, const MotionSample&) = default;
};

struct Motion {
  std::vector<Track> tracks;  // sorted by property code, at most one per code
  std::optional<path::MotionPath> path;

  [[nodiscard]] static const Track* track(const Motion& motion, MotionProperty property);
  // The track of that property, appended empty (and the tracks re-sorted)
  // when missing. The reference is valid until the track list changes.
  static Track& track_mut(Motion& motion, MotionProperty property);
  [[nodiscard]] static std::optional<KeyValue> value_at(const Motion& motion,
                                                        MotionProperty property, double t);
  [[nodiscard]] static geom::Point position_at(const Motion& motion, double t);
  [[nodiscard]] static MotionSample sample(const Motion& motion, double t);
  [[nodiscard]] static double duration(const Motion& motion);
  [[nodiscard]] static std::vector<double> key_times(const Motion& motion);
  [[nodiscard]] static std::size_t key_count(const Motion& motion);
  [[nodiscard]] static std::optional<double> key_near(const Motion& motion, double t);

  // Outside numbers: refuses a non-finite key or path coordinate, a key list
  // out of time order, and two tracks of one property.
  [[nodiscard]] static std::expected<Motion, ContentError> checked(Motion motion);

  // --- Editing (motion/edit.cpp) ----------------------------------------
  // Each takes a motion and returns a new one; key lists of tracks an edit
  // does not change stay shared with the input. A key is at a time when it
  // lies within kSameTimeMs of it. Times that are negative or not finite
  // become 0.

  // Replaces the value (and the easing, when given) of the key at `time`,
  // keeping its time; else adds a key with the easing or "ease-out". A
  // value that is not finite leaves the motion as it is: callers refuse
  // such outside numbers first.
  [[nodiscard]] static Motion set_key(const Motion& motion, MotionProperty property, KeyValue value,
                                      std::optional<Easing> easing, double time);
  // Every key at `time`, in every track, gets the easing.
  [[nodiscard]] static Motion set_easing_at(const Motion& motion, double time,
                                            const Easing& easing);
  // In every track, the first key at `from` moves to `to`, replacing the
  // keys that were at `to`.
  [[nodiscard]] static Motion move_keys(const Motion& motion, double from, double to);
  // Drops the keys at `time`, and the tracks left without keys; the motion
  // path stays.
  [[nodiscard]] static Motion remove_keys_at(const Motion& motion, double time);
  // Every key time times `factor`, to the nearest hundredth of a
  // millisecond. A factor that is not a finite number above 0, or one that
  // would make a time infinite, leaves the motion as it is.
  [[nodiscard]] static Motion scale_times(const Motion& motion, double factor);

  // --- Motion paths (motion/follow.cpp) ---------------------------------
  enum class PathError : std::uint8_t {
    HasPath,       // "it has a motion path already"
    NotTwoPlaces,  // "it needs two places: move it, and key it, first"
    NoPath,        // "it needs two places"
  };
  [[nodiscard]] static Motion with_path(const Motion& motion, std::optional<path::MotionPath> path);
  // No path and no path tracks; the other tracks stay.
  [[nodiscard]] static Motion remove_path(const Motion& motion);
  // A smooth path through the positions keyed on the x and y tracks, with a
  // path key at each of their times reaching that position.
  [[nodiscard]] static std::expected<Motion, PathError> make_path_from_keys(const Motion& motion);
  // Follows `path` from the earliest key (or 0) over max(duration, 2) ms:
  // linear from progress 0, "ease-in-out" into 1.
  [[nodiscard]] static Motion attach_path(const Motion& motion, path::MotionPath path,
                                          double duration);
  // The path with one place moved (handles travel with it); path keys that
  // reach the places keep reaching them. None without a path, for an index
  // out of range or a point that is not finite.
  [[nodiscard]] static std::optional<Motion> move_path_place(const Motion& motion,
                                                             std::size_t place, geom::Point point);

  // --- File form (motion/json.cpp) ---------------------------------------
  // {"tracks": [{"prop", "keys": [{"t", "v", "e"}]}], "path": absolute SVG
  // path data (only with a path)}.
  [[nodiscard]] static nlohmann::json to_json(const Motion& motion);
  // Lenient: what cannot be read is left out; none when nothing could be
  // read (or a colour key holds a non-number).
  [[nodiscard]] static std::optional<Motion> from_json(const nlohmann::json& value);

  friend bool operator==(const Motion& a, const Motion& b);
};

// The text of a path error, as the motion commands show it.
[[nodiscard]] std::string message(Motion::PathError error);

}  // namespace model::motion
