#include "render/image.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/base64.hpp"
#include "base/utf8.hpp"

namespace render::paint {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::uint32_t be16(Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 8) | b[at + 1];
}
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) |
         (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
std::uint32_t le16(Bytes b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8);
}
std::uint32_t le24(Bytes b, std::size_t at) {
  return le16(b, at) | (std::uint32_t(b[at + 2]) << 16);
}
std::uint32_t le32(Bytes b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

bool starts_with(Bytes b, std::string_view magic) {
  return b.size() >= magic.size() && std::memcmp(b.data(), magic.data(), magic.size()) == 0;
}

std::expected<ImageInfo, ImageError> png(Bytes b) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (b.size() < 24) return std::unexpected(ImageError::Truncated);
  if (std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::unexpected(ImageError::BadDimensions);
  return ImageInfo{ImageFormat::Png, be32(b, 16), be32(b, 20)};
}

bool is_sof(std::uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

std::expected<ImageInfo, ImageError> jpeg(Bytes b) {
  std::size_t at = 2;  // past the start-of-image marker
  while (true) {
    while (at < b.size() && b[at] != 0xFF) ++at;  // tolerate junk between segments
    while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return std::unexpected(ImageError::Truncated);
    const std::uint8_t marker = b[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::unexpected(ImageError::BadDimensions);
    if (at + 2 > b.size()) return std::unexpected(ImageError::Truncated);
    const std::uint32_t length = be16(b, at);
    if (length < 2) return std::unexpected(ImageError::BadDimensions);
    if (is_sof(marker)) {
      // Length, precision, height, width.
      if (at + 7 > b.size()) return std::unexpected(ImageError::Truncated);
      return ImageInfo{ImageFormat::Jpeg, be16(b, at + 5), be16(b, at + 3)};
    }
    at += length;
  }
}

std::expected<ImageInfo, ImageError> gif(Bytes b) {
  if (b.size() < 10) return std::unexpected(ImageError::Truncated);
  return ImageInfo{ImageFormat::Gif, le16(b, 6), le16(b, 8)};
}

std::expected<ImageInfo, ImageError> webp(Bytes b) {
  if (b.size() < 16) return std::unexpected(ImageError::Truncated);
  const std::size_t need = std::memcmp(b.data() + 12, "VP8L", 4) == 0 ? 25 : 30;
  if (b.size() < need) return std::unexpected(ImageError::Truncated);
  if (std::memcmp(b.data() + 12, "VP8 ", 4) == 0) {
    if (b[23] != 0x9D || b[24] != 0x01 || b[25] != 0x2A) {
      return std::unexpected(ImageError::BadDimensions);
    }
    return ImageInfo{ImageFormat::WebP, le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
  }
  if (std::memcmp(b.data() + 12, "VP8L", 4) == 0) {
    if (b[20] != 0x2F) return std::unexpected(ImageError::BadDimensions);
    const std::uint32_t bits = le32(b, 21);
    return ImageInfo{ImageFormat::WebP, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
  }
  if (std::memcmp(b.data() + 12, "VP8X", 4) == 0) {
    return ImageInfo{ImageFormat::WebP, le24(b, 24) + 1, le24(b, 27) + 1};
  }
  return std::unexpected(ImageError::UnknownFormat);
}

std::expected<ImageInfo, ImageError> tiff(Bytes b) {
  const bool little = b[0] == 'I';
  auto u16 = [&](std::size_t at) { return little ? le16(b, at) : be16(b, at); };
  auto u32 = [&](std::size_t at) { return little ? le32(b, at) : be32(b, at); };
  if (b.size() < 8) return std::unexpected(ImageError::Truncated);
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > b.size()) return std::unexpected(ImageError::Truncated);
  const std::uint32_t count = u16(std::size_t(ifd));
  std::uint32_t width = 0, height = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t at = ifd + 2 + std::uint64_t(i) * 12;
    if (at + 12 > b.size()) return std::unexpected(ImageError::Truncated);
    const std::uint32_t tag = u16(std::size_t(at));
    const std::uint32_t type = u16(std::size_t(at + 2));
    if (tag != 256 && tag != 257) continue;
    const std::uint32_t value = type == 3 ? u16(std::size_t(at + 8)) : u32(std::size_t(at + 8));
    (tag == 256 ? width : height) = value;
  }
  return ImageInfo{ImageFormat::Tiff, width, height};
}

// Decoded bytes of a picture, or none when the size does not fit 64 bits.
std::optional<std::uint64_t> pixel_bytes(std::uint64_t w, std::uint64_t h) {
  std::uint64_t pixels = 0, bytes = 0;
  if (__builtin_mul_overflow(w, h, &pixels) || __builtin_mul_overflow(pixels, 4, &bytes)) {
    return std::nullopt;
  }
  return bytes;
}

std::expected<ImageInfo, ImageError> within_caps(ImageInfo info) {
  if (info.width == 0 || info.height == 0) return std::unexpected(ImageError::BadDimensions);
  if (info.width > kMaxImageSide || info.height > kMaxImageSide) {
    return std::unexpected(ImageError::TooLarge);
  }
  const std::optional<std::uint64_t> bytes = pixel_bytes(info.width, info.height);
  if (!bytes || *bytes / 4 > kMaxImagePixels) return std::unexpected(ImageError::TooLarge);
  return info;
}

std::string_view trim_white_space(std::string_view text) {
  // Leading: decode forward; trailing: step back to each character's start.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!base::is_white_space(base::decode_utf8(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    std::size_t pos = begin;
    const char32_t c = base::decode_utf8(text, pos);
    if (pos != end || !base::is_white_space(c)) break;
    end = begin;
  }
  return text.substr(start, end - start);
}

}  // namespace

std::string message(ImageError error) {
  switch (error) {
    case ImageError::UnknownFormat:
      return "The picture is not in a format Marqueline can show (PNG, JPEG, GIF, WebP or TIFF).";
    case ImageError::Truncated:
      return "The picture data ends too early. Place the picture again from its file.";
    case ImageError::BadDimensions:
      return "The picture states no usable size. Place the picture again from its file.";
    case ImageError::TooLarge:
      return "The picture is too large to show (at most 16384 pixels a side and 67 million "
             "pixels). Scale it down and place it again.";
    case ImageError::DecodeFailed:
      return "The picture could not be decoded. Place the picture again from its file.";
    case ImageError::BadPictureText:
      return "The frame's picture is not valid Base64 text. Set the picture again.";
  }
  return "The picture could not be shown.";
}

std::expected<ImageInfo, ImageError> sniff_image(Bytes b) {
  std::expected<ImageInfo, ImageError> info = std::unexpected(ImageError::UnknownFormat);
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) {
    info = png(b);
  } else if (starts_with(b, "\xFF\xD8\xFF")) {
    info = jpeg(b);
  } else if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) {
    info = gif(b);
  } else if (starts_with(b, "RIFF") && b.size() >= 12 &&
             std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
    info = webp(b);
  } else if (starts_with(b, std::string_view("II*\0", 4)) ||
             starts_with(b, std::string_view("MM\0*", 4))) {
    info = tiff(b);
  }
  if (!info) return info;
  return within_caps(*info);
}

