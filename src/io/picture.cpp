#include "io/picture.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <lcms2.h>
#include <png.h>
#include <zlib.h>

#include <atomic>
#include <thread>

#include "base/base64.hpp"
#include "io/heif.hpp"
#include "io/import/runtime.hpp"
#include "io/import/table.hpp"
#include "io/picture_codecs.hpp"
#include "io/psd.hpp"

namespace io::import {

namespace {

using codec::Bytes;

bool starts_with(Bytes bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::string in_quotes(std::string_view name) { return fmt::format("\u201c{}\u201d", name); }

std::expected<codec::Raw, std::string> decode_raw(Bytes bytes, PictureFormat format,
                                                  const DecodeLimits& limits) {
  switch (format) {
    case PictureFormat::Png:
      return codec::decode_png(bytes, limits);
    case PictureFormat::Jpeg:
      return codec::decode_jpeg(bytes, limits);
    case PictureFormat::Webp:
      return codec::decode_webp(bytes, limits);
    case PictureFormat::Tiff:
      return codec::decode_tiff(bytes, limits);
    case PictureFormat::Gif:
      return codec::decode_gif(bytes, limits);
  }
  return std::unexpected(std::string("unknown format"));
}

// libpng writes through this into a growing buffer.
struct PngSink {
  std::vector<std::uint8_t> bytes;
  std::string error;
  bool failed = false;
};

void png_sink_write(png_structp png, png_bytep data, png_size_t n) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->bytes.insert(sink->bytes.end(), data, data + n);
  } catch (const std::bad_alloc&) {
    png_error(png, "there is not enough memory for the PNG file");
  }
}

void png_sink_flush(png_structp) {}

void png_sink_error(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink->error.empty()) sink->error = message;
  png_longjmp(png, 1);
}

void png_sink_warning(png_structp, png_const_charp) {}

// Large pictures (exports of up to 200 million pixels) are deflated in
// row bands on several threads, each band a run of the one zlib stream that
// ends on a byte boundary (as parallel gzip tools do); the adler32 sums are
// combined. Rows are filtered as libpng's adaptive choice does: the filter
// whose output has the least sum of absolute signed bytes.
constexpr std::uint64_t kParallelPngPixels = 4'000'000;

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Writes the filter byte and the filtered row into `out`: all five filters
// in one pass, the one with the least sum kept.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                std::vector<std::uint8_t>& scratch) {
  scratch.resize(5 * n);
  std::uint8_t* f[5];
  for (int t = 0; t < 5; ++t) f[t] = scratch.data() + std::size_t(t) * n;
  std::uint64_t sum[5] = {0, 0, 0, 0, 0};
  auto cost = [](std::uint8_t v) { return v < 128 ? unsigned(v) : 256u - v; };
  for (std::size_t i = 0; i < n; ++i) {
    const int x = row[i];
    const int a = i >= 4 ? row[i - 4] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = prev && i >= 4 ? prev[i - 4] : 0;
    const std::uint8_t v[5] = {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x - a),
                               static_cast<std::uint8_t>(x - b), static_cast<std::uint8_t>(x - (a + b) / 2),
                               static_cast<std::uint8_t>(x - paeth(a, b, c))};
    for (int t = 0; t < 5; ++t) {
      f[t][i] = v[t];
      sum[t] += cost(v[t]);
    }
  }
  const int best = static_cast<int>(std::min_element(sum, sum + 5) - sum);
  out[0] = static_cast<std::uint8_t>(best);
  std::memcpy(out + 1, f[best], n);
}

struct Band {
  std::vector<std::uint8_t> deflated;
  std::uint32_t adler = 1;
  std::size_t length = 0;  // filtered bytes
  bool ok = true;
};

