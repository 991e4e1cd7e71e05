// Our pixels against independent decoders, on fixtures made at test time by
// ImageMagick, exiftool and libheif's encoder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/app_dirs_testing.hpp"
#include "io/picture.hpp"
#include "io/picture_testing.hpp"

namespace io::import {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOtherProfile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";

using testing::run_tool;

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A PNG an oracle wrote, as RGBA.
RgbaPicture png_pixels(const fs::path& path) {
  const std::vector<std::uint8_t> bytes = read_all(path);
  auto decoded = decode_image_with_format(bytes, PictureFormat::Png, DecodeLimits{});
  EXPECT_TRUE(decoded) << path << ": " << (decoded ? "" : decoded.error());
  return decoded ? decoded->picture : RgbaPicture{};
}

// The largest difference of one channel; -1 when the sizes differ.
int max_difference(const RgbaPicture& a, const RgbaPicture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return -1;
  int most = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) most = std::max(most, std::abs(a.pixels[i] - b.pixels[i]));
  return most;
}

enum class Oracle { Magick, PsdTools, PsdToolsChannels, HeifConvert, Jpgicc, Tificc, CmykFormula };

struct Case {
  std::string file;
  std::vector<std::vector<std::string>> make;  // commands, "@" standing for the folder
  Oracle oracle;
  int tolerance;
};

std::vector<std::string> at(std::vector<std::string> argv, const fs::path& dir) {
  for (std::string& a : argv) {
    if (const std::size_t found = a.find("@/"); found != std::string::npos) {
      a = a.substr(0, found) + (dir / a.substr(found + 2)).string();
    }
  }
  return argv;
}

// What the oracle decodes the file to, as RGBA.
RgbaPicture oracle_pixels(Oracle oracle, const fs::path& file, const fs::path& dir) {
  const fs::path out = dir / (file.filename().string() + ".oracle.png");
  std::string error;
  switch (oracle) {
    case Oracle::Magick:
      error = run_tool({"convert", file.string(), "-auto-orient", "-strip", "-depth", "8", "PNG32:" + out.string()});
      break;
    case Oracle::PsdTools:
      error = run_tool({"/usr/bin/python3", "-c",
                   "import sys\nfrom psd_tools import PSDImage\n"
                   "PSDImage.open(sys.argv[1]).topil().convert('RGBA').save(sys.argv[2])",
                   file.string(), out.string()});
      break;
    case Oracle::PsdToolsChannels:
      // The merged image's channels as psd-tools reads them: its topil()
      // takes colours under alpha as matted with white, which files of other
      // writers are not; the reader keeps them as stored.
      error = run_tool({"/usr/bin/python3", "-c",
                   "import sys\nfrom PIL import Image\nfrom psd_tools import PSDImage\n"
                   "p = PSDImage.open(sys.argv[1])\n"
                   "d = p._record.image_data.get_data(p._record.header)\n"
                   "size = (p.width, p.height)\n"
                   "Image.merge('RGBA', [Image.frombytes('L', size, bytes(c)) for c in d[:4]]).save(sys.argv[2])",
                   file.string(), out.string()});
      break;
    case Oracle::HeifConvert:
      error = run_tool({"heif-convert", file.string(), out.string()});
      break;
    case Oracle::Jpgicc: {
      const fs::path converted = dir / (file.filename().string() + ".srgb.jpg");
      error = run_tool({"jpgicc", "-q100", file.string(), converted.string()});
      if (error.empty()) error = run_tool({"convert", converted.string(), "-strip", "PNG32:" + out.string()});
      break;
    }
    case Oracle::Tificc: {
      const fs::path converted = dir / (file.filename().string() + ".srgb.tif");
      error = run_tool({"tificc", file.string(), converted.string()});
      if (error.empty()) error = run_tool({"convert", converted.string(), "-strip", "PNG32:" + out.string()});
      break;
    }
    case Oracle::CmykFormula: {
      // ImageMagick's reading of the inks, through the formula of the reader.
      const fs::path inks = dir / (file.filename().string() + ".cmyk");
      error = run_tool({"convert", file.string() + "[0]", "-depth", "8", "cmyk:" + inks.string()});
      if (!error.empty()) break;
      const std::vector<std::uint8_t> cmyk = read_all(inks);
      RgbaPicture want;
      auto ours = decode_picture_file(file);
      if (!ours) break;
      want.width = ours->picture.width;
      want.height = ours->picture.height;
      for (std::size_t i = 0; i + 3 < cmyk.size(); i += 4) {
        const unsigned k = cmyk[i + 3];
        for (int c = 0; c < 3; ++c) want.pixels.push_back(static_cast<std::uint8_t>(255 - std::min(255u, cmyk[i + c] + k)));
        want.pixels.push_back(255);
      }
      return want;
    }
  }
  EXPECT_EQ(error, "") << file;
  return png_pixels(out);
}

