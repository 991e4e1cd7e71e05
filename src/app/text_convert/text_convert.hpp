#pragma once

// Laying a text object out with the window's shared text engine, and
// switching it between point text (grows with its content, anchored at its
// alignment point) and area text (wraps inside a box) so that every line
// stays where the user sees it.

#include <memory>

#include "geom/curve.hpp"
#include "model/rich_text.hpp"

namespace text::layout {
class TextLayout;
}

namespace app::text_convert {

// The new text content and the shift the node's transform takes on the
// inside, so the glyphs keep their place.
struct Converted {
  model::rich::TextRun run;
  geom::Vec2 shift;
};

// The layout of the content by this thread's shared engine (cached by
// content).
[[nodiscard]] std::shared_ptr<const text::layout::TextLayout> layout_text(
    const model::rich::TextRun& run);

// Area text whose box is one point wider than the widest line (rounded up)
// plus the paragraph's insets, of automatic height. Everything else is
// shared with `run`.
[[nodiscard]] Converted to_area(const model::rich::TextRun& run);

// Point text with a line feed at every soft wrap (a hyphen before it where
// the line was hyphenated); formats, kerns and paragraph formats follow
// their characters. One pass over the text, whatever the number of lines.
[[nodiscard]] Converted to_point(model::rich::TextRun run);

}  // namespace app::text_convert
