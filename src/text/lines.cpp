#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/check.hpp"
#include "base/utf8.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"

namespace text::layout {

namespace {

constexpr double kUnit = 1.0 / PANGO_SCALE;
constexpr double kPathAccuracy = 0.0001;

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A Pango x of a line in layout units.
double layout_x(double scale_x, const ParagraphLayout& p, const LineRecord& line, int x) {
  return x * kUnit * scale_x + p.x_shift + line.x_offset;
}

}  // namespace

double line_height(const TextContent& c, const ParagraphFormat& pf, std::size_t s, std::size_t e) {
  if (pf.leading) return *pf.leading;
  bool any = false;
  double m = 0.0;
  std::size_t covered = 0;
  for (const format::FormatRun& r : c.runs) {
    if (!(r.end > s && r.start < e)) continue;
    m = any ? std::max(m, r.format.size) : r.format.size;
    any = true;
    covered += std::min(r.end, e) - std::max(r.start, s);
  }
  const double b = c.base.size;
  if (!any) return 1.2 * b;
  const double h = (m <= 0.0 || covered < e - s) ? std::max(m, b) : m;
  return 1.2 * h;
}

PathTable build_path_table(std::span<const geom::PathEl> path, bool flipped) {
  PathTable table;
  if (!geom::all_finite(path)) return table;
  const geom::BezPath walked =
      flipped ? geom::reversed(path) : geom::BezPath(path.begin(), path.end());
  for (const geom::PathSeg& seg : geom::segments(walked)) {
    const double length = geom::arclen(seg, kPathAccuracy);
    table.segments.push_back(PathTableSegment{seg, table.total, length});
    table.total += length;
  }
  table.closed = std::any_of(path.begin(), path.end(), [](const geom::PathEl& el) {
    return el.kind == geom::ElKind::ClosePath;
  });
  return table;
}

PathPoint point_at_distance(const PathTable& table, double distance) {
  if (table.segments.empty() || !(table.total > 0.000001)) return {};
  const double total = table.total;
  double d = distance;
  if (std::isnan(d)) d = 0.0;
  if (table.closed) {
    d = std::fmod(d, total);
    if (d < 0.0) d += total;
    if (!std::isfinite(d)) d = 0.0;
  } else {
    d = std::clamp(d, 0.0, total);
  }
  auto it = std::lower_bound(
      table.segments.begin(), table.segments.end(), d,
      [](const PathTableSegment& s, double value) { return s.start + s.length < value; });
  if (it == table.segments.end()) it = std::prev(table.segments.end());
  const double local = std::clamp(d - it->start, 0.0, std::max(it->length, 0.0));
  const double t = geom::inv_arclen(it->seg, local, kPathAccuracy);
  PathPoint out;
  out.point = it->seg.eval(t);
  geom::Vec2 tangent = it->seg.deriv(t);
  if (geom::length(tangent) > 1e-9) {
    out.tangent = tangent / geom::length(tangent);
    return out;
  }
  geom::Vec2 diff = t < 0.5 ? it->seg.eval(std::min(t + 0.01, 1.0)) - out.point
                            : out.point - it->seg.eval(std::max(t - 0.01, 0.0));
  out.tangent = geom::length(diff) > 1e-12 ? diff / geom::length(diff) : geom::Vec2{1.0, 0.0};
  return out;
}

std::vector<std::string> TextEngine::missing_families(const TextContent& content) {
  std::vector<std::string> out;
  auto consider = [&](const std::string& family) {
    if (std::find(out.begin(), out.end(), family) != out.end()) return;
    if (!fonts().has_family(family)) out.push_back(family);
  };
  consider(content.base.family);
  for (const format::FormatRun& r : content.runs) consider(r.format.family);
  return out;
}

TextLayout TextEngine::assemble_lines(const TextContent& c, std::vector<SharedParagraph> paragraphs,
                                      const std::vector<LinePlacement>* placements,
                                      std::vector<std::size_t> paragraph_starts) {
  MQL_CHECK(paragraphs.size() == paragraph_starts.size(), "one start per paragraph layout");
  MQL_CHECK(placements == nullptr || placements->size() == paragraphs.size(),
            "one placement per paragraph layout");
  TextLayout out;
  out.content = c;
  std::size_t line_count = 0;
  for (const SharedParagraph& p : paragraphs) line_count += p->lines.size();
  out.paragraphs = persist::Vector<SharedParagraph>::from(std::make_move_iterator(paragraphs.begin()),
                                                          std::make_move_iterator(paragraphs.end()));
  out.paragraph_starts = std::move(paragraph_starts);
  out.lines.reserve(line_count);
  out.advances_.reserve(line_count);
  double y = 0.0;
  stack_lines(c, out, placements, 0, out.paragraphs.size(), y);
  finish_lines(c, out, 0, out.lines.size());
  return out;
}

void TextEngine::stack_lines(const TextContent& c, TextLayout& out,
                             const std::vector<LinePlacement>* placements, std::size_t from,
                             std::size_t to, double& y) {
  const double scale_x = std::max(1.0, c.horizontal_scale) / 100.0;
  for (std::size_t t = from; t < to; ++t) {
    const ParagraphLayout& p = *out.paragraphs[t];
    const std::size_t ps = out.paragraph_starts[t];
    const LinePlacement* place = placements != nullptr ? &(*placements)[t] : nullptr;
    double gap = 0.0;
    if (t > 0 && (place == nullptr || place->first)) {
      gap = out.paragraphs[t - 1]->format.space_after + p.format.space_before;
      y += gap;
    }
    if (place != nullptr) y += place->skip;
    const std::string_view pango = p.pango_text();
    for (std::size_t li = 0; li < p.lines.size(); ++li) {
      const PangoLineRecord& record = p.lines[li];
      const PangoLayoutLine* pl = record.line.get();
      const std::size_t e_raw = static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                                static_cast<std::size_t>(std::max(pl->length, 0));
      LineRecord line;
      line.start = record.start + ps;
      line.end = record.end + ps;
      line.hyphenated =
          e_raw >= 2 && e_raw <= pango.size() && pango.substr(e_raw - 2, 2) == "\xC2\xAD";
      line.ascent = record.ascent * kUnit;
      line.descent = record.descent * kUnit;
      const double height = line_height(c, p.format, line.start, line.end);
      const bool continues = place != nullptr && place->same_line && li == 0 && !out.lines.empty();
      double step = 0.0;
      if (out.lines.empty()) {
        if (c.area) step = line.ascent;
      } else if (!continues) {
        step = height;
      }
      y += step;
      line.baseline = y;
      if (c.area) {
        line.available = p.wrap_width * scale_x;
        const double fli = p.format.first_line_indent;
        if (li == 0 && fli > 0.0) line.available -= fli;
        if (li > 0 && fli < 0.0) line.available += fli;
        line.x_offset = 0.0;
      } else {
        line.available = 0.0;
        const double w = record.logical_width * kUnit * scale_x;
        line.x_offset = p.format.align == format::Align::Center  ? -w / 2.0
                        : p.format.align == format::Align::Right ? -w
                                                                 : 0.0;
      }
      if (place != nullptr) line.x_offset += place->x;
      line.paragraph = place != nullptr ? place->paragraph : t;
      line.layout_index = t;
      line.pango_line = li;
      line.last_in_paragraph = li + 1 == p.lines.size() && (place == nullptr || place->last);
      if (continues) {
        // Point text in pieces: each piece goes on after the one before,
        // and the whole line is anchored by its alignment.
        const LineRecord& before = out.lines.back();
        const double before_width =
            out.paragraphs[before.layout_index]->lines[before.pango_line].logical_width * kUnit *
            scale_x;
        const double anchor = p.format.align == format::Align::Center  ? 0.5
                              : p.format.align == format::Align::Right ? 1.0
                                                                       : 0.0;
        const double shift = anchor * record.logical_width * kUnit * scale_x;
        line.baseline = before.baseline;
        line.x_offset = before.x_offset + before_width - shift;
        for (std::size_t k = out.lines.size(); k-- > 0;) {
          LineRecord& prior = out.lines[k];
          if (prior.paragraph != line.paragraph || prior.baseline != line.baseline) break;
          prior.x_offset -= shift;
        }
      }
      out.lines.push_back(line);
      out.advances_.push_back(TextLayout::Advance{li == 0 ? gap : 0.0, step, line.baseline});
    }
  }
}

void TextEngine::finish_lines(const TextContent& c, TextLayout& out, std::size_t from,
                              std::size_t to) {
  out.scale_x = std::max(1.0, c.horizontal_scale) / 100.0;
  out.scale_y = std::max(1.0, c.vertical_scale) / 100.0;
  const bool around_obstacles = c.area && !c.on_path && !c.obstacles.empty();
  if (!around_obstacles && c.area && c.area->height > 0.0 && c.vertical_align != 0 &&
      !out.lines.empty()) {
    const LineRecord& last = out.lines.back();
    double free = c.area->height - (last.baseline + last.descent);
    if (free > 0.0 && (c.vertical_align == 1 || c.vertical_align == 2)) {
      if (c.vertical_align == 1) free /= 2.0;
      for (LineRecord& line : out.lines) line.baseline += free;
    }
  }

  auto want_metrics = [&](const RunFormat& f) {
    if (!(f.underline || f.strikethrough || !c.marks.empty())) return;
    const std::uint64_t key = run_format_key(f);
    if (out.metrics.contains(key)) return;
    out.metrics.emplace(key, metrics_for(f, key));
  };
  want_metrics(c.base);
  for (const format::FormatRun& r : c.runs) want_metrics(r.format);

  double limit = 0.0;
  if (c.on_path) {
    MQL_CHECK(from == 0 && to == out.lines.size(), "text on a path is laid out whole");
    out.path = build_path_table(c.on_path->path, c.on_path->flipped);
    const double total = out.path->total;
    out.path_start =
        c.on_path->flipped ? (1.0 - c.on_path->start) * total : c.on_path->start * total;
    limit = total * (out.path->closed ? 2.0 : 1.0) + 0.01;
  }

  const bool may_overflow = c.area && c.area->height > 0.0;
  double d = 0.0;
  // Lines taken over keep their x; only a box of fixed height checks them all.
  const std::size_t end = may_overflow ? out.lines.size() : to;
  for (std::size_t k = may_overflow ? 0 : from; k < end; ++k) {
    LineRecord& line = out.lines[k];
    if (k >= from && k < to) {
      const ParagraphLayout& p = *out.paragraphs[line.layout_index];
      const PangoLineRecord& record = p.lines[line.pango_line];
      const double x_start = layout_x(out.scale_x, p, line, record.x_start);
      const double x_trimmed = layout_x(out.scale_x, p, line, record.x_ink_end);
      double shift = 0.0;
      if (c.area && line.last_in_paragraph) {
        const format::Align own = p.format.align;
        if (own == format::Align::JustifyCenter || own == format::Align::JustifyRight) {
          const double room = std::max(0.0, line.available - (x_trimmed - x_start));
          shift = room * (own == format::Align::JustifyCenter ? 0.5 : 1.0);
          line.x_offset += shift;
        }
      }
      // Every x of the line moves with its offset.
      line.ink_left = x_start + shift;
      line.ink_right = std::max(x_trimmed + shift, line.ink_left);
      if (out.path) {
        line.path_offset = d;
        const double advance = (double(record.x_end) - record.x_start) * kUnit * out.scale_x;
        if (out.path_start + d > limit) {
          line.overflow = true;
          out.overflow = true;
        } else if (out.path_start + d + advance > limit) {
          out.overflow = true;
        }
        d += advance;
        continue;
      }
    }
    if (may_overflow && line.baseline + line.descent > c.area->height + 0.01) {
      line.overflow = true;
      out.overflow = true;
    }
  }

  if (!out.lines.empty()) {
    out.first_ascent = out.lines.front().ascent;
    out.first_descent = out.lines.front().descent;
  }
  out.missing_families = missing_families(c);
}

std::size_t TextLayout::line_at(std::size_t offset) const {
  if (lines.empty()) return 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineRecord& line = lines[i];
    if (offset < line.start) return i == 0 ? 0 : i - 1;
    if (offset < line.end || (offset == line.end && line.last_in_paragraph)) return i;
  }
  return lines.size() - 1;
}

