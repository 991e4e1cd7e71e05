#pragma once

// Undoes the filter chain of a PDF stream. General-purpose filters are
// decoded here; the first image filter stops the chain and is named for the
// image reader. Nothing fails: what could be decoded is returned, with one
// note per damaged, oversized or unsupported stream.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/pdf/object.hpp"

namespace io::pdf {

// Turns a value into its resolved value (references followed).
using Resolver = std::function<PdfObject(const PdfObject&)>;

struct DecodedStream {
  Bytes data;
  // The image filter decoding stopped at, as written; the data is its input.
  Bytes image_filter;
  std::vector<std::string> notes;
};

namespace filters {

// Flate, LZW and RunLength stop once their output passes this.
inline constexpr std::size_t kMaxOutput = 134'217'727;
inline constexpr std::size_t kFlateChunk = 262'144;

inline constexpr std::string_view kDamagedNote =
    "A compressed stream was damaged or cut short; what could be read was kept.";
inline constexpr std::string_view kTooLargeNote =
    "A stream was too large to decode in full; the rest was left out.";
[[nodiscard]] std::string unsupported_filter_note(std::string_view name);

[[nodiscard]] DecodedStream decode_stream(const PdfDictionary& dict, std::string_view raw,
                                          const Resolver& resolve);

[[nodiscard]] Bytes flate_decode(std::string_view in, std::vector<std::string>& notes);
[[nodiscard]] Bytes lzw_decode(std::string_view in, std::int64_t early_change,
                               std::vector<std::string>& notes);
[[nodiscard]] Bytes ascii85_decode(std::string_view in);
[[nodiscard]] Bytes ascii_hex_decode(std::string_view in);
[[nodiscard]] Bytes run_length_decode(std::string_view in, std::vector<std::string>& notes);
// Reads Predictor, Colors, BitsPerComponent and Columns from `params`.
[[nodiscard]] Bytes apply_predictor(Bytes data, const PdfDictionary& params,
                                    const Resolver& resolve);
// `bits_per_component` as read, before clamping.
[[nodiscard]] Bytes unpredict(Bytes data, std::int64_t predictor, std::int64_t colors,
                              std::int64_t bits_per_component, std::int64_t columns);

}  // namespace filters
}  // namespace io::pdf