// Filters and deflates a few rows at a time, so a band holds only its
// compressed bytes.
void deflate_band(Bytes pixels, std::uint32_t width, std::uint32_t y0, std::uint32_t y1, bool last,
                  Band& band) {
  constexpr std::uint32_t kRows = 16;
  const std::size_t n = std::size_t{width} * 4;
  std::vector<std::uint8_t> filtered((n + 1) * kRows);
  std::vector<std::uint8_t> scratch;
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    band.ok = false;
    return;
  }
  std::uint8_t out[1 << 16];
  for (std::uint32_t y = y0; y < y1 && band.ok; y += kRows) {
    const std::uint32_t rows = std::min(kRows, y1 - y);
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::uint8_t* row = pixels.data() + std::size_t{y + r} * n;
      filter_row(row, y + r > 0 ? row - n : nullptr, n, filtered.data() + std::size_t{r} * (n + 1), scratch);
    }
    const std::size_t length = (n + 1) * rows;
    band.length += length;
    band.adler = static_cast<std::uint32_t>(adler32_z(band.adler, filtered.data(), length));
    const bool end = y + rows >= y1;
    const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    z.next_in = filtered.data();
    z.avail_in = static_cast<uInt>(length);
    int done = Z_OK;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      done = deflate(&z, flush);
      if (done == Z_STREAM_ERROR) {
        band.ok = false;
        break;
      }
      try {
        band.deflated.insert(band.deflated.end(), out, out + (sizeof out - z.avail_out));
      } catch (const std::bad_alloc&) {
        band.ok = false;
        break;
      }
    } while (z.avail_out == 0 || z.avail_in > 0);
    if (end && last && done != Z_STREAM_END) band.ok = false;
  }
  deflateEnd(&z);
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t n) {
  put_u32(out, static_cast<std::uint32_t>(n));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data, data + n);
  put_u32(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + start, n + 4)));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_parallel(
    Bytes pixels, std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> ppm) {
  const std::uint32_t threads =
      std::clamp<std::uint32_t>(std::thread::hardware_concurrency(), 1, 8);
  const std::uint32_t bands = std::clamp<std::uint32_t>(height / 64, 1, threads * 2);
  std::vector<Band> parts(bands);
  {
    std::vector<std::thread> workers;
    std::atomic<std::uint32_t> next{0};
    auto work = [&] {
      for (std::uint32_t b; (b = next.fetch_add(1)) < bands;) {
        const std::uint32_t y0 = std::uint32_t(std::uint64_t{height} * b / bands);
        const std::uint32_t y1 = std::uint32_t(std::uint64_t{height} * (b + 1) / bands);
        deflate_band(pixels, width, y0, y1, b + 1 == bands, parts[b]);
      }
    };
    try {
      for (std::uint32_t t = 1; t < std::min(threads, bands); ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads: this one does the rest.
    }
    work();
    for (std::thread& t : workers) t.join();
  }
  std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  put_chunk(out, "IHDR", ihdr.data(), ihdr.size());
  if (ppm) {
    std::vector<std::uint8_t> phys;
    put_u32(phys, *ppm);
    put_u32(phys, *ppm);
    phys.push_back(1);
    put_chunk(out, "pHYs", phys.data(), phys.size());
  }
  std::vector<std::uint8_t> stream{0x78, 0x9c};
  std::uint32_t adler = 1;
  for (Band& band : parts) {
    if (!band.ok) return std::unexpected(std::string("the PNG encoder failed"));
    stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
    adler = static_cast<std::uint32_t>(adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length)));
    band.deflated = {};
  }
  put_u32(stream, adler);
  constexpr std::size_t kIdat = std::size_t{1} << 30;
  for (std::size_t at = 0; at < stream.size(); at += kIdat) {
    put_chunk(out, "IDAT", stream.data() + at, std::min(kIdat, stream.size() - at));
  }
  put_chunk(out, "IEND", nullptr, 0);
  return out;
}

bool png_write_run(PngSink& sink, png_structp png, png_infop info, std::uint32_t width,
                   std::uint32_t height, bool alpha, const PngRow& row,
                   std::span<std::uint8_t> buffer, PngEffort effort,
                   std::optional<std::uint32_t> pixels_per_metre) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &sink, png_sink_write, png_sink_flush);
  png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (pixels_per_metre) {
    png_set_pHYs(png, info, *pixels_per_metre, *pixels_per_metre, PNG_RESOLUTION_METER);
  }
  if (effort == PngEffort::Quick) {
    // zlib's fastest level over one cheap filter: a few times quicker than
    // the default search for a file a little larger.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    row(y, buffer);
    png_write_row(png, buffer.data());
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

std::optional<PictureFormat> sniff_picture_format(std::span<const std::uint8_t> bytes) {
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) return PictureFormat::Png;
  if (starts_with(bytes, "\xff\xd8\xff")) return PictureFormat::Jpeg;
  if (bytes.size() >= 12 && starts_with(bytes, "RIFF") && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0) {
    return PictureFormat::Webp;
  }
  if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)) ||
      starts_with(bytes, std::string_view("II+\0", 4)) || starts_with(bytes, std::string_view("MM\0+", 4))) {
    return PictureFormat::Tiff;
  }
  if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return PictureFormat::Gif;
  return std::nullopt;
}

