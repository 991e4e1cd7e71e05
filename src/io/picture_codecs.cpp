#include "io/picture_codecs.hpp"

// libpng and libjpeg report errors by jumping out of the decoder: every
// function that sets a jump point keeps its state in a job record owned by
// its caller, so nothing with a destructor lives between the jump point and
// the jump.

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace io::import::codec {

namespace {

constexpr std::string_view kNoMemory = "there is not enough memory for its pixels";
// A progressive JPEG may hold any number of scans; real ones hold a few dozen.
constexpr int kMaxJpegScans = 1000;

std::string refusal_text(std::uint32_t width, std::uint32_t height) {
  return fmt::format("its size of {} × {} pixels is over the limit", width, height);
}

}  // namespace

std::string size_refusal(std::uint32_t width, std::uint32_t height, const DecodeLimits& limits) {
  if (width == 0 || height == 0) return "the image is empty";
  if (limits.max_side != 0 && (width > limits.max_side || height > limits.max_side)) {
    return refusal_text(width, height);
  }
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (limits.max_pixels != 0 && pixels > limits.max_pixels) return refusal_text(width, height);
  if (pixels * 4 > limits.alloc_bytes) return refusal_text(width, height);
  return {};
}

std::expected<Raw, std::string> start_raw(std::uint32_t width, std::uint32_t height,
                                         const DecodeLimits& limits) {
  auto pixels = allocate_rgba(width, height, limits);
  if (!pixels) return std::unexpected(std::move(pixels.error()));
  Raw raw;
  raw.picture.pixels = std::move(*pixels);
  raw.picture.width = width;
  raw.picture.height = height;
  return raw;
}

std::expected<PixelBuffer, std::string> allocate_rgba(std::uint32_t width,
                                                                    std::uint32_t height,
                                                                    const DecodeLimits& limits) {
  if (std::string refused = size_refusal(width, height, limits); !refused.empty()) {
    return std::unexpected(std::move(refused));
  }
  try {
    return PixelBuffer(std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kNoMemory));
  } catch (const std::length_error&) {
    return std::unexpected(std::string(kNoMemory));
  }
}

// ---------------------------------------------------------------- EXIF

int exif_orientation(Bytes exif) {
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() < 8) return 0;
  bool little;
  if (std::memcmp(exif.data(), "II*\0", 4) == 0) {
    little = true;
  } else if (std::memcmp(exif.data(), "MM\0*", 4) == 0) {
    little = false;
  } else {
    return 0;
  }
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? exif[at] | (exif[at + 1] << 8) : (exif[at] << 8) | exif[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  const std::uint64_t ifd = u32(4);
  if (ifd + 2 > exif.size()) return 0;
  const std::uint32_t count = u16(ifd);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t entry = ifd + 2 + std::uint64_t{i} * 12;
    if (entry + 12 > exif.size()) return 0;
    if (u16(entry) != 0x0112) continue;
    // SHORT, one value, held in the entry itself.
    if (u16(entry + 2) != 3 || u32(entry + 4) != 1) return 0;
    const std::uint32_t value = u16(entry + 8);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
  }
  return 0;
}

std::expected<void, std::string> apply_orientation(RgbaPicture& picture, int orientation) {
  if (orientation < 2 || orientation > 8) return {};
  const std::uint32_t w = picture.width, h = picture.height;
  const bool swap = orientation >= 5;
  const std::uint32_t ow = swap ? h : w, oh = swap ? w : h;
  PixelBuffer out;
  try {
    out.resize(picture.pixels.size());
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kNoMemory));
  }
  const std::uint32_t* src = reinterpret_cast<const std::uint32_t*>(picture.pixels.data());
  std::uint32_t* dst = reinterpret_cast<std::uint32_t*>(out.data());
  for (std::uint32_t y = 0; y < oh; ++y) {
    for (std::uint32_t x = 0; x < ow; ++x) {
      // The stored pixel shown at (x, y).
      std::uint32_t sx = 0, sy = 0;
      switch (orientation) {
        case 2: sx = w - 1 - x; sy = y; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sx = x; sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        default: sx = w - 1 - y; sy = x; break;  // 8
      }
      std::memcpy(dst + std::size_t{y} * ow + x, src + std::size_t{sy} * w + sx, 4);
    }
  }
  picture.pixels = std::move(out);
  picture.width = ow;
  picture.height = oh;
  return {};
}

// ---------------------------------------------------------------- PNG

