#pragma once

// The codecs behind the picture door, each held to the limits it is given.
// Internal to io/picture.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "io/picture.hpp"

namespace io::import::codec {

using Bytes = std::span<const std::uint8_t>;

// What a codec gives: the pixels as stored, with the orientation (1 to 8, 0
// for none) and the ICC profile it carries.
struct Raw {
  RgbaPicture picture;
  std::vector<std::uint8_t> icc;
  int orientation = 0;
};

[[nodiscard]] std::expected<PictureSize, std::string> png_size(Bytes bytes);
[[nodiscard]] std::expected<PictureSize, std::string> jpeg_size(Bytes bytes);
[[nodiscard]] std::expected<PictureSize, std::string> webp_size(Bytes bytes);
[[nodiscard]] std::expected<PictureSize, std::string> tiff_size(Bytes bytes, std::uint64_t alloc);
[[nodiscard]] std::expected<PictureSize, std::string> gif_size(Bytes bytes);

[[nodiscard]] std::expected<Raw, std::string> decode_png(Bytes bytes, const DecodeLimits& limits);
[[nodiscard]] std::expected<Raw, std::string> decode_jpeg(Bytes bytes, const DecodeLimits& limits);
[[nodiscard]] std::expected<Raw, std::string> decode_webp(Bytes bytes, const DecodeLimits& limits);
[[nodiscard]] std::expected<Raw, std::string> decode_tiff(Bytes bytes, const DecodeLimits& limits);
[[nodiscard]] std::expected<Raw, std::string> decode_gif(Bytes bytes, const DecodeLimits& limits);

// The size against the limits, then a zero RGBA buffer of it; a
// buffer that cannot be had is an error, not an abort.
[[nodiscard]] std::expected<PixelBuffer, std::string> allocate_rgba(
    std::uint32_t width, std::uint32_t height, const DecodeLimits& limits);
// A codec's result with the pixels of that size allocated.
[[nodiscard]] std::expected<Raw, std::string> start_raw(std::uint32_t width, std::uint32_t height,
                                                        const DecodeLimits& limits);
// The limits' verdict on a size; empty when it passes.
[[nodiscard]] std::string size_refusal(std::uint32_t width, std::uint32_t height,
                                       const DecodeLimits& limits);

// The orientation tag (0x0112) of an EXIF block, with or without its
// "Exif\0\0" head; 0 when there is none or it is damaged.
[[nodiscard]] int exif_orientation(Bytes exif);

// Turns and mirrors the picture by an EXIF orientation (2 to 8).
[[nodiscard]] std::expected<void, std::string> apply_orientation(RgbaPicture& picture,
                                                                 int orientation);

}  // namespace io::import::codec