std::expected<PictureSize, std::string> read_picture_size(std::span<const std::uint8_t> bytes,
                                                          PictureFormat format) {
  switch (format) {
    case PictureFormat::Png:
      return codec::png_size(bytes);
    case PictureFormat::Jpeg:
      return codec::jpeg_size(bytes);
    case PictureFormat::Webp:
      return codec::webp_size(bytes);
    case PictureFormat::Tiff:
      return codec::tiff_size(bytes, kDecoderAllocLimit);
    case PictureFormat::Gif:
      return codec::gif_size(bytes);
  }
  return std::unexpected(std::string("unknown format"));
}

std::expected<DecodedPicture, std::string> decode_image_with_format(std::span<const std::uint8_t> bytes,
                                                                    PictureFormat format,
                                                                    const DecodeLimits& limits) {
  auto raw = decode_raw(bytes, format, limits);
  if (!raw) return std::unexpected(std::move(raw.error()));
  DecodedPicture out;
  out.picture = std::move(raw->picture);
  if (raw->orientation >= 2) {
    if (auto turned = codec::apply_orientation(out.picture, raw->orientation); !turned) {
      return std::unexpected(std::move(turned.error()));
    }
    out.adjusted = true;
  }
  if (!raw->icc.empty() && convert_icc_to_srgb(raw->icc, out.picture.pixels)) out.adjusted = true;
  return out;
}

std::expected<PictureData, PictureRefusal> decode_picture_checked(std::span<const std::uint8_t> bytes) {
  const std::optional<PictureFormat> format = sniff_picture_format(bytes);
  if (!format) return std::unexpected(PictureRefusal::Unrecognised);
  const auto size = read_picture_size(bytes, *format);
  if (!size) return std::unexpected(PictureRefusal::Unreadable);
  const DecodeLimits limits{kDecoderAllocLimit, kEmbeddedMaxSide, kEmbeddedMaxPixels};
  const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
  if (size->width == 0 || size->height == 0) return std::unexpected(PictureRefusal::Unreadable);
  if (size->width > kEmbeddedMaxSide || size->height > kEmbeddedMaxSide || pixels > kEmbeddedMaxPixels) {
    return std::unexpected(PictureRefusal::TooLarge);
  }
  auto decoded = decode_image_with_format(bytes, *format, limits);
  if (!decoded) return std::unexpected(PictureRefusal::Unreadable);
  PictureData out;
  out.width = decoded->picture.width;
  out.height = decoded->picture.height;
  if (*format == PictureFormat::Png && !decoded->adjusted) {
    out.data = base::base64_encode(bytes);
    return out;
  }
  auto png = encode_png(decoded->picture.pixels, out.width, out.height);
  if (!png) return std::unexpected(PictureRefusal::Unreadable);
  out.data = base::base64_encode(*png);
  return out;
}