namespace {

struct PngJob {
  Bytes bytes;
  std::size_t at = 8;
  const DecodeLimits* limits = nullptr;
  bool header_only = false;
  Raw raw;
  std::vector<png_bytep> rows;
  std::string error;
};

void png_read_bytes(png_structp png, png_bytep out, png_size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (n > job->bytes.size() - job->at) png_error(png, "the file ends early");
  std::memcpy(out, job->bytes.data() + job->at, n);
  job->at += n;
}

void png_fail(png_structp png, png_const_charp message) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (job->error.empty()) job->error = message;
  png_longjmp(png, 1);
}

void png_warn(png_structp, png_const_charp) {}

// False with job.error set on failure.
bool png_run(PngJob& job, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &job, png_read_bytes);
  png_set_sig_bytes(png, 8);
  png_set_chunk_malloc_max(png, job.limits->alloc_bytes);
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  job.raw.picture.width = w;
  job.raw.picture.height = h;
  if (job.header_only) return true;
  if (std::string refused = size_refusal(w, h, *job.limits); !refused.empty()) {
    job.error = std::move(refused);
    return false;
  }
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && profile) {
    job.raw.icc.assign(profile, profile + length);
  }
  png_uint_32 exif_length = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_length, &exif) != 0 && exif) {
    job.raw.orientation = exif_orientation(Bytes(exif, exif_length));
  }
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{w} * 4) png_error(png, "unexpected row layout");
  auto pixels = allocate_rgba(w, h, *job.limits);
  if (!pixels) {
    job.error = pixels.error();
    return false;
  }
  job.raw.picture.pixels = std::move(*pixels);
  try {
    job.rows.resize(h);
  } catch (const std::bad_alloc&) {
    job.error = kNoMemory;
    return false;
  }
  for (png_uint_32 y = 0; y < h; ++y) job.rows[y] = job.raw.picture.pixels.data() + std::size_t{y} * w * 4;
  png_read_image(png, job.rows.data());
  return true;
}

std::expected<Raw, std::string> png_job(Bytes bytes, const DecodeLimits& limits, bool header_only) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    return std::unexpected(std::string("this is not a PNG file"));
  }
  PngJob job;
  job.bytes = bytes;
  job.limits = &limits;
  job.header_only = header_only;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, png_fail, png_warn);
  if (!png) return std::unexpected(std::string(kNoMemory));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(std::string(kNoMemory));
  }
  const bool ok = png_run(job, png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return std::unexpected(job.error.empty() ? std::string("the PNG data is damaged") : job.error);
  return std::move(job.raw);
}

}  // namespace

std::expected<PictureSize, std::string> png_size(Bytes bytes) {
  // The header chunk comes first: no decoder needed for its two numbers.
  if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
    return std::unexpected(std::string("the PNG header is damaged"));
  }
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
  };
  return PictureSize{be32(16), be32(20)};
}

std::expected<Raw, std::string> decode_png(Bytes bytes, const DecodeLimits& limits) {
  return png_job(bytes, limits, false);
}

// ---------------------------------------------------------------- JPEG

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_fail(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, error->text);
  std::longjmp(error->jump, 1);
}

// Warnings are let pass, but data that ends early (the file, or the scan at
// a marker) is refused: libjpeg would fill the rest of a picture of any
// declared size with grey.
void jpeg_warning(j_common_ptr info, int level) {
  if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->text, sizeof error->text, "the JPEG data ends early");
    std::longjmp(error->jump, 1);
  }
}

void jpeg_scan_guard(j_common_ptr info) {
  if (info->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans) {
      auto* error = reinterpret_cast<JpegError*>(info->err);
      std::snprintf(error->text, sizeof error->text, "the JPEG holds too many scans");
      std::longjmp(error->jump, 1);
    }
  }
}

struct JpegJob {
  Bytes bytes;
  const DecodeLimits* limits = nullptr;
  bool header_only = false;
  Raw raw;
  std::vector<std::uint8_t> row;
  std::string error;
};

std::uint8_t mul255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

