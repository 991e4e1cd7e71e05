#include "ui/text_edit/controller.hpp"

#include <glib.h>

#include <algorithm>
#include <utility>

#include "base/utf8.hpp"
#include "text/nav.hpp"
#include "text/unicode.hpp"

namespace ui::text_edit {

namespace {

char32_t char_at(std::string_view s, std::size_t pos) { return base::decode_utf8(s, pos); }

std::size_t next_char(std::string_view s, std::size_t pos) {
  (void)base::decode_utf8(s, pos);
  return pos;
}

// The start of the character before `pos` (> 0).
std::size_t prev_char(std::string_view s, std::size_t pos) {
  return base::snap_to_char_boundary(s, pos - 1);
}

bool is_class_zero(std::string_view s, std::size_t pos) { return is_white_space(char_at(s, pos)); }

}  // namespace

bool is_white_space(char32_t c) { return base::is_white_space(c); }

int word_class(char32_t c) {
  if (is_white_space(c)) return 0;
  if (c == U'_' || (c < 0x80 && g_ascii_isalnum(static_cast<char>(c)))) return 1;
  if (text::unicode::is_alphabetic(c)) return 1;
  switch (g_unichar_type(static_cast<gunichar>(c))) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
      return 1;
    default:
      return 2;
  }
}

std::size_t char_index_of(std::string_view text, std::size_t byte_offset) {
  const std::size_t stop = base::snap_to_char_boundary(text, byte_offset);
  std::size_t count = 0;
  for (std::size_t i = 0; i < stop; i = next_char(text, i)) ++count;
  return count;
}

std::size_t byte_offset_of(std::string_view text, std::size_t char_index) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < char_index && i < text.size(); ++k) i = next_char(text, i);
  return i;
}

TextEditController::TextEditController(text::format::TextContent request,
                                       std::shared_ptr<text::layout::TextEngine> engine,
                                       TextEditHost host)
    : request_(std::move(request)), engine_(std::move(engine)), host_(std::move(host)) {
  caret_ = anchor_ = request_.text.size();
}

std::size_t TextEditController::clamp(std::size_t offset) const {
  return base::snap_to_char_boundary(request_.text, offset);
}

void TextEditController::notify_selection() {
  if (host_.selection_changed) host_.selection_changed(caret_, anchor_);
}

void TextEditController::set_selection(std::size_t caret, std::size_t anchor) {
  caret_ = clamp(caret);
  anchor_ = clamp(anchor);
}

void TextEditController::set_content(text::format::TextContent request) {
  request_ = std::move(request);
  caret_ = clamp(caret_);
  anchor_ = clamp(anchor_);
  goal_x_.reset();
  typing_run_ = false;
}

EditOutcome TextEditController::settle(std::size_t target, bool extend, bool keep_goal) {
  target = clamp(target);
  const std::size_t caret_before = caret_;
  const std::size_t anchor_before = anchor_;
  caret_ = target;
  if (!extend) anchor_ = target;
  if (caret_ == caret_before && anchor_ == anchor_before) return EditOutcome::Unchanged;
  typing_run_ = false;
  const auto goal = goal_x_;
  notify_selection();
  if (keep_goal) goal_x_ = goal;
  return EditOutcome::SelectionChanged;
}

text::layout::SharedLayout TextEditController::layout() const {
  if (!preedit_) return engine_->layout(request_);
  return engine_->layout(layout_request());
}

EditOutcome TextEditController::vertical(bool up, bool extend) {
  const auto laid = engine_->layout(request_);
  const auto& lines = laid->lines;
  if (lines.empty()) return EditOutcome::Unchanged;
  const std::size_t k = laid->line_at(caret_);
  if (!goal_x_) goal_x_ = laid->x_at(caret_);
  std::size_t target = 0;
  if (up && k == 0) {
    target = 0;
  } else if (!up && k + 1 >= lines.size()) {
    target = request_.text.size();
  } else {
    const auto line = lines[up ? k - 1 : k + 1];
    target = laid->hit_test(*goal_x_, line.baseline - line.ascent / 2.0);
  }
  return settle(target, extend, true);
}

EditOutcome TextEditController::line_edge(bool end, bool extend) {
  const auto laid = engine_->layout(request_);
  if (laid->lines.empty()) return EditOutcome::Unchanged;
  const auto line = laid->lines[laid->line_at(caret_)];
  std::size_t target = line.start;
  if (end) {
    const std::size_t line_end = std::min(line.end, request_.text.size());
    target = line.last_in_paragraph
                 ? line_end
                 : std::max(line.start, text::nav::prev_grapheme(request_.text, line_end));
  }
  return settle(target, extend, false);
}

