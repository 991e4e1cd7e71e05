#pragma once

// The editing model behind the on-canvas text editor: caret, anchor, the
// column vertical moves aim for, the input method's preedit, every motion
// and edit. It draws nothing and knows no widget, so tests drive it alone.
// Positions are UTF-8 byte offsets on character boundaries.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/format.hpp"
#include "text/layout.hpp"

namespace ui::text_edit {

// 0 white space (Unicode White_Space), 1 word characters (letters, digits,
// the underscore, combining marks), 2 everything else.
[[nodiscard]] int word_class(char32_t c);
[[nodiscard]] bool is_white_space(char32_t c);

// Byte offset <-> character index, for the accessibility and input-method
// edges. Out-of-range values go to the end; a byte offset inside a
// character counts as that character's start.
[[nodiscard]] std::size_t char_index_of(std::string_view text, std::size_t byte_offset);
[[nodiscard]] std::size_t byte_offset_of(std::string_view text, std::size_t char_index);

enum class TextEditKind : std::uint8_t {
  Typed = 1,
  Newline = 2,
  DeleteChar = 3,
  DeleteWord = 4,
  Cut = 5,
  Paste = 6,
  InputMethodDelete = 7,
};

enum class CaretMotion : std::uint8_t {
  Left = 0,
  Right = 1,
  WordLeft = 2,
  WordRight = 3,
  LineUp = 4,
  LineDown = 5,
  LineStart = 6,
  LineEnd = 7,
  ParagraphUp = 8,
  ParagraphDown = 9,
  TextStart = 10,
  TextEnd = 11,
  SelectAll = 12,
  DeleteBackward = 13,
  DeleteForward = 14,
  DeleteWordBackward = 15,
  DeleteWordForward = 16,
  InsertNewline = 17,
};

enum class EditOutcome : std::uint8_t { Unchanged = 0, SelectionChanged = 1, TextChanged = 2 };

struct TextEdit {
  std::string removed;
  std::string inserted;
  std::size_t start = 0;  // the replaced range in the text before the edit
  std::size_t end = 0;
  std::size_t caret_before = 0;
  std::size_t anchor_before = 0;
  std::size_t caret_after = 0;
  bool merge = false;  // continues the previous typing step
  TextEditKind kind = TextEditKind::Typed;
};

struct Preedit {
  std::string text;  // never empty
  std::vector<text::format::TextMark> ranges;
  std::size_t cursor = 0;  // bytes into text
};

// Called synchronously, after the controller's own state changed.
struct TextEditHost {
  std::function<void(const TextEdit&)> record_edit;
  std::function<void(std::size_t caret, std::size_t anchor)> selection_changed;
};

struct Surrounding {
  std::string paragraph;
  std::size_t cursor = 0;  // bytes into paragraph
  std::size_t anchor = 0;
};

class TextEditController {
 public:
  // Caret and anchor start at the end of the text.
  TextEditController(text::format::TextContent request,
                     std::shared_ptr<text::layout::TextEngine> engine, TextEditHost host);

  [[nodiscard]] const text::format::TextContent& request() const { return request_; }
  [[nodiscard]] const std::string& text() const { return request_.text; }
  [[nodiscard]] std::size_t caret() const { return caret_; }
  [[nodiscard]] std::size_t anchor() const { return anchor_; }
  [[nodiscard]] std::optional<double> goal_x() const { return goal_x_; }
  [[nodiscard]] const std::optional<Preedit>& preedit() const { return preedit_; }
  [[nodiscard]] bool typing_run() const { return typing_run_; }
  [[nodiscard]] text::layout::TextEngine& engine() const { return *engine_; }

  EditOutcome move_caret(CaretMotion motion, bool extend);
  void replace_range(std::size_t start, std::size_t end, std::string_view text, TextEditKind kind);
  void select_word_at(std::size_t offset);
  void select_line_at(std::size_t offset);
  [[nodiscard]] std::size_t word_boundary(std::size_t offset, bool forward) const;
  void set_preedit(std::string_view text, std::size_t cursor,
                   std::vector<text::format::TextMark> ranges);
  [[nodiscard]] Surrounding surrounding() const;
  bool delete_surrounding(int offset, int count);
  [[nodiscard]] std::optional<std::string> selected_text() const;
  [[nodiscard]] text::format::TextContent layout_request() const;
  // The layout of layout_request(), from the engine's cache when unchanged.
  [[nodiscard]] text::layout::SharedLayout layout() const;
  // Where the caret is drawn: inside the preedit when there is one.
  [[nodiscard]] std::size_t display_caret() const;

  // For the editor's pointer, accessibility and content operations. Offsets
  // are clamped and snapped to a character boundary; no host call.
  void set_selection(std::size_t caret, std::size_t anchor);
  // A new content (the document changed under the editor): caret and anchor
  // kept where they still fit, goal_x and typing_run cleared.
  void set_content(text::format::TextContent request);
  void clear_goal_x() { goal_x_.reset(); }
  void clear_typing_run() { typing_run_ = false; }
  void notify_selection();

  [[nodiscard]] std::size_t clamp(std::size_t offset) const;

 private:
  EditOutcome settle(std::size_t target, bool extend, bool keep_goal);
  EditOutcome vertical(bool up, bool extend);
  EditOutcome line_edge(bool end, bool extend);
  EditOutcome delete_range_or_selection(std::size_t start, std::size_t end, TextEditKind kind);

  text::format::TextContent request_;
  std::optional<double> goal_x_;
  std::optional<Preedit> preedit_;
  std::shared_ptr<text::layout::TextEngine> engine_;
  TextEditHost host_;
  std::size_t caret_ = 0;
  std::size_t anchor_ = 0;
  bool typing_run_ = false;
};

}  // namespace ui::text_edit
