#pragma once

// Pictures to file bytes (PNG, JPEG, WebP) and bytes to disk through the
// one atomic write, so a failed write never leaves a half-written target.
// No shared state: the batch runs these on worker threads.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "export/format.hpp"
#include "export/render.hpp"

namespace exporter::encode {

using render::RasterImage;

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kNotPicture = "That format is not a picture format.";

// Pixels per metre for a picture drawn at `scale` (one unit is 1/72 inch).
[[nodiscard]] std::uint32_t pixels_per_metre(double scale);
// Dots per inch for the JPEG header, 1 to 65535.
[[nodiscard]] std::uint16_t jpeg_density(double scale);

[[nodiscard]] ExportResult<Bytes> encode_image(const RasterImage& image, ExportFormat format,
                                               std::uint8_t quality);
[[nodiscard]] ExportResult<Bytes> encode_png(const RasterImage& image);
// Flattened on white; quality 0 counts as 1, above 100 as 100.
[[nodiscard]] ExportResult<Bytes> encode_jpeg(const RasterImage& image, std::uint8_t quality);
// Always lossless, alpha kept.
[[nodiscard]] ExportResult<Bytes> encode_webp(const RasterImage& image);
// RGB, 3 bytes a pixel: each channel (c·a + 255·(255 − a) + 127) / 255.
[[nodiscard]] Bytes flatten_on_white(const RasterImage& image);

// Written atomically; a new file gets 0666 less the umask, an existing one
// keeps its mode. On failure the target is as it was. Messages name the
// target's last component, or `fallback` when it has none.
[[nodiscard]] ExportResult<void> save_bytes(const std::filesystem::path& target,
                                            std::span<const std::uint8_t> bytes,
                                            std::string_view fallback = "export");
[[nodiscard]] ExportResult<void> save_image(const RasterImage& image, ExportFormat format,
                                            std::uint8_t quality,
                                            const std::filesystem::path& target);

// “name” could not be saved: why
[[nodiscard]] std::string could_not_save(std::string_view name, std::string_view why);
// The name the messages give the target: its last component, or `fallback`.
[[nodiscard]] std::string target_name(const std::filesystem::path& target,
                                      std::string_view fallback);
// A path or title holding NUL cannot reach the system; refused with its
// sentence.
[[nodiscard]] ExportResult<void> refuse_nul(const std::filesystem::path& target,
                                            std::string_view fallback);

}  // namespace exporter::encode