bool jpeg_run(JpegJob& job, jpeg_decompress_struct& cinfo, JpegError& error, jpeg_progress_mgr& progress) {
  if (setjmp(error.jump)) {
    job.error = error.text;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(job.limits->alloc_bytes, LONG_MAX));
  progress.progress_monitor = jpeg_scan_guard;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, job.bytes.data(), static_cast<unsigned long>(job.bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  job.raw.picture.width = cinfo.image_width;
  job.raw.picture.height = cinfo.image_height;
  if (job.header_only) return true;
  if (std::string refused = size_refusal(cinfo.image_width, cinfo.image_height, *job.limits);
      !refused.empty()) {
    job.error = std::move(refused);
    return false;
  }
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length >= 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      job.raw.orientation = exif_orientation(Bytes(m->data, m->data_length));
      break;
    }
  }
  JOCTET* icc = nullptr;
  unsigned int icc_length = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_length) && icc) {
    try {
      job.raw.icc.assign(icc, icc + icc_length);
    } catch (const std::bad_alloc&) {
    }
    std::free(icc);
  }
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // Adobe's files store CMYK inverted: 255 is no ink.
  const bool inverted = cinfo.saw_Adobe_marker;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  const std::uint32_t w = cinfo.output_width, h = cinfo.output_height;
  auto pixels = allocate_rgba(w, h, *job.limits);
  if (!pixels) {
    job.error = pixels.error();
    jpeg_abort_decompress(&cinfo);
    return false;
  }
  job.raw.picture.pixels = std::move(*pixels);
  job.raw.picture.width = w;
  job.raw.picture.height = h;
  if (cmyk) {
    try {
      job.row.resize(std::size_t{w} * 4);
    } catch (const std::bad_alloc&) {
      job.error = kNoMemory;
      jpeg_abort_decompress(&cinfo);
      return false;
    }
  }
  while (cinfo.output_scanline < h) {
    std::uint8_t* out = job.raw.picture.pixels.data() + std::size_t{cinfo.output_scanline} * w * 4;
    JSAMPROW target = cmyk ? job.row.data() : out;
    if (jpeg_read_scanlines(&cinfo, &target, 1) != 1) break;
    if (!cmyk) continue;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = job.row.data() + std::size_t{x} * 4;
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) {
        c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      }
      // (255 - ink) for each, then the black's share.
      out[x * 4 + 0] = mul255(c, k);
      out[x * 4 + 1] = mul255(m, k);
      out[x * 4 + 2] = mul255(y, k);
      out[x * 4 + 3] = 255;
    }
  }
  jpeg_abort_decompress(&cinfo);
  return true;
}

std::expected<Raw, std::string> jpeg_job(Bytes bytes, const DecodeLimits& limits, bool header_only) {
  JpegJob job;
  job.bytes = bytes;
  job.limits = &limits;
  job.header_only = header_only;
  jpeg_decompress_struct cinfo{};
  JpegError error{};
  jpeg_progress_mgr progress{};
  cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpeg_fail;
  error.mgr.emit_message = jpeg_warning;
  bool ok = false;
  try {
    ok = jpeg_run(job, cinfo, error, progress);
  } catch (const std::bad_alloc&) {
    job.error = kNoMemory;
  }
  jpeg_destroy_decompress(&cinfo);
  if (!ok) return std::unexpected(job.error.empty() ? std::string("the JPEG data is damaged") : job.error);
  return std::move(job.raw);
}

}  // namespace

std::expected<PictureSize, std::string> jpeg_size(Bytes bytes) {
  auto raw = jpeg_job(bytes, DecodeLimits{}, true);
  if (!raw) return std::unexpected(raw.error());
  return PictureSize{raw->picture.width, raw->picture.height};
}

std::expected<Raw, std::string> decode_jpeg(Bytes bytes, const DecodeLimits& limits) {
  return jpeg_job(bytes, limits, false);
}

// ---------------------------------------------------------------- WebP

std::expected<PictureSize, std::string> webp_size(Bytes bytes) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h) || w <= 0 || h <= 0) {
    return std::unexpected(std::string("the WebP header is damaged"));
  }
  return PictureSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

