#pragma once

// One outline drawn along an object's path: its paint, width and line
// options, with the words the document file stores for each option.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "model/attr_map.hpp"
#include "model/content_error.hpp"
#include "model/paint.hpp"

namespace geom::stroke {
struct StrokeShape;
}

namespace model::paint {

// Numbered as the GTK scene graph numbers caps and joins.
enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };
enum class StrokeAlign : std::uint8_t { Center = 0, Inside = 1, Outside = 2 };
enum class WidthProfile : std::uint8_t {
  Uniform = 0,
  TaperStart = 1,
  TaperEnd = 2,
  Bulge = 3,
  Custom = 4,
};
enum class ArrowKind : std::uint8_t {
  None = 0,
  Arrow = 1,
  Triangle = 2,
  Circle = 3,
  Square = 4,
  Bar = 5,
};

// The stored word of each value; empty for WidthProfile::Uniform and
// ArrowKind::None, whose key the document file leaves out.
[[nodiscard]] std::string_view stored_word(LineCap v);
[[nodiscard]] std::string_view stored_word(LineJoin v);
[[nodiscard]] std::string_view stored_word(StrokeAlign v);
[[nodiscard]] std::string_view stored_word(WidthProfile v);
[[nodiscard]] std::string_view stored_word(ArrowKind v);

// Exact stored words; none for anything else (the empty word included).
[[nodiscard]] std::optional<LineCap> line_cap_from_word(std::string_view word);
[[nodiscard]] std::optional<LineJoin> line_join_from_word(std::string_view word);
[[nodiscard]] std::optional<StrokeAlign> stroke_align_from_word(std::string_view word);
[[nodiscard]] std::optional<WidthProfile> width_profile_from_word(std::string_view word);
[[nodiscard]] std::optional<ArrowKind> arrow_kind_from_word(std::string_view word);

// Half-widths are absolute document units on each side of the path.
struct WidthPoint {
  double t = 0.0;  // fraction of the whole outline's length
  double left = 0.0;
  double right = 0.0;

  friend bool operator==(const WidthPoint&, const WidthPoint&) = default;
};

struct Stroke {
  Paint paint;
  double width = 1.0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  double miter_limit = 10.0;
  // Dash and gap lengths in turn, document units; never null.
  std::shared_ptr<const std::vector<double>> dashes = empty_dashes();
  bool align_dashes = false;
  StrokeAlign align = StrokeAlign::Center;
  WidthProfile width_profile = WidthProfile::Uniform;
  // Never null.
  std::shared_ptr<const std::vector<WidthPoint>> width_points = empty_width_points();
  ArrowKind start_arrow = ArrowKind::None;
  ArrowKind end_arrow = ArrowKind::None;
  double arrow_scale = 100.0;  // percent
  AttrMap attrs = AttrMap::shared_empty();

  [[nodiscard]] static Stroke solid(Rgba color, double width);

  // Outside numbers: refuses a non-finite or negative width, dash length or
  // half-width, a non-finite miter limit, arrow scale or width-point position,
  // and lists past the bounds below; raises a miter limit below 1 to 1 and
  // keeps the arrow scale within 1..1000 (as the document file is read). The
  // paint is checked too.
  static constexpr std::size_t kMaxDashes = 1024;
  static constexpr std::size_t kMaxWidthPoints = 65536;
  [[nodiscard]] static std::expected<Stroke, ContentError> checked(Stroke stroke);

  // The stroke as the outliner takes it (geom/stroke/shape.hpp).
  [[nodiscard]] static geom::stroke::StrokeShape outline_shape(const Stroke& stroke);

  // Drawn at all: paint visible with opacity above 0 and width above 0.
  [[nodiscard]] bool is_drawn() const;
  // Needs the outliner rather than a plain line (width points, alignment,
  // profile, arrows, or aligned dashes with a pattern).
  [[nodiscard]] bool needs_outline() const;

  // Lists element by element, numbers by value (a NaN equals nothing).
  friend bool operator==(const Stroke& a, const Stroke& b);

  // The process-wide empty lists new strokes share.
  [[nodiscard]] static std::shared_ptr<const std::vector<double>> empty_dashes();
  [[nodiscard]] static std::shared_ptr<const std::vector<WidthPoint>> empty_width_points();
};

}  // namespace model::paint

namespace model {
using paint::Stroke;
}  // namespace model
