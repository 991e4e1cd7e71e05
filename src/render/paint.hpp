#pragma once

// The painter: scene items become GSK render nodes. It is the only code that
// knows how a node of the document looks: groups with their opacity, masks
// and clip groups; shapes, frames and brush strokes with their fills and
// strokes; text; placed images; the pictures that frames carry for export.
// Built nodes are cached by content fingerprint and zoom level, decoded
// pictures by key.
//
// Everything runs on the thread that owns the context; the nodes handed out
// are immutable and may be rendered on any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "geom/stroke/shape.hpp"
#include "model/document.hpp"
#include "model/paint.hpp"
#include "render/gsk_compat.hpp"
#include "render/image.hpp"

namespace model {
struct Node;
namespace paint {
struct Stroke;
}
namespace rich {
struct TextRun;
}
}  // namespace model

namespace text::layout {
class TextEngine;
class TextLayout;
struct GlyphPlacement;
}  // namespace text::layout

namespace render::engine {
class TextLinks;
}

namespace render::scene {
struct SceneItem;
struct ClipEntry;
}  // namespace render::scene

namespace render::paint {

using gsk_compat::NodeRef;
using gsk_compat::PathRef;
using gsk_compat::Snapshot;
using gsk_compat::TextureRef;

// The node cache's key: the item's fingerprint and the zoom level it was
// built for (0 for items that look the same at every zoom).
struct NodeKey {
  std::uint64_t fingerprint = 0;
  std::int32_t level = 0;
  friend bool operator==(const NodeKey&, const NodeKey&) = default;
};

struct NodeKeyHash {
  std::size_t operator()(const NodeKey& k) const noexcept {
    std::uint64_t h =
        k.fingerprint ^ (std::uint64_t(std::uint32_t(k.level)) * 0x9e3779b97f4a7c15ULL);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    return std::size_t(h ^ (h >> 33));
  }
};

class GlyphStrokeCache;

struct CachedNode {
  NodeRef node;
  std::uint64_t last_used = 0;
};

// A text's stroke as a tile worker fills it: pieces of outline (each
// glyph's, shared with the cache that made it, and where it goes), the
// paint and the fill rule.
struct TextStrokeFill {
  std::vector<std::pair<std::shared_ptr<const geom::BezPath>, geom::Vec2>> pieces;
  model::paint::Paint paint;
  geom::FillRule rule = geom::FillRule::NonZero;
  // Each piece filled on its own, as an opaque flat paint is where the
  // text engine draws, rather than their union.
  bool each = false;
};

// A text as a tile worker draws it: the glyphs (and decorations) made where
// the text engine is, then the strokes, filled by the worker itself.
struct TextDrawing {
  NodeRef node;
  std::vector<TextStrokeFill> strokes;
};

// Fills the stroke onto `snapshot`.
void fill_text_stroke(Snapshot& snapshot, const TextStrokeFill& stroke);

struct PaintContext {
  model::Document document;
  std::unique_ptr<text::layout::TextEngine> text;
  // The document's thread links and text-wrapping nodes, made when a text
  // first needs them and then carried forward by set_document.
  std::shared_ptr<const engine::TextLinks> links;
  std::unordered_map<NodeKey, CachedNode, NodeKeyHash> node_cache;
  TextureCache textures;
  // Made when a text is first stroked.
  std::unique_ptr<GlyphStrokeCache> glyph_strokes;
  std::uint64_t frame = 0;
  std::uint64_t cache_limit = 60000;
  bool picture_mode = false;
  bool outline_mode = false;
  // Where the text engine draws for a tile worker: text strokes are left
  // here, as outlines for the worker to fill, rather than drawn.
  std::vector<TextStrokeFill>* text_strokes = nullptr;
  // In a context without text: the texts' drawings made where the text
  // engine is, by node, drawn in the texts' stead; a text without one is
  // left out.
  const std::unordered_map<const model::Node*, TextDrawing>* text_drawings = nullptr;

  PaintContext();
  // A context that paints no text (its text engine is absent): what a tile
  // worker uses for shapes, paints and images.
  struct WithoutText {};
  explicit PaintContext(WithoutText);
  PaintContext(PaintContext&&) noexcept;
  PaintContext& operator=(PaintContext&&) noexcept;
  ~PaintContext();

