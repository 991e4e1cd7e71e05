#pragma once

// HEIC and AVIF through libheif, which the program does not link: the
// library is looked for once per process, the first time anything asks,
// and kept open. Without it these formats are not offered and a decode
// answers with the install hint.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "io/picture.hpp"

namespace io::heif {

inline constexpr std::uint32_t kMaxSide = 30'000;

// The library's own C types, as far as the decoder needs them.
struct heif_context;
struct heif_image_handle;
struct heif_image;
struct HeifError {
  int code;
  int subcode;
  const char* message;
};

// The twelve entry points the decoder uses, all present or the library
// counts as missing.
struct HeifLibrary {
  void* handle = nullptr;
  heif_context* (*context_alloc)() = nullptr;
  void (*context_free)(heif_context*) = nullptr;
  HeifError (*read_from_memory_without_copy)(heif_context*, const void*, std::size_t,
                                             const void*) = nullptr;
  HeifError (*get_primary_image_handle)(heif_context*, heif_image_handle**) = nullptr;
  void (*image_handle_release)(const heif_image_handle*) = nullptr;
  int (*image_handle_get_width)(const heif_image_handle*) = nullptr;
  int (*image_handle_get_height)(const heif_image_handle*) = nullptr;
  HeifError (*decode_image)(const heif_image_handle*, heif_image**, int, int, const void*) = nullptr;
  void (*image_release)(const heif_image*) = nullptr;
  int (*image_get_width)(const heif_image*, int) = nullptr;
  int (*image_get_height)(const heif_image*, int) = nullptr;
  const std::uint8_t* (*image_get_plane_readonly)(const heif_image*, int, int*) = nullptr;
  // Optional: lifts the library's own side limit so that ours, which is
  // tested before decoding, names the size.
  void (*context_set_maximum_image_size_limit)(heif_context*, int) = nullptr;
};

// Opens the first of `names` that opens and looks the entry points up in
// it; none when it lacks one. Not cached: load_library keeps the process's
// one library.
[[nodiscard]] std::optional<HeifLibrary> load_library_from(std::span<const char* const> names);
// The process's library ("libheif.so.1", then "libheif.so"), loaded once;
// null when missing.
[[nodiscard]] const HeifLibrary* load_library();
[[nodiscard]] bool is_available();

// At least 12 bytes, "ftyp" at 4 and a HEIF or AVIF major brand at 8.
[[nodiscard]] bool looks_like_heif(std::span<const std::uint8_t> head);

// The primary image as RGBA, or one of the user-facing sentences.
[[nodiscard]] std::expected<io::import::RgbaPicture, std::string> decode_heif(
    std::span<const std::uint8_t> bytes);
// The same with a given library (null: missing).
[[nodiscard]] std::expected<io::import::RgbaPicture, std::string> decode_heif_with(
    const HeifLibrary* library, std::span<const std::uint8_t> bytes);

// libheif's message as text; "unknown error" without one.
[[nodiscard]] std::string error_text(const char* message);

}  // namespace io::heif
