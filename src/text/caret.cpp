#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "text/layout.hpp"
#include "text/layout_internal.hpp"
#include "text/nav.hpp"

namespace text::layout {

geom::Point TextLayout::map_to_path(const LineRecord& line, geom::Point p) const {
  if (!path) return p;
  const PathPoint at = point_at_distance(*path, path_start + line.path_offset + p.x);
  const double dy = p.y - line.baseline;
  return {at.point.x - dy * at.tangent.y, at.point.y + dy * at.tangent.x};
}

std::pair<geom::Point, geom::Point> TextLayout::caret_line(std::size_t offset) const {
  if (lines.empty()) return {};
  const std::size_t k = line_at(offset);
  const LineRecord& line = lines[k];
  const double x = x_in_line(k, offset);
  return {map_to_path(line, {x, line.baseline - line.ascent}),
          map_to_path(line, {x, line.baseline + line.descent})};
}

geom::Rect TextLayout::caret_rect(std::size_t offset) const {
  const auto [a, b] = caret_line(offset);
  return geom::Rect::from_points(a, b);
}

std::vector<std::size_t> TextLayout::caret_stops(std::size_t line_index) const {
  if (line_index >= lines.size()) return {};
  const LineRecord& line = lines[line_index];
  std::vector<std::size_t> stops = nav::grapheme_stops(content.text, line.start, line.end);
  if (!line.last_in_paragraph && stops.size() > 1) stops.pop_back();
  return stops;
}

std::size_t TextLayout::hit_test(double x, double y) const {
  if (path) {
    std::size_t best = 0;
    double best_distance = std::numeric_limits<double>::infinity();
    bool any = false;
    std::size_t k = 0;
    for (auto it = lines.begin(); it != lines.end(); ++it, ++k) {
      const LineRecord line = *it;
      if (line.overflow) continue;
      for (std::size_t stop : caret_stops(k)) {
        const geom::Point p = map_to_path(line, {x_in_line(k, stop), line.baseline});
        const double d = std::hypot(p.x - x, p.y - y);
        if (!any || d < best_distance) {
          best = stop;
          best_distance = d;
          any = true;
        }
      }
    }
    return best;
  }
  // Lines are stacked downwards, and those below a box of fixed height
  // overflow: the first line reaching y and the first overflowing line are
  // both found by bisection, so a click costs its line, not the lines above.
  auto first_where = [&](auto&& holds) {
    std::size_t lo = 0, hi = lines.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (holds(lines[mid])) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  const std::size_t overflow_from = first_where([](const LineRecord& l) { return l.overflow; });
  const std::size_t reaching =
      first_where([&](const LineRecord& l) { return l.baseline + l.descent >= y; });
  std::optional<std::size_t> chosen;
  if (reaching < overflow_from) {
    chosen = reaching;
  } else if (overflow_from > 0) {
    chosen = overflow_from - 1;  // below every usable line: the last
  }
  if (!chosen) return content.text.size();
  // Point text laid out in pieces puts several lines on one baseline.
  while (*chosen > 0 && !lines[*chosen - 1].overflow &&
         lines[*chosen - 1].paragraph == lines[*chosen].paragraph &&
         lines[*chosen - 1].baseline == lines[*chosen].baseline) {
    --*chosen;
  }
  // The pieces on the chosen baseline, nearest extent first: no stop of a
  // piece lies nearer than its extent, so a click shapes only the pieces
  // that could hold the nearest stop, not the whole of a long line.
  struct Piece {
    double below = 0.0;  // no stop of the piece is nearer to x
    std::size_t k = 0;
  };
  std::vector<Piece> pieces;
  for (std::size_t k = *chosen; k < lines.size(); ++k) {
    const LineRecord& line = lines[k];
    if (k > *chosen && (line.overflow || line.paragraph != lines[*chosen].paragraph ||
                        line.baseline != lines[*chosen].baseline)) {
      break;
    }
    const auto [lo, hi] = line_extent(line);
    pieces.push_back({x < lo ? lo - x : (x > hi ? x - hi : 0.0), k});
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return a.below < b.below || (a.below == b.below && a.k < b.k);
  });
  std::size_t best = content.text.size();
  std::size_t best_k = lines.size();
  double best_distance = std::numeric_limits<double>::infinity();
  for (const Piece& piece : pieces) {
    if (best_k != lines.size() && piece.below > best_distance) break;
    const auto [stop, d] = nearest_stop(piece.k, x);
    // Ties go to the earlier piece.
    if (best_k == lines.size() || d < best_distance || (d == best_distance && piece.k < best_k)) {
      best = stop;
      best_k = piece.k;
      best_distance = d;
    }
  }
  return best;
}

std::pair<double, double> TextLayout::line_extent(const LineRecord& line) const {
  // Every caret stop of a line lies in its logical extent or at the x of
  // its start or end (found when it was shaped).
  const ParagraphLayout& p = *paragraphs[line.layout_index];
  const PangoLineRecord& r = p.lines[line.pango_line];
  auto at = [&](double units) { return units / PANGO_SCALE * scale_x + p.x_shift + line.x_offset; };
  const double a = at(r.x_start);
  const double b = at(r.x_end);
  const double c = at(r.logical_x);
  const double d = at(double(r.logical_x) + r.logical_width);
  return {std::min({a, b, c, d}), std::max({a, b, c, d})};
}

std::pair<std::size_t, double> TextLayout::nearest_stop(std::size_t k, double x) const {
  const LineRecord& line = lines[k];
  const std::vector<std::size_t> stops = caret_stops(k);
  if (stops.empty()) return {line.start, std::numeric_limits<double>::infinity()};
  // Inside one Pango run x follows the offset one way, so the nearest stop
  // of a run is found by bisection: a click costs the line once, not once
  // per stop.
  std::size_t best = stops.size();
  double best_distance = std::numeric_limits<double>::infinity();
  auto consider = [&](std::size_t i) {
    const double d = std::abs(x_on_line(line, stops[i]) - x);
    if (best == stops.size() || d < best_distance || (d == best_distance && i < best)) {
      best = i;
      best_distance = d;
    }
  };
  const std::size_t ps = paragraph_start(line.layout_index);
  std::vector<RunSpan> spans = line_run_spans(*shaped(line.layout_index), line.pango_line);
  std::sort(spans.begin(), spans.end(),
            [](const RunSpan& a, const RunSpan& b) { return a.start < b.start; });
  std::size_t covered = 0;  // stops before this index are dealt with
  for (const RunSpan& span : spans) {
    const auto lo = static_cast<std::size_t>(
        std::lower_bound(stops.begin(), stops.end(), ps + span.start) - stops.begin());
    const auto hi = static_cast<std::size_t>(
        std::lower_bound(stops.begin(), stops.end(), ps + span.end) - stops.begin());
    for (std::size_t i = covered; i < lo; ++i) consider(i);
    covered = std::max(covered, hi);
    if (lo >= hi) continue;
    if (!span.monotone) {
      for (std::size_t i = lo; i < hi; ++i) consider(i);
      continue;
    }
    const double sign = span.rtl ? -1.0 : 1.0;
    auto key = [&](std::size_t i) { return sign * x_on_line(line, stops[i]); };
    // The first stop of [from, to) whose key is at least t.
    auto first_at_least = [&](std::size_t from, std::size_t to, double t) {
      while (from < to) {
        const std::size_t mid = from + (to - from) / 2;
        if (key(mid) >= t) {
          to = mid;
        } else {
          from = mid + 1;
        }
      }
      return from;
    };
    const std::size_t up = first_at_least(lo, hi, sign * x);
    if (up < hi) consider(up);
    if (up > lo) consider(first_at_least(lo, up, key(up - 1)));
  }
  for (std::size_t i = covered; i < stops.size(); ++i) consider(i);
  return {stops[best], best_distance};
}

std::vector<TextLayout::Quad> TextLayout::selection_quads(std::size_t a, std::size_t b) const {
  std::vector<Quad> out;
  const std::size_t lo = std::min(a, b);
  const std::size_t hi = std::max(a, b);
  std::size_t k = 0;
  for (auto it = lines.begin(); it != lines.end(); ++it, ++k) {
    const LineRecord line = *it;
    if (line.overflow) continue;
    const std::size_t s = std::max(line.start, lo);
    const std::size_t e = std::min(line.end, hi);
    const bool runs_on = line.end < hi && line.last_in_paragraph && line.end >= lo;
    if (!(s < e || (s == e && runs_on))) continue;
    const double xs = x_in_line(k, s);
    const double xe = x_in_line(k, e);
    const double left = std::min(xs, xe);
    double right = std::max(xs, xe);
    if (runs_on) right += 0.3 * content.base.size;
    if (!(right - left >= 0.01)) continue;
    const double top = line.baseline - line.ascent;
    const double bottom = line.baseline + line.descent;
    out.push_back(Quad{map_to_path(line, {left, top}), map_to_path(line, {right, top}),
                       map_to_path(line, {right, bottom}), map_to_path(line, {left, bottom})});
  }
  return out;
}

}  // namespace text::layout
