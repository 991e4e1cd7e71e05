#pragma once

// The one door every picture comes in by: the codecs (libpng, libjpeg-turbo,
// libwebp, libtiff, giflib) called with their own limits, the size tested on
// the header before any pixel memory is taken, the EXIF orientation applied
// and an embedded ICC profile converted to sRGB through Little CMS.
//
// Embedded pictures (design files, paste) go through decode_picture; placed
// and opened picture files through decode_picture_file. Both answer with a
// value, never by ending the process: a pixel buffer that cannot be allocated
// is a read failure like any other.

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace io::import {

inline constexpr std::uint64_t kDecoderAllocLimit = 536'870'912;        // 512 MiB
inline constexpr std::uint64_t kPlacedDecoderAllocLimit = 8'589'934'592;  // 8 GiB
inline constexpr std::uint32_t kEmbeddedMaxSide = 32'768;
inline constexpr std::uint64_t kEmbeddedMaxPixels = 100'000'000;
inline constexpr std::uint32_t kPlacedMaxSide = 30'000;
// Picture files are read whole up to this size.
inline constexpr std::uint64_t kPictureFileLimit = 268'435'456;

inline constexpr std::string_view kPsdNote =
    "Layers were left out; the PSD was placed as a flattened image.";

// A PNG file as Base64 text, with its size in pixels.
struct PictureData {
  std::string data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Pixel memory from calloc: zero, and untouched until a decoder writes it,
// so a picture whose data ends early never takes the memory its header
// asked for. Elements are left as the allocation gives them.
template <class T>
struct LazyZeroAllocator {
  using value_type = T;
  LazyZeroAllocator() = default;
  template <class U>
  LazyZeroAllocator(const LazyZeroAllocator<U>&) {}
  [[nodiscard]] T* allocate(std::size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const LazyZeroAllocator<U>&) const {
    return true;
  }
};
using PixelBuffer = std::vector<std::uint8_t, LazyZeroAllocator<std::uint8_t>>;

// 8-bit red, green, blue, alpha; rows top to bottom without padding.
struct RgbaPicture {
  PixelBuffer pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

enum class PictureFormat : std::uint8_t { Png, Jpeg, Webp, Tiff, Gif };

// The format the bytes' signature names; none for any other bytes.
[[nodiscard]] std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> bytes);

struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size the header declares, read without decoding pixels.
[[nodiscard]] std::expected<PictureSize, std::string> read_picture_size(
    std::span<const std::uint8_t> bytes, PictureFormat format);

struct DecodeLimits {
  std::uint64_t alloc_bytes = kDecoderAllocLimit;
  // 0: no limit of its own.
  std::uint32_t max_side = 0;
  std::uint64_t max_pixels = 0;
};

struct DecodedPicture {
  RgbaPicture picture;
  // Turned by its orientation or converted from its colour profile.
  bool adjusted = false;
};

// Decodes the whole picture to RGBA, right way up and in sRGB. The header's
// size is tested against the limits before the pixels are allocated; the
// codecs get the allocation limit too. CMYK and YCCK JPEGs are converted
// (Adobe's inverted CMYK included). The error is the codec's own text.
[[nodiscard]] std::expected<DecodedPicture, std::string> decode_image_with_format(
    std::span<const std::uint8_t> bytes, PictureFormat format, const DecodeLimits& limits);

// Why decode_picture gave no picture.
enum class PictureRefusal : std::uint8_t {
  Unrecognised,  // no format the codecs know
  TooLarge,      // its header's size is over the limits
  Unreadable,    // a known format the codecs could not decode
};

// decode_picture with the reason of a refusal.
[[nodiscard]] std::expected<PictureData, PictureRefusal> decode_picture_checked(
    std::span<const std::uint8_t> bytes);

// An embedded picture as PNG data: sides 1 to 32,768, at most 100,000,000
// pixels, decoders held to 512 MiB. A PNG that needed no turn or colour
// conversion keeps its bytes exactly.
[[nodiscard]] std::optional<PictureData> decode_picture(std::span<const std::uint8_t> bytes);

struct PlacedPicture {
  RgbaPicture picture;
  std::vector<std::string> notes;
};

// A picture file to place: PSD and PSB by their "8BPS" signature, HEIC and
// AVIF by their brand, every other file through the codecs with sides up to
// 30,000. The error names the file.
[[nodiscard]] std::expected<PlacedPicture, std::string> decode_picture_file(
    const std::filesystem::path& path);

// The pixels as PNG data: "The image is damaged." when fewer bytes than the
// size needs are given (extra bytes are left out).
[[nodiscard]] std::expected<PictureData, std::string> rgba_to_picture(const RgbaPicture& picture);

// The RGBA pixels as an 8-bit RGBA PNG file, with a pHYs chunk when a
// resolution is given.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png(
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    std::optional<std::uint32_t> pixels_per_metre = std::nullopt);

// How hard the PNG encoder works: for the smallest file (pictures that are
// kept), or for a quick write of a picture a program reads once.
enum class PngEffort : std::uint8_t { Smallest, Quick };
// Fills `out` with row `y` as RGBA (width times 4 bytes) or, without
// alpha, RGB (width times 3).
using PngRow = std::function<void(std::uint32_t y, std::span<std::uint8_t> out)>;
// As encode_png (or as an RGB file, without alpha), each row made as the
// encoder reaches it, so that no copy of the whole picture is held.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> encode_png_rows(
    std::uint32_t width, std::uint32_t height, bool alpha, const PngRow& row, PngEffort effort,
    std::optional<std::uint32_t> pixels_per_metre = std::nullopt);

// Converts RGBA pixels from an RGB profile to sRGB in place; a profile that
// names sRGB, does not parse or is not RGB leaves them. True when converted.
bool convert_icc_to_srgb(std::span<const std::uint8_t> profile, std::span<std::uint8_t> pixels);

// “name” could not be read: error
[[nodiscard]] std::string picture_read_error(std::string_view name, std::string_view error);

// ai, ps, eps, pdf, svg or svgz, in any case.
[[nodiscard]] bool is_vector_extension(std::string_view extension);

// The HEIC, HEIF, AVIF, PSD and PSB pictures of placed and opened files, as
// PNG data; the notes of decode_picture_file come along.
struct SpecialPicture {
  PictureData picture;
  std::vector<std::string> notes;
};
[[nodiscard]] std::expected<SpecialPicture, std::string> import_special_picture(
    const std::filesystem::path& path);

}  // namespace io::import