  // Empty caches, frame 0, both modes off, an empty document and a new text
  // engine.
  [[nodiscard]] static PaintContext make();
  // A constant-time copy; the node cache stays (it is keyed by content).
  static void set_document(PaintContext& context, const model::Document& document);
  // A change of mode empties the node cache.
  static void set_picture_mode(PaintContext& context, bool on);
  // Once per drawn frame, before painting: advances the frame counter and,
  // past the cache limit, drops nodes unused for 120 frames.
  static void end_frame(PaintContext& context);
};

// --- Items

// The item's painting under its clips and transform, in its parent's
// (the page's) coordinates. `zoom` is device pixels per document unit.
[[nodiscard]] NodeRef render_item(PaintContext& context, const scene::SceneItem& item, double zoom);
// The same painting drawn into `onto` (its blend mode left to the caller);
// leaves are drawn without building or caching a node of their own. A long
// text is drawn only where it meets `visible` (page coordinates) when given.
void draw_item(PaintContext& context, Snapshot& onto, const scene::SceneItem& item, double zoom,
               const geom::Rect* visible = nullptr);
// render_item, but a long text is drawn only where it meets `visible` (page
// coordinates) and its node is not kept.
[[nodiscard]] NodeRef render_item_within(PaintContext& context, const scene::SceneItem& item,
                                         double zoom, const geom::Rect& visible);
// The items in drawing order straight onto a cairo context whose transform
// stands for the page's, each blended with what lies below as it says;
// those `flat` picks are drawn as their placeholder boxes.
void draw_items_onto(PaintContext& context, cairo_t* cr, std::span<const scene::SceneItem> items,
                     double zoom, const geom::Rect* visible,
                     const std::function<bool(const scene::SceneItem&)>& flat = {});
// What `leaf` (a text) draws in its own coordinates, as drawing it in its
// place would: for a context without text to draw in its stead. Only its
// lines that meet `visible` (page coordinates) when given, for a top-level
// text.
[[nodiscard]] NodeRef text_drawing(PaintContext& context, const scene::SceneItem& leaf,
                                   double zoom, const geom::Rect* visible);
// Whether the item or one below it is a text (which only the thread that
// owns a text engine draws).
[[nodiscard]] bool holds_text(const scene::SceneItem& item);
// Texts longer than this many bytes are drawn only where they show.
inline constexpr std::size_t kLongText = 16 * 1024;
[[nodiscard]] bool is_long_text(const scene::SceneItem& item);
// One node for a list of items in drawing order, blended as they say.
[[nodiscard]] NodeRef render_items(PaintContext& context, std::span<const scene::SceneItem> items,
                                   double zoom);
// The item's painting in its own coordinates, cached.
[[nodiscard]] NodeRef build_node(PaintContext& context, const scene::SceneItem& item, double zoom);

// A layer list: nodes that later become one, bottom first. A node with a
// blend mode other than normal blends with everything below it in the list.
void push_blended(std::vector<NodeRef>& layers, NodeRef node, std::uint8_t mode);
// The single node itself, else a container of all (an empty one for none).
[[nodiscard]] NodeRef join_nodes(std::span<const NodeRef> nodes);
// A flat rectangle in the item's dominant colour over its bounds (page
// coordinates, clipped); none in outline mode or when nothing gives a colour.
[[nodiscard]] std::optional<NodeRef> placeholder_node(const PaintContext& context,
                                                      const scene::SceneItem& item);

// --- Zoom levels

// round(2 log2 zoom), halves away from zero, saturated; zooms that are not
// positive count as 1e-6, not-a-number as level 0.
[[nodiscard]] std::int32_t zoom_level(double zoom);
// About a quarter device pixel at the level, never below 0.01 (0.05 where
// the level makes the quotient meaningless).
[[nodiscard]] double level_tolerance(std::int32_t level);
// Whether the item's look depends on the zoom: complex strokes drawn by the
// outliner, and (where this GTK rasterises them) luminance masks.
[[nodiscard]] bool needs_zoom_level(const scene::SceneItem& item);
// The GSK blend mode of a program blend byte; none for normal (and unknown
// bytes).
[[nodiscard]] std::optional<GskBlendMode> gsk_blend_mode(std::uint8_t mode);

// --- Conversions

[[nodiscard]] PathRef to_gsk_path(std::span<const geom::PathEl> path);
// Translate, rotate, scale and skew that multiply to the affine exactly; one
// matrix for a degenerate affine. The caller owns the result.
[[nodiscard]] GskTransform* to_gsk_transform(const geom::Affine& t);
// Pushes one clip; the caller pops it.
void push_clip(Snapshot& snapshot, const scene::ClipEntry& entry);

// --- Fills and strokes

// All fills, then all strokes of the node along the path.
void paint_shape(Snapshot& snapshot, const model::Node& node, std::span<const geom::PathEl> path,
                 double tolerance);
// One paint inside a path; gradients span `bounds` (x0, y0, x1, y1).
void fill_path(Snapshot& snapshot, const model::paint::Paint& paint, gsk_compat::GskPath* path,
               gsk_compat::GskFillRule rule, const geom::Rect& bounds);
[[nodiscard]] geom::stroke::StrokeShape stroke_style(const model::paint::Stroke& stroke);
// Offsets clamped to [0, 1], alpha times opacity clamped; no single-stop
// completion (callers add it).
[[nodiscard]] std::vector<GskColorStop> color_stops(
    std::span<const model::paint::GradientStop> stops, float opacity);
// Uses the outliner rather than GSK's own stroker.
[[nodiscard]] bool is_complex_stroke(const model::paint::Stroke& stroke);

// --- Text

// Only the lines that may meet `visible` (the item's own coordinates) when
// it is given.
void paint_text(PaintContext& context, Snapshot& snapshot, const scene::SceneItem& item,
                const model::Node& node, double tolerance, const geom::Rect* visible = nullptr);
// A one-glyph string for a placed glyph; the caller frees it.
[[nodiscard]] PangoGlyphString* glyph_string(const text::layout::GlyphPlacement& placement);
// The one colour text is drawn in: the topmost visible fill's.
[[nodiscard]] model::paint::Rgba text_colour(const model::Node& node);
// The layout the node is drawn with: its thread's or wrap's when it has one,
// else its own.
[[nodiscard]] std::shared_ptr<const text::layout::TextLayout> text_layout(
    PaintContext& context, model::NodeId id, const model::rich::TextRun& run);

// --- Helpers for the canvas, thumbnails, export

// Renders a throwaway scene holding every kind of node the painter emits.
void warm_up(GskRenderer* renderer, PangoLayout* layout);
[[nodiscard]] model::paint::Rgba with_alpha(model::paint::Rgba colour, float factor);
[[nodiscard]] graphene_rect_t graphene_rect(double x0, double y0, double x1, double y1);
[[nodiscard]] graphene_matrix_t graphene_matrix(const geom::Affine& t);

}  // namespace render::paint