std::expected<gsk_compat::TextureRef, ImageError> decode_image(Bytes bytes) {
  const std::expected<ImageInfo, ImageError> info = sniff_image(bytes);
  if (!info) return std::unexpected(info.error());
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
  g_bytes_unref(data);
  if (error) g_error_free(error);
  if (!texture) return std::unexpected(ImageError::DecodeFailed);
  gsk_compat::TextureRef ref = gsk_compat::TextureRef::adopt(texture);
  const ImageInfo decoded{info->format, std::uint32_t(std::max(0, gdk_texture_get_width(texture))),
                          std::uint32_t(std::max(0, gdk_texture_get_height(texture)))};
  if (!within_caps(decoded)) return std::unexpected(ImageError::TooLarge);
  return ref;
}

std::expected<gsk_compat::TextureRef, ImageError> decode_picture_text(std::string_view text) {
  const auto bytes = base::base64_decode(trim_white_space(text));
  if (!bytes) return std::unexpected(ImageError::BadPictureText);
  return decode_image(*bytes);
}

gsk_compat::TextureRef TextureCache::get(
    std::string_view key,
    const std::function<std::expected<gsk_compat::TextureRef, ImageError>()>& decode) {
  std::string k(key);
  if (auto it = map_.find(k); it != map_.end()) {
    order_.splice(order_.begin(), order_, it->second.age);
    return it->second.texture;
  }
  Entry entry;
  if (std::expected<gsk_compat::TextureRef, ImageError> made = decode()) {
    entry.texture = std::move(*made);
    GdkTexture* t = entry.texture.get();
    entry.bytes = pixel_bytes(std::uint64_t(std::max(0, gdk_texture_get_width(t))),
                              std::uint64_t(std::max(0, gdk_texture_get_height(t))))
                      .value_or(byte_limit_);
  }
  order_.push_front(k);
  entry.age = order_.begin();
  bytes_ += entry.bytes;
  gsk_compat::TextureRef out = entry.texture;
  map_.emplace(std::move(k), std::move(entry));
  trim();
  return out;
}

void TextureCache::trim() {
  // The newest entry always stays: it is what was just asked for.
  while ((bytes_ > byte_limit_ || map_.size() > entry_limit_) && map_.size() > 1) {
    auto it = map_.find(order_.back());
    bytes_ -= it->second.bytes;
    map_.erase(it);
    order_.pop_back();
  }
}

void TextureCache::clear() {
  map_.clear();
  order_.clear();
  bytes_ = 0;
}

}  // namespace render::paint
