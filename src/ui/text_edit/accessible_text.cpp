#include "ui/text_edit/accessible_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "base/utf8.hpp"
#include "text/layout.hpp"
#include "text/nav.hpp"
#include "ui/text_edit/text_edit_canvas.hpp"

namespace ui::text_edit {

namespace {

TextSegment segment(std::string_view text, std::size_t a, std::size_t b) {
  return TextSegment{char_index_of(text, a), char_index_of(text, b),
                     std::string(text.substr(a, b - a))};
}

geom::Point map(const Affine& m, geom::Point p) {
  return {m.xx * p.x + m.xy * p.y + m.x0, m.yx * p.x + m.yy * p.y + m.y0};
}

std::vector<std::pair<std::string, std::string>> family_and_size(
    const text::format::RunFormat& f) {
  return {{"family-name", f.family}, {"size", plain_number(f.size)}};
}

}  // namespace

std::string plain_number(double v) {
  char buf[64];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string a11y_contents(const TextEditController* c, std::size_t start, std::size_t end) {
  if (c == nullptr || start >= end) return {};
  const std::string_view s = c->text();
  const std::size_t a = byte_offset_of(s, start);
  const std::size_t b = byte_offset_of(s, end);
  return std::string(s.substr(a, b - a));
}

std::optional<TextSegment> a11y_contents_at(const TextEditController* c, std::size_t offset,
                                            Granularity g) {
  if (c == nullptr) return std::nullopt;
  const std::string_view s = c->text();
  const std::size_t p = byte_offset_of(s, offset);
  switch (g) {
    case Granularity::Character:
      return segment(s, p, text::nav::next_grapheme(s, p));
    case Granularity::Word: {
      const auto [a, b] = text::nav::word_range_at(s, p);
      return segment(s, std::min(a, s.size()), std::min(b, s.size()));
    }
    case Granularity::Sentence: {
      const auto [a, b] = text::nav::sentence_range_at(s, p);
      return segment(s, a, b);
    }
    case Granularity::Line: {
      const auto laid = c->engine().layout(c->request());
      if (laid->lines.empty() || p > laid->lines.back().end) return segment(s, 0, s.size());
      const auto line = laid->lines[laid->line_at(p)];
      return segment(s, std::min(line.start, s.size()), std::min(line.end, s.size()));
    }
    case Granularity::Paragraph:
      return segment(s, text::nav::line_start(s, p), text::nav::line_end(s, p));
  }
  return std::nullopt;
}

std::size_t a11y_caret(const TextEditController* c) {
  return c == nullptr ? 0 : char_index_of(c->text(), c->caret());
}

std::optional<std::pair<std::size_t, std::size_t>> a11y_selection(const TextEditController* c) {
  if (c == nullptr || c->caret() == c->anchor()) return std::nullopt;
  const std::size_t a = char_index_of(c->text(), std::min(c->caret(), c->anchor()));
  const std::size_t b = char_index_of(c->text(), std::max(c->caret(), c->anchor()));
  return std::pair{a, b - a};
}

std::optional<TextAttributes> a11y_attributes(const TextEditController* c, std::size_t offset) {
  if (c == nullptr) return std::nullopt;
  const auto& request = c->request();
  const std::string_view s = request.text;
  const std::size_t p = byte_offset_of(s, offset);
  const auto& runs = request.runs;
  // Runs are ordered and apart: the last one starting at or before p.
  auto it = std::upper_bound(runs.begin(), runs.end(), p, [](std::size_t v, const auto& r) {
    return v < r.start;
  });
  const text::format::FormatRun* run = nullptr;
  if (it != runs.begin() && p < std::prev(it)->end) run = &*std::prev(it);
  if (run == nullptr && p == s.size() && !runs.empty() && runs.back().end == s.size())
    run = &runs.back();
  TextAttributes out;
  if (run != nullptr) {
    out.start = char_index_of(s, run->start);
    out.end = char_index_of(s, run->end);
    out.values = family_and_size(run->format);
  } else {
    out.end = char_index_of(s, s.size());
    out.values = family_and_size(request.base);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> a11y_default_attributes(
    const TextEditController* c) {
  if (c == nullptr) return {};
  auto values = family_and_size(c->request().base);
  values.emplace_back("style", c->request().base.style);
  return values;
}

std::optional<geom::Rect> a11y_extents(const TextEditController* c, const Affine& to_widget,
                                       std::size_t start, std::size_t end) {
  if (c == nullptr) return std::nullopt;
  const std::string_view s = c->text();
  const std::size_t a = byte_offset_of(s, start);
  const std::size_t b = byte_offset_of(s, end);
  const auto laid = c->engine().layout(c->request());
  std::vector<geom::Point> corners;
  if (a < b) {
    for (const auto& q : laid->selection_quads(a, b))
      for (const auto& p : q) corners.push_back(map(to_widget, p));
  }
  if (corners.empty()) {
    const auto [top, bottom] = laid->caret_line(a);
    corners = {map(to_widget, top), map(to_widget, bottom)};
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  geom::Rect r{inf, inf, -inf, -inf};
  for (const auto& p : corners) {
    if (std::isnan(p.x) || std::isnan(p.y)) continue;
    r.x0 = std::min(r.x0, p.x), r.y0 = std::min(r.y0, p.y);
    r.x1 = std::max(r.x1, p.x), r.y1 = std::max(r.y1, p.y);
  }
  if (r.x0 > r.x1) return std::nullopt;
  return r;
}

std::optional<std::size_t> a11y_offset(const TextEditController* c, const Affine& m, double x,
                                       double y) {
  if (c == nullptr) return std::nullopt;
  const double det = m.xx * m.yy - m.yx * m.xy;
  if (!(std::abs(det) > 0)) return std::nullopt;
  const double lx = (m.yy * (x - m.x0) - m.xy * (y - m.y0)) / det;
  const double ly = (m.xx * (y - m.y0) - m.yx * (x - m.x0)) / det;
  const auto laid = c->engine().layout(c->request());
  return char_index_of(c->text(), c->clamp(laid->hit_test(lx, ly)));
}

bool a11y_set_caret(MqlTextEditCanvas* editor, std::size_t offset) {
  const auto c = *private_of(editor).controller.borrow();
  if (!c) return false;
  const std::size_t at = byte_offset_of(c->text(), offset);
  set_selection(editor, at, at);
  return true;
}

bool a11y_set_selection(MqlTextEditCanvas* editor, std::size_t start, std::size_t length) {
  const auto c = *private_of(editor).controller.borrow();
  if (!c) return false;
  const std::string_view s = c->text();
  const std::size_t end = length > std::numeric_limits<std::size_t>::max() - start
                              ? std::numeric_limits<std::size_t>::max()
                              : start + length;
  set_selection(editor, byte_offset_of(s, start), byte_offset_of(s, end));
  return true;
}

}  // namespace ui::text_edit