EditOutcome TextEditController::delete_range_or_selection(std::size_t start, std::size_t end,
                                                          TextEditKind kind) {
  if (caret_ != anchor_) {
    replace_range(std::min(caret_, anchor_), std::max(caret_, anchor_), {},
                  TextEditKind::DeleteChar);
    return EditOutcome::TextChanged;
  }
  if (start >= end) return EditOutcome::Unchanged;
  replace_range(start, end, {}, kind);
  return EditOutcome::TextChanged;
}

EditOutcome TextEditController::move_caret(CaretMotion motion, bool extend) {
  const std::string_view s = request_.text;
  const std::size_t lo = std::min(caret_, anchor_);
  const std::size_t hi = std::max(caret_, anchor_);
  if (motion != CaretMotion::LineUp && motion != CaretMotion::LineDown) goal_x_.reset();
  switch (motion) {
    case CaretMotion::Left:
      if (!extend && lo != hi) return settle(lo, false, false);
      return settle(text::nav::prev_grapheme(s, caret_), extend, false);
    case CaretMotion::Right:
      if (!extend && lo != hi) return settle(hi, false, false);
      return settle(text::nav::next_grapheme(s, caret_), extend, false);
    case CaretMotion::WordLeft:
      return settle(word_boundary(caret_, false), extend, false);
    case CaretMotion::WordRight:
      return settle(word_boundary(caret_, true), extend, false);
    case CaretMotion::LineUp:
      return vertical(true, extend);
    case CaretMotion::LineDown:
      return vertical(false, extend);
    case CaretMotion::LineStart:
      return line_edge(false, extend);
    case CaretMotion::LineEnd:
      return line_edge(true, extend);
    case CaretMotion::ParagraphUp: {
      std::size_t target = text::nav::line_start(s, caret_);
      if (target == caret_ && target != 0) target = text::nav::line_start(s, caret_ - 1);
      return settle(target, extend, false);
    }
    case CaretMotion::ParagraphDown: {
      std::size_t target = text::nav::line_end(s, caret_);
      if (target == caret_ && target < s.size()) target = text::nav::line_end(s, caret_ + 1);
      return settle(target, extend, false);
    }
    case CaretMotion::TextStart:
      return settle(0, extend, false);
    case CaretMotion::TextEnd:
      return settle(s.size(), extend, false);
    case CaretMotion::SelectAll:
      anchor_ = 0;
      caret_ = s.size();
      typing_run_ = false;
      notify_selection();
      return EditOutcome::SelectionChanged;
    case CaretMotion::DeleteBackward:
      return delete_range_or_selection(text::nav::prev_grapheme(s, caret_), caret_,
                                       TextEditKind::DeleteChar);
    case CaretMotion::DeleteForward:
      return delete_range_or_selection(caret_, text::nav::next_grapheme(s, caret_),
                                       TextEditKind::DeleteChar);
    case CaretMotion::DeleteWordBackward:
      return delete_range_or_selection(word_boundary(caret_, false), caret_,
                                       TextEditKind::DeleteWord);
    case CaretMotion::DeleteWordForward:
      return delete_range_or_selection(caret_, word_boundary(caret_, true),
                                       TextEditKind::DeleteWord);
    case CaretMotion::InsertNewline:
      replace_range(lo, hi, "\n", TextEditKind::Newline);
      return EditOutcome::TextChanged;
  }
  return EditOutcome::Unchanged;
}

void TextEditController::replace_range(std::size_t start, std::size_t end, std::string_view text,
                                       TextEditKind kind) {
  const std::string_view s = request_.text;
  TextEdit edit;
  edit.removed = std::string(s.substr(start, end - start));
  edit.inserted = std::string(text);
  edit.start = start;
  edit.end = end;
  edit.caret_before = caret_;
  edit.anchor_before = anchor_;
  edit.kind = kind;
  bool merge = kind == TextEditKind::Typed && typing_run_ && start == end && caret_ == anchor_ &&
               start > 0 && !is_white_space(char_at(s, prev_char(s, start)));
  for (std::size_t i = 0; merge && i < text.size(); i = next_char(text, i))
    if (is_class_zero(text, i)) merge = false;
  edit.merge = merge;

  request_.replace_range(start, end, text);
  caret_ = anchor_ = clamp(start + text.size());
  edit.caret_after = caret_;
  goal_x_.reset();
  typing_run_ = kind == TextEditKind::Typed;
  if (host_.record_edit) host_.record_edit(edit);
}

