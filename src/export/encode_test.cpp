#include "export/encode.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/process.hpp"
#include "base/testing/no_permission_override.hpp"
#include "export/export_testing.hpp"
#include "io/picture.hpp"

namespace exporter::encode {
namespace {

namespace fs = std::filesystem;
using Dir = testing::TempDir;
using testing::program_output;

RasterImage image(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px, double scale = 1) {
  RasterImage img;
  img.width = w;
  img.height = h;
  img.scale = scale;
  img.pixels.resize(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < img.pixels.size(); i += 4) std::copy(px.begin(), px.end(), &img.pixels[i]);
  return img;
}

fs::path write(const Dir& dir, const std::string& name, const Bytes& bytes) {
  const fs::path p = dir.path / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                            std::streamsize(bytes.size()));
  return p;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExportEncode, FlatteningOnWhite) {
  struct Row {
    std::array<std::uint8_t, 4> in;
    std::array<std::uint8_t, 3> out;
  };
  const Row rows[] = {
      {{255, 0, 0, 128}, {255, 127, 127}},
      {{10, 20, 30, 0}, {255, 255, 255}},
      {{10, 20, 30, 255}, {10, 20, 30}},
      {{0, 0, 0, 1}, {254, 254, 254}},
  };
  for (const Row& row : rows) {
    const Bytes rgb = flatten_on_white(image(1, 1, row.in));
    EXPECT_EQ((std::array<std::uint8_t, 3>{rgb[0], rgb[1], rgb[2]}), row.out) << int(row.in[3]);
  }
}

TEST(ExportEncode, ResolutionFollowsTheScale) {
  EXPECT_EQ(pixels_per_metre(1), 2835u);
  EXPECT_EQ(pixels_per_metre(2), 5669u);
  EXPECT_EQ(pixels_per_metre(1e12), 4294967295u);
  EXPECT_EQ(jpeg_density(1), 72);
  EXPECT_EQ(jpeg_density(3), 216);
  EXPECT_EQ(jpeg_density(0.001), 1);
  EXPECT_EQ(jpeg_density(1e9), 65535);
}

TEST(ExportEncode, FilesReadAsOtherProgramsReadThem) {
  Dir dir;
  // PNG: the pHYs chunk at 72 dpi and nothing but IHDR, pHYs, IDAT, IEND.
  const auto png = encode_png(image(3, 2, {255, 0, 0, 128}));
  ASSERT_TRUE(png.has_value());
  const std::string check = program_output("pngcheck", {"-v", write(dir, "a.png", *png).string()}, true);
  EXPECT_NE(check.find("pHYs at offset 0x00025, length 9: 2835x2835 pixels/meter"), std::string::npos) << check;
  for (const char* absent : {"gAMA", "cHRM", "sRGB", "iCCP", "tEXt", "eXIf"}) {
    EXPECT_EQ(check.find(absent), std::string::npos) << absent;
  }
  const auto back = io::import::decode_image_with_format(*png, io::import::PictureFormat::Png, {});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->picture.pixels[0], 255);
  EXPECT_EQ(back->picture.pixels[3], 128);  // straight alpha kept

  // JPEG: the quality chosen, 72 × scale density, transparency on white.
  const auto jpeg = encode_jpeg(image(8, 8, {0, 0, 0, 0}, 2), 85);
  ASSERT_TRUE(jpeg.has_value());
  const std::string info = program_output(
      "identify", {"-format", "%Q %x %y %U %[pixel:p{3,3}]", write(dir, "a.jpg", *jpeg).string()});
  EXPECT_EQ(info.rfind("85 144 144 PixelsPerInch ", 0), 0u) << info;
  EXPECT_NE(info.find("srgb(255,255,255)"), std::string::npos) << info;
  // Quality 0 is 1, above 100 is 100.
  EXPECT_EQ(*encode_jpeg(image(4, 4, {9, 99, 199, 255}), 0), *encode_jpeg(image(4, 4, {9, 99, 199, 255}), 1));
  EXPECT_EQ(*encode_jpeg(image(4, 4, {9, 99, 199, 255}), 255),
            *encode_jpeg(image(4, 4, {9, 99, 199, 255}), 100));

