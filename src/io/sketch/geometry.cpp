#include <array>
#include <cctype>
#include <charconv>
#include <cmath>

#include "io/import/geom.hpp"
#include "io/sketch/sketch.hpp"

namespace io::sketch {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

double read_number(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size() ? v : 0;
}

// Sine and cosine, exact at the quarter turns.
std::pair<double, double> sine_cosine(double degrees) {
  if (degrees == 90 || degrees == -270) return {1, 0};
  if (degrees == 270 || degrees == -90) return {-1, 0};
  if (degrees == 180) return {0, -1};
  const double r = degrees * 0.017453292519943295;
  return {std::sin(r), std::cos(r)};
}

mqli::Point scaled_point(const json& point, std::string_view key, double w, double h) {
  const mqli::Point p = parse_point(text_or_empty(point, key));
  return {p.x * w, p.y * h};
}

}  // namespace

LayerFrame layer_frame(const json& layer, const mqli::Matrix& parent) {
  Frame f;
  if (const json* frame = member(layer, "frame")) {
    f = {number_or(*frame, "x"), number_or(*frame, "y"), number_or(*frame, "width"),
         number_or(*frame, "height")};
  }
  const auto [s, k] = sine_cosine(number_or(layer, "rotation"));
  const double hw = f.width / 2;
  const double hh = f.height / 2;
  const mqli::Matrix m{k, s, -s, k, f.x + hw - hw * k + hh * s, f.y + hh - hw * s - hh * k};
  return {f, import::geom::compose_matrices(m, parent)};
}

mqli::Point parse_point(std::string_view text) {
  text = trim(text);
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
  }
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos) {
    return {0, 0};
  }
  return {read_number(text.substr(0, comma)), read_number(text.substr(comma + 1))};
}

void apply_layer_basics(const json& layer, mqli::MqliObject& object) {
  const std::string_view name = text_or_empty(layer, "name");
  object.name = name.empty() ? std::string("Layer") : std::string(name);
  const json* visible = member(layer, "isVisible");
  object.visible = !(visible && visible->is_boolean() && !visible->get<bool>());
  object.locked = is_true(layer, "isLocked");
}

mqli::MqliShape rectangle_shape(const json& layer, double width, double height) {
  const double fixed = number_or(layer, "fixedRadius");
  const json* points = member(layer, "points");
  std::array<double, 4> radii{};
  if (points && points->is_array() && points->size() == 4) {
    bool any = false;
    for (std::size_t i = 0; i < 4; ++i) {
      radii[i] = number_or((*points)[i], "cornerRadius");
      any = any || radii[i] > 0;
    }
    if (fixed > 0 && !any) radii.fill(fixed);
  } else if (fixed > 0) {
    radii.fill(fixed);
  }
  mqli::MqliShape shape;
  shape.width = width;
  shape.height = height;
  shape.radii = radii;
  shape.corners.fill(mqli::CornerKind::Round);
  return shape;
}

mqli::MqliPath points_to_path(const json& layer, SketchImport& st, double w, double h) {
  mqli::MqliContour contour;
  bool rounded = false;
  if (const json* points = member(layer, "points"); points && points->is_array()) {
    contour.nodes.reserve(points->size());
    for (const json& point : *points) {
      mqli::MqliPathNode node;
      node.anchor = scaled_point(point, "point", w, h);
      const bool to = is_true(point, "hasCurveTo");
      const bool from = is_true(point, "hasCurveFrom");
      const mqli::Point in = to ? scaled_point(point, "curveTo", w, h) : node.anchor;
      const mqli::Point out = from ? scaled_point(point, "curveFrom", w, h) : node.anchor;
      if (in != node.anchor) node.in_handle = in;
      if (out != node.anchor) node.out_handle = out;
      node.smooth = to && from;
      rounded = rounded || number_or(point, "cornerRadius") > 0;
      contour.nodes.push_back(std::move(node));
    }
  }
  if (rounded) import::add_note(st.notes, kRoundedNote);
  const json* closed = member(layer, "isClosed");
  contour.closed = !(closed && closed->is_boolean() && !closed->get<bool>());
  mqli::MqliPath path;
  path.contours.push_back(std::move(contour));
  return path;
}

}  // namespace io::sketch
