#pragma once

// Shared between the layout's source files only.

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/format.hpp"

namespace text::layout {

// The automatic line height of the bytes [s, e): 1.2 times the tallest run
// size there, or the base size where some bytes have no run; the leading
// when the paragraph has one.
double line_height(const format::TextContent& c, const format::ParagraphFormat& pf, std::size_t s,
                   std::size_t e);

struct ParagraphLayout;

// Steps back from `end` over white space (not U+00A0, which has ink), no
// further than `start`.
std::size_t trim_trailing_blanks(std::string_view text, std::size_t start, std::size_t end);

// The x of a paragraph offset on one line of the paragraph's Pango layout,
// in Pango units with the line's logical x.
int pango_line_x(const ParagraphLayout& p, std::size_t pango_line, std::size_t offset);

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
