#include "render/image.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "render/pixels_for_tests.hpp"

namespace render::paint {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

Bytes png_header(std::uint32_t w, std::uint32_t h) {
  Bytes b = bytes(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
  for (std::uint32_t v : {w, h}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(std::uint8_t(v >> s));
  }
  b.insert(b.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

Bytes jpeg_header(std::uint16_t w, std::uint16_t h) {
  // Start, an APP0 segment to skip, fill bytes, then a baseline frame.
  Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB, 0xFF, 0xFF, 0xC0, 0x00, 0x11, 0x08};
  for (const std::uint16_t side : {h, w}) {
    b.push_back(std::uint8_t(side >> 8));
    b.push_back(std::uint8_t(side));
  }
  b.insert(b.end(), 12, 0);
  return b;
}

TEST(ImageSniff, FormatsAndDimensions) {
  struct Case {
    const char* name;
    Bytes data;
    ImageFormat format;
    std::uint32_t w, h;
  };
  Bytes gif = bytes("GIF89a");
  gif.insert(gif.end(), {0x20, 0x01, 0x10, 0x00});
  Bytes vp8l = bytes(std::string_view("RIFF\0\0\0\0WEBPVP8L\0\0\0\0", 20));
  const std::uint32_t bits = (99u) | (49u << 14);
  vp8l.insert(vp8l.end(), {0x2F, std::uint8_t(bits), std::uint8_t(bits >> 8),
                           std::uint8_t(bits >> 16), std::uint8_t(bits >> 24), 0, 0, 0, 0});
  Bytes tiff = bytes(std::string_view("II*\0\x08\0\0\0", 8));
  tiff.insert(tiff.end(), {2, 0,    0x00, 0x01, 3, 0, 1, 0, 0, 0,    0x40, 0x00, 0,
                           0, 0x01, 0x01, 4,    0, 1, 0, 0, 0, 0x30, 0x00, 0,    0});
  const std::vector<Case> cases = {
      {"png", png_header(640, 480), ImageFormat::Png, 640, 480},
      {"jpeg after a skipped segment", jpeg_header(300, 200), ImageFormat::Jpeg, 300, 200},
      {"gif logical screen", gif, ImageFormat::Gif, 288, 16},
      {"lossless webp", vp8l, ImageFormat::WebP, 100, 50},
      {"little-endian tiff", tiff, ImageFormat::Tiff, 64, 48},
  };
  for (const Case& c : cases) {
    const auto info = sniff_image(c.data);
    ASSERT_TRUE(info) << c.name << ": " << message(info.error());
    EXPECT_EQ(*info, (ImageInfo{c.format, c.w, c.h})) << c.name;
  }
}

TEST(ImageSniff, RefusesWhatItCannotSizeOrWhatIsTooLarge) {
  struct Case {
    const char* name;
    Bytes data;
    ImageError error;
  };
  Bytes jpeg_no_frame = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  Bytes jpeg_cut = jpeg_header(10, 10);
  jpeg_cut.resize(15);
  Bytes jpeg_zero_len = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00};
  Bytes png_cut = png_header(1, 1);
  png_cut.resize(20);
  Bytes tiff_far = bytes(std::string_view("MM\0*\xff\xff\xff\xf0", 8));
  const std::vector<Case> cases = {
      {"empty", {}, ImageError::UnknownFormat},
      {"svg text", bytes("<svg xmlns='http://www.w3.org/2000/svg'/>"), ImageError::UnknownFormat},
      {"png cut before its size", png_cut, ImageError::Truncated},
      {"png of zero width", png_header(0, 10), ImageError::BadDimensions},
      {"png past the side cap", png_header(16385, 10), ImageError::TooLarge},
      {"png past the pixel cap", png_header(16384, 16384), ImageError::TooLarge},
      {"png of 2^32-1 square", png_header(0xFFFFFFFF, 0xFFFFFFFF), ImageError::TooLarge},
      {"jpeg without a frame", jpeg_no_frame, ImageError::BadDimensions},
      {"jpeg cut in its frame", jpeg_cut, ImageError::Truncated},
      {"jpeg segment of length 0", jpeg_zero_len, ImageError::BadDimensions},
      {"jpeg height 0", jpeg_header(10, 0), ImageError::BadDimensions},
      {"tiff directory past the end", tiff_far, ImageError::Truncated},
  };
  for (const Case& c : cases) {
    const auto info = sniff_image(c.data);
    ASSERT_FALSE(info) << c.name;
    EXPECT_EQ(info.error(), c.error) << c.name;
    EXPECT_FALSE(message(info.error()).empty());
  }
  EXPECT_TRUE(sniff_image(png_header(8192, 8192)));
}

TEST(ImageDecode, RealPicturesAndLies) {
  const Bytes png = testing::png_bytes(3, 2, [](int, int) { return 0x336699ffu; });
  const auto texture = decode_image(png);
  ASSERT_TRUE(texture);
  EXPECT_EQ(gdk_texture_get_width(texture->get()), 3);
  // A header that promises a picture but holds garbage.
  Bytes fake = png_header(10, 10);
  fake.resize(200, 0x55);
  EXPECT_EQ(decode_image(fake).error(), ImageError::DecodeFailed);

  const std::string text = "\t " + base::base64_encode(std::span(png)) + "\u3000\n";
  EXPECT_TRUE(decode_picture_text(text));
  EXPECT_EQ(decode_picture_text("abc").error(), ImageError::BadPictureText);
  EXPECT_EQ(decode_picture_text(base::base64_encode("plain text")).error(),
            ImageError::UnknownFormat);
}

TEST(TextureCache, BoundedByBytesAndEntriesAndRemembersFailures) {
  TextureCache cache(3 * 16 * 16 * 4, 10);
  int decodes = 0;
  const Bytes png = testing::png_bytes(16, 16, [](int, int) { return 0xff0000ffu; });
  auto decode = [&]() {
    ++decodes;
    return decode_image(png);
  };
  for (const char* key : {"a", "b", "c"}) EXPECT_TRUE(cache.get(key, decode));
  EXPECT_EQ(cache.bytes(), 3u * 1024u);
  (void)cache.get("a", decode);  // "b" is now the oldest
  EXPECT_TRUE(cache.get("d", decode));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_TRUE(cache.contains("a"));
  EXPECT_EQ(decodes, 4);

  auto fail = [&]() -> std::expected<gsk_compat::TextureRef, ImageError> {
    ++decodes;
    return std::unexpected(ImageError::DecodeFailed);
  };
  EXPECT_FALSE(cache.get("bad", fail));
  EXPECT_FALSE(cache.get("bad", fail));
  EXPECT_EQ(decodes, 5);

  TextureCache few(1 << 30, 4);
  for (int i = 0; i < 20; ++i) (void)few.get(std::to_string(i), fail);
  EXPECT_EQ(few.size(), 4u);
}

}  // namespace
}  // namespace render::paint