std::expected<Raw, std::string> decode_webp(Bytes bytes, const DecodeLimits& limits) {
  WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return std::unexpected(std::string("the WebP data is damaged"));
  struct Closer {
    WebPDemuxer* d;
    ~Closer() { WebPDemuxDelete(d); }
  } closer{demux};
  const std::uint32_t w = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  const std::uint32_t h = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  auto started = start_raw(w, h, limits);
  if (!started) return std::unexpected(std::move(started.error()));
  Raw& raw = *started;
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    raw.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    raw.orientation = exif_orientation(Bytes(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  // The first frame, where the canvas puts it.
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux, 1, &frame)) return std::unexpected(std::string("the WebP holds no image"));
  const int fx = frame.x_offset, fy = frame.y_offset, fw = frame.width, fh = frame.height;
  const std::uint8_t* fragment = frame.fragment.bytes;
  const std::size_t fragment_size = frame.fragment.size;
  WebPDemuxReleaseIterator(&frame);
  if (fw <= 0 || fh <= 0 || fx < 0 || fy < 0 || std::uint64_t(fx) + fw > w || std::uint64_t(fy) + fh > h) {
    return std::unexpected(std::string("the WebP frame lies outside its canvas"));
  }
  const std::size_t stride = std::size_t{w} * 4;
  std::uint8_t* at = raw.picture.pixels.data() + std::size_t(fy) * stride + std::size_t(fx) * 4;
  const std::size_t room = raw.picture.pixels.size() - (at - raw.picture.pixels.data());
  if (!WebPDecodeRGBAInto(fragment, fragment_size, at, room, static_cast<int>(stride))) {
    return std::unexpected(std::string("the WebP data is damaged"));
  }
  return std::move(*started);
}

// ---------------------------------------------------------------- TIFF

namespace {

struct TiffSource {
  Bytes bytes;
  std::uint64_t at = 0;
  std::string error;
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t n) {
  auto* s = static_cast<TiffSource*>(handle);
  if (n <= 0 || s->at >= s->bytes.size()) return 0;
  const std::uint64_t take = std::min<std::uint64_t>(std::uint64_t(n), s->bytes.size() - s->at);
  std::memcpy(out, s->bytes.data() + s->at, take);
  s->at += take;
  return static_cast<tmsize_t>(take);
}

tmsize_t tiff_write(thandle_t, void*, tmsize_t) { return 0; }

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = s->at;
  if (whence == SEEK_END) base = s->bytes.size();
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->at = base + offset;
  return s->at;
}

int tiff_close(thandle_t) { return 0; }
toff_t tiff_size(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
int tiff_map(thandle_t, void**, toff_t*) { return 0; }
void tiff_unmap(thandle_t, void*, toff_t) {}

int tiff_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* s = static_cast<TiffSource*>(user);
  if (s->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    s->error = text;
  }
  return 1;
}

int tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandle {
  TIFF* tif = nullptr;
  ~TiffHandle() {
    if (tif) TIFFClose(tif);
  }
};

std::string tiff_failure(const TiffSource& source, std::string_view fallback) {
  return source.error.empty() ? std::string(fallback) : source.error;
}

// Opens the TIFF over the bytes with libtiff's allocation limit.
bool tiff_open(TiffSource& source, TiffHandle& handle, std::uint64_t alloc) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(std::min<std::uint64_t>(alloc, INT64_MAX)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, tiff_error, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options, tiff_warning, &source);
  handle.tif = TIFFClientOpenExt("picture", "rm", &source, tiff_read, tiff_write, tiff_seek, tiff_close,
                                 tiff_size, tiff_map, tiff_unmap, options);
  TIFFOpenOptionsFree(options);
  return handle.tif != nullptr;
}

}  // namespace

std::expected<PictureSize, std::string> tiff_size(Bytes bytes, std::uint64_t alloc) {
  TiffSource source{bytes, 0, {}};
  TiffHandle handle;
  if (!tiff_open(source, handle, alloc)) return std::unexpected(tiff_failure(source, "the TIFF header is damaged"));
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(handle.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(handle.tif, TIFFTAG_IMAGELENGTH, &h)) {
    return std::unexpected(std::string("the TIFF has no size"));
  }
  return PictureSize{w, h};
}

std::expected<Raw, std::string> decode_tiff(Bytes bytes, const DecodeLimits& limits) {
  TiffSource source{bytes, 0, {}};
  TiffHandle handle;
  if (!tiff_open(source, handle, limits.alloc_bytes)) {
    return std::unexpected(tiff_failure(source, "the TIFF header is damaged"));
  }
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(handle.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(handle.tif, TIFFTAG_IMAGELENGTH, &h)) {
    return std::unexpected(std::string("the TIFF has no size"));
  }
  char why[1024] = {};
  if (!TIFFRGBAImageOK(handle.tif, why)) return std::unexpected(std::string(why));
  auto started = start_raw(w, h, limits);
  if (!started) return std::unexpected(std::move(started.error()));
  Raw& raw = *started;
  std::uint32_t icc_length = 0;
  void* icc = nullptr;
  if (TIFFGetField(handle.tif, TIFFTAG_ICCPROFILE, &icc_length, &icc) && icc) {
    const auto* p = static_cast<const std::uint8_t*>(icc);
    raw.icc.assign(p, p + icc_length);
  }
  // libtiff packs each pixel with red in the lowest byte: R, G, B, A in
  // memory on this little-endian platform. It applies the orientation tag.
  static_assert(std::endian::native == std::endian::little);
  if (!TIFFReadRGBAImageOriented(handle.tif, w, h, reinterpret_cast<std::uint32_t*>(raw.picture.pixels.data()),
                                 ORIENTATION_TOPLEFT, 0)) {
    return std::unexpected(tiff_failure(source, "the TIFF data is damaged"));
  }
  return std::move(*started);
}

