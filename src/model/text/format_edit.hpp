#pragma once

// The one road for character and paragraph format changes of a text: an edit
// function written against a whole TextRun ("set the size to 18"), applied
// to exactly the characters and paragraphs of a byte range, or to the whole
// text, through probe runs whose base formats are the formats in force at
// each place.

#include <cstdint>
#include <functional>
#include <optional>

#include "model/rich_text.hpp"

namespace model::text_ops {

using rich::TextRun;

// Byte offsets into a run's text, start not above end. Offsets from outside
// are lowered to the text length and moved back to a character boundary.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Changes a run in place, the same way each time it is called. What is taken
// back from a probe: every character field (family, style, size and
// tracking read from the run itself), every paragraph field (align from the
// run), and the text-level settings (area, kerning, kerns, scales, vertical
// alignment, text on a path). Changes to the text, the runs, the paragraph
// formats, the thread link or the record's own `keep` are dropped.
using TextFormatEdit = std::function<void(TextRun&)>;

// Applies `edit` to the characters and paragraphs the range covers, or to
// the whole text without a range. Calls `edit` once for the whole text, then
// once per stretch of equally formatted bytes and per paragraph (with a
// range) or per run and per paragraph entry (without), in increasing order.
// Every probe is clamped (clamp_limits). A text formatted back to the
// default look ends with the shared default RichText; an edit that changes
// nothing leaves the RichText reference untouched.
void apply_format(TextRun& run, const TextFormatEdit& edit, std::optional<ByteRange> range);

// A copy of the run (text, area, text-level settings) without runs and
// paragraph formats, whose base formats are the given ones.
[[nodiscard]] TextRun probe_run(const TextRun& run, CharFormat chars, ParaFormat para);

// The run's family, style, size and tracking become the format's; the rest
// goes to the RichText's `base` (with those four at their defaults), written
// only when it differs.
void set_base_char_format(TextRun& run, CharFormat format);
// The run's align becomes the format's; the rest goes to the RichText's
// `para` (align Left), written only when it differs.
void set_base_para_format(TextRun& run, ParaFormat format);

// The bytes of the whole paragraphs the range touches (its end excluded: a
// range ending just after a line feed stops in that paragraph); none
// without a range. An empty range gives the paragraph holding it.
[[nodiscard]] std::optional<ByteRange> paragraph_span(const TextRun& run,
                                                      std::optional<ByteRange> range);

// Limits every edited run is held to: size 0.1..1296, tracking
// -1000..10000, the base paragraph's leading (when set) 0..5000, both scales
// 1..10000, an area at least 1 wide and 0 high; kerns of exactly 0 are
// removed. A value that is not a number (or an infinite one where there is
// no upper limit) becomes the lower limit, and a kern that is not finite is
// removed, so no edit can put a non-finite number into a document. Values
// already in range are not written.
void clamp_limits(TextRun& run);

}  // namespace model::text_ops
