#pragma once

// Easing curves: the eased progress between two keyframes, the named
// presets, CSS timing functions and the stored text form.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/content_error.hpp"

namespace model::motion {

struct Easing {
  struct Linear {
    friend bool operator==(const Linear&, const Linear&) = default;
  };
  // A CSS-style cubic Bézier from (0, 0) to (1, 1): x is time, y progress.
  struct CubicBezier {
    double x1 = 0.0;
    double y1 = 0.0;
    double x2 = 1.0;
    double y2 = 1.0;
    friend bool operator==(const CubicBezier&, const CubicBezier&) = default;
  };
  // A damped cosine settling at 1.
  struct Spring {
    double damping = 6.0;
    double frequency = 10.5;
    friend bool operator==(const Spring&, const Spring&) = default;
  };
  struct Bounce {
    friend bool operator==(const Bounce&, const Bounce&) = default;
  };

  // The variant index is the stored tag.
  std::variant<Linear, CubicBezier, Spring, Bounce> curve = CubicBezier{0.2, 0.9, 0.3, 1.0};

  // The easing of a keyframe that names none: the preset "ease-out".
  Easing() = default;
  template <class C>
  requires std::is_constructible_v<decltype(curve), C&&> Easing(C&& c)
      : curve(std::forward<C>(c)) {}  // NOLINT: implicit

  [[nodiscard]] static Easing linear() { return Linear{}; }
  [[nodiscard]] static Easing cubic_bezier(double x1, double y1, double x2, double y2) {
    return CubicBezier{x1, y1, x2, y2};
  }
  [[nodiscard]] static Easing spring(double damping, double frequency) {
    return Spring{damping, frequency};
  }
  [[nodiscard]] static Easing bounce() { return Bounce{}; }

  // Eased progress for linear progress t (clamped to 0..1 first).
  [[nodiscard]] static double apply(const Easing& easing, double t);

  // The preset keyword when the easing is exactly a preset.
  [[nodiscard]] static std::optional<std::string_view> keyword(const Easing& easing);
  [[nodiscard]] static std::string label(const Easing& easing);
  [[nodiscard]] static std::string to_text(const Easing& easing);
  [[nodiscard]] static std::optional<Easing> from_text(std::string_view text);
  [[nodiscard]] static std::optional<Easing> from_word(std::string_view text);
  [[nodiscard]] static std::optional<Easing> from_css(std::string_view text);

  // Outside numbers: refuses a parameter that is not finite.
  [[nodiscard]] static std::expected<Easing, ContentError> checked(Easing easing);

  friend bool operator==(const Easing&, const Easing&) = default;
};

}  // namespace model::motion
