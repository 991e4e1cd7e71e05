#pragma once

// Shared between the layout's source files only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "text/fonts.hpp"
#include "text/format.hpp"
#include "text/layout.hpp"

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

// Shapes paragraphs on one Pango context with the fonts it knows. Shared by
// an engine and the layouts it made, which shape their paragraphs again
// after the thread let their Pango layouts go; for the engine's thread.
class Shaper {
 public:
  // A Pango context on PangoCairo's default font map, unhinted, with
  // unrounded glyph positions.
  Shaper();
  ~Shaper();
  Shaper(const Shaper&) = delete;
  Shaper& operator=(const Shaper&) = delete;

  [[nodiscard]] PangoContext* context() const { return context_; }
  // The font catalogue, built on the first call.
  [[nodiscard]] const fonts::FontCatalog& fonts();
  // A new description the caller frees with pango_font_description_free.
  [[nodiscard]] PangoFontDescription* font_description(const format::RunFormat& format);
  // Shapes the bytes [start, end) of the content's text with the paragraph
  // format `pf` in a box `box_width` wide (none: point text). The shaped
  // form is kept by this thread for a while (see TextEngine::kShapedBytes)
  // under the layout's id: `id`, or a new one when 0.
  [[nodiscard]] ParagraphLayout shape(const format::TextContent& c,
                                      const format::ParagraphFormat& pf,
                                      std::optional<double> box_width, std::size_t start,
                                      std::size_t end, std::uint64_t id = 0);

 private:
  PangoContext* context_ = nullptr;
  std::optional<fonts::FontCatalog> fonts_;
};

// The shaped form of paragraph layout `id` if this thread still keeps it.
std::shared_ptr<const ShapedParagraph> recent_shaped(std::uint64_t id);

// The most bytes one Pango layout of the content may hold without its
// widths, which Pango sums in 32 bits, coming near their limit: from the
// largest size and letter spacing anywhere in the content.
std::size_t piece_budget(const format::TextContent& c);

// Where a piece of about `budget` bytes from `start` ends: the paragraph's
// end when it is that near, else just after a blank near the budget, else
// at a grapheme boundary.
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t para_end,
                      std::size_t budget);

// [start, piece end) of the paragraph shaped with `pf` in a box
// `box_width` wide (none: point text), with the first line indent only for
// the paragraph's first line. Area text grows the piece until it holds two
// lines or the paragraph's end; `usable` lines are final: all of them at
// the paragraph's end, else all but the last, which the cut may have
// shortened. Point text never wraps: all its lines count.
struct Piece {
  std::shared_ptr<ParagraphLayout> layout;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t usable = 0;
};
Piece shape_piece(Shaper& shaper, const format::TextContent& c, std::optional<double> box_width,
                  const Paragraph& para, const format::ParagraphFormat& pf, bool first_line,
                  std::size_t start, std::size_t budget);

// Steps back from `end` over white space (not U+00A0, which has ink), no
// further than `start`.
std::size_t trim_trailing_blanks(std::string_view text, std::size_t start, std::size_t end);

// The x of a paragraph offset on one line of the paragraph's Pango layout,
// in Pango units with the line's logical x.
int pango_line_x(const ParagraphLayout& p, const ShapedParagraph& s, std::size_t pango_line,
                 std::size_t offset);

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
std::vector<RunSpan> line_run_spans(const ShapedParagraph& s, std::size_t pango_line);

// Fills each line record's range, ink end and their x.
void measure_lines(ParagraphLayout& p, const ShapedParagraph& s, std::string_view paragraph_text);

}  // namespace text::layout
