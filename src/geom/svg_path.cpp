#include "geom/svg_path.hpp"

#include <2geom/svg-path-parser.h>
#include <2geom/svg-path-writer.h>

#include <cmath>
#include <numbers>

namespace geom {

namespace {

Point from_geom(const Geom::Point& p) {
  return {p[Geom::X], p[Geom::Y]};
}
Geom::Point to_geom(Point p) {
  return {p.x, p.y};
}

// Receives the parser's absolute commands. SVG puts the current point back
// on the subpath's start after a close; a drawing command that follows gets
// an explicit move-to there, so the elements mean the same without that rule.
class ReadSink final : public Geom::PathSink {
 public:
  void moveTo(Geom::Point const& p) override {
    Point q = take(p);
    out_.push_back(PathEl::move_to(q));
    start_ = current_ = q;
    after_close_ = false;
  }
  void lineTo(Geom::Point const& p) override {
    begin_drawing();
    Point q = take(p);
    out_.push_back(PathEl::line_to(q));
    current_ = q;
  }
  void quadTo(Geom::Point const& c, Geom::Point const& p) override {
    begin_drawing();
    Point q = take(p);
    out_.push_back(PathEl::quad_to(take(c), q));
    current_ = q;
  }
  void curveTo(Geom::Point const& c0, Geom::Point const& c1, Geom::Point const& p) override {
    begin_drawing();
    Point q = take(p);
    out_.push_back(PathEl::curve_to(take(c0), take(c1), q));
    current_ = q;
  }
  void arcTo(Geom::Coord rx, Geom::Coord ry, Geom::Coord angle, bool large_arc, bool sweep,
             Geom::Point const& p) override {
    begin_drawing();
    Point q = take(p);
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(angle)) {
      not_finite_ = true;
      return;
    }
    if (!not_finite_) arc_to_cubics(rx, ry, angle, large_arc, sweep, q);
    current_ = q;
  }
  void closePath() override {
    out_.push_back(PathEl::close());
    current_ = start_;
    after_close_ = true;
  }
  void flush() override {}

  bool not_finite() const { return not_finite_; }
  BezPath take_path() && { return std::move(out_); }

 private:
  Point take(const Geom::Point& p) {
    Point q = from_geom(p);
    if (!is_finite(q)) not_finite_ = true;
    return q;
  }
  void begin_drawing() {
    if (!after_close_) return;
    out_.push_back(PathEl::move_to(start_));
    after_close_ = false;
  }

  // Endpoint to centre form, then pieces of at most a quarter turn, each
  // drawn by the cubic whose handles are 4/3·tan(θ/4) of the radius long.
  void arc_to_cubics(double rx, double ry, double phi, bool large_arc, bool sweep, Point end) {
    Point start = current_;
    if (start == end) return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0.0 || ry == 0.0) {
      out_.push_back(PathEl::line_to(end));
      return;
    }
    double cos_phi = std::cos(phi);
    double sin_phi = std::sin(phi);
    Point h = (start - end) * 0.5;
    Point p1{cos_phi * h.x + sin_phi * h.y, -sin_phi * h.x + cos_phi * h.y};
    double lambda = (p1.x * p1.x) / (rx * rx) + (p1.y * p1.y) / (ry * ry);
    if (lambda > 1.0) {
      double s = std::sqrt(lambda);
      rx *= s;
      ry *= s;
    }
    double rx2 = rx * rx;
    double ry2 = ry * ry;
    double den = rx2 * p1.y * p1.y + ry2 * p1.x * p1.x;
    double num = rx2 * ry2 - den;
    double coef = den > 0.0 && num > 0.0 ? std::sqrt(num / den) : 0.0;
    if (large_arc == sweep) coef = -coef;
    Point cp{coef * rx * p1.y / ry, -coef * ry * p1.x / rx};
    Point mid = (start + end) * 0.5;
    Point center{cos_phi * cp.x - sin_phi * cp.y + mid.x, sin_phi * cp.x + cos_phi * cp.y + mid.y};

    double theta1 = std::atan2((p1.y - cp.y) / ry, (p1.x - cp.x) / rx);
    double theta2 = std::atan2((-p1.y - cp.y) / ry, (-p1.x - cp.x) / rx);
    double dtheta = theta2 - theta1;
    constexpr double kTau = 2.0 * std::numbers::pi;
    if (sweep && dtheta < 0.0) dtheta += kTau;
    if (!sweep && dtheta > 0.0) dtheta -= kTau;

    // End points far apart overflow the centre form; the sweep then is no
    // number, and no count of pieces may come from it.
    if (!std::isfinite(dtheta) || !is_finite(center)) {
      not_finite_ = true;
      return;
    }
    int pieces = static_cast<int>(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2.0) - 1e-9));
    if (pieces < 1) pieces = 1;
    double delta = dtheta / pieces;
    double k = 4.0 / 3.0 * std::tan(delta / 4.0);
    auto on_ellipse = [&](double a) {
      double x = rx * std::cos(a);
      double y = ry * std::sin(a);
      return Point{cos_phi * x - sin_phi * y + center.x, sin_phi * x + cos_phi * y + center.y};
    };
    auto tangent = [&](double a) {
      double x = -rx * std::sin(a);
      double y = ry * std::cos(a);
      return Point{cos_phi * x - sin_phi * y, sin_phi * x + cos_phi * y};
    };
    Point from = start;
    for (int i = 0; i < pieces; ++i) {
      double a0 = theta1 + delta * i;
      double a1 = a0 + delta;
      Point to = i + 1 == pieces ? end : on_ellipse(a1);
      out_.push_back(PathEl::curve_to(from + tangent(a0) * k, to - tangent(a1) * k, to));
      from = to;
    }
  }

  BezPath out_;
  Point start_{};
  Point current_{};
  bool after_close_ = false;
  bool not_finite_ = false;
};

}  // namespace

std::expected<BezPath, PathDataError> read_svg_path(std::string_view data) {
  ReadSink sink;
  try {
    Geom::SVGPathParser parser(sink);
    parser.parse(std::string(data));
  } catch (const std::exception&) {
    return std::unexpected(PathDataError::Malformed);
  }
  BezPath path = std::move(sink).take_path();
  // Finite arc parameters can still overflow on the way to cubics.
  if (sink.not_finite() || !all_finite(path)) return std::unexpected(PathDataError::NotFinite);
  return path;
}

std::string write_svg_path(std::span<const PathEl> path) {
  // Verbatim numbers (shortest text that reads back to the same double), and
  // no shorthand commands, whose reflected control points would be
  // recomputed on reading.
  Geom::SVGPathWriter writer;
  writer.setPrecision(-1);
  writer.setUseShorthands(false);
  writer.setOptimize(false);
  if (!path.empty() && path.front().kind != ElKind::MoveTo) writer.moveTo(Geom::Point(0, 0));
  for (const PathEl& el : path) {
    switch (el.kind) {
      case ElKind::MoveTo:
        writer.moveTo(to_geom(el.p[0]));
        break;
      case ElKind::LineTo:
        writer.lineTo(to_geom(el.p[0]));
        break;
      case ElKind::QuadTo:
        writer.quadTo(to_geom(el.p[0]), to_geom(el.p[1]));
        break;
      case ElKind::CurveTo:
        writer.curveTo(to_geom(el.p[0]), to_geom(el.p[1]), to_geom(el.p[2]));
        break;
      case ElKind::ClosePath:
        writer.closePath();
        break;
    }
  }
  writer.flush();
  return writer.str();
}

}  // namespace geom
