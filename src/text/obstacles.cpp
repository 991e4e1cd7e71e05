#include <pango/pango.h>

#include <algorithm>

#include "base/check.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"

namespace text::layout {

namespace {

constexpr int kMaxMovesDown = 500;

struct Interval {
  double left = 0.0;
  double right = 0.0;
};

// The widest free gap of the band at least `min_gap` wide (the last of
// equally wide ones), if any.
std::optional<Interval> find_gap(const std::vector<geom::Rect>& obstacles, double top,
                                 double bottom, double width, double min_gap) {
  std::vector<Interval> blocked;
  for (const geom::Rect& r : obstacles) {
    if (!(top < r.y1 && bottom > r.y0)) continue;
    Interval cut{std::max(r.x0, 0.0), std::min(r.x1, width)};
    if (cut.right > cut.left) blocked.push_back(cut);
  }
  std::sort(blocked.begin(), blocked.end(),
            [](const Interval& a, const Interval& b) { return a.left < b.left; });
  std::vector<Interval> free;
  double cursor = 0.0;
  for (const Interval& b : blocked) {
    if (b.left > cursor) free.push_back({cursor, b.left});
    cursor = std::max(cursor, b.right);
  }
  if (width > cursor) free.push_back({cursor, width});
  std::optional<Interval> best;
  for (const Interval& f : free) {
    const double w = f.right - f.left;
    if (!(w >= min_gap)) continue;
    if (!best || w >= best->right - best->left) best = f;
  }
  return best;
}

}  // namespace

TextLayout TextEngine::layout_around_obstacles(const TextContent& content) {
  MQL_CHECK(content.area.has_value(), "area type");
  const double width = content.area->width;
  const double height = content.area->height;
  const double min_gap = 2.0 * content.base.size;
  const std::string_view text = content.text;

  // One working copy whose box and paragraph entry change per line.
  TextContent work = content;
  std::vector<SharedParagraph> layouts;
  std::vector<std::size_t> starts;
  std::vector<LinePlacement> placements;
  double y = 0.0;
  for (const Paragraph& para : split_paragraphs(text)) {
    auto entry = content.para_formats.find(para.index);
    const ParagraphFormat pf = entry != content.para_formats.end() ? entry->second : content.para;
    if (para.index > 0) y += pf.space_before;
    std::size_t current = para.start;
    bool first_line = true;
    while (true) {
      const double lh = line_height(content, pf, current, para.end);
      double skip = 0.0;
      Interval gap{0.0, width};
      for (int moves = 0;; ++moves) {
        const double top = y + skip;
        const double bottom = y + skip + lh;
        if (auto found = find_gap(content.obstacles, top, bottom, width, min_gap)) {
          gap = *found;
          break;
        }
        if ((height > 0.0 && bottom > height + 0.01) || moves >= kMaxMovesDown) break;
        skip += lh;
      }

      work.area = format::TextArea{gap.right - gap.left, 0.0};
      ParagraphFormat line_format = pf;
      if (!first_line) line_format.first_line_indent = 0.0;
      work.para_formats.insert_or_assign(para.index, line_format);
      ParagraphLayout shaped = layout_paragraph(work, para.index, current, para.end);
      if (shaped.lines.size() > 1) shaped.lines.resize(1);
      std::size_t consumed = para.end - current;
      if (!shaped.lines.empty()) {
        const PangoLayoutLine* pl = shaped.lines.front().line.get();
        const std::size_t e = static_cast<std::size_t>(std::max(pl->start_index, 0)) +
                              static_cast<std::size_t>(std::max(pl->length, 0));
        consumed = shaped.from_pango[std::min(e, shaped.from_pango.size() - 1)];
      }
      const bool last = consumed == 0 || current + consumed >= para.end;
      layouts.push_back(std::make_shared<const ParagraphLayout>(std::move(shaped)));
      starts.push_back(current);
      placements.push_back(LinePlacement{para.index, gap.left, skip, first_line, last});
      y += lh + skip;
      current += consumed;
      if (last) break;
      while (current < para.end && text[current] == ' ') ++current;
      if (current >= para.end) {
        placements.back().last = true;
        break;
      }
      first_line = false;
    }
    y += pf.space_after;
  }
  return assemble_lines(content, std::move(layouts), &placements, std::move(starts));
}

}  // namespace text::layout
