#pragma once

// Import geometry: the standard shapes importers describe as file-model
// paths, point-list simplification, path transforms, reversal, boolean
// combination, length, matrix composition and the transform of a live
// rectangle shape. Pure functions; none fails.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "io/mqli/model.hpp"

namespace io::import::doc {
struct Rect;
}

namespace io::import::geom {

using mqli::Matrix;
using mqli::MqliPath;
using mqli::MqliPathNode;
using mqli::Point;

// The quarter-ellipse handle length relative to the radius.
inline constexpr double kKappa = 0.5522847498307936;

[[nodiscard]] MqliPath transform_path(const MqliPath& path, const Matrix& m);
[[nodiscard]] MqliPath reverse_path(const MqliPath& path);
[[nodiscard]] MqliPath points_to_path(std::span<const Point> points);
// Ramer-Douglas-Peucker at `tolerance`, then smooth handles.
[[nodiscard]] MqliPath points_to_smooth_path(std::span<const Point> points, bool closed,
                                             double tolerance);
[[nodiscard]] MqliPath line_path(Point from, Point to);
[[nodiscard]] MqliPath ellipse_path(const doc::Rect& rect);
[[nodiscard]] MqliPath rounded_rect_path(const doc::Rect& rect, double radius);
[[nodiscard]] MqliPath polygon_path(Point centre, std::int32_t sides, double radius,
                                    double rotation);
[[nodiscard]] MqliPath star_path(Point centre, std::int32_t points, double outer, double inner,
                                 double rotation);
// Operation 0 union, 1 intersection, 2 difference, 3 exclusive or; the
// result is polygonal.
[[nodiscard]] MqliPath combine_paths(std::span<const MqliPath> paths, std::uint8_t operation);
// Appends the nodes as one contour, closed when it ends where it starts.
void push_contour(std::vector<MqliPathNode> nodes, std::vector<mqli::MqliContour>& contours);
[[nodiscard]] double path_length(const MqliPath& path);
// M first, then N.
[[nodiscard]] Matrix compose_matrices(const Matrix& m, const Matrix& n);

// Attribute filters of the SVG importer: false for the names it takes over
// itself.
[[nodiscard]] bool without_position_attribute(std::string_view name, bool drop_transform);
[[nodiscard]] bool without_style_attribute(std::string_view name);

// The drawn elements of a file path: contours as move, lines, cubics, close.
[[nodiscard]] ::geom::BezPath path_elements(const MqliPath& path);
// Drawn elements back as contours: quadratics raised to cubics, a closing
// node that repeats the first merged into it, smooth flags where the handles
// line up.
[[nodiscard]] std::vector<mqli::MqliContour> path_contours(std::span<const ::geom::PathEl> elements);

}  // namespace io::import::geom

namespace io::import::doc {

// The shape placed and then mapped by `m`; none when the result is no
// longer a rectangle (skewed, or an edge of zero length).
[[nodiscard]] std::optional<mqli::MqliShape> transform_shape(const mqli::MqliShape& shape,
                                                             const mqli::Matrix& m);

}  // namespace io::import::doc
