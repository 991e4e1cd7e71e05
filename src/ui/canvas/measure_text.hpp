#pragma once

#include "geom/curve.hpp"

namespace model::rich {
struct TextRun;
}

namespace text::layout {
class TextEngine;
}

namespace ui::canvas {

// This thread's text engine, made on first use. Measuring and every other
// layout the window asks for share it, so each shares its caches.
[[nodiscard]] text::layout::TextEngine& thread_text_engine();

// The box of a text object in its own coordinates, laid out with this
// thread's text engine: the lines' extent for point text, the box's own width
// for area text. This is the measurer the commands use for text bounds.
[[nodiscard]] geom::Rect measure_text(const model::rich::TextRun& run);

}  // namespace ui::canvas
