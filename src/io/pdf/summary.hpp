#pragma once

// The page list of a PDF file as text, one line per page, for the checker
// to hold against other readers.

#include <cstdint>
#include <expected>
#include <string>

#include "io/pdf/object.hpp"

namespace io::pdf {

// The largest PDF file read.
inline constexpr std::uint64_t kMaxFileBytes = 268'435'456;

// "pages N", then "page I: media X0 Y0 X1 Y1, crop X0 Y0 X1 Y1, rotate R"
// (a box the page tree does not give reads "-"), then "note: TEXT" per
// note; or the sentence that refuses the file.
[[nodiscard]] std::expected<std::string, std::string> summarize_file(Bytes bytes);

}  // namespace io::pdf
