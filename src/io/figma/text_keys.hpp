#pragma once

#include "io/figma/kiwi_value.hpp"
#include "io/mqli/model.hpp"

namespace io::figma {

// Applies the text keys of one style map (a node's fields or one entry of a
// style-override table): font name, size, letter spacing, case, decoration,
// OpenType features switched on or off, alignment, line height and paragraph
// spacing. Keys that are absent reset their field to its default, except the
// family and size, which stay. Never fails.
void apply_text_keys(const kiwi::KiwiObject& entry, mqli::MqliCharStyle& style,
                     mqli::MqliParaStyle& paragraph);

}  // namespace io::figma
