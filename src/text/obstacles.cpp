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

TextLayout TextEngine::layout_around_obstacles(const TextContent& content, TextContent* owned) {
  MQL_CHECK(content.area.has_value(), "area type");
  const double width = content.area->width;
  const double height = content.area->height;
  const double min_gap = 2.0 * content.base.size;
  const std::string_view text = content.text;
  const std::size_t budget = std::min(piece_budget(content), kAreaPiece);
  const bool ordered = runs_in_order(content);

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
    // The piece being read, shaped once at its gap's width: its lines
    // [0, taken) are this paragraph's latest lines. Lines that keep the gap
    // come from it; another gap, or a move down, shapes a new piece.
    std::optional<Piece> open;
    Interval open_gap;
    std::size_t taken = 0;
    auto close = [&] {
      if (!open) return;
      open->layout->lines.resize(taken);
      layouts.push_back(std::move(open->layout));
      starts.push_back(open->start);
      open.reset();
    };
    while (true) {
      const double lh = line_height(content, pf, current, para.end, ordered);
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

      const bool goes_on = open && skip == 0.0 && taken < open->usable &&
                           open_gap.left == gap.left && open_gap.right == gap.right &&
                           open->start + open->layout->lines[taken].start == current;
      if (!goes_on) {
        close();
        open = shape_piece(*shaper_, content, gap.right - gap.left, para, pf, first_line, current,
                           budget);
        open_gap = gap;
        taken = 0;
        placements.push_back(LinePlacement{para.index, gap.left, skip, first_line, false});
      }
      const PangoLineRecord& line = open->layout->lines[taken++];
      const std::size_t consumed = open->start + line.end - current;
      const bool last = consumed == 0 || current + consumed >= para.end;
      placements.back().last = last;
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
    close();
    y += pf.space_after;
  }
  return assemble_lines(content, std::move(layouts), &placements, std::move(starts), owned);
}

}  // namespace text::layout
