// Long paragraphs shaped piece by piece: each piece is one Pango layout of
// a bounded stretch, cut after a blank so that every line but the piece's
// last breaks as it would in one layout of the whole paragraph.

#include <pango/pango.h>

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "text/layout.hpp"
#include "text/layout_internal.hpp"
#include "text/nav.hpp"

namespace text::layout {

namespace {

// Sizes above this are clamped when fonts are made.
constexpr double kMaxSize = 30000.0;
constexpr std::size_t kMinPiece = 16;
constexpr std::size_t kMaxPiece = std::size_t(1) << 20;

}  // namespace

std::size_t piece_budget(const TextContent& c) {
  double size = c.base.size;
  double tracking = std::fabs(c.base.tracking);
  for (const format::FormatRun& r : c.runs) {
    size = std::max(size, r.format.size);
    tracking = std::max(tracking, std::fabs(r.format.tracking));
  }
  double kern = 0.0;
  for (const auto& [at, amount] : c.kerns) kern = std::max(kern, std::fabs(amount));
  if (!(size > 0.1)) size = 0.1;
  size = std::min(size, kMaxSize);
  // A glyph is rarely wider than two ems; letter spacing comes on top.
  const double advance = size * (2.0 + (tracking + kern) / 1000.0) * PANGO_SCALE;
  const double budget = static_cast<double>(1u << 30) / advance;
  if (!(budget >= static_cast<double>(kMinPiece))) return kMinPiece;
  if (budget >= static_cast<double>(kMaxPiece)) return kMaxPiece;
  return static_cast<std::size_t>(budget);
}

std::size_t piece_end(std::string_view text, std::size_t start, std::size_t para_end,
                      std::size_t budget) {
  if (para_end - start <= budget) return para_end;
  const std::size_t target = start + budget;
  const std::size_t ahead = std::min(para_end, target + budget / 2);
  for (std::size_t i = target; i < ahead; ++i) {
    if (text[i] == ' ') return i + 1;
  }
  for (std::size_t i = target; i > start + budget / 2; --i) {
    if (text[i - 1] == ' ') return i;
  }
  std::size_t at = target;
  while (at > start && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  if (at == start) return std::min(para_end, nav::next_grapheme(text, start));
  return std::min(para_end, nav::next_grapheme(text, at));
}

Piece shape_piece(Shaper& shaper, const TextContent& c, std::optional<double> box_width,
                  const Paragraph& para, const ParagraphFormat& pf, bool first_line,
                  std::size_t start, std::size_t budget) {
  ParagraphFormat f = pf;
  if (!first_line) f.first_line_indent = 0.0;
  for (std::size_t b = std::max(budget, kMinPiece);; b *= 2) {
    const std::size_t end = piece_end(c.text, start, para.end, b);
    auto shaped = std::make_shared<ParagraphLayout>(shaper.shape(c, f, box_width, start, end));
    const std::size_t lines = shaped->lines.size();
    if (end == para.end) return Piece{std::move(shaped), start, end, lines};
    if (!box_width) return Piece{std::move(shaped), start, end, lines};
    if (lines >= 2) return Piece{std::move(shaped), start, end, lines - 1};
  }
}

}  // namespace text::layout
