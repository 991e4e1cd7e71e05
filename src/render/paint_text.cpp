// Text nodes: glyphs in one flat colour, highlights, decoration lines, and
// strokes as filled outlines of the glyphs.

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "geom/stroke/outline.hpp"
#include "model/node.hpp"
#include "render/glyph_strokes.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"
#include "render/text_nodes.hpp"
#include "text/layout.hpp"

namespace render::paint {

namespace {

using namespace gsk_compat;

GdkRGBA gdk(const model::paint::Rgba& c) {
  return GdkRGBA{c.r, c.g, c.b, c.a};
}

float clamp01(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

void append_text_node(Snapshot& s, PangoFont* font, PangoGlyphString* glyphs,
                      const GdkRGBA& colour) {
  if (!font || !glyphs) return;
  const graphene_point_t origin = GRAPHENE_POINT_INIT(0.0f, 0.0f);
  GskRenderNode* node = gsk_text_node_new(font, glyphs, &colour, &origin);
  if (!node) return;
  s.append_node(node);
  gsk_render_node_unref(node);
}

}  // namespace

model::paint::Rgba text_colour(const model::Node& node) {
  const auto& fills = *node.paints;
  for (auto it = fills.rbegin(); it != fills.rend(); ++it) {
    if (!it->visible) continue;
    if (const auto* solid = std::get_if<model::paint::Solid>(&it->kind)) {
      model::paint::Rgba c = solid->color;
      c.a = clamp01(c.a * it->opacity);
      return c;
    }
    const auto* stops = model::paint::gradient_stops(it->kind);
    if (stops && !stops->empty()) {
      model::paint::Rgba c = stops->front().color;
      c.a = clamp01(c.a * it->opacity);
      return c;
    }
    break;
  }
  return {0.0f, 0.0f, 0.0f, 1.0f};
}

PangoGlyphString* glyph_string(const text::layout::GlyphPlacement& placement) {
  PangoGlyphString* s = pango_glyph_string_new();
  pango_glyph_string_set_size(s, 1);
  const double width = std::trunc(placement.advance * PANGO_SCALE);
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  s->glyphs[0].glyph = placement.glyph;
  s->glyphs[0].geometry.width =
      std::isnan(width) ? 0 : static_cast<PangoGlyphUnit>(std::clamp(width, lo, hi));
  s->glyphs[0].geometry.x_offset = 0;
  s->glyphs[0].geometry.y_offset = 0;
  s->glyphs[0].attr.is_cluster_start = 1;
  s->log_clusters[0] = 0;
  return s;
}

std::shared_ptr<const text::layout::TextLayout> text_layout(PaintContext& context, model::NodeId id,
                                                            const model::rich::TextRun& run) {
  // Only linked boxes and area text depend on other nodes; they read the
  // document's links instead of scanning it.
  if (engine::takes_thread_road(run) || run.area) {
    if (!context.links) {
      context.links =
          std::make_shared<const engine::TextLinks>(engine::TextLinks::of(context.document));
    }
    if (auto threaded =
            engine::threaded_text_layout(*context.text, context.document, id, context.links.get())) {
      return threaded;
    }
  }
  return context.text->layout(run);
}

void fill_text_stroke(Snapshot& snapshot, const TextStrokeFill& stroke) {
  geom::BezPath path;
  const auto fill = [&] {
    const std::optional<geom::Rect> box = geom::bounding_box(path);
    if (!box) return;
    fill_path(snapshot, stroke.paint, to_gsk_path(path).get(),
              stroke.rule == geom::FillRule::EvenOdd ? GSK_FILL_RULE_EVEN_ODD
                                                     : GSK_FILL_RULE_WINDING,
              *box);
  };
  for (const auto& [piece, move] : stroke.pieces) {
    if (stroke.each) {
      // Placed as the text engine places each glyph's filled stroke.
      path = *piece;
      snapshot.save();
      snapshot.translate(float(move.x), float(move.y));
      fill();
      snapshot.restore();
      continue;
    }
    for (geom::PathEl el : *piece) {
      for (int i = 0; i < el.point_count(); ++i) el.p[i] = el.p[i] + move;
      path.push_back(el);
    }
  }
  if (!stroke.each) fill();
}

void paint_text(PaintContext& context, Snapshot& snapshot, const scene::SceneItem& item,
                const model::Node& node, double tolerance, const geom::Rect* visible) {
  const auto* text = node.kind.get<model::NodeKind::Text>();
  if (!text) return;
  if (!context.text) {
    if (context.text_drawings != nullptr) {
      if (const auto it = context.text_drawings->find(&node); it != context.text_drawings->end()) {
        if (it->second.node) snapshot.append_node(it->second.node.get());
        for (const TextStrokeFill& stroke : it->second.strokes) fill_text_stroke(snapshot, stroke);
      }
    }
    return;
  }
  const GdkRGBA colour = gdk(text_colour(node));
  const std::shared_ptr<const text::layout::TextLayout> layout =
      text_layout(context, item.id, text->run);

  // Part of a long text: only its lines near what shows are drawn, so what
  // a text costs to draw follows the view, not its length.
  double reach = 0.0;  // how far a stroke reaches past the glyphs
  for (const model::Stroke& stroke : *node.strokes) {
    if (stroke.width > 0 && std::isfinite(stroke.width)) reach = std::max(reach, stroke.width);
  }
  const bool partial = visible != nullptr && !layout->path;
  std::size_t first = 0, last = layout->lines.size();
  if (partial) {
    std::tie(first, last) = layout->lines_meeting(visible->y0 - reach, visible->y1 + reach);
  }
  // Whether line k may show across: the pieces of a long line share one
  // baseline side by side.
  auto shows = [&](std::size_t k) {
    if (!partial) return true;
    const text::layout::LineRecord line = layout->lines[k];
    const double m = reach + 2.0 * (line.ascent + line.descent);
    return line.ink_left - m <= visible->x1 && line.ink_right + m >= visible->x0;
  };
  std::vector<text::layout::Decoration> decorations =
      partial ? layout->decorations(first, last) : layout->decorations();
  if (partial) {
    std::erase_if(decorations, [&](const text::layout::Decoration& d) {
      return d.rect.x0 > visible->x1 || d.rect.x1 < visible->x0;
    });
  }

  for (const text::layout::Decoration& d : decorations) {
    if (d.kind != text::layout::DecorationKind::Highlight || !d.color) continue;
    snapshot.append_color(gdk(*d.color), graphene_rect(d.rect.x0, d.rect.y0, d.rect.x1, d.rect.y1));
  }

  const bool has_fill =
      std::any_of(node.paints->begin(), node.paints->end(),
                  [](const model::Paint& p) { return p.visible && p.opacity > 0; });
  const bool has_stroke = std::any_of(
      node.strokes->begin(), node.strokes->end(),
      [](const model::Stroke& s) { return s.paint.visible && s.paint.opacity > 0 && s.width > 0; });

  if (has_fill || !has_stroke) {
    if (layout->path) {
      for (const text::layout::GlyphPlacement& g : layout->glyph_placements()) {
        snapshot.save();
        GskTransform* t = to_gsk_transform(g.transform);
        snapshot.transform(t);
        gsk_transform_unref(t);
        PangoGlyphString* glyphs = glyph_string(g);
        append_text_node(snapshot, g.font.get(), glyphs, g.color ? gdk(*g.color) : colour);
        pango_glyph_string_free(glyphs);
        snapshot.restore();
      }
    } else {
      for (const text::layout::GlyphRun& run :
           partial ? layout->glyph_runs(first, last) : layout->glyph_runs()) {
        if (!shows(run.line)) continue;
        snapshot.save();
        snapshot.translate(float(run.x), float(run.y));
        snapshot.scale(float(run.scale_x), float(run.scale_y));
        append_text_node(snapshot, run.font.get(), run.glyphs.get(),
                         run.color ? gdk(*run.color) : colour);
        snapshot.restore();
      }
    }
    for (const text::layout::Decoration& d : decorations) {
      if (d.kind == text::layout::DecorationKind::Highlight) continue;
      snapshot.append_color(d.color ? gdk(*d.color) : colour,
                            graphene_rect(d.rect.x0, d.rect.y0, d.rect.x1, d.rect.y1));
    }
  }

  if (!has_stroke) return;
  std::vector<text::layout::GlyphPlacement> shown;  // a long text's glyphs that may show
  if (partial) {
    for (text::layout::GlyphPlacement& g : layout->glyph_placements(first, last)) {
      if (shows(g.line)) shown.push_back(std::move(g));
    }
  }
  const std::vector<text::layout::GlyphPlacement>& glyphs =
      partial ? shown : layout->glyph_placements();
  std::optional<geom::BezPath> whole;  // the glyphs' outline, made once if needed
  for (const model::Stroke& stroke : *node.strokes) {
    if (!stroke.paint.visible || !(stroke.paint.opacity > 0) || !(stroke.width > 0)) continue;
    const geom::stroke::StrokeShape shape = stroke_style(stroke);
    auto fill = [&](const geom::path::FilledPath& outline) {
      const std::optional<geom::Rect> box = geom::bounding_box(outline.elements);
      if (!box) return;
      fill_path(snapshot, stroke.paint, to_gsk_path(outline.elements).get(),
                outline.fill_rule == geom::FillRule::EvenOdd ? GSK_FILL_RULE_EVEN_ODD
                                                             : GSK_FILL_RULE_WINDING,
                *box);
    };
    geom::path::FilledPath outline;
    if (GlyphStrokeCache::per_glyph(shape)) {
      if (!context.glyph_strokes) context.glyph_strokes = std::make_unique<GlyphStrokeCache>();
      if (context.text_strokes != nullptr) {
        const auto* flat = std::get_if<model::paint::Solid>(&stroke.paint.kind);
        TextStrokeFill deferred{{}, stroke.paint, geom::FillRule::NonZero,
                                flat && flat->color.a >= 1.0f && stroke.paint.opacity >= 1.0f};
        deferred.pieces.reserve(glyphs.size());
        for (const text::layout::GlyphPlacement& g : glyphs) {
          std::shared_ptr<const geom::BezPath> piece =
              context.glyph_strokes->outline(g, shape, tolerance);
          if (!piece->empty()) {
            deferred.pieces.emplace_back(std::move(piece),
                                         geom::Vec2{g.transform.e, g.transform.f});
          }
        }
        if (!deferred.pieces.empty()) context.text_strokes->push_back(std::move(deferred));
        continue;
      }
      // An opaque flat paint looks the same filled glyph by glyph: each
      // glyph's filled stroke is made once and placed.
      const auto* solid = std::get_if<model::paint::Solid>(&stroke.paint.kind);
      if (solid && solid->color.a >= 1.0f && stroke.paint.opacity >= 1.0f) {
        const GdkRGBA c = gdk(solid->color);
        for (const text::layout::GlyphPlacement& g : glyphs) {
          const NodeRef node = context.glyph_strokes->filled(g, shape, tolerance, c);
          if (!node) continue;
          snapshot.save();
          snapshot.translate(float(g.transform.e), float(g.transform.f));
          snapshot.append_node(node.get());
          snapshot.restore();
        }
        continue;
      }
      for (const text::layout::GlyphPlacement& g : glyphs)
        context.glyph_strokes->append(g, shape, tolerance, outline.elements);
    } else {
      // Dashes and aligned strokes need the glyphs as one outline: of those
      // that show, for a long text.
      if (!whole) {
        whole = partial ? text::layout::outline_of(glyphs) : layout->outline();
      }
      if (whole->empty()) continue;
      outline = geom::stroke::outline({*whole, geom::FillRule::NonZero}, shape, tolerance);
      if (context.text_strokes != nullptr) {
        const geom::FillRule rule = outline.fill_rule;
        context.text_strokes->push_back(TextStrokeFill{
            {{std::make_shared<const geom::BezPath>(std::move(outline.elements)), geom::Vec2{0, 0}}},
            stroke.paint,
            rule,
            false});
        continue;
      }
    }
    fill(outline);
  }
}

}  // namespace render::paint