TEST(Pictures, MatchOtherDecoders) {
  base::testing::TempDir dir("mql-pictures");
  const fs::path base = dir.path / "base.png";
  ASSERT_EQ(run_tool({"convert", "-size", "40x24", "xc:", "-sparse-color", "bilinear",
                 "0,0 #c04020 39,0 #e0c060 0,23 #3050a0 39,23 #60b080", base.string()}),
            "");
  ASSERT_EQ(run_tool({"convert", base.string(), "(", "-size", "40x24", "gradient:white-gray20", ")", "-alpha", "off",
                 "-compose", "copy_opacity", "-composite", (dir.path / "alpha.png").string()}),
            "");
  std::vector<Case> cases = {
      {"raw.psd", {{"convert", "@/base.png", "-depth", "8", "-compress", "none", "@/raw.psd"}}, Oracle::PsdTools, 0},
      {"rle.psd", {{"convert", "@/base.png", "-depth", "8", "-compress", "RLE", "@/rle.psd"}}, Oracle::PsdTools, 0},
      {"big.psb", {{"convert", "@/base.png", "-depth", "8", "-compress", "RLE", "PSB:@/big.psb"}}, Oracle::PsdTools, 0},
      {"grey.psd", {{"convert", "@/base.png", "-colorspace", "Gray", "-depth", "8", "@/grey.psd"}}, Oracle::PsdTools, 0},
      {"alpha.psd", {{"convert", "@/alpha.png", "-depth", "8", "@/alpha.psd"}}, Oracle::PsdToolsChannels, 0},
      {"alpha.psb", {{"convert", "@/alpha.png", "-depth", "8", "-compress", "none", "PSB:@/alpha.psb"}},
       Oracle::PsdToolsChannels, 0},
      // A fifth, spot channel after the alpha: the header counts it, its
      // plane follows the others.
      {"spot.psd",
       {{"convert", "@/alpha.png", "-depth", "8", "-compress", "none", "@/spot-base.psd"},
        {"/usr/bin/python3", "-c",
         "import sys\nd = bytearray(open(sys.argv[1], 'rb').read())\n"
         "w = int.from_bytes(d[18:22], 'big'); h = int.from_bytes(d[14:18], 'big')\n"
         "d[12:14] = (5).to_bytes(2, 'big')\n"
         "open(sys.argv[2], 'wb').write(bytes(d) + bytes([77]) * (w * h))",
         "@/spot-base.psd", "@/spot.psd"}},
       Oracle::PsdToolsChannels,
       0},
      {"cmyk.psd", {{"convert", "@/base.png", "-colorspace", "CMYK", "-depth", "8", "@/cmyk.psd"}}, Oracle::CmykFormula, 0},
      {"photo.heic", {{"heif-enc", "-q", "90", "@/base.png", "-o", "@/photo.heic"}}, Oracle::HeifConvert, 2},
      {"photo.avif", {{"heif-enc", "-A", "-p", "chroma=422", "-q", "90", "@/base.png", "-o", "@/photo.avif"}},
       Oracle::HeifConvert, 2},
      {"profile.jpg", {{"convert", "@/base.png", "-profile", std::string(kOtherProfile), "-quality", "100", "@/profile.jpg"}},
       Oracle::Jpgicc, 2},
      {"profile.tif", {{"convert", "@/base.png", "-profile", std::string(kOtherProfile), "-depth", "8", "@/profile.tif"}},
       Oracle::Tificc, 2},
      // Adobe's inverted CMYK, turned to RGB by the same formula, rounded
      // differently.
      {"cmyk.jpg", {{"convert", "@/base.png", "-colorspace", "CMYK", "-quality", "95", "@/cmyk.jpg"}}, Oracle::Magick, 1},
      {"plain.png", {{"convert", "@/alpha.png", "-depth", "8", "@/plain.png"}}, Oracle::Magick, 0},
      // Sixteen bits a sample, rounded to eight on both sides.
      {"deep.png", {{"convert", "@/alpha.png", "-depth", "16", "@/deep.png"}}, Oracle::Magick, 1},
      {"plain.gif", {{"convert", "@/base.png", "@/plain.gif"}}, Oracle::Magick, 0},
      {"plain.webp", {{"convert", "@/base.png", "-define", "webp:lossless=true", "@/plain.webp"}}, Oracle::Magick, 0},
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const std::string name = "turned" + std::to_string(orientation) + ".jpg";
    cases.push_back({name,
                     {{"convert", "@/base.png", "-quality", "95", "@/" + name},
                      {"exiftool", "-q", "-n", "-overwrite_original", "-Orientation=" + std::to_string(orientation),
                       "@/" + name}},
                     Oracle::Magick,
                     0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    for (const auto& argv : c.make) ASSERT_EQ(run_tool(at(argv, dir.path)), "");
    const fs::path file = dir.path / c.file;
    const auto ours = decode_picture_file(file);
    ASSERT_TRUE(ours) << ours.error();
    const RgbaPicture want = oracle_pixels(c.oracle, file, dir.path);
    const int difference = max_difference(ours->picture, want);
    EXPECT_GE(difference, 0) << ours->picture.width << " × " << ours->picture.height << " against " << want.width
                             << " × " << want.height;
    EXPECT_LE(difference, c.tolerance);
    if (c.file.starts_with("turned")) {
      // A quarter turn swaps the sides.
      const bool turned = c.file[6] >= '5';
      EXPECT_EQ(ours->picture.width, turned ? 24u : 40u);
    }
  }
}

}  // namespace
}  // namespace io::import
