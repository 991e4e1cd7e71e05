#pragma once

// Stroke outlines of single glyphs, kept by font, glyph, the glyph's linear
// transform, the stroke and the tolerance. A text repeats few glyphs, and an
// undashed stroke of a uniform width outlines each subpath on its own, so a
// text's stroke is the union of its glyphs' cached strokes, each moved to
// its place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "geom/stroke/shape.hpp"
#include "render/gsk_compat.hpp"
#include "text/layout.hpp"

namespace render::paint {

struct GlyphStrokeKey {
  const PangoFont* font = nullptr;
  std::uint32_t glyph = 0;
  double a = 1, b = 0, c = 0, d = 1;  // the glyph transform without its move
  double width = 0, miter_limit = 0, tolerance = 0;
  geom::stroke::LineCap cap{};
  geom::stroke::LineJoin join{};
  friend bool operator==(const GlyphStrokeKey&, const GlyphStrokeKey&) = default;
};

struct GlyphStrokeKeyHash {
  std::size_t operator()(const GlyphStrokeKey& k) const noexcept;
};

class GlyphStrokeCache {
 public:
  // Whether a stroke's outline is the union of its subpaths' outlines:
  // centred, undashed, of one width.
  [[nodiscard]] static bool per_glyph(const geom::stroke::StrokeShape& shape);

  // The glyph's stroke in layout space: the cached outline moved to the
  // placement, appended to `out`. The shape must pass per_glyph.
  void append(const text::layout::GlyphPlacement& glyph, const geom::stroke::StrokeShape& shape,
              double tolerance, geom::BezPath& out);
  // The glyph's stroke in layout space less the placement's move, shared:
  // it stays when the cache starts afresh.
  [[nodiscard]] std::shared_ptr<const geom::BezPath> outline(
      const text::layout::GlyphPlacement& glyph, const geom::stroke::StrokeShape& shape,
      double tolerance);
  // The glyph's stroke filled in one opaque colour, as a node in layout
  // space less the placement's move (none for a glyph without outline).
  // Opaque fills of overlapping glyphs look as one fill of their union.
  [[nodiscard]] gsk_compat::NodeRef filled(const text::layout::GlyphPlacement& glyph,
                                           const geom::stroke::StrokeShape& shape, double tolerance,
                                           const GdkRGBA& colour);

  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  // Past this many elements the cache starts afresh.
  static constexpr std::size_t kMaxElements = std::size_t(1) << 18;

 private:
  struct Entry {
    text::layout::PangoRef<PangoFont> font;  // keeps the key's font alive
    std::shared_ptr<const geom::BezPath> outline;  // never null
    // The outline filled, by colour (red, green, blue; opaque).
    std::vector<std::pair<std::array<float, 3>, gsk_compat::NodeRef>> nodes;
  };
  Entry& entry(const text::layout::GlyphPlacement& glyph, const geom::stroke::StrokeShape& shape,
               double tolerance);
  std::unordered_map<GlyphStrokeKey, Entry, GlyphStrokeKeyHash> entries_;
  std::size_t elements_ = 0;
  text::layout::GlyphOutliner outliner_;
};

}  // namespace render::paint
