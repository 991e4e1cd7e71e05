#pragma once

// The shape builder: overlapping source paths split into faces (by
// successive boolean operations on their flattened outlines), open paths
// cut into edges where they cross closed outlines, hit testing of what a
// gesture touches, and the edit a gesture asks for. A source is known by its
// index in the list the tool passes; a higher index counts as later.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"

namespace geom::shape_builder {

using path::FilledPath;
using path::Subpath;
using path::VectorPath;

// A closed polygon ring; the first point is not repeated at the end.
using Ring = std::vector<Point>;

// Limits of one gesture.
inline constexpr std::size_t kMaxSources = 24;
inline constexpr std::size_t kMaxPieces = 400;
inline constexpr std::size_t kMaxFaces = 400;

struct RegionFace {
  // The outer boundary first, then its holes, in the boolean engine's
  // orientation; at least three points each.
  std::vector<Ring> rings;
  // Sources whose closed area covers the face: ascending, never empty; the
  // last is the latest owner.
  std::vector<std::size_t> owners;
  double area = 0.0;  // outer ring minus holes
};

// A piece of an open source subpath between two cuts, with the source's
// exact curve.
struct RegionEdge {
  Subpath piece;
  std::size_t source = 0;
  std::size_t subpath = 0;  // index of the open subpath within its source
  std::size_t ordinal = 0;  // number of the piece along its subpath
};

// The region set of one gesture, built at the press.
struct ShapeRegions {
  std::vector<RegionFace> faces;
  std::vector<RegionEdge> edges;
  // Every segment of every source subpath of two or more nodes, closing
  // segments included, sources and subpaths in order.
  std::vector<CubicBez> segments;
  std::size_t source_count = 0;
  double tolerance = 0.05;
  // A limit was exceeded: the set must not be used.
  bool too_many = false;
};

struct BuilderOptions {
  // An open subpath of more than two nodes whose ends are at most this far
  // apart counts as closed while close_gaps is set; negative acts as 0.
  double gap = 3.0;
  bool close_gaps = false;
  // In merge mode a click on an edge splits its open path there.
  bool split_clicked_edge = false;
};

// What a gesture has touched so far, in the order first touched.
struct BuilderTouch {
  std::vector<std::size_t> faces;
  std::vector<std::size_t> edges;
  bool delete_mode = false;  // the gesture removes what it touched
  bool click = false;        // the gesture ended without a drag
};

struct SourceRewrite {
  std::size_t source = 0;
  // The subpaths the source keeps; none removes the source object.
  std::optional<VectorPath> content;
};

struct NewShape {
  VectorPath path;
  std::size_t order_key = 0;     // places it among the other new shapes
  std::size_t style_source = 0;  // whose object lends it its style
};

struct BuilderOutcome {
  std::vector<SourceRewrite> rewrites;  // ascending source index
  std::vector<NewShape> shapes;         // by order_key, lowest first
  std::size_t insert_above = 0;         // the highest rewritten source
};

// ---------------------------------------------------------------------------
// Building the regions

// Absent options act as the defaults. The tolerance is made effective as
// for the boolean operations (0.05 when not finite, else at least 0.01).
ShapeRegions build_regions(std::span<const VectorPath> sources,
                           const std::optional<BuilderOptions>& options, double tolerance);

// Each ring moved to, lined through and closed; fill rule EvenOdd.
FilledPath rings_to_filled(std::span<const Ring> rings);
// The flattened difference of the rings and the other outline.
std::vector<Ring> subtract_rings(std::span<const Ring> rings, const FilledPath& other,
                                 double tolerance);
// Whether more sampled edge midpoints of `inner` lie in `outer` (or on its
// outline) than outside it.
bool ring_inside(const Ring& outer, const Ring& inner);

// A face under construction: its rings (outer first) and area.
struct FaceCandidate {
  std::vector<Ring> rings;
  double area = 0.0;
};
// Removes the candidates whose area is below 0.05 or below 0.01 times their
// perimeter.
void drop_slivers(std::vector<FaceCandidate>& candidates);

// Whether `p` lies in each source's closed outline (false for a source
// without one).
std::vector<bool> membership(std::span<const std::optional<FilledPath>> closed_outlines, Point p);

// ---------------------------------------------------------------------------
// Hit testing and gesture sampling

// The smallest face containing the point.
std::optional<std::size_t> face_at(const ShapeRegions& regions, Point p);
// The nearest edge within the radius; the later of equally near ones.
std::optional<std::size_t> edge_at(const ShapeRegions& regions, Point p, double radius);
// Samples the stroke from `from` to `to` (at most 2001 samples) and appends
// what it touches, each index once.
void sweep_touch(const ShapeRegions& regions, std::vector<std::size_t>& faces,
                 std::vector<std::size_t>& edges, Point from, Point to, double radius);
// Appends the faces and edges that meet the rectangle between two corners.
void rect_touch(const ShapeRegions& regions, Point corner_a, Point corner_b,
                std::vector<std::size_t>& faces, std::vector<std::size_t>& edges);

// ---------------------------------------------------------------------------
// Outlines as curves

// The rings rebuilt as closed subpaths that follow the source curves where
// the polygon edges lie on them; fill rule EvenOdd.
VectorPath face_outline(const ShapeRegions& regions, std::span<const Ring> rings);
// The part of a cubic between two parameters (reversed when a > b).
CubicBez sub_segment(const CubicBez& segment, double a, double b);
// The box of each segment's four points, grown by the margin.
std::vector<Rect> segment_boxes(std::span<const CubicBez> segments, double margin);

// ---------------------------------------------------------------------------
// Outcome

// The edit a gesture asks for; none when it would change nothing or the
// region set cannot serve (too many, or built from another source count).
std::optional<BuilderOutcome> build_outcome(std::span<const VectorPath> sources,
                                            std::size_t source_count, const ShapeRegions& regions,
                                            const BuilderTouch& touch,
                                            const std::optional<BuilderOptions>& options);

// Joins consecutive pieces of one open subpath into one new open shape of
// that source, and empties the run. Nothing for an empty run.
void join_pieces(std::size_t source, std::vector<Subpath>& run, std::vector<NewShape>& shapes);

// The indices below the limit, each once, in first-seen order.
std::vector<std::size_t> unique_below(std::span<const std::size_t> indices, std::size_t limit);

}  // namespace geom::shape_builder
