#pragma once

// The overlay layers' marks in widget pixels: 1-pixel lines, stroked and
// filled curve elements, through render/gsk_compat (GTK 4.8 has no paths).

#include <gtk/gtk.h>

#include <functional>
#include <span>

#include "geom/curve.hpp"
#include "render/gsk_compat.hpp"

namespace render::gsk_compat {
class Snapshot;
}

namespace ui::canvas::marks {

using MapPoint = std::function<geom::Point(geom::Point)>;

// The elements as a path, each point through `map`.
[[nodiscard]] render::gsk_compat::PathRef build_path(std::span<const geom::PathEl> els,
                                                     const MapPoint& map);
using Target = render::gsk_compat::Snapshot;

// Each mark drawn into a GSK snapshot (through render/gsk_compat) or, for
// marks gathered into one node, onto a cairo target made by gsk_compat.
void draw_line(Target& target, const GdkRGBA& color, geom::Point from, geom::Point to);
void stroke_elements(Target& target, std::span<const geom::PathEl> elements, const MapPoint& map,
                     const GdkRGBA& color);
void fill_rect(Target& target, const GdkRGBA& color, double x, double y, double w, double h);
void fill_disc(Target& target, const GdkRGBA& color, geom::Point p, double d);

// Strokes a straight 1-pixel line between two widget points.
void draw_line(GtkSnapshot* snapshot, const GdkRGBA& color, geom::Point from, geom::Point to);
// Strokes the elements 1 pixel wide, every point mapped first.
void stroke_elements(GtkSnapshot* snapshot, std::span<const geom::PathEl> elements,
                     const MapPoint& map, const GdkRGBA& color);
// Fills the elements by the even-odd rule, every point mapped first.
void fill_even_odd(GtkSnapshot* snapshot, std::span<const geom::PathEl> elements,
                   const MapPoint& map, const GdkRGBA& color);
void fill_rect(GtkSnapshot* snapshot, const GdkRGBA& color, double x, double y, double w,
               double h);
// A filled circle of diameter d centred on p, drawn through a rounded clip.
void fill_disc(GtkSnapshot* snapshot, const GdkRGBA& color, geom::Point p, double d);

}  // namespace ui::canvas::marks