// ---------------------------------------------------------------- GIF

namespace {

struct GifSource {
  Bytes bytes;
  std::size_t at = 0;
};

int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  if (n <= 0) return 0;
  const std::size_t take = std::min<std::size_t>(std::size_t(n), s->bytes.size() - s->at);
  std::memcpy(out, s->bytes.data() + s->at, take);
  s->at += take;
  return static_cast<int>(take);
}

struct GifHandle {
  GifFileType* gif = nullptr;
  ~GifHandle() {
    int error = 0;
    if (gif) DGifCloseFile(gif, &error);
  }
};

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? std::string(text) : std::string("the GIF data is damaged");
}

}  // namespace

std::expected<PictureSize, std::string> gif_size(Bytes bytes) {
  // The logical screen follows the six-byte signature.
  if (bytes.size() < 10) return std::unexpected(std::string("the GIF header is damaged"));
  return PictureSize{std::uint32_t(bytes[6] | (bytes[7] << 8)), std::uint32_t(bytes[8] | (bytes[9] << 8))};
}

std::expected<Raw, std::string> decode_gif(Bytes bytes, const DecodeLimits& limits) {
  GifSource source{bytes};
  GifHandle handle;
  int error = 0;
  handle.gif = DGifOpen(&source, gif_read, &error);
  if (!handle.gif) return std::unexpected(gif_error(error));
  GifFileType* gif = handle.gif;
  const std::uint32_t w = static_cast<std::uint32_t>(gif->SWidth);
  const std::uint32_t h = static_cast<std::uint32_t>(gif->SHeight);
  auto started = start_raw(w, h, limits);
  if (!started) return std::unexpected(std::move(started.error()));
  Raw& raw = *started;
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return std::unexpected(std::string("the GIF holds no image"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1) != 0) transparent = ext[4];
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return std::unexpected(std::string("the GIF has no colour table"));
    const std::uint32_t fw = static_cast<std::uint32_t>(desc.Width), fh = static_cast<std::uint32_t>(desc.Height);
    // A frame is held to the picture's own limits: its rows are read even
    // where they fall outside the screen.
    if (std::string refused = size_refusal(fw, fh, limits); !refused.empty()) {
      return std::unexpected(std::move(refused));
    }
    std::vector<GifPixelType> row(fw);
    const auto put_row = [&](std::uint32_t y) {
      const std::uint64_t py = std::uint64_t(desc.Top) + y;
      if (py >= h) return;
      for (std::uint32_t x = 0; x < fw; ++x) {
        const std::uint64_t px = std::uint64_t(desc.Left) + x;
        if (px >= w) break;
        const int index = row[x];
        if (index == transparent || index >= map->ColorCount) continue;
        std::uint8_t* out = raw.picture.pixels.data() + (py * w + px) * 4;
        out[0] = map->Colors[index].Red;
        out[1] = map->Colors[index].Green;
        out[2] = map->Colors[index].Blue;
        out[3] = 255;
      }
    };
    if (desc.Interlace) {
      constexpr std::uint32_t kStart[] = {0, 4, 2, 1};
      constexpr std::uint32_t kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = kStart[pass]; y < fh; y += kStep[pass]) {
          if (DGifGetLine(gif, row.data(), static_cast<int>(fw)) == GIF_ERROR) {
            return std::unexpected(gif_error(gif->Error));
          }
          put_row(y);
        }
      }
    } else {
      for (std::uint32_t y = 0; y < fh; ++y) {
        if (DGifGetLine(gif, row.data(), static_cast<int>(fw)) == GIF_ERROR) {
          return std::unexpected(gif_error(gif->Error));
        }
        put_row(y);
      }
    }
    return std::move(*started);
  }
}

}  // namespace io::import::codec
