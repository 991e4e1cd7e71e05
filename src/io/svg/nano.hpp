#pragma once

// The SVG importer's element model: a stack of presentation-property
// frames whose top is the style in force, the outlines of drawn elements as
// cubic subpaths in user space, gradient definitions, class rules, the
// style in force at every element start, and the viewport transform. There
// is no element tree here: inheritance copies the parent's frame, and what
// the walk needs later lives in flat lists indexed by number.
//
// It never fails: unreadable numbers read as 0, unreadable colours as grey,
// outlines with too few points make nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/keyed_hash.hpp"
#include "io/mqli/model.hpp"
#include "io/svg/syntax.hpp"
#include "io/svg/xml.hpp"

namespace io::svg::nano {

using syntax::Transform;

struct Pt {
  double x = 0;
  double y = 0;
  bool operator==(const Pt&) const = default;
};

enum class Unit : std::uint8_t { User, Px, Pt, Pc, Mm, Cm, In, Percent, Em, Ex };

struct Coord {
  double value = 0;
  Unit unit = Unit::User;
  bool operator==(const Coord&) const = default;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Frames nested deeper than the XML reader tracks share the deepest one.
inline constexpr std::size_t kMaxStyles = xml::kMaxDepth;
inline constexpr std::size_t kMaxDashes = 8;
inline constexpr std::uint32_t kNoStyle = 4294967295u;

struct SvgStyle {
  std::string id;
  std::string fill_gradient;
  std::string stroke_gradient;
  std::vector<double> dashes;
  Transform transform;
  double opacity = 1;
  double fill_opacity = 1;
  double stroke_opacity = 1;
  double stroke_width = 1;
  double miter_limit = 4;
  double font_size = 0;
  double stop_opacity = 1;
  double stop_offset = 0;
  std::uint8_t fill_rule = 0;  // 0 nonzero, 1 even-odd
  std::uint8_t visible = 1;
  std::uint8_t line_join = 0;  // miter, round, bevel
  std::uint8_t line_cap = 0;   // butt, round, square
  Rgb fill_color;
  Rgb stroke_color;
  Rgb stop_color;
  std::uint8_t fill_kind = 1;  // 0 none, 1 colour, 2 gradient
  std::uint8_t stroke_kind = 0;
  bool operator==(const SvgStyle&) const = default;
};

struct SvgSubpath {
  std::vector<Pt> points;  // 1 + 3n, in document user space
  bool closed = false;
};

struct PaintBytes {
  std::uint8_t kind = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct SvgNode {
  std::string id;
  std::vector<SvgSubpath> subpaths;
  std::string fill_gradient;
  std::string stroke_gradient;
  std::vector<double> dashes;
  Transform transform;
  double stroke_width = 1;
  double miter_limit = 4;
  double opacity = 1;
  Pt bounds_min;
  Pt bounds_max;
  std::uint8_t fill_rule = 0;
  std::uint8_t visible = 1;
  PaintBytes fill;
  PaintBytes stroke;
  std::uint8_t line_join = 0;
  std::uint8_t line_cap = 0;
};

struct SvgViewTransform {
  double tx = 0, ty = 0, sx = 1, sy = 1, average = 1;
};

struct SvgClassRule {
  std::string selector;
  std::string declarations;
};

struct SvgGradientStop {
  double offset = 0;
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const SvgGradientStop&) const = default;
};

struct SvgGradientDef {
  std::string id;
  std::string href;
  std::vector<SvgGradientStop> stops;
  Coord x1{0, Unit::Percent}, y1{0, Unit::Percent};
  Coord x2{100, Unit::Percent}, y2{0, Unit::Percent};
  Coord cx{50, Unit::Percent}, cy{50, Unit::Percent};
  Coord r{50, Unit::Percent};
  Transform transform;
  std::uint8_t kind = 0;   // 0 linear, 1 radial
  std::uint8_t units = 1;  // 1 object bounding box, 0 user space
};

// None, a colour, or a gradient placed by `transform` (gradient space:
// linear from (0,0) to (0,1), radial the unit circle).
struct SvgPaint {
  enum class Kind : std::uint8_t { None, Color, Gradient } kind = Kind::None;
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  std::vector<SvgGradientStop> stops;
  Transform transform;
  std::uint8_t gradient_kind = 0;
};

struct SvgNodeGeometry {
  std::string id;
  mqli::MqliPath path;
  std::vector<double> dashes;
  SvgPaint fill;
  SvgPaint stroke;
  double stroke_width = 1;
  double miter_limit = 4;
  double opacity = 1;
  std::uint8_t visible = 1;
  std::uint8_t line_cap = 0;
  std::uint8_t line_join = 0;
};

using Attributes = std::vector<xml::XmlAttribute>;

// Readers of values as the model reads them.
struct Scanned {
  std::string_view token;
  std::size_t end = 0;
};
[[nodiscard]] Scanned scan_number(std::string_view text, std::size_t start);
[[nodiscard]] double parse_number(std::string_view text);
[[nodiscard]] Coord parse_coord(std::string_view text);
struct ColorValue {
  std::uint8_t r = 128, g = 128, b = 128;
  double alpha = 1;
  bool is_color = false;
};
// CSS colours: names, #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), hsl(), hsla().
[[nodiscard]] ColorValue parse_color_value(std::string_view text);
[[nodiscard]] std::string parse_url_ref(std::string_view text);

// The box of one cubic segment.
[[nodiscard]] std::pair<Pt, Pt> cubic_bounds(Pt p0, Pt p1, Pt p2, Pt p3);

class SvgElementModel {
 public:
  SvgElementModel();

