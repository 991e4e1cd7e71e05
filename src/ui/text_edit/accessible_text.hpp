#pragma once

// What screen readers read of the text being edited, in character offsets
// (Unicode scalar values): contents, caret, selection, attributes and
// geometry. Plain functions of the controller so that tests ask them
// directly; bound to GTK's accessible text where GTK has it. With no
// controller (no active edit) every answer is empty.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "ui/text_edit/controller.hpp"

typedef struct _MqlTextEditCanvas MqlTextEditCanvas;

namespace ui::text_edit {

struct Affine;

enum class Granularity : std::uint8_t { Character, Word, Sentence, Line, Paragraph };

struct TextSegment {
  std::size_t start = 0;  // characters
  std::size_t end = 0;
  std::string bytes;
  friend bool operator==(const TextSegment&, const TextSegment&) = default;
};

struct TextAttributes {
  std::size_t start = 0;  // characters
  std::size_t end = 0;
  std::vector<std::pair<std::string, std::string>> values;  // name, value
};

[[nodiscard]] std::string a11y_contents(const TextEditController* c, std::size_t start,
                                        std::size_t end);
[[nodiscard]] std::optional<TextSegment> a11y_contents_at(const TextEditController* c,
                                                          std::size_t offset, Granularity g);
[[nodiscard]] std::size_t a11y_caret(const TextEditController* c);
// (start, length) in characters; none without a selection.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> a11y_selection(
    const TextEditController* c);
[[nodiscard]] std::optional<TextAttributes> a11y_attributes(const TextEditController* c,
                                                            std::size_t offset);
[[nodiscard]] std::vector<std::pair<std::string, std::string>> a11y_default_attributes(
    const TextEditController* c);
// Widget coordinates.
[[nodiscard]] std::optional<geom::Rect> a11y_extents(const TextEditController* c,
                                                     const Affine& to_widget, std::size_t start,
                                                     std::size_t end);
[[nodiscard]] std::optional<std::size_t> a11y_offset(const TextEditController* c,
                                                     const Affine& to_widget, double x, double y);

// Caret and anchor to a character offset; false with no active edit.
bool a11y_set_caret(MqlTextEditCanvas* editor, std::size_t offset);
// Anchor to start, caret to start + length (characters).
bool a11y_set_selection(MqlTextEditCanvas* editor, std::size_t start, std::size_t length);

// A size as plain decimal: 16 gives "16", 13.5 gives "13.5".
[[nodiscard]] std::string plain_number(double v);

}  // namespace ui::text_edit
