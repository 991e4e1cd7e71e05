#pragma once

// Small value conversions shared by the .mqli reader and writer and by the
// importers: colours, UUIDs, numbers and points as JSON, base64 pictures,
// tolerant getters over importer records and JSON objects.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/figma/kiwi_value.hpp"
#include "io/mqli/model.hpp"

namespace io::mqli::util {

using figma::kiwi::KiwiObject;
using figma::kiwi::KiwiValue;

// ---------------------------------------------------------------- UUIDs

// 8-4-4-4-12 hexadecimal digits of either case, optionally inside braces.
// Anything else, and the all-zero UUID, give none.
[[nodiscard]] std::optional<Uuid> parse_uuid(std::string_view text);

// A fresh version-4 UUID from this thread's random hash key and a
// process-wide counter: unique within the process without a lock.
[[nodiscard]] Uuid new_uuid();

// The name-based version-5 UUID (SHA-1 of the namespace bytes, then the name).
[[nodiscard]] Uuid uuid_v5(const Uuid& ns, std::string_view name);

[[nodiscard]] JsonValue uuid_to_value(const Uuid& id);

// Keyed per process: ids come from files, and a file must not be able to
// pick ids that share one bucket.
struct UuidHash {
  std::size_t operator()(const Uuid& id) const noexcept;
};

// ---------------------------------------------------------------- colours

// "#rgb", "#rrggbb", "#aarrggbb" (alpha first) or a CSS colour keyword
// (ASCII case and spaces ignored; "transparent" is all zero).
[[nodiscard]] std::optional<MqliColor> parse_css_colour(std::string_view text);

// "#aarrggbb" in lower case.
[[nodiscard]] std::string colour_text(MqliColor c);
[[nodiscard]] JsonValue colour_to_value(MqliColor c);

// ---------------------------------------------------------------- numbers

// Not finite: null; whole, below 10^15 in magnitude and not minus zero: an
// integer; otherwise a float.
[[nodiscard]] JsonValue number_to_value(double v);
[[nodiscard]] JsonValue point_to_value(Point p);

// Shortest text that reads back as `v`, in plain notation without exponent;
// whole values below 10^15 as integer digits; "inf", "-inf", "NaN".
[[nodiscard]] std::string float_text(double v);

// ---------------------------------------------------------------- pictures

// Standard and URL-safe alphabets at once; every other character is skipped,
// leftover bits are dropped. Never fails.
[[nodiscard]] std::vector<std::uint8_t> decode_base64(std::string_view text);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The IHDR size of the PNG whose base64 text this is, read from the first 48
// characters only.
[[nodiscard]] std::optional<PixelSize> png_size_from_base64(std::string_view text);

// ---------------------------------------------------------------- text

// Without Unicode white space at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// The longest prefix of whole characters that is at most `limit` UTF-16
// code units long.
[[nodiscard]] std::string truncate_utf16(std::string_view text, std::size_t limit);

// ---------------------------------------------------------------- importer records

[[nodiscard]] std::string json_value_text(const KiwiValue& value);
[[nodiscard]] double record_number(const KiwiObject& record, std::string_view key, double def);
[[nodiscard]] bool record_bool(const KiwiObject& record, std::string_view key, bool def);
[[nodiscard]] std::string record_text(const KiwiObject& record, std::string_view key,
                                      std::string_view def);
[[nodiscard]] KiwiObject record_child(const KiwiObject& record, std::string_view key);

// ---------------------------------------------------------------- JSON lookups

// The member when `value` is an object holding `key`, JSON null otherwise.
[[nodiscard]] const JsonValue& member_of(const JsonValue& value, std::string_view key);
[[nodiscard]] bool has_member(const JsonValue& value, std::string_view key);

[[nodiscard]] double json_number(const JsonValue& object, std::string_view key, double def);
[[nodiscard]] std::span<const JsonValue> json_list(const JsonValue& object, std::string_view key);
[[nodiscard]] std::string json_text(const JsonValue& object, std::string_view key);

// ---------------------------------------------------------------- file-model lists

// The first id that names an object other than a frame.
[[nodiscard]] std::optional<Uuid> first_listed_object(std::span<const Uuid> ids,
                                                      const std::vector<MqliObject>& objects);

[[nodiscard]] bool stops_equal(const std::vector<MqliGradientStop>& a,
                               const std::vector<MqliGradientStop>& b);
[[nodiscard]] bool contours_equal(const std::vector<MqliContour>& a,
                                  const std::vector<MqliContour>& b);

}  // namespace io::mqli::util

namespace io::mqli::encode {

// Adds a copy of each extras member whose key `object` does not hold yet.
void merge_extras(JsonValue::object_t& object, const Extras& extras);
void merge_extras(JsonValue& object, const Extras& extras);

}  // namespace io::mqli::encode

namespace io {

// Appends the lower-case hyphenated text of the UUID.
void fmt_uuid(const base::Uuid& id, std::string& sink);

}  // namespace io