std::size_t TextEditController::word_boundary(std::size_t offset, bool forward) const {
  const std::string_view s = request_.text;
  const std::size_t n = s.size();
  std::size_t q = clamp(offset);
  bool skipped = false;
  if (forward) {
    if (q >= n) return n;
    const char32_t first = char_at(s, q);
    if (!is_white_space(first)) {
      const int k = word_class(first);
      while (q < n && word_class(char_at(s, q)) == k) q = next_char(s, q), skipped = true;
    }
    while (q < n) {
      const char32_t c = char_at(s, q);
      if (c == U'\n' || !is_white_space(c)) break;
      q = next_char(s, q);
      skipped = true;
    }
    if (!skipped && q < n && char_at(s, q) == U'\n') ++q;
    return q;
  }
  if (q == 0) return 0;
  while (q > 0) {
    const std::size_t p = prev_char(s, q);
    const char32_t c = char_at(s, p);
    if (c == U'\n' || !is_white_space(c)) break;
    q = p;
    skipped = true;
  }
  if (q == 0) return 0;
  const std::size_t p = prev_char(s, q);
  const char32_t c = char_at(s, p);
  if (c == U'\n') return skipped ? q : p;
  const int k = word_class(c);
  while (q > 0) {
    const std::size_t before = prev_char(s, q);
    if (word_class(char_at(s, before)) != k) break;
    q = before;
  }
  return q;
}

void TextEditController::select_word_at(std::size_t offset) {
  const std::string_view s = request_.text;
  const std::size_t n = s.size();
  std::size_t p = clamp(offset);
  std::optional<char32_t> c;
  if (p < n) c = char_at(s, p);
  std::size_t start = p;
  std::size_t end = p;
  bool empty = false;
  if (!c || *c == U'\n') {
    if (p == 0 || char_at(s, prev_char(s, p)) == U'\n') {
      empty = true;
    } else {
      c = char_at(s, prev_char(s, p));
    }
  }
  if (!empty) {
    const int k = word_class(*c);
    while (start > 0) {
      const std::size_t before = prev_char(s, start);
      const char32_t b = char_at(s, before);
      if (b == U'\n' || word_class(b) != k) break;
      start = before;
    }
    while (end < n) {
      const char32_t a = char_at(s, end);
      if (a == U'\n' || word_class(a) != k) break;
      end = next_char(s, end);
    }
  }
  anchor_ = start;
  caret_ = end;
  goal_x_.reset();
  typing_run_ = false;
  notify_selection();
}

void TextEditController::select_line_at(std::size_t offset) {
  const auto laid = engine_->layout(request_);
  if (laid->lines.empty()) return;
  const auto line = laid->lines[laid->line_at(clamp(offset))];
  anchor_ = clamp(line.start);
  caret_ = clamp(line.end);
  goal_x_.reset();
  typing_run_ = false;
  notify_selection();
}

void TextEditController::set_preedit(std::string_view text, std::size_t cursor,
                                     std::vector<text::format::TextMark> ranges) {
  if (text.empty()) {
    preedit_.reset();
    return;
  }
  Preedit p;
  p.text = std::string(text);
  p.ranges = std::move(ranges);
  p.cursor = base::snap_to_char_boundary(p.text, cursor);
  preedit_ = std::move(p);
}

Surrounding TextEditController::surrounding() const {
  const std::string_view s = request_.text;
  const std::size_t start = text::nav::line_start(s, caret_);
  const std::size_t end = text::nav::line_end(s, caret_);
  Surrounding out;
  out.paragraph = std::string(s.substr(start, end - start));
  out.cursor = caret_ - start;
  out.anchor = anchor_ < start ? 0 : std::min(anchor_, end) - start;
  return out;
}

bool TextEditController::delete_surrounding(int offset, int count) {
  const std::string_view s = request_.text;
  const std::size_t n = s.size();
  std::size_t start = caret_;
  if (offset < 0) {
    for (int k = 0; k < -static_cast<long long>(offset); ++k) {
      if (start == 0) return false;
      start = prev_char(s, start);
    }
  } else {
    for (int k = 0; k < offset; ++k) {
      if (start >= n) return false;
      start = next_char(s, start);
    }
  }
  std::size_t end = start;
  for (int k = 0; k < count && end < n; ++k) end = next_char(s, end);
  if (end <= start) return false;
  anchor_ = caret_;
  replace_range(start, end, {}, TextEditKind::InputMethodDelete);
  return true;
}

std::optional<std::string> TextEditController::selected_text() const {
  if (caret_ == anchor_) return std::nullopt;
  const std::size_t lo = std::min(caret_, anchor_);
  const std::size_t hi = std::max(caret_, anchor_);
  return request_.text.substr(lo, hi - lo);
}

text::format::TextContent TextEditController::layout_request() const {
  if (!preedit_) return request_;
  return request_.with_preedit(caret_, preedit_->text, preedit_->ranges);
}

std::size_t TextEditController::display_caret() const {
  return caret_ + (preedit_ ? preedit_->cursor : 0);
}

}  // namespace ui::text_edit
