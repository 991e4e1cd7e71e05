#include "io/pdf/lexer.hpp"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/hex.hpp"

namespace io::pdf::lexer {

namespace {

bool is_regular(unsigned char c) {
  return !is_pdf_space(c) && !is_pdf_delimiter(c);
}

// Clamped to ±limit and truncated toward zero; non-finite values give 0.
double clamp_trunc(double v, double limit) {
  if (!std::isfinite(v)) return 0.0;
  if (v > limit) v = limit;
  if (v < -limit) v = -limit;
  return std::trunc(v);
}

}  // namespace

void PdfLexer::skip_space_and_comments() {
  const std::size_t n = buffer_.size();
  while (pos_ < n) {
    const auto c = static_cast<unsigned char>(buffer_[pos_]);
    if (is_pdf_space(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < n && buffer_[pos_] != '\n' && buffer_[pos_] != '\r') ++pos_;
    } else {
      break;
    }
  }
}

PdfToken PdfLexer::next_token() {
  PdfToken t;
  const std::size_t n = buffer_.size();
  for (;;) {
    skip_space_and_comments();
    if (pos_ >= n) return t;
    const char c = buffer_[pos_];
    // A lone '>' or a ')' outside a string is passed over like white space.
    if (c == ')' || (c == '>' && !(pos_ + 1 < n && buffer_[pos_ + 1] == '>'))) {
      ++pos_;
      continue;
    }
    break;
  }
  const char c = buffer_[pos_];
  switch (c) {
    case '(':
      ++pos_;
      read_literal_string(t);
      break;
    case '<':
      if (pos_ + 1 < n && buffer_[pos_ + 1] == '<') {
        pos_ += 2;
        t.kind = PdfToken::Kind::DictOpen;
      } else {
        ++pos_;
        read_hex_string(t);
      }
      break;
    case '>':
      pos_ += 2;
      t.kind = PdfToken::Kind::DictClose;
      break;
    case '[':
      ++pos_;
      t.kind = PdfToken::Kind::ArrayOpen;
      break;
    case ']':
      ++pos_;
      t.kind = PdfToken::Kind::ArrayClose;
      break;
    case '{':
    case '}':
      ++pos_;
      t.kind = PdfToken::Kind::Keyword;
      t.bytes.assign(1, c);
      break;
    case '/':
      ++pos_;
      read_name(t);
      break;
    default:
      read_regular(t);
      break;
  }
  return t;
}

void PdfLexer::read_literal_string(PdfToken& t) {
  t.kind = PdfToken::Kind::String;
  const std::size_t n = buffer_.size();
  int nesting = 1;
  while (pos_ < n) {
    const char c = buffer_[pos_++];
    if (c == '(') {
      ++nesting;
      t.bytes.push_back(c);
    } else if (c == ')') {
      if (--nesting == 0) return;
      t.bytes.push_back(c);
    } else if (c == '\\') {
      if (pos_ >= n) return;  // a final backslash is dropped
      const char e = buffer_[pos_++];
      switch (e) {
        case 'n':
          t.bytes.push_back('\n');
          break;
        case 'r':
          t.bytes.push_back('\r');
          break;
        case 't':
          t.bytes.push_back('\t');
          break;
        case 'b':
          t.bytes.push_back('\b');
          break;
        case 'f':
          t.bytes.push_back('\f');
          break;
        case '\n':
          break;
        case '\r':
          if (pos_ < n && buffer_[pos_] == '\n') ++pos_;
          break;
        default:
          if (e >= '0' && e <= '7') {
            unsigned value = static_cast<unsigned>(e - '0');
            for (int k = 0; k < 2 && pos_ < n && buffer_[pos_] >= '0' && buffer_[pos_] <= '7'; ++k)
              value = value * 8 + static_cast<unsigned>(buffer_[pos_++] - '0');
            t.bytes.push_back(static_cast<char>(value & 0xFF));
          } else {
            t.bytes.push_back(e);
          }
      }
    } else {
      t.bytes.push_back(c);
    }
  }
}

void PdfLexer::read_hex_string(PdfToken& t) {
  t.kind = PdfToken::Kind::String;
  const std::size_t n = buffer_.size();
  int high = -1;
  while (pos_ < n) {
    const auto c = static_cast<unsigned char>(buffer_[pos_++]);
    if (c == '>') break;
    const int v = base::hex_digit_value(static_cast<char>(c));
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      t.bytes.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) t.bytes.push_back(static_cast<char>(high * 16));
}

void PdfLexer::read_name(PdfToken& t) {
  t.kind = PdfToken::Kind::Name;
  const std::size_t n = buffer_.size();
  while (pos_ < n) {
    const auto c = static_cast<unsigned char>(buffer_[pos_]);
    if (!is_regular(c)) break;
    if (c == '#' && pos_ + 2 < n && base::hex_digit_value(static_cast<unsigned char>(buffer_[pos_ + 1])) >= 0 &&
        base::hex_digit_value(static_cast<unsigned char>(buffer_[pos_ + 2])) >= 0) {
      t.bytes.push_back(
          static_cast<char>(base::hex_digit_value(static_cast<unsigned char>(buffer_[pos_ + 1])) * 16 +
                            base::hex_digit_value(static_cast<unsigned char>(buffer_[pos_ + 2]))));
      pos_ += 3;
      continue;
    }
    t.bytes.push_back(static_cast<char>(c));
    ++pos_;
  }
}

void PdfLexer::read_regular(PdfToken& t) {
  const std::size_t n = buffer_.size();
  const std::size_t start = pos_;
  while (pos_ < n && is_regular(static_cast<unsigned char>(buffer_[pos_]))) ++pos_;
  t.bytes.assign(buffer_.substr(start, pos_ - start));
  const std::string& run = t.bytes;
  bool number = !run.empty();
  bool digit = false;
  bool dot = false;
  for (std::size_t i = 0; i < run.size() && number; ++i) {
    const char c = run[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.') {
      dot = true;
    } else if (!(i == 0 && (c == '+' || c == '-'))) {
      number = false;
    }
  }
  if (!number || !digit) {
    t.kind = PdfToken::Kind::Keyword;
    return;
  }
  t.kind = PdfToken::Kind::Number;
  t.is_real = dot;
  // strtod stops early on "1.2.3": such a run reads as 0.
  char* end = nullptr;
  const double v = std::strtod(run.c_str(), &end);
  t.value = (end == run.c_str() + run.size()) ? v : 0.0;
}

const PdfToken& PdfLexer::peek() {
  if (!lookahead_) lookahead_ = next_token();
  return *lookahead_;
}

PdfToken PdfLexer::take() {
  if (lookahead_) {
    PdfToken t = std::move(*lookahead_);
    lookahead_.reset();
    return t;
  }
  return next_token();
}

namespace {

struct Frame {
  bool is_array = true;
  std::int32_t depth = 0;
  PdfArray items;
  PdfDictionary dict;
  Bytes key;
  bool has_key = false;
};

// The value of a token already taken that opens no container; an opener
// past the depth limit reads as null.
PdfObject scalar(PdfLexer& lexer, PdfToken& t) {
  using K = PdfToken::Kind;
  switch (t.kind) {
    case K::Number: {
      if (t.is_real) return PdfObject::real(t.value);
      const std::size_t after = lexer.position();
      PdfToken g = lexer.next_token();
      if (g.kind == K::Number && !g.is_real) {
        PdfToken r = lexer.next_token();
        if (r.is_keyword("R"))
          return PdfObject::reference(static_cast<std::int32_t>(clamp_trunc(t.value, 2e9)),
                                      static_cast<std::int32_t>(clamp_trunc(g.value, 2e9)));
      }
      lexer.set_position(after);
      lexer.clear_lookahead();
      return PdfObject::integer(static_cast<std::int64_t>(clamp_trunc(t.value, 9e18)));
    }
    case K::String:
      return PdfObject::string(std::move(t.bytes));
    case K::Name:
      return PdfObject::name(std::move(t.bytes));
    case K::Keyword:
      if (t.bytes == "true") return PdfObject::boolean(true);
      if (t.bytes == "false") return PdfObject::boolean(false);
      return {};
    default:
      return {};
  }
}

}  // namespace

PdfObject parse_object(PdfLexer& lexer, std::int32_t depth) {
  using K = PdfToken::Kind;
  std::vector<Frame> stack;
  std::int32_t value_depth = depth;
  for (;;) {
    // Read one value at `value_depth`.
    PdfToken t = lexer.take();
    PdfObject value;
    if (t.kind == K::ArrayOpen || t.kind == K::DictOpen) {
      if (value_depth <= kMaxDepth) {
        Frame f;
        f.is_array = t.kind == K::ArrayOpen;
        f.depth = value_depth;
        stack.push_back(std::move(f));
      }
    } else {
      value = scalar(lexer, t);
    }
    bool opened = (t.kind == K::ArrayOpen || t.kind == K::DictOpen) && value_depth <= kMaxDepth;
    // Deliver finished values upward; stop at the next value to read.
    for (;;) {
      if (!opened) {
        if (stack.empty()) return value;
        Frame& top = stack.back();
        if (top.is_array) {
          top.items.push_back(std::move(value));
        } else if (top.has_key) {
          top.dict.set(std::move(top.key), std::move(value));
          top.key.clear();
          top.has_key = false;
        }
      }
      opened = false;
      Frame& top = stack.back();
      const PdfToken& next = lexer.peek();
      const K closer = top.is_array ? K::ArrayClose : K::DictClose;
      if (next.kind == K::Eof || next.kind == closer) {
        lexer.clear_lookahead();
        value = top.is_array ? PdfObject::array(std::move(top.items))
                             : PdfObject::dictionary(std::move(top.dict));
        stack.pop_back();
        continue;
      }
      if (!top.is_array && next.kind == K::Name) {
        top.key = lexer.take().bytes;
        top.has_key = true;
      }
      value_depth = top.depth + 1;
      break;
    }
  }
}

Bytes read_inline_image_data(PdfLexer& lexer, std::int64_t expected_length) {
  lexer.clear_lookahead();
  const std::string_view buf = lexer.buffer();
  const std::size_t n = buf.size();
  std::size_t start = lexer.position();
  if (start < n && is_pdf_space(static_cast<unsigned char>(buf[start]))) ++start;
  auto ends_word = [&](std::size_t p) {
    return p >= n || is_pdf_space(static_cast<unsigned char>(buf[p])) ||
           is_pdf_delimiter(static_cast<unsigned char>(buf[p]));
  };
  if (expected_length > 0 && static_cast<std::uint64_t>(expected_length) <= n - start) {
    std::size_t p = start + static_cast<std::size_t>(expected_length);
    while (p < n && is_pdf_space(static_cast<unsigned char>(buf[p]))) ++p;
    if (p + 1 < n && buf[p] == 'E' && buf[p + 1] == 'I') {
      lexer.set_position(p + 2);
      return Bytes(buf.substr(start, static_cast<std::size_t>(expected_length)));
    }
  }
  if (n - start < 2) {
    lexer.set_position(n);
    return Bytes(buf.substr(start));
  }
  if (buf[start] == 'E' && buf[start + 1] == 'I' && ends_word(start + 2)) {
    lexer.set_position(start + 2);
    return {};
  }
  for (std::size_t p = start; p + 2 < n; ++p) {
    if (is_pdf_space(static_cast<unsigned char>(buf[p])) && buf[p + 1] == 'E' &&
        buf[p + 2] == 'I' && ends_word(p + 3)) {
      lexer.set_position(p + 3);
      return Bytes(buf.substr(start, p - start));
    }
  }
  lexer.set_position(n);
  return Bytes(buf.substr(start));
}

}  // namespace io::pdf::lexer
