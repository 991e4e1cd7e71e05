#include "io/psd.hpp"

#include <cstring>
#include <new>
#include <vector>

#include <fmt/format.h>

namespace io::raster::psd {

namespace {

constexpr std::uint32_t kMaxSide = 30'000;
// Planes and the RGBA result together.
constexpr std::uint64_t kBudget = 2'147'483'648;

std::string_view mode_name(std::uint16_t mode) {
  switch (mode) {
    case 0: return "Bitmap";
    case 2: return "indexed-color";
    case 7: return "multichannel";
    case 8: return "duotone";
    case 9: return "Lab";
    default: return "This kind of";
  }
}

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<std::span<const std::uint8_t>, std::string> PsdCursor::take(std::uint64_t n) {
  if (n > remaining()) return fail(kTruncated);
  const auto out = bytes_.subspan(position_, n);
  position_ += n;
  return out;
}

std::expected<void, std::string> PsdCursor::skip(std::uint64_t n) {
  if (n > remaining()) return fail(kTruncated);
  position_ += n;
  return {};
}

std::expected<std::uint8_t, std::string> PsdCursor::read_u8() {
  auto b = take(1);
  if (!b) return std::unexpected(std::move(b.error()));
  return (*b)[0];
}

std::expected<std::uint16_t, std::string> PsdCursor::read_u16() {
  auto b = take(2);
  if (!b) return std::unexpected(std::move(b.error()));
  return static_cast<std::uint16_t>(((*b)[0] << 8) | (*b)[1]);
}

std::expected<std::uint32_t, std::string> PsdCursor::read_u32() {
  auto b = take(4);
  if (!b) return std::unexpected(std::move(b.error()));
  return (std::uint32_t{(*b)[0]} << 24) | (std::uint32_t{(*b)[1]} << 16) | (std::uint32_t{(*b)[2]} << 8) |
         (*b)[3];
}

std::expected<std::uint64_t, std::string> PsdCursor::read_u64() {
  auto b = take(8);
  if (!b) return std::unexpected(std::move(b.error()));
  std::uint64_t v = 0;
  for (std::uint8_t byte : *b) v = (v << 8) | byte;
  return v;
}

std::expected<void, std::string> unpack_bits_row(PsdCursor& cursor, std::span<std::uint8_t> row) {
  std::size_t at = 0;
  while (at < row.size()) {
    auto header = cursor.read_u8();
    if (!header) return std::unexpected(std::move(header.error()));
    const int n = static_cast<std::int8_t>(*header);
    if (n >= 0) {
      const std::size_t count = std::size_t(n) + 1;
      if (count > row.size() - at) return fail(kMalformed);
      auto literal = cursor.take(count);
      if (!literal) return std::unexpected(std::move(literal.error()));
      std::memcpy(row.data() + at, literal->data(), count);
      at += count;
    } else if (n != -128) {
      const std::size_t count = std::size_t(1 - n);
      auto value = cursor.read_u8();
      if (!value) return std::unexpected(std::move(value.error()));
      if (count > row.size() - at) return fail(kMalformed);
      std::memset(row.data() + at, *value, count);
      at += count;
    }
  }
  return {};
}

std::expected<io::import::RgbaPicture, std::string> read_psd(std::span<const std::uint8_t> bytes) {
  PsdCursor cursor(bytes);
  // Every read below fails with the one truncation text.
#define MQL_PSD_READ(var, expr)                              \
  auto var##_read = (expr);                                  \
  if (!var##_read) return std::unexpected(std::move(var##_read.error())); \
  const auto var = *var##_read

  {
    auto signature = cursor.take(4);
    if (!signature) return std::unexpected(std::move(signature.error()));
    if (std::memcmp(signature->data(), "8BPS", 4) != 0) return fail("This is not a PSD file.");
  }
  MQL_PSD_READ(version, cursor.read_u16());
  if (version != 1 && version != 2) return fail("This is not a PSD file.");
  if (auto s = cursor.skip(6); !s) return std::unexpected(std::move(s.error()));
  MQL_PSD_READ(channels, cursor.read_u16());
  MQL_PSD_READ(height, cursor.read_u32());
  MQL_PSD_READ(width, cursor.read_u32());
  MQL_PSD_READ(depth, cursor.read_u16());
  MQL_PSD_READ(mode, cursor.read_u16());
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    return fail("This PSD has no usable size.");
  }
  if (depth != 8) {
    return std::unexpected(fmt::format("Only 8-bit-per-channel PSDs can be placed; this one is {}-bit.", depth));
  }
  if (mode != 1 && mode != 3 && mode != 4) {
    return std::unexpected(
        fmt::format("{} PSDs aren't supported for placing; convert to RGB and re-save.", mode_name(mode)));
  }
  MQL_PSD_READ(color_data, cursor.read_u32());
  if (auto s = cursor.skip(color_data); !s) return std::unexpected(std::move(s.error()));
  MQL_PSD_READ(resources, cursor.read_u32());
  if (auto s = cursor.skip(resources); !s) return std::unexpected(std::move(s.error()));
  std::uint64_t layers = 0;
  if (version == 1) {
    MQL_PSD_READ(l32, cursor.read_u32());
    layers = l32;
  } else {
    MQL_PSD_READ(l64, cursor.read_u64());
    layers = l64;
  }
  if (auto s = cursor.skip(layers); !s) return std::unexpected(std::move(s.error()));
  MQL_PSD_READ(compression, cursor.read_u16());
  if (compression > 1) return fail("This PSD's image data is ZIP-compressed, which isn't supported for placing.");
#undef MQL_PSD_READ

  const std::uint32_t colours = mode == 1 ? 1 : mode == 3 ? 3 : 4;
  const std::uint32_t used = colours + (channels > colours ? 1 : 0);
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels * (used + 4) > kBudget) {
    return std::unexpected(fmt::format("This PSD is too large to place ({} × {} pixels).", width, height));
  }
  // Planes are read only when the data can hold them: a raw file too short
  // for its planes, or a run-length file whose rows end early, is refused
  // before or while they fill, never after taking memory the file cannot
  // back. A run-length row needs at least one byte for each 128 pixels.
  if (compression == 0 && pixels * used > cursor.remaining()) return fail(kTruncated);
  if (compression == 1) {
    const std::uint64_t entry = version == 1 ? 2 : 4;
    if (auto s = cursor.skip(std::uint64_t{channels} * height * entry); !s) return std::unexpected(std::move(s.error()));
    const std::uint64_t least_row = (std::uint64_t{width} + 127) / 128 * 2;
    if (least_row * height * used > cursor.remaining()) return fail(kTruncated);
  }

