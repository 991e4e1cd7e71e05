#pragma once

// Position questions on plain text: graphemes (extended grapheme clusters),
// word and sentence segments (Unicode Standard Annex #29) and paragraphs
// (between line feeds). Positions are byte offsets on character boundaries.
// Segmentation looks only at the paragraph around a position: no cluster,
// word or sentence reaches across a line feed.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace text::nav {

// The end of the grapheme that starts at the position; the text's length at
// or past the end.
[[nodiscard]] std::size_t next_grapheme(std::string_view text, std::size_t position);
// The start of the last grapheme before the position; 0 for 0. The position
// must not lie past the end.
[[nodiscard]] std::size_t prev_grapheme(std::string_view text, std::size_t position);
// The word segment (a word, a run of blanks, one punctuation mark) holding
// the position; an empty range at the end of the text.
[[nodiscard]] std::pair<std::size_t, std::size_t> word_range_at(std::string_view text,
                                                                std::size_t position);
// The sentence holding the position; the end belongs to the last sentence.
[[nodiscard]] std::pair<std::size_t, std::size_t> sentence_range_at(std::string_view text,
                                                                    std::size_t position);
// Just after the last line feed before the position, or 0.
[[nodiscard]] std::size_t line_start(std::string_view text, std::size_t position);
// The first line feed at or after the position, or the text's length.
[[nodiscard]] std::size_t line_end(std::string_view text, std::size_t position);

// `from`, every grapheme boundary after it and before `to`, then `to`: the
// stops of repeated next_grapheme from `from`, lowered to `to`, computed in
// one pass.
[[nodiscard]] std::vector<std::size_t> grapheme_stops(std::string_view text, std::size_t from,
                                                      std::size_t to);

}  // namespace text::nav
