#pragma once

// The one reader of JSON that comes from outside (files, sockets, pages,
// child programs). On top of the plain grammar it bounds nesting depth,
// refuses a byte-order mark, reads `-0` as the float -0.0 and finds duplicate
// keys. Number kinds follow the text: a non-negative integer is unsigned, a
// negative integer signed, anything else (fraction, exponent, or an integer
// too large for 64 bits) a float. Strings must be valid UTF-8.
//
// Only the forward declarations of nlohmann::json are pulled in here; code
// that touches the values includes <nlohmann/json.hpp> itself.

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

struct ParseOptions {
  // Arrays and objects nested deeper than this are refused. The reader does
  // not recurse, so this is a resource bound, not a stack guard.
  std::size_t max_depth = 256;
  // When set, a key repeated in one object is an error. Otherwise the last
  // value wins and parse_reporting lists where it happened.
  bool refuse_duplicate_keys = false;
  // When not 0, a text whose value would take more than this many bytes of
  // memory (an estimate of what the parsed value holds) is refused: tiny
  // nested containers can otherwise take dozens of times the text's size.
  std::size_t max_value_bytes = 0;
  // When set, a fast reader (simdjson) reads a text of up to a few megabytes
  // first and the full reader only where it gives up; both read alike, which
  // tests check by turning it off.
  bool fast_reader = true;
  // Past this size the fast reader never indexes the whole text, whose
  // index would take fresh pages of two or three times its size: a streamed
  // list is read one element at a time, anything else by the full reader.
  std::size_t large_text_bytes = 4u << 20;
  // How many threads read ahead the elements of a streamed list in a large
  // text (SplitSink): 0 as many as the machine has (at most 8), 1 none.
  std::size_t reader_threads = 0;
};

enum class JsonErrorKind {
  Syntax,          // unexpected character, bad literal, bad escape, invalid UTF-8...
  Empty,           // nothing but white space
  UnexpectedEnd,   // the text stops inside a value
  ByteOrderMark,   // the text starts with EF BB BF
  TooDeep,         // nesting past ParseOptions::max_depth
  DuplicateKey,    // a key repeated within one object, when refused
  NumberTooLarge,  // a number whose magnitude no double can hold
  TooLarge,        // the value would pass ParseOptions::max_value_bytes
  OutOfMemory,     // the system had no memory left for the value
};

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::Syntax;
  // Byte offset into the text where the problem was found.
  std::size_t offset = 0;
  // Syntax: what was wrong ("invalid literal"); DuplicateKey: the key;
  // TooDeep, TooLarge: empty; NumberTooLarge: the number's text.
  std::string detail;
  // DuplicateKey: JSON Pointer (RFC 6901) of the repeated member, e.g. "/a/0/b".
  std::string path;
};

[[nodiscard]] std::string message(const JsonError& e);

[[nodiscard]] std::expected<nlohmann::json, JsonError> parse(std::string_view text,
                                                             const ParseOptions& opts = {});

// As parse; when duplicate keys are allowed, `duplicate_keys` receives the
// JSON Pointer of every repeated member in text order (one entry per repeat).
// It is cleared first.
[[nodiscard]] std::expected<nlohmann::json, JsonError> parse_reporting(
    std::string_view text, const ParseOptions& opts, std::vector<std::string>& duplicate_keys);

// As parse, but when the text is an object whose member `member` is an
// array, each element of that array goes to `element` as soon as it is
// complete, in text order, and is not kept: the member reads as an empty
// array in the result. A reader can so turn a long list into its own records
// one at a time, never holding the JSON value of the whole list. Where the
// number of elements is known before the first, `count` (when set) gets it
// first, so that the records can be sized once; it may be larger than what
// reaches `element` should the text later be refused. `element` returns how
// many bytes of the element its records keep as JSON (estimated_bytes of
// what it copied or moved out): those stay counted against max_value_bytes,
// which so bounds the records' JSON with the rest of the value.
[[nodiscard]] std::expected<nlohmann::json, JsonError> parse_streaming(
    std::string_view text, const ParseOptions& opts, std::string_view member,
    const std::function<std::size_t(nlohmann::json&)>& element,
    const std::function<void(std::size_t)>& count = {});

// parse_streaming's `element` in two halves, so that the elements of a long
// list are read and turned into records on several threads: `prepare` makes
// the caller's record of one element and leaves it in slot `slot` (below
// `slots`); `take` then takes that slot's record on the calling thread, in
// text order, and returns what `element` returns. In a text past
// ParseOptions::large_text_bytes `prepare` runs on worker threads, several
// elements at once, up to `slots` elements ahead of `take`; so it must touch
// nothing but its element and its slot. Every `take` of a slot follows the
// `prepare` of the element it stands for; elements never taken may have
// been prepared.
struct SplitSink {
  std::function<void(nlohmann::json& element, std::size_t slot)> prepare;
  std::function<std::size_t(std::size_t slot)> take;
  std::size_t slots = 1;
};
[[nodiscard]] std::expected<nlohmann::json, JsonError> parse_streaming(
    std::string_view text, const ParseOptions& opts, std::string_view member,
    const SplitSink& sink, const std::function<void(std::size_t)>& count = {});

// The heap bytes a value holds, estimated as ParseOptions::max_value_bytes
// counts them while reading. Walks the value without recursion.
[[nodiscard]] std::size_t estimated_bytes(const nlohmann::json& value);

// Deep equality that keeps number kinds apart: 1 and 1.0 differ (nlohmann's
// == equates them). The two integer kinds count as one "integer" kind
// compared by value, so unsigned 1 equals signed 1: which of them a value has
// depends only on its sign. Floats compare by value, so -0.0 equals 0.0.
// Object members compare by key regardless of order.
[[nodiscard]] bool exact_equal(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace base::json
