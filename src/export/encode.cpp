#include "export/encode.hpp"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <fmt/format.h>
#include <sys/stat.h>
#include <webp/encode.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <fstream>

#include "base/atomic_write.hpp"
#include "io/picture.hpp"

namespace exporter::encode {

namespace {

std::uint64_t round_half_away(double v) {
  return static_cast<std::uint64_t>(std::floor(v + 0.5));
}

std::unexpected<ExportError> encode_failed(std::string_view format, std::string_view why) {
  return export_error(fmt::format("The image could not be encoded as {}: {}", format, why));
}

struct JpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  std::string message;
};

void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  char text[JMSG_LENGTH_MAX] = {};
  (*info->err->format_message)(info, text);
  errors->message = text;
  std::longjmp(errors->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// The process's umask, read without changing it (umask() would, for every
// thread at once).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

std::string_view webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "there is not enough memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "WebP pictures are at most 16383 pixels a side";
    case VP8_ENC_ERROR_FILE_TOO_BIG:
      return "the file would be larger than 4 GiB";
    default:
      return "the encoder failed";
  }
}

}  // namespace

std::uint32_t pixels_per_metre(double scale) {
  const double v = 72.0 * scale / 0.0254;
  if (!(v > 0)) return 0;
  return static_cast<std::uint32_t>(std::min<double>(round_half_away(std::min(v, 5e9)), 4294967295.0));
}

std::uint16_t jpeg_density(double scale) {
  const double v = 72.0 * scale;
  if (!(v > 0)) return 1;
  return static_cast<std::uint16_t>(std::clamp<double>(round_half_away(std::min(v, 1e6)), 1, 65535));
}

ExportResult<Bytes> encode_image(const RasterImage& image, ExportFormat format, std::uint8_t quality) {
  switch (format) {
    case ExportFormat::Png:
      return encode_png(image);
    case ExportFormat::Jpeg:
      return encode_jpeg(image, quality);
    case ExportFormat::Webp:
      return encode_webp(image);
    default:
      return export_error(std::string(kNotPicture));
  }
}

ExportResult<Bytes> encode_png(const RasterImage& image) {
  auto png = io::import::encode_png(image.pixels, image.width, image.height,
                                    pixels_per_metre(image.scale));
  if (!png) return encode_failed("PNG", png.error());
  return std::move(*png);
}

Bytes flatten_on_white(const RasterImage& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  Bytes out(n * 3);
  const std::uint8_t* in = image.pixels.data();
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned a = in[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      out[i * 3 + c] = static_cast<std::uint8_t>((in[i * 4 + c] * a + 255 * (255 - a) + 127) / 255);
    }
  }
  return out;
}

ExportResult<Bytes> encode_jpeg(const RasterImage& image, std::uint8_t quality) {
  const int q = std::clamp<int>(quality, 1, 100);
  const Bytes rgb = flatten_on_white(image);
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = jpeg_fail;
  errors.pub.emit_message = jpeg_quiet;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Nothing with a destructor lives between here and the longjmp target.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return encode_failed("JPEG", errors.message);
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = image.width;
  info.image_height = image.height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, q, TRUE);
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;
  info.X_density = jpeg_density(image.scale);
  info.Y_density = info.X_density;
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t{image.width} * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + info.next_scanline * stride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

ExportResult<Bytes> encode_webp(const RasterImage& image) {
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) {
    return encode_failed("WebP", "the encoder could not start");
  }
  config.lossless = 1;
  config.exact = 1;  // keep the colour under transparent pixels
  picture.use_argb = 1;
  picture.width = static_cast<int>(std::min<std::uint32_t>(image.width, 1u << 30));
  picture.height = static_cast<int>(std::min<std::uint32_t>(image.height, 1u << 30));
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) {
    return encode_failed("WebP", webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  }
  if (!WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width) * 4)) {
    WebPPictureFree(&picture);
    return encode_failed("WebP", webp_error_text(VP8_ENC_ERROR_OUT_OF_MEMORY));
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  const WebPEncodingError code = picture.error_code;
  WebPPictureFree(&picture);
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return encode_failed("WebP", webp_error_text(code));
  }
  Bytes out(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  return out;
}

std::string could_not_save(std::string_view name, std::string_view why) {
  const bool stop = !why.empty() && why.back() == '.';
  return fmt::format("{} could not be saved: {}{}", exporter::quoted(name), why, stop ? "" : ".");
}

std::string target_name(const std::filesystem::path& target, std::string_view fallback) {
  std::string name = last_component(target);
  return name.empty() ? std::string(fallback) : name;
}

ExportResult<void> refuse_nul(const std::filesystem::path& target, std::string_view fallback) {
  if (target.native().find('\0') == std::string::npos) return {};
  return export_error(could_not_save(target_name(target, fallback), "the name holds a NUL character."));
}

ExportResult<void> save_bytes(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                              std::string_view fallback) {
  const std::string name = target_name(target, fallback);
  if (auto refused = refuse_nul(target, fallback); !refused) return refused;
  base::AtomicWriteOptions options;
  std::error_code ec;
  if (!std::filesystem::exists(target, ec)) options.mode = static_cast<mode_t>(0666 & ~current_umask());
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto written = base::atomic_write(target, text, options);
  if (!written) return export_error(could_not_save(name, base::error_code(written.error()).message()));
  return {};
}

ExportResult<void> save_image(const RasterImage& image, ExportFormat format, std::uint8_t quality,
                              const std::filesystem::path& target) {
  auto bytes = encode_image(image, format, quality);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return save_bytes(target, *bytes);
}

}  // namespace exporter::encode