int pango_line_x(const ParagraphLayout& p, std::size_t pango_line, std::size_t offset) {
  const std::size_t o = std::min(offset, p.length);
  const std::size_t mapped = o < p.to_pango.size() ? p.to_pango[o] : 0;
  const PangoLineRecord& record = p.lines[pango_line];
  PangoLayoutLine* pl = record.line.get();
  const std::size_t e = static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                        static_cast<std::size_t>(std::max(pl->length, 0));
  int x = 0;
  if (mapped < e || pl->length == 0) {
    pango_layout_line_index_to_x(pl, static_cast<int>(mapped), FALSE, &x);
  } else {
    // After the line's last character, so that a drawn hyphen is included.
    const std::string_view pango = p.pango_text();
    const std::size_t limit = std::min(e, pango.size());
    if (limit > 0) {
      std::size_t at = limit - 1;
      while (at > 0 && is_continuation(pango[at])) --at;
      pango_layout_line_index_to_x(pl, static_cast<int>(at), TRUE, &x);
    }
  }
  return saturate_int(std::int64_t{x} + record.logical_x);
}

std::vector<RunSpan> line_run_spans(const ParagraphLayout& p, std::size_t pango_line) {
  std::vector<RunSpan> out;
  const std::size_t last = p.from_pango.size() - 1;
  for (GSList* l = p.lines[pango_line].line.get()->runs; l != nullptr; l = l->next) {
    const auto* run = static_cast<const PangoGlyphItem*>(l->data);
    if (run == nullptr || run->item == nullptr || run->glyphs == nullptr) continue;
    const std::size_t s = std::min(static_cast<std::size_t>(std::max(run->item->offset, 0)), last);
    const std::size_t e =
        std::min(s + static_cast<std::size_t>(std::max(run->item->length, 0)), last);
    RunSpan span{p.from_pango[s], p.from_pango[e], run->item->analysis.level % 2 == 1, true};
    for (int g = 0; g < run->glyphs->num_glyphs; ++g) {
      if (run->glyphs->glyphs[g].geometry.width < 0) span.monotone = false;
    }
    if (span.end > span.start) out.push_back(span);
  }
  return out;
}

