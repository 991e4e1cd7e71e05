#pragma once

// The value model of the PDF reader. Strings, names, arrays, dictionaries
// and streams share their payloads: every reader hands out copies freely,
// and a copy is a reference count, never the bytes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/keyed_hash.hpp"

namespace io::pdf {

// Raw bytes; no character set implied.
using Bytes = std::string;

class PdfObject;
using PdfArray = std::vector<PdfObject>;

// Keys come from the file: hashed with the process's random key, so the
// iteration order is unspecified and nothing may depend on it.
class PdfDictionary {
 public:
  using Map = std::unordered_map<Bytes, PdfObject, base::KeyedHash, std::equal_to<>>;

  // A copy of the value, or Null; references are not followed.
  [[nodiscard]] PdfObject get(std::string_view key) const;
  [[nodiscard]] bool contains(std::string_view key) const;
  // Replaces an earlier value of the key.
  void set(Bytes key, PdfObject value);
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] const Map& entries() const { return entries_; }

 private:
  Map entries_;
};

struct PdfRef {
  std::int32_t number = 0;
  std::int32_t generation = 0;
};

class PdfObject {
 public:
  enum class Kind : std::uint8_t {
    Null,
    Boolean,
    Integer,
    Real,
    String,
    Name,
    Array,
    Dictionary,
    Stream,
    Reference,
  };

  PdfObject() = default;
  static PdfObject boolean(bool value);
  static PdfObject integer(std::int64_t value);
  static PdfObject real(double value);
  static PdfObject string(Bytes bytes);
  static PdfObject name(Bytes bytes);
  static PdfObject array(PdfArray items);
  static PdfObject dictionary(PdfDictionary dict);
  static PdfObject reference(std::int32_t number, std::int32_t generation);
  // `data` lies inside `owner`, which keeps it alive: streams read from a
  // file share the file's bytes.
  static PdfObject stream(std::shared_ptr<const PdfDictionary> dict,
                          std::shared_ptr<const Bytes> owner, std::string_view data);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value_.index()); }
  [[nodiscard]] bool is_null() const { return kind() == Kind::Null; }
  [[nodiscard]] bool is_number() const { return kind() == Kind::Integer || kind() == Kind::Real; }
  // A Dictionary or a Stream: something with a dictionary.
  [[nodiscard]] bool has_dictionary() const {
    return kind() == Kind::Dictionary || kind() == Kind::Stream;
  }
  [[nodiscard]] bool is_name(std::string_view n) const {
    return kind() == Kind::Name && bytes() == n;
  }

  [[nodiscard]] bool as_bool() const;
  // Integer as is; Real truncated toward zero, saturating, NaN 0; else `fallback`.
  [[nodiscard]] std::int64_t as_integer_or(std::int64_t fallback) const;
  // Integer or Real as a double; else `fallback`.
  [[nodiscard]] double as_number_or(double fallback) const;
  // The bytes of a String or Name (a stream's raw data for a Stream);
  // empty for anything else.
  [[nodiscard]] std::string_view bytes() const;
  // The dictionary of a Dictionary or Stream; a shared empty one otherwise.
  [[nodiscard]] const PdfDictionary& dictionary() const;
  // The list of an Array; a shared empty one otherwise.
  [[nodiscard]] const PdfArray& array() const;
  [[nodiscard]] PdfRef ref() const;

 private:
  struct Str {
    std::shared_ptr<const Bytes> bytes;
  };
  struct Name {
    std::shared_ptr<const Bytes> bytes;
  };
  struct Arr {
    std::shared_ptr<const PdfArray> items;
  };
  struct Dict {
    std::shared_ptr<const PdfDictionary> dict;
  };
  struct Stm {
    std::shared_ptr<const PdfDictionary> dict;
    std::shared_ptr<const Bytes> owner;
    std::string_view data;
  };
  std::variant<std::monostate, bool, std::int64_t, double, Str, Name, Arr, Dict, Stm, PdfRef>
      value_;
};

namespace object {
// A Stream value wrapping both as shared payloads.
[[nodiscard]] PdfObject new_stream(PdfDictionary dict, Bytes bytes);
}  // namespace object

// One dictionary entry by its key: a copy of the value or Null; a stored
// reference comes back as the reference.
[[nodiscard]] PdfObject dict_get(const PdfDictionary& dict, std::string_view key);

// Truncation toward zero, saturating at the 64-bit limits, NaN 0.
[[nodiscard]] std::int64_t saturate_i64(double value);

}  // namespace io::pdf
