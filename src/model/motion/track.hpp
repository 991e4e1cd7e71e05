#pragma once

// The animation of one object: per animated property a track of keyframes,
// and an optional motion path. Times are milliseconds from the start of the
// timeline; two key times closer than 1 ms count as one.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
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

  friend bool operator==(const Motion& a, const Motion& b);
};

}  // namespace model::motion
