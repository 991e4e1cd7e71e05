#include "io/picture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/app_dirs_testing.hpp"
#include "base/base64.hpp"
#include "base/testing/sanitized.hpp"
#include "io/heif.hpp"
#include "io/import/table.hpp"
#include "io/picture_testing.hpp"
#include "io/psd.hpp"

namespace io::import {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Folder : base::testing::TempDir {
  Folder() : TempDir("mql-picture") {}
  fs::path write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(path / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
    return path / name;
  }
};

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A 1-bit grey PNG of any size, all black; with `rows` set, only that many
// rows of data follow the header.
Bytes grey_png(std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> rows = std::nullopt) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  for (std::uint8_t b : {1, 0, 0, 0, 0}) ihdr.push_back(b);
  chunk(out, "IHDR", ihdr);
  z_stream z{};
  deflateInit(&z, 6);
  const Bytes row(std::size_t{(width + 7) / 8} + 1, 0);
  Bytes packed;
  Bytes buffer(1 << 16);
  const std::uint32_t n = rows.value_or(height);
  for (std::uint32_t y = 0; y <= n; ++y) {
    const bool last = y == n;
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      packed.insert(packed.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  return out;
}

Bytes made_by(const std::vector<std::string>& argv, const fs::path& out) {
  EXPECT_EQ(testing::run_tool(argv), "");
  std::ifstream in(out, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The HEIF file with every image's declared size ("ispe") set to w × h.
Bytes with_declared_size(Bytes heif, std::uint32_t w, std::uint32_t h) {
  const std::string_view ispe = "ispe";
  for (auto at = heif.begin(); (at = std::search(at, heif.end(), ispe.begin(), ispe.end())) != heif.end(); ++at) {
    const std::size_t sizes = static_cast<std::size_t>(at - heif.begin()) + 8;
    if (sizes + 8 > heif.size()) break;
    for (int i = 0; i < 4; ++i) {
      heif[sizes + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      heif[sizes + 4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
  }
  return heif;
}

TEST(ImportRows, PicturesAndExcalidrawScenes) {
  for (std::string_view ext : {"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "psd", "psb", "webp", "avif",
                               "heic", "heif"}) {
    EXPECT_EQ(import_limit(ext), kPictureFileLimit) << ext;
    EXPECT_EQ(classify_path(fs::path("a." + std::string(ext))), FileKind::Picture) << ext;
  }
  EXPECT_EQ(import_limit("excalidraw"), 67'108'864u);
  EXPECT_EQ(classify_path("drawing.Excalidraw"), FileKind::Design);
}

TEST(DecodePicture, SidesAndPixelsWithinTheirLimits) {
  struct Case {
    std::uint32_t width, height;
    bool decodes;
  };
  const Case cases[] = {
      {32'768, 1, true}, {32'769, 1, false}, {1, 32'769, false}, {10'000, 10'000, true},
      {10'001, 10'000, false}, {0, 10, false}, {10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " × " << c.height);
    const Bytes png = grey_png(c.width, c.height);
    const auto decoded = decode_picture(png);
    ASSERT_EQ(decoded.has_value(), c.decodes);
    if (!decoded) continue;
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    // A PNG keeps its bytes.
    EXPECT_EQ(base::base64_decode(decoded->data).value(), png);
  }
  EXPECT_EQ(decode_picture_checked(grey_png(10'001, 10'000)).error(), PictureRefusal::TooLarge);
  EXPECT_EQ(decode_picture_checked(grey_png(0, 3)).error(), PictureRefusal::Unreadable);
}

// Rows handed to the encoder one at a time read back as the pixels they
// were, with or without alpha and at either effort.
TEST(EncodePng, RowsReadBackAsTheyWere) {
  const std::uint32_t w = 37, h = 23;
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 97);
  struct Case {
    bool alpha;
    PngEffort effort;
  };
  for (const Case c : {Case{true, PngEffort::Smallest}, Case{true, PngEffort::Quick},
                       Case{false, PngEffort::Smallest}, Case{false, PngEffort::Quick}}) {
    SCOPED_TRACE(::testing::Message() << "alpha " << c.alpha << ", quick "
                                      << (c.effort == PngEffort::Quick));
    const std::size_t channels = c.alpha ? 4 : 3;
    const auto png = encode_png_rows(w, h, c.alpha, [&](std::uint32_t y, std::span<std::uint8_t> out) {
      ASSERT_EQ(out.size(), w * channels);
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::size_t k = 0; k < channels; ++k)
          out[x * channels + k] = rgba[(std::size_t{y} * w + x) * 4 + k];
    }, c.effort);
    ASSERT_TRUE(png) << png.error();
    const auto decoded = decode_image_with_format(*png, PictureFormat::Png, {});
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->picture.width, w);
    ASSERT_EQ(decoded->picture.height, h);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      const std::uint8_t want = (i % 4 == 3 && !c.alpha) ? 255 : rgba[i];
      ASSERT_EQ(decoded->picture.pixels[i], want) << i;
    }
  }
  // The whole-picture encoder is the same encoder.
  const auto whole = encode_png(rgba, w, h);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, *encode_png_rows(w, h, true, [&](std::uint32_t y, std::span<std::uint8_t> out) {
    std::copy_n(rgba.begin() + std::ptrdiff_t(y) * w * 4, w * 4, out.begin());
  }, PngEffort::Smallest));
}

TEST(DecodePicture, OtherFormatsBecomePngAndNoiseIsNoPicture) {
  Folder dir;
  const Bytes jpeg = made_by({"convert", "-size", "6x4", "gradient:red-blue", (dir.path / "a.jpg").string()},
                             dir.path / "a.jpg");
  const auto decoded = decode_picture(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 6u);
  EXPECT_EQ(decoded->height, 4u);
  const Bytes png = base::base64_decode(decoded->data).value();
  EXPECT_EQ(sniff_picture_format(png), PictureFormat::Png);
  EXPECT_NE(decoded->data, base::base64_encode(jpeg));
  const Bytes noise = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  EXPECT_FALSE(decode_picture(noise));
  EXPECT_EQ(decode_picture_checked(noise).error(), PictureRefusal::Unrecognised);
  EXPECT_FALSE(decode_picture({}));
}

TEST(RgbaToPicture, NeedsTheBytesOfItsSize) {
  struct Case {
    std::size_t bytes;
    std::uint32_t width, height;
    bool ok;
  };
  const Case cases[] = {{15, 2, 2, false}, {16, 2, 2, true}, {20, 2, 2, true}, {0, 2, 2, false},
                        {4, 0xffffffff, 0xffffffff, false}};
  for (const Case& c : cases) {
    RgbaPicture picture;
    picture.width = c.width;
    picture.height = c.height;
    for (std::size_t i = 0; i < c.bytes; ++i) picture.pixels.push_back(static_cast<std::uint8_t>(i * 13));
    const auto made = rgba_to_picture(picture);
    ASSERT_EQ(made.has_value(), c.ok) << c.bytes;
    if (!made) {
      EXPECT_EQ(made.error(), "The image is damaged.");
      continue;
    }
    // Only the first 16 bytes are written.
    const Bytes png = base::base64_decode(made->data).value();
    const auto back = decode_image_with_format(png, PictureFormat::Png, DecodeLimits{});
    ASSERT_TRUE(back);
    EXPECT_EQ(Bytes(back->picture.pixels.begin(), back->picture.pixels.end()),
              Bytes(picture.pixels.begin(), picture.pixels.begin() + 16));
  }
}

TEST(DecodePictureFile, MessagesOfPlacedPictures) {
  Folder dir;
  EXPECT_EQ(decode_picture_file(dir.path / "Logo.SVG").error(),
            "\u201cLogo.SVG\u201d is a vector file: it is placed as paths, not pixels.");
  EXPECT_EQ(decode_picture_file(dir.write("wide.png", grey_png(30'001, 10, 1))).error(),
            "\u201cwide.png\u201d is 30001 × 10 pixels; images up to 30000 pixels a side can be placed.");
  EXPECT_EQ(decode_picture_file(dir.write("noise.png", {1, 2, 3, 4, 5, 6, 7, 8, 9})).error(),
            "\u201cnoise.png\u201d is not an image this app can read.");
  EXPECT_EQ(decode_picture_file(dir.path / "missing.png").error(),
            "\u201cmissing.png\u201d is not an image this app can read.");
  EXPECT_TRUE(decode_picture_file(dir.write("cut.png", grey_png(8, 200, 2)))
                  .error()
                  .starts_with("\u201ccut.png\u201d could not be read: "));
  // Any PSD the reader accepts gives the one note, layers or none.
  const Bytes psd = made_by({"convert", "-size", "3x2", "xc:teal", "-depth", "8", (dir.path / "p.psd").string()},
                            dir.path / "p.psd");
  const auto placed = decode_picture_file(dir.write("flat.psd", psd));
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(placed->notes, std::vector<std::string>{std::string(kPsdNote)});
}

TEST(DecodePictureFile, APixelBufferThatCannotBeHadIsAReadFailure) {
  if (base::testing::kSanitized) {
    GTEST_SKIP() << "the sanitizers' shadow memory does not fit a 1 GiB address space";
  }
  Folder dir;
  // 1.2 GB of pixels from a file of a few hundred kilobytes, in a process
  // held to 1 GiB of address space.
  const fs::path file = dir.write("tall.png", grey_png(30'000, 10'000));
  const auto [refused, peak] = testing::in_child([&] {
    const rlimit limit{1u << 30, 1u << 30};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return false;
    const auto placed = decode_picture_file(file);
    return !placed && placed.error() == "\u201ctall.png\u201d could not be read: there is not enough memory for its pixels";
  });
  EXPECT_TRUE(refused);
  EXPECT_LT(peak, 1024);
}

TEST(Heif, BrandsLibraryAndSizes) {
  const auto head = [](std::string_view box, std::string_view brand) {
    Bytes b = {0, 0, 0, 24};
    b.insert(b.end(), box.begin(), box.end());
    b.insert(b.end(), brand.begin(), brand.end());
    return b;
  };
  for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1",
                                 "avif", "avis"}) {
    EXPECT_TRUE(heif::looks_like_heif(head("ftyp", brand))) << brand;
  }
  EXPECT_FALSE(heif::looks_like_heif(head("ftyp", "isom")));
  EXPECT_FALSE(heif::looks_like_heif(head("ftyp", "HEIC")));
  EXPECT_FALSE(heif::looks_like_heif(head("free", "heic")));
  EXPECT_FALSE(heif::looks_like_heif(Bytes(head("ftyp", "heic")).data() ? Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i'} : Bytes{}));

  // One loader: the table's answer is the decoder's library.
  EXPECT_EQ(io::import::heif_available(), heif::load_library() != nullptr);
  constexpr std::array<const char*, 1> kMissing = {"libheif-not-installed.so.9"};
  const auto missing = heif::load_library_from(kMissing);
  EXPECT_FALSE(missing);
  EXPECT_EQ(heif::decode_heif_with(nullptr, head("ftyp", "heic")).error(),
            "HEIC and AVIF need libheif: install it with \u201ctarnhol pkg add libheif\u201d.");
  ASSERT_TRUE(heif::is_available());

  Folder dir;
  Bytes heic = made_by({"convert", "-size", "16x8", "xc:gold", (dir.path / "a.png").string()}, dir.path / "a.png");
  heic = made_by({"heif-enc", (dir.path / "a.png").string(), "-o", (dir.path / "a.heic").string()}, dir.path / "a.heic");
  const auto decoded = heif::decode_heif(heic);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 16u);
  EXPECT_EQ(decoded->height, 8u);
  EXPECT_EQ(decoded->pixels.size(), 16u * 8 * 4);
  const Bytes wide = with_declared_size(heic, 40'000, 100);
  EXPECT_EQ(heif::decode_heif(wide).error(),
            "This HEIC/AVIF file is 40000 × 100 pixels; images up to 30000 pixels a side can be placed.");
  EXPECT_TRUE(heif::decode_heif(Bytes(heic.begin(), heic.begin() + 40)).error().starts_with(
      "This HEIC/AVIF file could not be read: "));
}

TEST(BadPictures, RefusedWithASentenceBeforeTheirPixelMemory) {
  Folder dir;
  const fs::path base = dir.path / "base.png";
  made_by({"convert", "-size", "64x48", "gradient:navy-orange", base.string()}, base);
  const auto make = [&](const std::string& name, std::vector<std::string> argv) {
    argv.insert(argv.begin(), "convert");
    argv.insert(argv.begin() + 1, base.string());
    argv.push_back((dir.path / name).string());
    return made_by(argv, dir.path / name);
  };
  const Bytes jpeg = make("a.jpg", {"-quality", "90"});
  const Bytes webp = make("a.webp", {});
  const Bytes tiff = make("a.tif", {"-depth", "8"});
  const Bytes gif = make("a.gif", {});
  const Bytes psd = make("a.psd", {"-depth", "8", "-compress", "RLE"});
  const Bytes heic =
      made_by({"heif-enc", base.string(), "-o", (dir.path / "a.heic").string()}, dir.path / "a.heic");
  const auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); };
  const auto patched = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> values) {
    for (std::uint8_t v : values) b[at++] = v;
    return b;
  };
  const auto find = [](const Bytes& b, std::initializer_list<std::uint8_t> what) {
    return static_cast<std::size_t>(std::search(b.begin(), b.end(), what.begin(), what.end()) - b.begin());
  };
  const std::size_t sof = find(jpeg, {0xff, 0xc0}) + 5;
  // The lossy frame's 14-bit width and height, after its tag and start code.
  const std::size_t vp8 = find(webp, {'V', 'P', '8', ' '}) + 14;
  // A minimal little-endian TIFF header of the given size, without strips.
  const auto tiff_header = [](std::uint32_t w, std::uint32_t h) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0};
    for (auto [tag, value] : {std::pair<std::uint16_t, std::uint32_t>{256, w}, {257, h}}) {
      for (std::uint32_t v : {std::uint32_t(tag), 4u}) b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
      b.insert(b.end(), {1, 0, 0, 0});
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    b.insert(b.end(), {0, 0, 0, 0});
    return b;
  };
  // The PSD's RLE row counts point at rows that are not in the file.
  Bytes psd_rows = cut(psd, psd.size() - 300);
  const Bytes heic_grid = with_declared_size(heic, 0x7fffffff, 0x7fffffff);
  Bytes random(4096);
  std::uint32_t seed = 12345;
  for (std::uint8_t& b : random) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  struct Case {
    std::string name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"short.png", cut(grey_png(64, 64), 20)},
      {"empty.png", grey_png(0, 0)},
      {"huge.png", grey_png(30'000, 30'000, 2)},
      {"huger.png", grey_png(100'000, 100'000, 2)},
      {"short.jpg", cut(jpeg, 40)},
      {"empty.jpg", patched(jpeg, sof, {0, 0, 0, 0})},
      {"huge.jpg", patched(jpeg, sof, {0x75, 0x30, 0x75, 0x30})},
      {"huger.jpg", patched(jpeg, sof, {0xff, 0xf0, 0xff, 0xf0})},
      {"short.webp", cut(webp, 30)},
      {"empty.webp", patched(webp, vp8, {0, 0, 0, 0})},
      {"huge.webp", patched(webp, vp8, {0xff, 0x3f, 0xff, 0x3f})},
      {"short.tif", cut(tiff, 12)},
      {"empty.tif", tiff_header(0, 0)},
      {"huge.tif", tiff_header(30'000, 30'000)},
      {"huger.tif", tiff_header(1'000'000, 1'000'000)},
      {"short.gif", cut(gif, 11)},
      {"empty.gif", patched(gif, 6, {0, 0, 0, 0})},
      {"huge.gif", patched(gif, 6, {0xff, 0xff, 0xff, 0xff})},
      {"short.psd", cut(psd, 20)},
      {"empty.psd", patched(psd, 14, {0, 0, 0, 0})},
      {"huge.psd", patched(psd, 14, {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30})},
      {"rows.psd", psd_rows},
      {"short.heic", cut(heic, 24)},
      {"grid.heic", heic_grid},
      {"random.png", random},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.write(c.name, c.bytes);
    const auto [placed_refused, placed_peak] = testing::in_child([&] {
      const auto placed = decode_picture_file(file);
      return !placed && placed.error().find(' ') != std::string::npos && placed.error().back() != ' ';
    });
    EXPECT_TRUE(placed_refused);
    const auto [embedded_refused, embedded_peak] = testing::in_child([&] { return !decode_picture(c.bytes); });
    EXPECT_TRUE(embedded_refused);
    // The sanitizers' allocators fill what calloc gives, so pixel memory
    // taken lazily is touched there: the peaks mean something only in the
    // plain build.
    if (!base::testing::kSanitized) {
      EXPECT_LT(placed_peak, 300);
      EXPECT_LT(embedded_peak, 300);
    }
  }
}

}  // namespace
}  // namespace io::import