std::size_t trim_trailing_blanks(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t trimmed = end;
  while (trimmed > start) {
    std::size_t at = trimmed - 1;
    while (at > start && is_continuation(text[at])) --at;
    std::size_t probe = at;
    const char32_t ch = base::decode_utf8(text.substr(0, trimmed), probe);
    if (ch == 0x00A0 || !base::is_white_space(ch)) break;
    trimmed = at;
  }
  return trimmed;
}

void measure_lines(ParagraphLayout& p, std::string_view paragraph_text) {
  const std::size_t last_index = p.from_pango.size() - 1;
  for (std::size_t li = 0; li < p.lines.size(); ++li) {
    PangoLineRecord& record = p.lines[li];
    const PangoLayoutLine* pl = record.line.get();
    const std::size_t s_idx =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(pl->start_index, 0)), last_index);
    const std::size_t e_idx = std::min(static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                                           static_cast<std::size_t>(std::max(pl->length, 0)),
                                       last_index);
    record.start = p.from_pango[s_idx];
    record.end = std::max(p.from_pango[e_idx], record.start);
    record.ink_end = trim_trailing_blanks(paragraph_text, record.start, record.end);
    record.x_start = pango_line_x(p, li, record.start);
    record.x_ink_end =
        record.ink_end == record.start ? record.x_start : pango_line_x(p, li, record.ink_end);
    record.x_end =
        record.end == record.ink_end ? record.x_ink_end : pango_line_x(p, li, record.end);
  }
}

double TextLayout::x_on_line(const LineRecord& line, std::size_t offset) const {
  MQL_CHECK(line.layout_index < paragraphs.size() && line.layout_index < paragraph_starts.size(),
            "line outside its layout");
  const ParagraphLayout& p = *paragraphs[line.layout_index];
  MQL_CHECK(line.pango_line < p.lines.size(), "line outside its paragraph layout");
  const std::size_t ps = paragraph_starts[line.layout_index];
  const std::size_t o = std::clamp(offset, ps, ps + p.length) - ps;
  return layout_x(scale_x, p, line, pango_line_x(p, line.pango_line, o));
}

double TextLayout::x_in_line(std::size_t line_index, std::size_t offset) const {
  if (lines.empty()) return 0.0;
  if (line_index < lines.size()) {
    const LineRecord& line = lines[line_index];
    return x_on_line(line, std::clamp(offset, line.start, line.end));
  }
  return x_on_line(lines[line_at(offset)], offset);
}

double TextLayout::x_at(std::size_t offset) const {
  return x_in_line(line_at(offset), offset);
}

}  // namespace text::layout
