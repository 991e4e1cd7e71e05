#pragma once

// Pictures from documents into textures, with the outside bytes checked
// before any decoder sees them: the format is sniffed from the header, the
// dimensions read from it are capped, and sizes are computed in checked
// 64-bit arithmetic. Decoded textures are kept in a cache bounded by bytes
// and entries.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "render/gsk_compat.hpp"

namespace render::paint {

enum class ImageFormat : std::uint8_t { Png, Jpeg, Gif, WebP, Tiff };

enum class ImageError : std::uint8_t {
  UnknownFormat,   // not a picture format we decode
  Truncated,       // the header ends before its size is known
  BadDimensions,   // zero or unreadable width or height
  TooLarge,        // past the caps below
  DecodeFailed,    // the decoder refused the bytes
  BadPictureText,  // picture data that is not Base64
};

[[nodiscard]] std::string message(ImageError error);

struct ImageInfo {
  ImageFormat format = ImageFormat::Png;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

// Caps on a decoded picture.
inline constexpr std::uint32_t kMaxImageSide = 16384;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 26;  // 8192 × 8192

// The format and dimensions from the header alone; refuses what the caps do
// not allow.
[[nodiscard]] std::expected<ImageInfo, ImageError> sniff_image(std::span<const std::uint8_t> bytes);
// Sniffs, then decodes; the texture must have the sniffed size.
[[nodiscard]] std::expected<gsk_compat::TextureRef, ImageError> decode_image(
    std::span<const std::uint8_t> bytes);
// A frame's picture data: Base64 text (surrounding Unicode white space
// ignored) of an encoded picture.
[[nodiscard]] std::expected<gsk_compat::TextureRef, ImageError> decode_picture_text(
    std::string_view text);

// Textures by key (an image key or a picture data text). A failed key is
// remembered as a failure. The least recently used entries go once the
// decoded bytes or the entry count pass their limits; a picture evicted this
// way is decoded again when next asked for.
class TextureCache {
 public:
  static constexpr std::uint64_t kDefaultByteLimit = std::uint64_t(256) << 20;
  static constexpr std::size_t kDefaultEntryLimit = 4096;

  explicit TextureCache(std::uint64_t byte_limit = kDefaultByteLimit,
                        std::size_t entry_limit = kDefaultEntryLimit)
      : byte_limit_(byte_limit), entry_limit_(entry_limit) {}

  // The texture for the key, decoding it with `decode` when the key is not
  // cached; an empty reference when decoding failed (now or before).
  gsk_compat::TextureRef get(
      std::string_view key,
      const std::function<std::expected<gsk_compat::TextureRef, ImageError>()>& decode);
  [[nodiscard]] bool contains(std::string_view key) const {
    return map_.contains(std::string(key));
  }
  [[nodiscard]] std::size_t size() const { return map_.size(); }
  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
  void clear();

 private:
  struct Entry {
    gsk_compat::TextureRef texture;  // empty: decoding failed
    std::uint64_t bytes = 0;
    std::list<std::string>::iterator age;
  };
  void trim();

  std::uint64_t byte_limit_;
  std::size_t entry_limit_;
  std::uint64_t bytes_ = 0;
  std::list<std::string> order_;  // most recently used first
  std::unordered_map<std::string, Entry> map_;
};

}  // namespace render::paint
