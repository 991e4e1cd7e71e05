#include "render/glyph_strokes.hpp"

#include <glib-object.h>

#include <bit>

#include "geom/stroke/outline.hpp"

namespace render::paint {

namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}

}  // namespace

std::size_t GlyphStrokeKeyHash::operator()(const GlyphStrokeKey& k) const noexcept {
  std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(k.font));
  h = mix(h, k.glyph);
  for (double v : {k.a, k.b, k.c, k.d, k.width, k.miter_limit, k.tolerance})
    h = mix(h, std::bit_cast<std::uint64_t>(v));
  h = mix(h, (std::uint64_t(k.cap) << 8) | std::uint64_t(k.join));
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  return std::size_t(h ^ (h >> 33));
}

bool GlyphStrokeCache::per_glyph(const geom::stroke::StrokeShape& shape) {
  return shape.align == geom::stroke::StrokeAlign::Center && shape.dashes.empty() &&
         shape.width_points.empty() && shape.start_arrow == geom::stroke::ArrowKind::None &&
         shape.end_arrow == geom::stroke::ArrowKind::None;
}

void GlyphStrokeCache::append(const text::layout::GlyphPlacement& glyph,
                              const geom::stroke::StrokeShape& shape, double tolerance,
                              geom::BezPath& out) {
  const geom::Affine& t = glyph.transform;
  const GlyphStrokeKey key{glyph.font.get(), glyph.glyph, t.a,   t.b,       t.c,
                           t.d,              shape.width, shape.miter_limit, tolerance,
                           shape.cap,        shape.join};
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    geom::BezPath path = outliner_.outline(glyph.font.get(), glyph.glyph);
    geom::transform_in_place(path, geom::Affine{t.a, t.b, t.c, t.d, 0.0, 0.0});
    geom::BezPath outline =
        path.empty() ? geom::BezPath{}
                     : geom::stroke::outline({std::move(path), geom::FillRule::NonZero}, shape,
                                             tolerance)
                           .elements;
    if (elements_ + outline.size() > kMaxElements) {
      entries_.clear();
      elements_ = 0;
    }
    elements_ += outline.size();
    auto font = text::layout::PangoRef<PangoFont>::adopt(
        glyph.font ? static_cast<PangoFont*>(g_object_ref(glyph.font.get())) : nullptr);
    it = entries_.emplace(key, Entry{std::move(font), std::move(outline)}).first;
  }
  const geom::Vec2 move{t.e, t.f};
  for (geom::PathEl el : it->second.outline) {
    for (int i = 0; i < el.point_count(); ++i) el.p[i] = el.p[i] + move;
    out.push_back(el);
  }
}

}  // namespace render::paint
