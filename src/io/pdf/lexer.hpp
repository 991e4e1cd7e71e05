#pragma once

// Cuts PDF text (file bodies, content streams, object-stream headers,
// calculator programs) into tokens, and builds values from them. Nothing
// here fails: malformed input gives the nearest token or value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "io/pdf/object.hpp"

namespace io::pdf {

struct PdfToken {
  enum class Kind : std::uint8_t {
    Eof,
    Number,
    String,
    Name,
    ArrayOpen,
    ArrayClose,
    DictOpen,
    DictClose,
    Keyword,
  };
  Bytes bytes;
  double value = 0.0;
  bool is_real = false;
  Kind kind = Kind::Eof;

  [[nodiscard]] bool is_keyword(std::string_view word) const {
    return kind == Kind::Keyword && bytes == word;
  }
};

[[nodiscard]] inline bool is_pdf_space(unsigned char c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
[[nodiscard]] inline bool is_pdf_delimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

namespace lexer {

// Containers nest at most this deep; deeper openers read as null.
inline constexpr std::int32_t kMaxDepth = 256;

// A read cursor over a borrowed buffer, with one token of lookahead that
// the object parser puts back when it has read one too many.
class PdfLexer {
 public:
  PdfLexer(std::string_view buffer, std::size_t start)
      : buffer_(buffer), pos_(start < buffer.size() ? start : buffer.size()) {}

  // Reads at the position, ignoring the lookahead.
  PdfToken next_token();

  // The lookahead, filled from the position when empty.
  const PdfToken& peek();
  // The lookahead when there is one, else the next token.
  PdfToken take();
  void clear_lookahead() { lookahead_.reset(); }

  [[nodiscard]] std::size_t position() const { return pos_; }
  void set_position(std::size_t pos) { pos_ = pos < buffer_.size() ? pos : buffer_.size(); }
  [[nodiscard]] std::string_view buffer() const { return buffer_; }

 private:
  void skip_space_and_comments();
  void read_literal_string(PdfToken& t);
  void read_hex_string(PdfToken& t);
  void read_name(PdfToken& t);
  void read_regular(PdfToken& t);

  std::string_view buffer_;
  std::size_t pos_ = 0;
  std::optional<PdfToken> lookahead_;
};

// One value, taking the lookahead first. Nesting is kept on an explicit
// stack, never the call stack.
[[nodiscard]] PdfObject parse_object(PdfLexer& lexer, std::int32_t depth);

// The raw data of an inline image, read right after its "ID"; leaves the
// position after the closing "EI". An expected length of 0 or less means
// the length is not known.
[[nodiscard]] Bytes read_inline_image_data(PdfLexer& lexer, std::int64_t expected_length);

}  // namespace lexer
}  // namespace io::pdf
