#pragma once

// Photoshop documents (PSD and its large variant PSB), read for their
// flattened composite only: the header, then the image data at the end of
// the file, every section between skipped by its length.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "io/picture.hpp"

namespace io::raster::psd {

inline constexpr std::string_view kTruncated = "This PSD is truncated or damaged.";
inline constexpr std::string_view kMalformed = "This PSD's compressed image data is malformed.";

[[nodiscard]] inline std::string truncated() { return std::string(kTruncated); }

// A forward-only, bounds-checked big-endian reader over borrowed bytes. A
// read that would pass the end fails with kTruncated and leaves the
// position where it was.
class PsdCursor {
 public:
  explicit PsdCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] std::expected<std::uint8_t, std::string> read_u8();
  [[nodiscard]] std::expected<std::uint16_t, std::string> read_u16();
  [[nodiscard]] std::expected<std::uint32_t, std::string> read_u32();
  [[nodiscard]] std::expected<std::uint64_t, std::string> read_u64();
  [[nodiscard]] std::expected<void, std::string> skip(std::uint64_t n);
  [[nodiscard]] std::expected<std::span<const std::uint8_t>, std::string> take(std::uint64_t n);

  [[nodiscard]] std::uint64_t position() const { return position_; }
  [[nodiscard]] std::uint64_t remaining() const { return bytes_.size() - position_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

// Fills `row` from PackBits data; a run that would pass the row's end is
// kMalformed, input that ends first kTruncated.
[[nodiscard]] std::expected<void, std::string> unpack_bits_row(PsdCursor& cursor,
                                                               std::span<std::uint8_t> row);

// The composite image as RGBA, or the sentence that refuses the file. Sizes
// are checked before any plane is allocated.
[[nodiscard]] std::expected<io::import::RgbaPicture, std::string> read_psd(
    std::span<const std::uint8_t> bytes);

}  // namespace io::raster::psd
