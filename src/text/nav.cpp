#include "text/nav.hpp"

#include <pango/pango.h>

#include <algorithm>

#include "base/check.hpp"
#include "base/utf8.hpp"

namespace text::nav {

namespace {

// Pango's log attributes of text[from, to), with the byte offset (into the
// whole text) of every character position, the end included. Invalid UTF-8
// is handed to Pango as U+FFFD.
struct LogAttrs {
  std::vector<std::size_t> offsets;
  std::vector<PangoLogAttr> attrs;
};

LogAttrs log_attrs(std::string_view text, std::size_t from, std::size_t to) {
  LogAttrs out;
  std::string valid;
  valid.reserve(to - from);
  for (std::size_t i = from; i < to;) {
    out.offsets.push_back(i);
    base::append_utf8(valid, base::decode_utf8(text.substr(0, to), i));
  }
  out.offsets.push_back(to);
  out.attrs.resize(out.offsets.size());
  static PangoLanguage* const language = pango_language_from_string("und");
  pango_get_log_attrs(valid.data(), static_cast<int>(valid.size()), -1, language, out.attrs.data(),
                      static_cast<int>(out.attrs.size()));
  return out;
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The paragraph around a position with its line feed: [start, end).
std::pair<std::size_t, std::size_t> paragraph_window(std::string_view text, std::size_t p) {
  const std::size_t start = line_start(text, p);
  const std::size_t end = line_end(text, p);
  return {start, end < text.size() ? end + 1 : text.size()};
}

bool printable_ascii(char c) {
  return c >= 0x20 && c <= 0x7E;
}

// Segmentation is cut into windows whose ends are boundaries whatever lies
// outside them, so that a question costs the neighbourhood of a position,
// not its paragraph. Between two printable ASCII characters every grapheme
// rule breaks and none looks further back or ahead; a word boundary is
// certain between a blank and a printable non-blank (either order), and the
// word rules see a blank and a window end alike.
enum class Kind { Grapheme, Word };

bool certain_boundary(std::string_view text, std::size_t i, Kind kind) {
  const char a = text[i - 1];
  const char b = text[i];
  if (kind == Kind::Grapheme) return printable_ascii(a) && printable_ascii(b);
  return (a == ' ' && b != ' ' && printable_ascii(b)) ||
         (b == ' ' && a != ' ' && printable_ascii(a));
}

// The start of a window that holds the character at `p`: a certain
// boundary at or before p, or the start of p's paragraph.
std::size_t window_start(std::string_view text, std::size_t p, Kind kind) {
  for (std::size_t i = p; i > 0; --i) {
    if (text[i - 1] == '\n' || certain_boundary(text, i, kind)) return i;
  }
  return 0;
}

// The end of a window that holds the bytes before `p`: a certain boundary at
// or after p, or the end of the paragraph with its line feed.
std::size_t window_end(std::string_view text, std::size_t p, Kind kind) {
  for (std::size_t i = p; i < text.size(); ++i) {
    if (text[i] == '\n') return i + 1;
    if (i > 0 && (text[i - 1] == '\n' || certain_boundary(text, i, kind))) return i;
  }
  return text.size();
}

// A sentence starts at i whatever lies outside text[i - 2, i]: a full stop,
// question or exclamation mark, one space, a capital letter. The sentence
// rules break after a terminator and its spaces unless a lower-case letter,
// a continuation or another terminator follows, or a capital follows a
// capital and full stop with no space between; none of them looks further
// back than the terminator.
bool certain_sentence_start(std::string_view text, std::size_t i) {
  if (i < 2 || i >= text.size()) return false;
  const char t = text[i - 2];
  return (t == '.' || t == '!' || t == '?') && text[i - 1] == ' ' && text[i] >= 'A' &&
         text[i] <= 'Z';
}

void check_boundary(std::string_view text, std::size_t p) {
  if (p >= text.size() || !is_continuation(text[p])) return;
  // A stray continuation byte is a character of its own in invalid text.
  const auto [from, to] = paragraph_window(text, p);
  MQL_CHECK(!base::is_valid_utf8(text.substr(from, to - from)), "text position inside a character");
}

}  // namespace

std::size_t line_start(std::string_view text, std::size_t position) {
  const std::size_t p = std::min(position, text.size());
  if (p == 0) return 0;
  const std::size_t lf = text.rfind('\n', p - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

std::size_t line_end(std::string_view text, std::size_t position) {
  const std::size_t p = std::min(position, text.size());
  const std::size_t lf = text.find('\n', p);
  return lf == std::string_view::npos ? text.size() : lf;
}

std::size_t next_grapheme(std::string_view text, std::size_t position) {
  if (position >= text.size()) return text.size();
  check_boundary(text, position);
  const std::size_t end = window_end(text, position + 1, Kind::Grapheme);
  const LogAttrs la = log_attrs(text, position, end);
  for (std::size_t i = 1; i < la.attrs.size(); ++i) {
    if (la.attrs[i].is_cursor_position) return la.offsets[i];
  }
  return end;
}

std::size_t prev_grapheme(std::string_view text, std::size_t position) {
  MQL_CHECK(position <= text.size(), "text position past the end");
  if (position == 0) return 0;
  check_boundary(text, position);
  if (text[position - 1] == '\n') {
    return position >= 2 && text[position - 2] == '\r' ? position - 2 : position - 1;
  }
  const std::size_t start = window_start(text, position - 1, Kind::Grapheme);
  const LogAttrs la = log_attrs(text, start, position);
  for (std::size_t i = la.attrs.size() - 1; i-- > 0;) {
    if (la.attrs[i].is_cursor_position) return la.offsets[i];
  }
  return start;
}

std::pair<std::size_t, std::size_t> word_range_at(std::string_view text, std::size_t position) {
  const std::size_t p = std::min(position, text.size());
  if (p == text.size()) return {p, p};
  check_boundary(text, p);
  const std::size_t from = window_start(text, p, Kind::Word);
  const std::size_t to = window_end(text, p + 1, Kind::Word);
  const LogAttrs la = log_attrs(text, from, to);
  std::size_t segment_start = from;
  for (std::size_t i = 1; i < la.attrs.size(); ++i) {
    if (!la.attrs[i].is_word_boundary && i + 1 < la.attrs.size()) continue;
    const std::size_t boundary = la.offsets[i];
    if (segment_start <= p && p < boundary) return {segment_start, boundary};
    segment_start = boundary;
  }
  return {p, p};
}

std::pair<std::size_t, std::size_t> sentence_range_at(std::string_view text, std::size_t position) {
  if (text.empty()) return {0, 0};
  const std::size_t p = std::min(position, text.size());
  check_boundary(text, p);
  const std::size_t around = p == text.size() ? p - 1 : p;
  // The window runs between certain boundaries around the position, so a
  // question costs its sentence, not its paragraph.
  std::size_t from = around;
  while (from > 0 && text[from - 1] != '\n' && !certain_sentence_start(text, from)) --from;
  std::size_t to = around + 1;
  while (to < text.size() && text[to - 1] != '\n' && !certain_sentence_start(text, to)) ++to;
  const LogAttrs la = log_attrs(text, from, to);
  std::size_t segment_start = from;
  for (std::size_t i = 1; i < la.attrs.size(); ++i) {
    if (!la.attrs[i].is_sentence_boundary && i + 1 < la.attrs.size()) continue;
    const std::size_t boundary = la.offsets[i];
    if (boundary > p || boundary == text.size()) return {segment_start, boundary};
    segment_start = boundary;
  }
  return {segment_start, to};
}

std::vector<std::size_t> grapheme_stops(std::string_view text, std::size_t from, std::size_t to) {
  std::vector<std::size_t> stops{from};
  to = std::min(to, text.size());
  if (from >= to) return stops;
  const std::size_t end = window_end(text, to, Kind::Grapheme);
  const LogAttrs la = log_attrs(text, from, end);
  for (std::size_t i = 1; i < la.attrs.size(); ++i) {
    if (!la.attrs[i].is_cursor_position) continue;
    if (la.offsets[i] >= to) break;
    stops.push_back(la.offsets[i]);
  }
  stops.push_back(to);
  return stops;
}

}  // namespace text::nav
