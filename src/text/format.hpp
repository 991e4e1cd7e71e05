#pragma once

// The text engine's layout input and its formats, and the edits that keep
// runs, kerning entries and paragraph formats attached to the right
// characters while the text changes.
//
// Offsets are byte offsets into the UTF-8 text on character boundaries. The
// edits take offsets that the program itself produced; an offset inside a
// character or past the text stops the process. Offsets that come from
// outside go through TextContent::sanitized (or content_from_text_run) first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "model/paint.hpp"
#include "text/fonts.hpp"

namespace model {
struct CharFormat;
struct ParaFormat;
namespace rich {
struct TextRun;
}
}  // namespace model

namespace text::format {

using Rgba = model::paint::Rgba;

enum class TextCase : std::uint8_t { Normal, AllCaps, SmallCaps, Lower, Title };

// The format of a stretch of characters.
struct RunFormat {
  std::string family = "Sans Serif";
  std::string style = "Regular";
  double size = 24.0;
  double tracking = 0.0;        // thousandths of an em
  double baseline_shift = 0.0;  // positive raises
  TextCase text_case = TextCase::Normal;
  bool underline = false;
  bool strikethrough = false;
  fonts::FeatureMap features;
  std::optional<Rgba> fill;

  // Numbers compare as numbers: a NaN field is never equal.
  friend bool operator==(const RunFormat&, const RunFormat&) = default;
};

enum class Align : std::uint8_t {
  Left,
  Center,
  Right,
  Justify,
  JustifyAll,
  JustifyCenter,
  JustifyRight,
};

// The format of one paragraph.
struct ParagraphFormat {
  Align align = Align::Left;
  std::optional<double> leading;  // baseline distance; none: automatic
  double left_indent = 0.0;
  double right_indent = 0.0;
  double first_line_indent = 0.0;  // negative: a hanging first line
  double space_before = 0.0;
  double space_after = 0.0;
  bool hyphenate = false;
  std::uint64_t hyphen_min_word = 6;
  std::uint64_t hyphen_min_before = 2;
  std::uint64_t hyphen_min_after = 3;

  friend bool operator==(const ParagraphFormat&, const ParagraphFormat&) = default;
};

// A format over the bytes [start, end).
struct FormatRun {
  RunFormat format;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const FormatRun&, const FormatRun&) = default;
};

// A marked range of a preview (an input method's preedit).
struct TextMark {
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<Rgba> background;
  std::optional<Rgba> color;
  std::uint8_t underline = 0;  // 0 none, 1 single, 2 double, 3 low

  friend bool operator==(const TextMark&, const TextMark&) = default;
};

// The box of area text, in layout units.
struct TextArea {
  double width = 0.0;
  double height = 0.0;

  friend bool operator==(const TextArea&, const TextArea&) = default;
};

// The path that text runs along.
struct TextPath {
  geom::BezPath path;
  double start = 0.0;  // fraction of the path's length
  bool flipped = false;

  friend bool operator==(const TextPath&, const TextPath&) = default;
};

struct TextContent {
  ParagraphFormat para;          // paragraphs that para_formats does not name
  std::optional<TextArea> area;  // none: point text
  std::string text;              // paragraphs separated by line feeds
  RunFormat base;                // characters no run covers
  std::vector<FormatRun> runs;   // see normalize_runs for the invariant
  std::vector<TextMark> marks;
  std::vector<geom::Rect> obstacles;  // area text flows around these
  std::optional<TextPath> on_path;
  std::map<std::size_t, double> kerns;                  // offset -> thousandths of an em
  double horizontal_scale = 100.0;                      // percent
  double vertical_scale = 100.0;                        // percent
  std::map<std::size_t, ParagraphFormat> para_formats;  // paragraph index ->
  std::uint8_t kerning = 0;                             // 0 the fonts' own kerning, else none
  std::uint8_t vertical_align = 0;                      // 0 top, 1 middle, 2 bottom

  // Point text with the default formats.
  [[nodiscard]] static TextContent plain(std::string_view text);

  // The format in force at the offset: the run holding it; at or past the
  // end, the run that ends at the end; else base.
  [[nodiscard]] const RunFormat& format_at(std::size_t offset) const;

  // Replaces the bytes [start, end) by `text` (typing, deleting, pasting).
  void replace_range(std::size_t start, std::size_t end, std::string_view text);

  // A copy with an input method's preedit text at the caret, formatted like
  // the character before the caret, and the preedit's marks (a single
  // underline when none are given).
  [[nodiscard]] TextContent with_preedit(std::size_t caret, std::string_view preedit,
                                         const std::vector<TextMark>& marks) const;

  // A copy holding the text from the offset on (clamped to the text), with
  // runs, kerns and paragraph formats moved to match.
  [[nodiscard]] TextContent tail_from(std::size_t offset) const;

  // Canonical runs: sorted, non-empty, none equal to base, no two touching
  // runs with equal formats. Returns the number of runs.
  std::size_t normalize_runs();

  // Gives `format` to every byte of [start, end) (a non-empty range) and
  // normalises; nothing outside the range changes.
  void set_format(std::size_t start, std::size_t end, const RunFormat& format);

  // The content with everything that came from outside made safe for the
  // edits and the layout: invalid UTF-8 replaced (offsets moved along), run,
  // mark and kerning offsets snapped to character boundaries and clamped to
  // the text, overlapping parts of later runs dropped, empty runs and marks
  // dropped, paragraph formats past the last paragraph dropped, runs
  // normalised.
  [[nodiscard]] static TextContent sanitized(TextContent content);

  friend bool operator==(const TextContent&, const TextContent&) = default;
};

// The document model's formats as the engine's.
[[nodiscard]] RunFormat run_format_from(const model::CharFormat& format);
[[nodiscard]] ParagraphFormat paragraph_format_from(const model::ParaFormat& format);

// The layout input of a text node's data: the node's own family, style, size,
// tracking and alignment over the record's base formats, area text when the
// node has a box. Everything offset-based is sanitized, so no document can
// make an edit or a layout stop the process.
[[nodiscard]] TextContent content_from_text_run(const model::rich::TextRun& run);

}  // namespace text::format
