#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/check.hpp"
#include "text/layout.hpp"

namespace text::layout {

namespace {

constexpr double kUnit = 1.0 / PANGO_SCALE;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// What a run's item carries beyond its font.
struct RunExtras {
  std::optional<Rgba> color;
  double rise = 0.0;
};

RunExtras run_extras(const PangoItem* item) {
  RunExtras out;
  for (GSList* l = item->analysis.extra_attrs; l != nullptr; l = l->next) {
    const auto* attr = static_cast<const PangoAttribute*>(l->data);
    if (attr->klass->type == PANGO_ATTR_FOREGROUND) {
      const PangoColor& c = reinterpret_cast<const PangoAttrColor*>(attr)->color;
      out.color = Rgba{static_cast<float>(c.red / 65535.0), static_cast<float>(c.green / 65535.0),
                       static_cast<float>(c.blue / 65535.0), 1.0f};
    } else if (attr->klass->type == PANGO_ATTR_RISE) {
      out.rise = reinterpret_cast<const PangoAttrInt*>(attr)->value * kUnit;
    }
  }
  return out;
}

// Calls fn(line index, line, paragraph layout, its shaped form, run, x in
// Pango units, extras) for every run of every drawn line of [first, last).
template <class F>
void for_each_run(const TextLayout& layout, std::size_t first, std::size_t last, F&& fn) {
  last = std::min(last, layout.lines.size());
  std::shared_ptr<const ShapedParagraph> shaped;
  std::size_t shaped_index = 0;
  for (std::size_t j = first; j < last; ++j) {
    const LineRecord line = layout.lines[j];
    if (line.overflow) continue;
    const ParagraphLayout& p = *layout.paragraphs[line.layout_index];
    if (!shaped || shaped_index != line.layout_index) {
      shaped = layout.shaped(line.layout_index);
      shaped_index = line.layout_index;
    }
    const PangoLineRecord& record = p.lines[line.pango_line];
    double run_x = record.logical_x;
    for (GSList* l = shaped->lines[line.pango_line].get()->runs; l != nullptr; l = l->next) {
      auto* run = static_cast<PangoGlyphItem*>(l->data);
      fn(j, line, p, *shaped, run, run_x, run_extras(run->item));
      run_x += pango_glyph_string_get_width(run->glyphs);
    }
  }
}

std::size_t map_from_pango(const ShapedParagraph& p, std::size_t pango_offset) {
  if (p.from_pango.empty()) return 0;
  return p.from_pango[std::min(pango_offset, p.from_pango.size() - 1)];
}

bool same_color(const std::optional<Rgba>& a, const std::optional<Rgba>& b) {
  if (!a || !b) return !a && !b;
  return a->r == b->r && a->g == b->g && a->b == b->b && a->a == b->a;
}

geom::BezPath rect_path(const geom::Rect& r) {
  return {geom::PathEl::move_to({r.x0, r.y0}), geom::PathEl::line_to({r.x1, r.y0}),
          geom::PathEl::line_to({r.x1, r.y1}), geom::PathEl::line_to({r.x0, r.y1}),
          geom::PathEl::close()};
}

}  // namespace

void push_by_color(std::vector<ColoredPath>& groups, const std::optional<Rgba>& color,
                   std::span<const geom::PathEl> path) {
  for (ColoredPath& g : groups) {
    if (same_color(g.first, color)) {
      g.second.insert(g.second.end(), path.begin(), path.end());
      return;
    }
  }
  groups.emplace_back(color, geom::BezPath(path.begin(), path.end()));
}

std::vector<GlyphRun> TextLayout::glyph_runs() const {
  return glyph_runs(0, lines.size());
}

std::vector<GlyphRun> TextLayout::glyph_runs(std::size_t first, std::size_t last) const {
  std::vector<GlyphRun> out;
  if (path) return out;
  for_each_run(*this, first, last,
               [&](std::size_t j, const LineRecord& line, const ParagraphLayout& p,
                   const ShapedParagraph& shaped, PangoGlyphItem* run, double run_x,
                   const RunExtras& extras) {
                 GlyphRun r;
                 r.font = PangoRef<PangoFont>::adopt(
                     static_cast<PangoFont*>(g_object_ref(run->item->analysis.font)));
                 r.glyphs = PangoRef<PangoGlyphString>::adopt(pango_glyph_string_copy(run->glyphs));
                 r.line = j;
                 r.x = run_x * kUnit * scale_x + p.x_shift + line.x_offset;
                 r.y = line.baseline - extras.rise * scale_y;
                 r.scale_x = scale_x;
                 r.scale_y = scale_y;
                 const std::size_t ps = paragraph_start(line.layout_index);
                 const auto offset = static_cast<std::size_t>(std::max(run->item->offset, 0));
                 const auto length = static_cast<std::size_t>(std::max(run->item->length, 0));
                 r.text_start = map_from_pango(shaped, offset) + ps;
                 r.text_end = map_from_pango(shaped, offset + length) + ps;
                 r.color = extras.color;
                 out.push_back(std::move(r));
               });
  return out;
}

const std::vector<GlyphPlacement>& TextLayout::glyph_placements() const {
  if (!placements_) {
    MQL_CHECK(!building_placements_, "glyph placements built inside their own building");
    building_placements_ = true;
    std::vector<GlyphPlacement> built = build_placements(0, lines.size());
    building_placements_ = false;
    placements_ = std::move(built);
  }
  return *placements_;
}

std::vector<GlyphPlacement> TextLayout::glyph_placements(std::size_t first,
                                                         std::size_t last) const {
  if (first == 0 && last >= lines.size()) return glyph_placements();
  return build_placements(first, last);
}

std::vector<GlyphPlacement> TextLayout::build_placements(std::size_t first,
                                                         std::size_t last) const {
  std::vector<GlyphPlacement> out;
  const double path_limit = path ? path->total * (path->closed ? 2.0 : 1.0) + 0.01 : 0.0;
  for_each_run(
      *this, first, last,
      [&](std::size_t j, const LineRecord& line, const ParagraphLayout& p,
          const ShapedParagraph&, PangoGlyphItem* run, double run_x, const RunExtras& extras) {
        double cursor = run_x;
        PangoFont* font = run->item->analysis.font;
        for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
          const PangoGlyphInfo& info = run->glyphs->glyphs[g];
          const double width = info.geometry.width;
          if (info.glyph == PANGO_GLYPH_EMPTY || (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) {
            cursor += width;
            continue;
          }
          GlyphPlacement gp;
          gp.advance = width * kUnit;
          const double x =
              (cursor + info.geometry.x_offset) * kUnit * scale_x + p.x_shift + line.x_offset;
          const double v = info.geometry.y_offset * kUnit - extras.rise;
          cursor += width;
          if (!path) {
            gp.transform = geom::Affine{scale_x, 0.0, 0.0, scale_y, x, line.baseline + v * scale_y};
          } else {
            const double s = path_start + line.path_offset + x + gp.advance * scale_x / 2.0;
            if (s > path_limit) continue;
            const PathPoint at = point_at_distance(*path, s);
            const double tx = at.tangent.x;
            const double ty = at.tangent.y;
            const double w = gp.advance * scale_x;
            gp.transform = geom::Affine{scale_x * tx,
                                        scale_x * ty,
                                        scale_y * -ty,
                                        scale_y * tx,
                                        at.point.x - w / 2.0 * tx + v * scale_y * -ty,
                                        at.point.y - w / 2.0 * ty + v * scale_y * tx};
          }
          gp.line = j;
          gp.font = PangoRef<PangoFont>::adopt(static_cast<PangoFont*>(g_object_ref(font)));
          gp.glyph = info.glyph;
          gp.color = extras.color;
          out.push_back(std::move(gp));
        }
      });
  return out;
}

DecorationMetrics TextLayout::decoration_metrics(const RunFormat& format) const {
  if (auto it = metrics.find(run_format_key(format)); it != metrics.end()) return it->second;
  const double s = format.size;
  return DecorationMetrics{-0.1 * s, 0.05 * s, 0.3 * s, 0.05 * s};
}

std::vector<Decoration> TextLayout::decorations() const {
  return decorations(0, lines.size());
}

std::vector<Decoration> TextLayout::decorations(std::size_t first, std::size_t last) const {
  std::vector<Decoration> out;
  if (path) return out;
  const TextContent& c = content;
  const std::string_view text = c.text;
  last = std::min(last, lines.size());
  for (std::size_t j = first; j < last; ++j) {
    const LineRecord line = lines[j];
    if (line.overflow || line.start >= line.end) continue;

    for (const format::TextMark& mark : c.marks) {
      if (!(mark.end > line.start && mark.start < line.end)) continue;
      const std::size_t cs = std::max(mark.start, line.start);
      const std::size_t ce = std::min(mark.end, line.end);
      const double xa = x_in_line(j, cs);
      const double xb = x_in_line(j, ce);
      const double x0 = std::min(xa, xb);
      const double x1 = std::max(xa, xb);
      if (mark.background) {
        out.push_back(
            Decoration{j,
                       {x0, line.baseline - line.ascent, x1, line.baseline + line.descent},
                       mark.background,
                       DecorationKind::Highlight});
      }
      if (mark.underline >= 1 && mark.underline <= 3) {
        const RunFormat* f = &c.base;
        for (const format::FormatRun& r : c.runs) {
          if (r.start <= cs && cs < r.end) {
            f = &r.format;
            break;
          }
        }
        const DecorationMetrics m = decoration_metrics(*f);
        const double center = line.baseline - m.underline_position;
        const double t = std::max(m.underline_thickness, 0.5);
        if (mark.underline != 3) {
          out.push_back(Decoration{j,
                                   {x0, center - t / 2.0, x1, center + t / 2.0},
                                   mark.color,
                                   DecorationKind::Underline});
        }
        if (mark.underline != 1) {
          const double low = center + 2.0 * t;
          out.push_back(Decoration{
              j, {x0, low - t / 2.0, x1, low + t / 2.0}, mark.color, DecorationKind::Underline});
        }
      }
    }

    // Stretches of characters under one run (or base).
    auto run_at = [&](std::size_t offset) -> std::ptrdiff_t {
      for (std::size_t r = 0; r < c.runs.size(); ++r) {
        if (c.runs[r].start <= offset && offset < c.runs[r].end) {
          return static_cast<std::ptrdiff_t>(r);
        }
      }
      return -1;
    };
    auto emit = [&](std::size_t a, std::size_t b, std::ptrdiff_t r) {
      const RunFormat& f = r < 0 ? c.base : c.runs[static_cast<std::size_t>(r)].format;
      if (!(f.underline || f.strikethrough)) return;
      const double x0 = x_in_line(j, a);
      const double x1 = std::min(x_in_line(j, b), line.ink_right);
      if (!(x0 < x1)) return;
      const DecorationMetrics m = decoration_metrics(f);
      const double center = line.baseline - f.baseline_shift;
      if (f.underline) {
        const double h = std::max(m.underline_thickness, 0.5) / 2.0;
        out.push_back(Decoration{
            j,
            {x0, center - m.underline_position - h, x1, center - m.underline_position + h},
            f.fill,
            DecorationKind::Underline});
      }
      if (f.strikethrough) {
        const double h = std::max(m.strikethrough_thickness, 0.5) / 2.0;
        out.push_back(Decoration{
            j,
            {x0, center - m.strikethrough_position - h, x1, center - m.strikethrough_position + h},
            f.fill,
            DecorationKind::Strikethrough});
      }
    };
    std::size_t stretch_start = line.start;
    std::ptrdiff_t current = run_at(line.start);
    std::size_t at = line.start;
    while (at < line.end) {
      std::size_t next = at + 1;
      while (next < line.end && is_continuation(text[next])) ++next;
      if (next < line.end) {
        const bool still = current >= 0
                               ? (c.runs[static_cast<std::size_t>(current)].start <= next &&
                                  next < c.runs[static_cast<std::size_t>(current)].end)
                               : run_at(next) < 0;
        if (!still) {
          emit(stretch_start, next, current);
          stretch_start = next;
          current = run_at(next);
        }
      }
      at = next;
    }
    emit(stretch_start, line.end, current);
  }
  return out;
}

GlyphOutliner::GlyphOutliner()
    : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      cr_(cairo_create(surface_)),
      one_(pango_glyph_string_new()) {
  MQL_CHECK(cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS, "surface");
  MQL_CHECK(cairo_status(cr_) == CAIRO_STATUS_SUCCESS, "cairo");
  pango_glyph_string_set_size(one_, 1);
}

GlyphOutliner::~GlyphOutliner() {
  pango_glyph_string_free(one_);
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

geom::BezPath GlyphOutliner::outline(PangoFont* font, std::uint32_t glyph) {
  geom::BezPath path;
  if (font == nullptr) return path;
  one_->glyphs[0].glyph = glyph;
  one_->glyphs[0].geometry.width = 0;
  one_->glyphs[0].geometry.x_offset = 0;
  one_->glyphs[0].geometry.y_offset = 0;
  one_->glyphs[0].attr.is_cluster_start = 1;
  one_->log_clusters[0] = 0;
  cairo_new_path(cr_);
  pango_cairo_glyph_string_path(cr_, font, one_);
  cairo_path_t* cpath = cairo_copy_path(cr_);
  if (cpath != nullptr && cpath->status == CAIRO_STATUS_SUCCESS) {
    for (int i = 0; i < cpath->num_data; i += cpath->data[i].header.length) {
      const cairo_path_data_t* d = &cpath->data[i];
      switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
          path.push_back(geom::PathEl::move_to({d[1].point.x, d[1].point.y}));
          break;
        case CAIRO_PATH_LINE_TO:
          path.push_back(geom::PathEl::line_to({d[1].point.x, d[1].point.y}));
          break;
        case CAIRO_PATH_CURVE_TO:
          path.push_back(geom::PathEl::curve_to({d[1].point.x, d[1].point.y},
                                                {d[2].point.x, d[2].point.y},
                                                {d[3].point.x, d[3].point.y}));
          break;
        case CAIRO_PATH_CLOSE_PATH:
          path.push_back(geom::PathEl::close());
          break;
      }
      if (d->header.length <= 0) break;
    }
  }
  if (cpath != nullptr) cairo_path_destroy(cpath);
  cairo_new_path(cr_);
  return path;
}

geom::BezPath outline_of(std::span<const GlyphPlacement> glyphs) {
  geom::BezPath out;
  if (glyphs.empty()) return out;
  GlyphOutliner outliner;
  for (const GlyphPlacement& gp : glyphs) {
    geom::BezPath path = outliner.outline(gp.font.get(), gp.glyph);
    geom::transform_in_place(path, gp.transform);
    out.insert(out.end(), path.begin(), path.end());
  }
  return out;
}

std::vector<ColoredPath> TextLayout::glyph_outlines() const {
  const std::vector<GlyphPlacement>& glyphs = glyph_placements();
  std::vector<ColoredPath> out;
  if (glyphs.empty()) return out;
  GlyphOutliner outliner;
  for (const GlyphPlacement& gp : glyphs) {
    geom::BezPath path = outliner.outline(gp.font.get(), gp.glyph);
    if (path.empty()) continue;
    geom::transform_in_place(path, gp.transform);
    out.emplace_back(gp.color, std::move(path));
  }
  return out;
}

geom::BezPath TextLayout::outline() const {
  geom::BezPath out;
  for (const ColoredPath& g : glyph_outlines())
    out.insert(out.end(), g.second.begin(), g.second.end());
  return out;
}

std::vector<ColoredPath> TextLayout::outlines_by_color() const {
  std::vector<ColoredPath> groups;
  for (const ColoredPath& g : glyph_outlines()) push_by_color(groups, g.first, g.second);
  for (const Decoration& d : decorations()) {
    if (d.kind == DecorationKind::Highlight) continue;
    push_by_color(groups, d.color, rect_path(d.rect));
  }
  return groups;
}

std::pair<std::size_t, std::size_t> TextLayout::lines_meeting(double y0, double y1) const {
  if (path || lines.empty()) return {0, lines.size()};
  // Lines are stacked downwards (the pieces of a long line share one
  // baseline), so both ends are found by bisection. A line reaches its
  // ascent above and its descent below the baseline, doubled for marks
  // that stand out of them.
  auto reaches_down = [&](const LineRecord& l) { return l.baseline + 2.0 * l.descent; };
  auto reaches_up = [&](const LineRecord& l) { return l.baseline - 2.0 * l.ascent; };
  std::size_t lo = 0, hi = lines.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (reaches_down(lines[mid]) < y0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const std::size_t first = lo;
  hi = lines.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (reaches_up(lines[mid]) <= y1) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return {first, lo};
}

geom::Rect TextLayout::bounds() const {
  if (content.area) {
    double h = content.area->height;
    if (!(h > 0.0)) {
      const double below = lines.empty() ? 0.0 : lines.back().baseline + lines.back().descent;
      h = std::max(below, first_ascent + first_descent);
    }
    return {0.0, 0.0, content.area->width, h};
  }
  const geom::BezPath all = outline();
  if (auto box = geom::bounding_box(all); box && !box->is_empty()) return *box;
  return {0.0, -first_ascent, 1.0, first_descent};
}

}  // namespace text::layout
