#pragma once

// The process-wide text measurer. Commands compute the bounds of text nodes
// without depending on the text engine: the application installs the engine's
// measuring function here once at start-up.

#include <functional>
#include <optional>

#include "geom/curve.hpp"

namespace model::rich {
struct TextRun;
}

namespace commands {

// Lays out a text node's content and returns its box in the node's own
// coordinates. Must be callable from any thread that computes bounds.
using TextMeasure = std::function<geom::Rect(const model::rich::TextRun&)>;

// Installs `measure` when the slot is empty. When it was already filled, the
// first function stays and `measure` is handed back.
std::optional<TextMeasure> set_text_measure(TextMeasure measure);

// The installed function, or nullptr before the first installation.
[[nodiscard]] const TextMeasure* text_measure();

}  // namespace commands