  // WebP: lossless with alpha.
  const auto webp = encode_webp(image(5, 5, {0, 0, 255, 64}));
  ASSERT_TRUE(webp.has_value());
  const std::string winfo = program_output("webpinfo", {write(dir, "a.webp", *webp).string()});
  EXPECT_NE(winfo.find("Format: Lossless"), std::string::npos) << winfo;
  EXPECT_NE(winfo.find("Alpha: 1"), std::string::npos) << winfo;
  const auto wback = io::import::decode_image_with_format(*webp, io::import::PictureFormat::Webp, {});
  ASSERT_TRUE(wback.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(wback->picture.pixels.begin(), wback->picture.pixels.begin() + 4),
            (std::vector<std::uint8_t>{0, 0, 255, 64}));
}

TEST(ExportEncode, LargePicturesDecodeToTheSamePixels) {
  // Past four million pixels the rows are deflated in bands on several
  // threads: the stream must still be one valid PNG with every pixel.
  RasterImage img = image(2101, 2003, {0, 0, 0, 0}, 2);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) {
    const std::size_t px = i / 4, x = px % 2101, y = px / 2101;
    img.pixels[i] = static_cast<std::uint8_t>((x * 7 + y * 13 + (i % 4) * 61 + (x * y) % 97) & 0xff);
  }
  const auto png = encode_png(img);
  ASSERT_TRUE(png.has_value());
  Dir dir;
  const std::string check = program_output("pngcheck", {"-v", write(dir, "big.png", *png).string()}, true);
  EXPECT_NE(check.find("5669x5669 pixels/meter"), std::string::npos) << check;
  EXPECT_NE(check.find("No errors detected"), std::string::npos) << check;
  const auto back = io::import::decode_image_with_format(*png, io::import::PictureFormat::Png, {});
  ASSERT_TRUE(back.has_value()) << back.error();
  ASSERT_EQ(back->picture.width, 2101u);
  ASSERT_EQ(back->picture.height, 2003u);
  EXPECT_TRUE(std::equal(img.pixels.begin(), img.pixels.end(), back->picture.pixels.begin()));
}

TEST(ExportEncode, OnlyPictureFormatsEncode) {
  for (ExportFormat f : {ExportFormat::Pdf, ExportFormat::Svg}) {
    EXPECT_EQ(encode_image(image(1, 1, {}), f, 90).error().message,
              "That format is not a picture format.");
  }
  const auto wide = encode_webp(image(16384, 1, {}));
  ASSERT_FALSE(wide.has_value());
  EXPECT_EQ(wide.error().message.rfind("The image could not be encoded as WebP: ", 0), 0u);
}

TEST(ExportEncode, FailedSavesLeaveNothingBehind) {
  Dir dir;
  const Bytes bytes{1, 2, 3};
  // Into a folder that does not exist: the message, and nothing made.
  const auto missing = save_bytes(dir.path / "nope" / "a.png", bytes);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message,
            "\u201ca.png\u201d could not be saved: No such file or directory.");
  EXPECT_TRUE(dir.names().empty());
  // No file name: named "export".
  for (const fs::path& target : {fs::path("/"), dir.path / ".."}) {
    const auto r = save_bytes(target, bytes);
    ASSERT_FALSE(r.has_value()) << target;
    EXPECT_EQ(r.error().message.rfind("\u201cexport\u201d could not be saved: ", 0), 0u)
        << r.error().message;
  }
  EXPECT_TRUE(dir.names().empty());
  // A NUL in the name is refused before anything is made.
  const auto nul = save_bytes(dir.path / std::string("a\0b.png", 7), bytes);
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().message,
            std::string("\u201ca") + '\0' + "b.png\u201d could not be saved: the name holds a NUL character.");
  EXPECT_TRUE(dir.names().empty());
  // A read-only folder: the old target stays whole, no temporary remains.
  const fs::path old = dir.path / "old.png";
  std::ofstream(old) << "old bytes";
  fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
  {
    base::testing::NoPermissionOverride as_user;
    ASSERT_TRUE(as_user.in_force());
    const auto refused = save_bytes(old, bytes);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "\u201cold.png\u201d could not be saved: Permission denied.");
  }
  EXPECT_EQ(slurp(old), "old bytes");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"old.png"});
  fs::permissions(dir.path, fs::perms::owner_all);
}

TEST(ExportEncode, SavesReplaceTheTargetAndKeepItsMode) {
  Dir dir;
  const fs::path target = dir.path / "pic.png";
  ASSERT_TRUE(save_image(image(2, 2, {1, 2, 3, 4}), ExportFormat::Png, 90, target).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(save_bytes(target, Bytes{7, 7}).has_value());
  EXPECT_EQ(slurp(target), std::string("\7\7"));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"pic.png"});
}

}  // namespace
}  // namespace exporter::encode
