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

bool runs_in_order(const TextContent& c) {
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    if (c.runs[i].end < c.runs[i].start) return false;
    if (i > 0 && c.runs[i - 1].end > c.runs[i].start) return false;
  }
  return true;
}

double line_height(const TextContent& c, const ParagraphFormat& pf, std::size_t s, std::size_t e,
                   bool ordered) {
  if (pf.leading) return *pf.leading;
  bool any = false;
  double m = 0.0;
  std::size_t covered = 0;
  const auto take = [&](const format::FormatRun& r) {
    if (!(r.end > s && r.start < e)) return;
    m = any ? std::max(m, r.format.size) : r.format.size;
    any = true;
    covered += std::min(r.end, e) - std::max(r.start, s);
  };
  if (ordered) {
    auto it = std::partition_point(c.runs.begin(), c.runs.end(),
                                   [&](const format::FormatRun& r) { return r.end <= s; });
    for (; it != c.runs.end() && it->start < e; ++it) take(*it);
  } else {
    for (const format::FormatRun& r : c.runs) take(r);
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

namespace {

// y after the space between paragraphs and the skip before a chunk, from
// the y after the chunk before (none for the first).
double chunk_top(const LineChunk* before, const LineChunk& chunk, double y) {
  if (before != nullptr && chunk.gapped) y += before->space_after + chunk.space_before;
  return y + chunk.skip;
}

// What a chunk's first line adds to y: the ascent of the text's first line
// in a box (nothing for point text), nothing for a line that goes on after
// the one before, else its height.
double first_step(const LineChunk& chunk, bool lines_before, bool area) {
  if (!lines_before) return area ? chunk.lines.front().ascent : 0.0;
  return chunk.same_line ? 0.0 : chunk.first_height;
}

}  // namespace

double LineTable::base(const LineChunk& chunk, std::size_t t) const {
  return places_[t].top + first_step(chunk, places_[t].first_line > 0, area_);
}

double LineTable::end_y(const LineChunk& chunk, std::size_t t) const {
  return chunk.lines.empty() ? places_[t].top : base(chunk, t) + chunk.lines.back().baseline;
}

LineRecord LineTable::at(std::size_t t, std::size_t li) const {
  const LineChunk& chunk = *chunks_[t];
  LineRecord line = chunk.lines[li];
  line.start += places_[t].start;
  line.end += places_[t].start;
  line.baseline = base(chunk, t) + line.baseline;
  if (shift_ != 0.0) line.baseline += shift_;
  line.paragraph = chunk.paragraph.value_or(t);
  line.layout_index = t;
  if (height_ > 0.0 && line.baseline + line.descent > height_ + 0.01) line.overflow = true;
  return line;
}

LineRecord LineTable::operator[](std::size_t k) const {
  MQL_CHECK(k < size(), "line index out of range");
  const auto it = std::partition_point(places_.begin(), places_.end(),
                                       [k](const Place& p) { return p.first_line <= k; });
  const std::size_t t = static_cast<std::size_t>(it - places_.begin()) - 1;
  return at(t, k - places_[t].first_line);
}

std::vector<std::size_t> TextLayout::paragraph_starts() const {
  std::vector<std::size_t> out;
  out.reserve(lines.places_.size());
  for (const LineTable::Place& p : lines.places_) out.push_back(p.start);
  return out;
}

void LineTable::Iterator::settle() {
  while (chunk_ < table_->chunks_.size() && line_ >= table_->chunks_[chunk_]->lines.size()) {
    ++chunk_;
    line_ = 0;
  }
}

TextLayout TextEngine::assemble_lines(const TextContent& c, std::vector<SharedParagraph> paragraphs,
                                      const std::vector<LinePlacement>* placements,
                                      std::vector<std::size_t> paragraph_starts,
                                      TextContent* owned) {
  MQL_CHECK(paragraphs.size() == paragraph_starts.size(), "one start per paragraph layout");
  MQL_CHECK(placements == nullptr || placements->size() == paragraphs.size(),
            "one placement per paragraph layout");
  TextLayout out;
  out.shaper_ = shaper_;
  out.paragraphs = persist::Vector<SharedParagraph>::from(std::make_move_iterator(paragraphs.begin()),
                                                          std::make_move_iterator(paragraphs.end()));
  out.lines.places_.resize(paragraph_starts.size());
  for (std::size_t t = 0; t < paragraph_starts.size(); ++t) {
    out.lines.places_[t].start = paragraph_starts[t];
  }
  std::vector<LineChunk> made = make_chunks(c, out, placements, 0, out.paragraphs.size());
  std::vector<std::shared_ptr<const LineChunk>> chunks;
  chunks.reserve(made.size());
  for (LineChunk& chunk : made) {
    out.own_lines_ += chunk.lines.size();
    chunks.push_back(std::make_shared<const LineChunk>(std::move(chunk)));
  }
  out.lines.chunks_ = persist::Vector<std::shared_ptr<const LineChunk>>::from(
      std::make_move_iterator(chunks.begin()), std::make_move_iterator(chunks.end()));
  finish_lines(c, out, 0);
  // Last: `c` may be the content handed over.
  if (owned != nullptr) {
    out.content = std::move(*owned);
  } else {
    out.content = c;
  }
  return out;
}

std::vector<LineChunk> TextEngine::make_chunks(const TextContent& c, TextLayout& out,
                                               const std::vector<LinePlacement>* placements,
                                               std::size_t from, std::size_t to) {
  MQL_CHECK(placements == nullptr || from == 0, "placed lines are laid out whole");
  MQL_CHECK(!c.on_path || from == 0, "text on a path is laid out whole");
  out.scale_x = std::max(1.0, c.horizontal_scale) / 100.0;
  out.scale_y = std::max(1.0, c.vertical_scale) / 100.0;
  const double scale_x = out.scale_x;
  const bool ordered = runs_in_order(c);
  std::vector<LineChunk> made;
  made.reserve(to - from);
  // With placements a line may go on after the one before, on its
  // baseline: the baselines so far are followed as LineTable places them.
  std::vector<double> bases;
  double y = 0.0;
  bool lines_before = false;
  for (std::size_t t = from; t < to; ++t) {
    const ParagraphLayout& p = *out.paragraphs[t];
    const std::size_t ps = out.lines.places_[t].start;
    const LinePlacement* place = placements != nullptr ? &(*placements)[t] : nullptr;
    LineChunk chunk;
    chunk.space_before = p.format.space_before;
    chunk.space_after = p.format.space_after;
    chunk.gapped = place == nullptr || place->first;
    if (place != nullptr) {
      chunk.skip = place->skip;
      chunk.paragraph = place->paragraph;
      chunk.same_line = place->same_line && lines_before;
    }
    for (std::size_t li = 0; li < p.lines.size(); ++li) {
      const PangoLineRecord& record = p.lines[li];
      LineRecord line;
      line.start = record.start;
      line.end = record.end;
      line.hyphenated = record.hyphenated;
      line.ascent = record.ascent * kUnit;
      line.descent = record.descent * kUnit;
      const double height = line_height(c, p.format, ps + line.start, ps + line.end, ordered);
      if (li == 0) {
        chunk.first_height = height;
      } else {
        line.baseline = chunk.lines.back().baseline + height;
      }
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
      line.pango_line = li;
      line.last_in_paragraph = li + 1 == p.lines.size() && (place == nullptr || place->last);
      chunk.lines.push_back(line);
    }
    if (placements != nullptr) {
      const double top = chunk_top(made.empty() ? nullptr : &made.back(), chunk, y);
      const double base = chunk.lines.empty() ? top : top + first_step(chunk, lines_before, c.area.has_value());
      if (chunk.same_line && !chunk.lines.empty()) {
        // Point text in pieces: each piece goes on after the one before,
        // and the whole line is anchored by its alignment.
        LineRecord& line = chunk.lines.front();
        std::size_t m = made.size();
        while (made[m - 1].lines.empty()) --m;
        const LineRecord& before = made[m - 1].lines.back();
        const double before_width =
            out.paragraphs[m - 1]->lines[before.pango_line].logical_width * kUnit * scale_x;
        const double anchor = p.format.align == format::Align::Center  ? 0.5
                              : p.format.align == format::Align::Right ? 1.0
                                                                       : 0.0;
        const double shift = anchor * p.lines.front().logical_width * kUnit * scale_x;
        line.x_offset = before.x_offset + before_width - shift;
        const std::size_t paragraph = *chunk.paragraph;
        bool same = true;
        for (std::size_t k = m; same && k-- > 0;) {
          for (std::size_t j = made[k].lines.size(); j-- > 0;) {
            LineRecord& prior = made[k].lines[j];
            if (made[k].paragraph.value_or(k) != paragraph || bases[k] + prior.baseline != base) {
              same = false;
              break;
            }
            prior.x_offset -= shift;
          }
        }
      }
      bases.push_back(base);
      y = chunk.lines.empty() ? top : base + chunk.lines.back().baseline;
      lines_before = lines_before || !chunk.lines.empty();
    }
    made.push_back(std::move(chunk));
  }

  double limit = 0.0;
  if (c.on_path) {
    out.path = build_path_table(c.on_path->path, c.on_path->flipped);
    const double total = out.path->total;
    out.path_start =
        c.on_path->flipped ? (1.0 - c.on_path->start) * total : c.on_path->start * total;
    limit = total * (out.path->closed ? 2.0 : 1.0) + 0.01;
  }
  double d = 0.0;
  for (std::size_t k = 0; k < made.size(); ++k) {
    const ParagraphLayout& p = *out.paragraphs[from + k];
    for (LineRecord& line : made[k].lines) {
      const PangoLineRecord& record = p.lines[line.pango_line];
      const double x_start = layout_x(scale_x, p, line, record.x_start);
      const double x_trimmed = layout_x(scale_x, p, line, record.x_ink_end);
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
      if (!out.path) continue;
      line.path_offset = d;
      const double advance = (double(record.x_end) - record.x_start) * kUnit * scale_x;
      if (out.path_start + d > limit) {
        line.overflow = true;
        out.overflow = true;
      } else if (out.path_start + d + advance > limit) {
        out.overflow = true;
      }
      d += advance;
    }
  }
  return made;
}

void TextEngine::finish_lines(const TextContent& c, TextLayout& out, std::size_t from,
                              std::optional<LineTable::Settled> settled) {
  LineTable& table = out.lines;
  const std::size_t n = table.chunks_.size();
  MQL_CHECK(table.places_.size() == n, "one place per chunk");
  table.area_ = c.area.has_value();
  table.shift_ = 0.0;
  table.height_ = c.area && !c.on_path && c.area->height > 0.0 ? c.area->height : 0.0;
  // Each top follows from the one before, so the sums are those of a layout
  // made whole. The chunks are walked in order, which is cheaper than
  // finding each.
  auto it = table.chunks_.begin();
  for (std::size_t t = 0; t + 1 < from; ++t) ++it;
  const LineChunk* before = nullptr;
  double y = 0.0;
  std::size_t count = 0;
  if (from > 0) {
    before = it->get();
    ++it;
    y = table.end_y(*before, from - 1);
    count = table.places_[from - 1].first_line + before->lines.size();
  }
  for (std::size_t t = from; t < n; ++t, ++it) {
    const LineChunk& chunk = **it;
    LineTable::Place& place = table.places_[t];
    const double top = chunk_top(before, chunk, y);
    if (settled && t >= settled->from && place.top == top && place.first_line == count) {
      // The same chunks from the same place on: the same tops and lines.
      count = settled->count;
      break;
    }
    place.top = top;
    place.first_line = count;
    count += chunk.lines.size();
    y = table.end_y(chunk, t);
    before = &chunk;
  }
  table.count_ = count;

  const bool around_obstacles = c.area && !c.on_path && !c.obstacles.empty();
  if (!around_obstacles && table.height_ > 0.0 && c.vertical_align != 0 && !table.empty()) {
    const LineRecord last = table.back();
    double free = c.area->height - (last.baseline + last.descent);
    if (free > 0.0 && (c.vertical_align == 1 || c.vertical_align == 2)) {
      if (c.vertical_align == 1) free /= 2.0;
      table.shift_ = free;
    }
  }
  // Lines below a box of fixed height overflow; finding the first is enough.
  if (table.height_ > 0.0) {
    for (const LineRecord& line : table) {
      if (!line.overflow) continue;
      out.overflow = true;
      break;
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

  if (!table.empty()) {
    const LineRecord first = table.front();
    out.first_ascent = first.ascent;
    out.first_descent = first.descent;
  }
  out.missing_families = missing_families(c);
}

std::size_t TextLayout::line_at(std::size_t offset) const {
  if (lines.empty()) return 0;
  // The first line that ends after the offset, or at it as a paragraph's end.
  std::size_t lo = 0;
  std::size_t hi = lines.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const LineRecord line = lines[mid];
    if (offset < line.end || (offset == line.end && line.last_in_paragraph)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == lines.size()) return lines.size() - 1;
  if (offset < lines[lo].start) return lo == 0 ? 0 : lo - 1;
  return lo;
}

int pango_line_x(const ParagraphLayout& p, const ShapedParagraph& s, std::size_t pango_line,
                 std::size_t offset) {
  const std::size_t o = std::min(offset, p.length);
  const std::size_t mapped = o < s.to_pango.size() ? s.to_pango[o] : 0;
  const PangoLineRecord& record = p.lines[pango_line];
  PangoLayoutLine* pl = s.lines[pango_line].get();
  const std::size_t e = static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                        static_cast<std::size_t>(std::max(pl->length, 0));
  int x = 0;
  if (mapped < e || pl->length == 0) {
    pango_layout_line_index_to_x(pl, static_cast<int>(mapped), FALSE, &x);
  } else {
    // After the line's last character, so that a drawn hyphen is included.
    const std::string_view pango = s.pango_text();
    const std::size_t limit = std::min(e, pango.size());
    if (limit > 0) {
      std::size_t at = limit - 1;
      while (at > 0 && is_continuation(pango[at])) --at;
      pango_layout_line_index_to_x(pl, static_cast<int>(at), TRUE, &x);
    }
  }
  return saturate_int(std::int64_t{x} + record.logical_x);
}

std::vector<RunSpan> line_run_spans(const ShapedParagraph& p, std::size_t pango_line) {
  std::vector<RunSpan> out;
  const std::size_t last = p.from_pango.size() - 1;
  for (GSList* l = p.lines[pango_line].get()->runs; l != nullptr; l = l->next) {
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

void measure_lines(ParagraphLayout& p, const ShapedParagraph& s, std::string_view paragraph_text) {
  const std::size_t last_index = s.from_pango.size() - 1;
  const std::string_view pango = s.pango_text();
  for (std::size_t li = 0; li < p.lines.size(); ++li) {
    PangoLineRecord& record = p.lines[li];
    const PangoLayoutLine* pl = s.lines[li].get();
    const std::size_t s_idx =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(pl->start_index, 0)), last_index);
    const std::size_t e_idx = std::min(static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                                           static_cast<std::size_t>(std::max(pl->length, 0)),
                                       last_index);
    const std::size_t e_raw = static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                              static_cast<std::size_t>(std::max(pl->length, 0));
    record.hyphenated =
        e_raw >= 2 && e_raw <= pango.size() && pango.substr(e_raw - 2, 2) == "\xC2\xAD";
    record.start = s.from_pango[s_idx];
    record.end = std::max<std::size_t>(s.from_pango[e_idx], record.start);
    record.ink_end = trim_trailing_blanks(paragraph_text, record.start, record.end);
    record.x_start = pango_line_x(p, s, li, record.start);
    record.x_ink_end =
        record.ink_end == record.start ? record.x_start : pango_line_x(p, s, li, record.ink_end);
    record.x_end =
        record.end == record.ink_end ? record.x_ink_end : pango_line_x(p, s, li, record.end);
  }
}

double TextLayout::x_on_line(const LineRecord& line, std::size_t offset) const {
  MQL_CHECK(line.layout_index < paragraphs.size() && line.layout_index < lines.places_.size(),
            "line outside its layout");
  const ParagraphLayout& p = *paragraphs[line.layout_index];
  MQL_CHECK(line.pango_line < p.lines.size(), "line outside its paragraph layout");
  const std::size_t ps = paragraph_start(line.layout_index);
  const std::size_t o = std::clamp(offset, ps, ps + p.length) - ps;
  return layout_x(scale_x, p, line, pango_line_x(p, *shaped(line.layout_index), line.pango_line, o));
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
