#include "io/heif.hpp"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <new>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace io::heif {

namespace {

constexpr int kColorspaceRgb = 1;
constexpr int kChromaInterleavedRgba = 11;
constexpr int kChannelInterleaved = 10;

constexpr std::array<std::string_view, 12> kBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                      "hevm", "hevs", "mif1", "msf1", "avif", "avis"};

template <class Fn>
bool bind(void* handle, const char* name, Fn& slot) {
  void* symbol = ::dlsym(handle, name);
  if (!symbol) return false;
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

std::string side_text(int width, int height) {
  return fmt::format("This HEIC/AVIF file is {} × {} pixels; images up to {} pixels a side can be placed.",
                     width, height, kMaxSide);
}

bool side_ok(int side) { return side >= 1 && static_cast<std::uint32_t>(side) <= kMaxSide; }

}  // namespace

std::optional<HeifLibrary> load_library_from(std::span<const char* const> names) {
  void* handle = nullptr;
  for (const char* name : names) {
    handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle) break;
  }
  if (!handle) return std::nullopt;
  // The handle stays open even when an entry point is missing.
  HeifLibrary lib;
  lib.handle = handle;
  const bool all = bind(handle, "heif_context_alloc", lib.context_alloc) &&
                   bind(handle, "heif_context_free", lib.context_free) &&
                   bind(handle, "heif_context_read_from_memory_without_copy", lib.read_from_memory_without_copy) &&
                   bind(handle, "heif_context_get_primary_image_handle", lib.get_primary_image_handle) &&
                   bind(handle, "heif_image_handle_release", lib.image_handle_release) &&
                   bind(handle, "heif_image_handle_get_width", lib.image_handle_get_width) &&
                   bind(handle, "heif_image_handle_get_height", lib.image_handle_get_height) &&
                   bind(handle, "heif_decode_image", lib.decode_image) &&
                   bind(handle, "heif_image_release", lib.image_release) &&
                   bind(handle, "heif_image_get_width", lib.image_get_width) &&
                   bind(handle, "heif_image_get_height", lib.image_get_height) &&
                   bind(handle, "heif_image_get_plane_readonly", lib.image_get_plane_readonly);
  if (!all) return std::nullopt;
  (void)bind(handle, "heif_context_set_maximum_image_size_limit", lib.context_set_maximum_image_size_limit);
  return lib;
}

const HeifLibrary* load_library() {
  // Concurrent first callers wait here for the one load.
  static const std::optional<HeifLibrary> library = [] {
    constexpr std::array<const char*, 2> kNames = {"libheif.so.1", "libheif.so"};
    return load_library_from(kNames);
  }();
  return library ? &*library : nullptr;
}

bool is_available() { return load_library() != nullptr; }

bool looks_like_heif(std::span<const std::uint8_t> head) {
  if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const std::string_view brand(reinterpret_cast<const char*>(head.data() + 8), 4);
  for (std::string_view b : kBrands) {
    if (b == brand) return true;
  }
  return false;
}

std::string error_text(const char* message) {
  if (!message) return "unknown error";
  return base::to_valid_utf8(std::string_view(message));
}

std::expected<io::import::RgbaPicture, std::string> decode_heif(std::span<const std::uint8_t> bytes) {
  return decode_heif_with(load_library(), bytes);
}

std::expected<io::import::RgbaPicture, std::string> decode_heif_with(const HeifLibrary* lib,
                                                                     std::span<const std::uint8_t> bytes) {
  if (!lib) return std::unexpected(std::string("HEIC and AVIF need libheif: install it with \u201ctarnhol pkg add libheif\u201d."));
  heif_context* context = lib->context_alloc();
  if (!context) return std::unexpected(std::string("There was not enough memory to place this HEIC/AVIF file."));
  // Sides up to 65,535 reach our own test; past that the library refuses.
  if (lib->context_set_maximum_image_size_limit) lib->context_set_maximum_image_size_limit(context, 65'535);
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  // Releases what was made, in the order the library wants.
  const auto release = [&] {
    if (image) lib->image_release(image);
    if (handle) lib->image_handle_release(handle);
    lib->context_free(context);
  };
  const auto fail = [&](std::string text) -> std::expected<io::import::RgbaPicture, std::string> {
    release();
    return std::unexpected(std::move(text));
  };
  HeifError error = lib->read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
  if (error.code != 0) return fail("This HEIC/AVIF file could not be read: " + error_text(error.message));
  error = lib->get_primary_image_handle(context, &handle);
  if (error.code != 0 || !handle) {
    return fail("This HEIC/AVIF file could not be read: " + error_text(error.message));
  }
  const int hw = lib->image_handle_get_width(handle);
  const int hh = lib->image_handle_get_height(handle);
  if (!side_ok(hw) || !side_ok(hh)) return fail(side_text(hw, hh));
  error = lib->decode_image(handle, &image, kColorspaceRgb, kChromaInterleavedRgba, nullptr);
  if (error.code != 0 || !image) {
    return fail("This HEIC/AVIF file could not be decoded: " + error_text(error.message));
  }
  int stride = 0;
  const std::uint8_t* plane = lib->image_get_plane_readonly(image, kChannelInterleaved, &stride);
  const int w = lib->image_get_width(image, kChannelInterleaved);
  const int h = lib->image_get_height(image, kChannelInterleaved);
  if (!plane || !side_ok(w) || !side_ok(h) || stride < 0 || static_cast<std::int64_t>(stride) < std::int64_t{w} * 4) {
    return fail("This HEIC/AVIF file has no image to place.");
  }
  io::import::RgbaPicture out;
  const std::size_t row = std::size_t(w) * 4;
  try {
    out.pixels.resize(row * std::size_t(h));
  } catch (const std::bad_alloc&) {
    return fail("There was not enough memory to place this HEIC/AVIF file.");
  }
  for (int y = 0; y < h; ++y) {
    std::memcpy(out.pixels.data() + row * std::size_t(y), plane + std::size_t(stride) * std::size_t(y), row);
  }
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  release();
  return out;
}

}  // namespace io::heif
