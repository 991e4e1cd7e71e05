#pragma once

// Whole-text edits outside the format edit road: copying one text's look
// onto another, nudging the pair kerning at one place, and naming a text
// layer after its content.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/rich_text.hpp"

namespace model::text_ops {

// The target takes the look the source shows at its first character and
// first paragraph, as one format over its whole text. It keeps its own
// text, area, kerns, text path and thread link.
void match_style(rich::TextRun& target, const rich::TextRun& source);

// Adds `amount` to the kern at byte `offset` (the space between the
// character ending there and the next). False, and no change, when the
// offset is 0, past the text or inside a character.
bool nudge_kern(rich::TextRun& run, std::uint64_t offset, double amount);

// The first line's words joined by single spaces; past 30 characters, its
// first 29 (trailing white space dropped) and "…".
[[nodiscard]] std::string auto_name(std::string_view text);

// The layer's new name after its text changed from `before` to `after`, or
// none when the name stays: a name the user gave (neither empty nor the
// automatic name of the old text) is kept.
[[nodiscard]] std::optional<std::string> auto_name_update(std::string_view current,
                                                          std::string_view before,
                                                          std::string_view after);

}  // namespace model::text_ops
