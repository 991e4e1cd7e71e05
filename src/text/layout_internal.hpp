#pragma once

// Shared between the layout's source files only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "text/format.hpp"

namespace text::layout {

// Whether the runs are in order and apart (as the edits keep them), so that
// those meeting a range are found by halving.
bool runs_in_order(const format::TextContent& c);

// The automatic line height of the bytes [s, e): 1.2 times the tallest run
// size there, or the base size where some bytes have no run; the leading
// when the paragraph has one. O(log runs + runs met) when `ordered` (as
// runs_in_order tells), else O(runs).
double line_height(const format::TextContent& c, const format::ParagraphFormat& pf, std::size_t s,
                   std::size_t e, bool ordered);

struct ParagraphLayout;
struct Paragraph;
class TextEngine;

// The most bytes one Pango layout of the content may hold without its
// widths, which Pango sums in 32 bits, coming near their limit: from the
// largest size and letter spacing anywhere in the content.
std::size_t piece_budget(const format::TextContent& c);

// Where a piece of about `budget` bytes from `start` ends: the paragraph's
// end when it is that near, else just after a blank near the budget, else
// at a grapheme boundary.
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t para_end,
                      std::size_t budget);

// [start, piece end) of the paragraph shaped on `work` (a copy of the
// content whose box and paragraph entry may be changed), with the first
// line indent only for the paragraph's first line. Area text grows the
// piece until it holds two lines or the paragraph's end; `usable` lines are
// final: all of them at the paragraph's end, else all but the last, which
// the cut may have shortened. Point text never wraps: all its lines count.
struct Piece {
  std::shared_ptr<ParagraphLayout> layout;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t usable = 0;
};
Piece shape_piece(TextEngine& engine, format::TextContent& work, const Paragraph& para,
                  const format::ParagraphFormat& pf, bool first_line, std::size_t start,
                  std::size_t budget);

// Steps back from `end` over white space (not U+00A0, which has ink), no
// further than `start`.
std::size_t trim_trailing_blanks(std::string_view text, std::size_t start, std::size_t end);

// The x of a paragraph offset on one line of the paragraph's Pango layout,
// in Pango units with the line's logical x.
int pango_line_x(const ParagraphLayout& p, std::size_t pango_line, std::size_t offset);

// Sums of Pango units: hostile sizes put their terms near the ends of the int
// range, so they saturate instead of wrapping.
inline int saturate_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// One Pango run of a line as a range of paragraph offsets, in visual order:
// inside it x falls as the offset grows when `rtl`, else rises, provided
// `monotone` (no glyph advance is negative).
struct RunSpan {
  std::size_t start = 0;
  std::size_t end = 0;
  bool rtl = false;
  bool monotone = true;
};
std::vector<RunSpan> line_run_spans(const ParagraphLayout& p, std::size_t pango_line);

// Fills each line record's range, ink end and their x.
void measure_lines(ParagraphLayout& p, std::string_view paragraph_text);

}  // namespace text::layout
