#pragma once

// Fill layers of an object (solid colour or gradient) and the blend modes,
// with the three written forms of a blend mode.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "geom/curve.hpp"
#include "model/attr_map.hpp"
#include "model/content_error.hpp"
#include "model/ids.hpp"

namespace model::paint {

// Straight (not premultiplied) alpha; components nominally 0..1.
struct Rgba {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  float a = 1.0f;

  // Equal at 8 bits per channel: each channel as round(c × 255) with halves
  // away from zero, a negative or not-a-number channel as 0, above 1 as 255.
  [[nodiscard]] static bool same_8bit(const Rgba& a, const Rgba& b);

  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A callback that sees, and may change, one colour: the context and the
// function of a C-style visitor in one small value. It refers to the
// callable it was made from, which must outlive it (pass a lambda straight
// into the call that visits).
class ColourVisitor {
 public:
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ColourVisitor> && std::is_invocable_v<F&, Rgba&>)
      ColourVisitor(F&& f)  // NOLINT: implicit, like a function reference
      : context_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* context, Rgba& colour) {
          (*static_cast<std::remove_reference_t<F>*>(context))(colour);
        }) {}

  void operator()(Rgba& colour) const { call_(context_, colour); }

 private:
  void* context_;
  void (*call_)(void*, Rgba&);
};

class BlendMode {
 public:
  enum Value : std::uint8_t {
    Normal = 0,
    Multiply = 1,
    Screen = 2,
    Overlay = 3,
    SoftLight = 4,
    Darken = 5,
    Lighten = 6,
    Difference = 7,
    ColorDodge = 8,
    ColorBurn = 9,
    Hue = 10,
    Saturation = 11,
    Color = 12,
    Luminosity = 13,
  };
  static constexpr int kCount = 14;

  constexpr BlendMode() = default;
  constexpr BlendMode(Value v) : value_(v) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }

  [[nodiscard]] constexpr std::uint8_t code() const { return value_; }
  // The mode of a stored byte; none above 13.
  [[nodiscard]] static std::optional<BlendMode> from_code(std::uint8_t code);

  // "Soft Light": the Properties panel and the document file.
  [[nodiscard]] static std::string_view label(BlendMode mode);
  // Exact match only (case and space as written by label).
  [[nodiscard]] static std::optional<BlendMode> from_label(std::string_view text);
  // "soft-light": agents.
  [[nodiscard]] static std::string_view agent_name(BlendMode mode);
  // Typed words: letters and digits only, any case ("soft_light", "Dodge").
  [[nodiscard]] static std::optional<BlendMode> parse_loose(std::string_view text);

 private:
  Value value_ = Normal;
};

struct GradientStop {
  float offset = 0.0f;
  Rgba color;

  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

using GradientStops = std::shared_ptr<const std::vector<GradientStop>>;

[[nodiscard]] GradientStops make_stops(std::vector<GradientStop> stops);
// The process-wide empty stop list.
[[nodiscard]] GradientStops empty_stops();

// Gradient geometry is in bounding-box units: (0, 0) top-left, (1, 1)
// bottom-right of the box the paint fills.
struct Solid {
  Rgba color;
  friend bool operator==(const Solid&, const Solid&) = default;
};
struct Linear {
  geom::Point start;
  geom::Point end;
  GradientStops stops = empty_stops();  // never null
  friend bool operator==(const Linear& a, const Linear& b);
};
struct Radial {
  geom::Point start;                    // centre
  geom::Point end;                      // a point on the circle of the last stop
  GradientStops stops = empty_stops();  // never null
  friend bool operator==(const Radial& a, const Radial& b);
};

// The variant index is the stored tag: 0 Solid, 1 Linear, 2 Radial.
using PaintKind = std::variant<Solid, Linear, Radial>;

// "solid", "linear", "radial".
[[nodiscard]] std::string_view file_word(const PaintKind& kind);
// "solid", "linearGradient", "radialGradient".
[[nodiscard]] std::string_view agent_word(const PaintKind& kind);

// The stops of a gradient kind; null for Solid.
[[nodiscard]] const std::vector<GradientStop>* gradient_stops(const PaintKind& kind);

// Radius of a radial gradient in document units over the box (x0, y0, x1, y1):
// the distance of the mapped points, never below 0.001.
[[nodiscard]] double radial_radius(const Radial& radial, double x0, double y0, double x1,
                                   double y1);

// Further bindings of a paint; shared between copies, never changed in place.
struct PaintExtra {
  AttrMap attrs = AttrMap::shared_empty();
  // Design-token id (the key of the document's token map).
  std::optional<std::uint64_t> token;
  // Swatch name, used when the paint has no swatch node.
  std::optional<SharedText> swatch;

  friend bool operator==(const PaintExtra& a, const PaintExtra& b);
};

struct Paint {
  bool visible = true;
  float opacity = 1.0f;
  PaintKind kind = Solid{};
  BlendMode blend = BlendMode::Normal;
  std::optional<NodeId> swatch_node;
  std::shared_ptr<const PaintExtra> extra;

  [[nodiscard]] static Paint solid(Rgba color);

  // Outside numbers: refuses a non-finite opacity, colour component, stop
  // offset or gradient point, and more than kMaxStops stops. Out-of-range
  // (but finite) values are kept; they are clamped where drawn.
  static constexpr std::size_t kMaxStops = 4096;
  [[nodiscard]] static std::expected<Paint, ContentError> checked(Paint paint);

  [[nodiscard]] std::optional<std::uint64_t> token() const {
    return extra ? extra->token : std::nullopt;
  }
  // The same paint bound to the token (or unbound), other extras kept.
  [[nodiscard]] Paint with_token(std::optional<std::uint64_t> token) const;

  // The colour text takes from this paint: solid colour or first stop, alpha
  // times opacity; none for a gradient without stops.
  [[nodiscard]] std::optional<Rgba> text_color() const;

  // Visits the solid colour, or each gradient stop's colour in order (the
  // stops go into a new shared list). Opacity, visibility and blend are not
  // colours. (model/colors.cpp)
  static void for_each_colour(Paint& paint, ColourVisitor visit);

  // Numbers by value, so a paint holding a not-a-number equals nothing.
  friend bool operator==(const Paint& a, const Paint& b);
};

// Outside numbers for a colour: every component must be finite.
[[nodiscard]] std::expected<Rgba, ContentError> checked_rgba(Rgba color, std::string_view field);

}  // namespace model::paint

namespace model {
using paint::BlendMode;
using paint::Paint;
using paint::Rgba;
}  // namespace model