  io::import::RgbaPicture out;
  std::vector<io::import::PixelBuffer> planes;
  try {
    planes.resize(used);
    for (auto& plane : planes) plane.resize(pixels);
    out.pixels.resize(pixels * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(fmt::format("This PSD is too large to place ({} × {} pixels).", width, height));
  }
  for (std::uint32_t c = 0; c < used; ++c) {
    std::uint8_t* plane = planes[c].data();
    if (compression == 0) {
      auto data = cursor.take(pixels);
      if (!data) return std::unexpected(std::move(data.error()));
      std::memcpy(plane, data->data(), pixels);
      continue;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
      if (auto row = unpack_bits_row(cursor, std::span(plane + std::size_t{y} * width, width)); !row) {
        return std::unexpected(std::move(row.error()));
      }
    }
  }
  const bool alpha = channels > colours;
  std::uint8_t* dst = out.pixels.data();
  for (std::uint64_t i = 0; i < pixels; ++i, dst += 4) {
    if (mode == 3) {
      dst[0] = planes[0][i];
      dst[1] = planes[1][i];
      dst[2] = planes[2][i];
    } else if (mode == 1) {
      dst[0] = dst[1] = dst[2] = planes[0][i];
    } else {
      // Stored inverted: 255 is no ink.
      const unsigned k_inv = 255u - planes[3][i];
      for (int ch = 0; ch < 3; ++ch) {
        const unsigned ink = 255u - planes[ch][i];
        dst[ch] = static_cast<std::uint8_t>(255u - std::min(255u, ink + k_inv));
      }
    }
    dst[3] = alpha ? planes[colours][i] : 255;
  }
  out.width = width;
  out.height = height;
  return out;
}

}  // namespace io::raster::psd
