#include "render/glyph_strokes.hpp"

#include <glib-object.h>

#include <bit>

#include "geom/stroke/outline.hpp"
#include "render/paint.hpp"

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

GlyphStrokeCache::Entry& GlyphStrokeCache::entry(const text::layout::GlyphPlacement& glyph,
                                                 const geom::stroke::StrokeShape& shape,
                                                 double tolerance) {
  const geom::Affine& t = glyph.transform;
  const GlyphStrokeKey key{
      glyph.font.get(), glyph.glyph,       t.a,       t.b,       t.c,       t.d,
      shape.width,      shape.miter_limit, tolerance, shape.cap, shape.join};
  auto it = entries_.find(key);
  if (it != entries_.end()) return it->second;
  geom::BezPath path = outliner_.outline(glyph.font.get(), glyph.glyph);
  geom::transform_in_place(path, geom::Affine{t.a, t.b, t.c, t.d, 0.0, 0.0});
  geom::BezPath outline =
      path.empty()
          ? geom::BezPath{}
          : geom::stroke::outline({std::move(path), geom::FillRule::NonZero}, shape, tolerance)
                .elements;
  if (elements_ + outline.size() > kMaxElements) {
    entries_.clear();
    elements_ = 0;
  }
  elements_ += outline.size();
  auto font = text::layout::PangoRef<PangoFont>::adopt(
      glyph.font ? static_cast<PangoFont*>(g_object_ref(glyph.font.get())) : nullptr);
  return entries_
      .emplace(key, Entry{std::move(font),
                          std::make_shared<const geom::BezPath>(std::move(outline)), {}})
      .first->second;
}

void GlyphStrokeCache::append(const text::layout::GlyphPlacement& glyph,
                              const geom::stroke::StrokeShape& shape, double tolerance,
                              geom::BezPath& out) {
  const geom::Vec2 move{glyph.transform.e, glyph.transform.f};
  for (geom::PathEl el : *entry(glyph, shape, tolerance).outline) {
    for (int i = 0; i < el.point_count(); ++i) el.p[i] = el.p[i] + move;
    out.push_back(el);
  }
}

std::shared_ptr<const geom::BezPath> GlyphStrokeCache::outline(
    const text::layout::GlyphPlacement& glyph, const geom::stroke::StrokeShape& shape,
    double tolerance) {
  return entry(glyph, shape, tolerance).outline;
}

gsk_compat::NodeRef GlyphStrokeCache::filled(const text::layout::GlyphPlacement& glyph,
                                             const geom::stroke::StrokeShape& shape,
                                             double tolerance, const GdkRGBA& colour) {
  Entry& e = entry(glyph, shape, tolerance);
  if (e.outline->empty()) return {};
  const std::array<float, 3> rgb{colour.red, colour.green, colour.blue};
  for (const auto& [c, node] : e.nodes) {
    if (c == rgb) return node;
  }
  gsk_compat::Snapshot s;
  s.append_fill(to_gsk_path(*e.outline).get(), gsk_compat::GSK_FILL_RULE_WINDING,
                GdkRGBA{rgb[0], rgb[1], rgb[2], 1.0f});
  gsk_compat::NodeRef node = s.free_to_node();
  e.nodes.emplace_back(rgb, node);
  elements_ += e.outline->size();  // the node keeps its own copy
  return node;
}

}  // namespace render::paint