  // ---- frames
  void push_style();
  void pop_style();
  [[nodiscard]] const SvgStyle& current_style() const { return styles[head]; }
  [[nodiscard]] SvgStyle& current_style() { return styles[head]; }
  [[nodiscard]] std::uint32_t snapshot_style();
  void record_element(std::uint32_t entry);

  // ---- outlines
  void move_to(Pt p);
  void line_to(Pt p);
  void cubic_to(Pt c1, Pt c2, Pt end);
  void quad_to(Pt start, Pt control, Pt end);
  void add_subpath(bool closed);
  [[nodiscard]] std::optional<SvgNode> finish_node();

  // ---- attributes
  bool parse_attribute(std::string_view name, std::string_view value);
  void apply_declarations(std::string_view text);
  void add_style_sheet(std::string_view text);
  [[nodiscard]] double to_px(Coord c, double origin, double extent) const;
  [[nodiscard]] double diagonal() const;

  // ---- elements
  void read_rect(const Attributes& attributes);
  void read_circle(const Attributes& attributes);
  void read_ellipse(const Attributes& attributes);
  void read_line(const Attributes& attributes);
  void read_poly(const Attributes& attributes, bool closed);
  void ellipse_outline(double cx, double cy, double rx, double ry);
  void read_path(const Attributes& attributes);
  void parse_path_data(std::string_view text);
  void read_gradient(const Attributes& attributes, std::uint8_t kind);
  void read_stop(const Attributes& attributes);
  [[nodiscard]] const SvgGradientDef* find_gradient(std::string_view id) const;
  [[nodiscard]] SvgPaint resolve_paint(std::uint8_t kind, const PaintBytes& colour,
                                       std::string_view gradient, const SvgNode& node,
                                       bool& missing) const;

  // ---- events
  [[nodiscard]] std::optional<std::size_t> start_element(std::string_view name,
                                                         const Attributes& attributes);
  void end_element(std::string_view name);
  void compute_view_transform();

  // The node of a shape element read with `base` as the style in force,
  // `matrix` acting first; the model is left as it was.
  [[nodiscard]] std::optional<SvgNode> shape_with_style(std::string_view name,
                                                        const Attributes& attributes,
                                                        const SvgStyle& base,
                                                        const Transform& matrix);

  std::optional<SvgViewTransform> view;
  std::vector<SvgStyle> styles;
  std::vector<Pt> points;
  std::vector<SvgSubpath> subpaths;
  std::vector<SvgNode> nodes;
  std::vector<SvgClassRule> class_rules;
  std::vector<SvgGradientDef> gradients;
  std::vector<std::uint32_t> element_styles;
  std::vector<SvgStyle> style_snapshots;
  std::unordered_map<std::string, std::size_t, base::KeyedHash, std::equal_to<>> gradient_ids;
  std::size_t head = 0;
  // Pushes refused at the depth limit, each undone by its own pop.
  std::size_t refused_pushes = 0;
  double view_min_x = 0, view_min_y = 0, view_width = 0, view_height = 0;
  double width = 0, height = 0;
  std::size_t element_count = 0;
  bool in_defs = false;
  bool in_style = false;
  bool style_changed = true;
  std::uint8_t align_x = 1, align_y = 1;
  std::uint8_t align_kind = 1;  // 0 none, 1 meet, 2 slice

 private:
  void set_paint(bool fill, std::string_view value);
  void read_dashes(std::string_view value);
  void apply_class(std::string_view value);
  bool read_shape(std::string_view name, const Attributes& attributes);
  // Class rules by selector, positions in the order read.
  std::unordered_map<std::string, std::vector<std::size_t>, base::KeyedHash, std::equal_to<>>
      rules_by_class_;
};

// The node's outline as file-model geometry placed by the view transform,
// with its paints resolved; sets `missing` when a gradient can't be.
[[nodiscard]] SvgNodeGeometry node_geometry(const SvgElementModel& model, const SvgNode& node,
                                            bool& missing);

}  // namespace io::svg::nano