std::optional<PictureData> decode_picture(std::span<const std::uint8_t> bytes) {
  auto decoded = decode_picture_checked(bytes);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

std::expected<PlacedPicture, std::string> decode_picture_file(const std::filesystem::path& path) {
  const std::string name = file_name_of(path).empty() && !path.empty() ? path.string() : file_name_of(path);
  if (is_vector_extension(lowercase_extension(path))) {
    return std::unexpected(
        fmt::format("{} is a vector file: it is placed as paths, not pixels.", in_quotes(name)));
  }
  const std::string unreadable = fmt::format("{} is not an image this app can read.", in_quotes(name));
  auto bytes = read_file_limited(path, kPictureFileLimit);
  if (!bytes) return std::unexpected(unreadable);
  const Bytes data(*bytes);
  PlacedPicture out;
  if (starts_with(data, "8BPS")) {
    auto psd = raster::psd::read_psd(data);
    if (!psd) return std::unexpected(std::move(psd.error()));
    out.picture = std::move(*psd);
    out.notes.emplace_back(kPsdNote);
    return out;
  }
  if (heif::looks_like_heif(data.first(std::min<std::size_t>(data.size(), 12)))) {
    auto heif = heif::decode_heif(data);
    if (!heif) return std::unexpected(std::move(heif.error()));
    out.picture = std::move(*heif);
    return out;
  }
  const std::optional<PictureFormat> format = sniff_picture_format(data);
  if (!format) return std::unexpected(unreadable);
  const auto size = read_picture_size(data, *format);
  if (!size) return std::unexpected(unreadable);
  if (size->width > kPlacedMaxSide || size->height > kPlacedMaxSide) {
    return std::unexpected(fmt::format("{} is {} × {} pixels; images up to {} pixels a side can be placed.",
                                       in_quotes(name), size->width, size->height, kPlacedMaxSide));
  }
  const DecodeLimits limits{kPlacedDecoderAllocLimit, kPlacedMaxSide, 0};
  auto decoded = decode_image_with_format(data, *format, limits);
  if (!decoded) return std::unexpected(picture_read_error(name, decoded.error()));
  out.picture = std::move(decoded->picture);
  if (out.picture.width == 0 || out.picture.height == 0) {
    return std::unexpected(picture_read_error(name, "the image is empty"));
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> pixels,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 std::optional<std::uint32_t> pixels_per_metre) {
  if (std::uint64_t{width} * height >= kParallelPngPixels &&
      pixels.size() >= std::uint64_t{width} * height * 4) {
    return encode_png_parallel(pixels, width, height, pixels_per_metre);
  }
  const std::size_t stride = std::size_t{width} * 4;
  return encode_png_rows(
      width, height, true,
      [&](std::uint32_t y, std::span<std::uint8_t> out) {
        std::memcpy(out.data(), pixels.data() + y * stride, stride);
      },
      PngEffort::Smallest, pixels_per_metre);
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_rows(
    std::uint32_t width, std::uint32_t height, bool alpha, const PngRow& row, PngEffort effort,
    std::optional<std::uint32_t> pixels_per_metre) {
  // Made before the encoder can jump out of a failed write.
  std::vector<std::uint8_t> buffer(std::size_t{width} * (alpha ? 4 : 3));
  PngSink sink;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, png_sink_error, png_sink_warning);
  if (!png) return std::unexpected(std::string("the PNG encoder could not start"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("the PNG encoder could not start"));
  }
  const bool ok = png_write_run(sink, png, info, width, height, alpha, row, buffer, effort, pixels_per_metre);
  png_destroy_write_struct(&png, &info);
  if (!ok) return std::unexpected(sink.error.empty() ? std::string("the PNG encoder failed") : sink.error);
  return std::move(sink.bytes);
}

std::expected<PictureData, std::string> rgba_to_picture(const RgbaPicture& picture) {
  const std::uint64_t w = picture.width, h = picture.height;
  // Sides are 32-bit: the product of both and 4 fits in 66 bits only, so
  // check the product against the buffer without overflowing.
  const bool overflow = w != 0 && h > UINT64_MAX / 4 / w;
  const std::uint64_t need = overflow ? 0 : w * h * 4;
  if (picture.pixels.empty()) {
    if (w > 0 && h > 0) return std::unexpected(std::string("The image is damaged."));
  } else if (overflow || need > picture.pixels.size()) {
    return std::unexpected(std::string("The image is damaged."));
  }
  auto png = encode_png(std::span(picture.pixels).first(need), picture.width, picture.height);
  if (!png) return std::unexpected(fmt::format("The image could not be saved as PNG: {}", png.error()));
  return PictureData{base::base64_encode(*png), picture.width, picture.height};
}

bool convert_icc_to_srgb(std::span<const std::uint8_t> profile, std::span<std::uint8_t> pixels) {
  constexpr std::string_view kSrgb = "sRGB";
  if (std::search(profile.begin(), profile.end(), kSrgb.begin(), kSrgb.end()) != profile.end()) return false;
  cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  if (!in) return false;
  bool done = false;
  if (cmsGetColorSpace(in) == cmsSigRgbData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransform(in, TYPE_RGBA_8, srgb, TYPE_RGBA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA)
             : nullptr;
    if (transform) {
      // In slices, so the working copy stays small.
      constexpr std::size_t kSlice = 1 << 16;
      std::vector<std::uint8_t> copy;
      try {
        copy.resize(std::min(pixels.size(), kSlice * 4));
        for (std::size_t at = 0; at < pixels.size(); at += kSlice * 4) {
          const std::size_t n = std::min(kSlice * 4, pixels.size() - at);
          cmsDoTransform(transform, pixels.data() + at, copy.data(), static_cast<cmsUInt32Number>(n / 4));
          std::memcpy(pixels.data() + at, copy.data(), n);
        }
        done = true;
      } catch (const std::bad_alloc&) {
      }
      cmsDeleteTransform(transform);
    }
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(in);
  return done;
}

std::string picture_read_error(std::string_view name, std::string_view error) {
  return fmt::format("{} could not be read: {}", in_quotes(name), error);
}

bool is_vector_extension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower == "ai" || lower == "ps" || lower == "eps" || lower == "pdf" || lower == "svg" || lower == "svgz";
}

std::expected<SpecialPicture, std::string> import_special_picture(const std::filesystem::path& path) {
  auto placed = decode_picture_file(path);
  if (!placed) return std::unexpected(std::move(placed.error()));
  auto picture = rgba_to_picture(placed->picture);
  if (!picture) return std::unexpected(std::move(picture.error()));
  return SpecialPicture{std::move(*picture), std::move(placed->notes)};
}

}  // namespace io::import
