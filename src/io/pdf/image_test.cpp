// Images of PDF content: samples, masks, JPEG data, limits and the one
// decode an image XObject gets however often it is drawn.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/base64.hpp"
#include "io/pdf/content.hpp"
#include "io/pdf/import.hpp"
#include "io/pdf/pdf_testing.hpp"
#include "io/picture.hpp"

namespace io::pdf {
namespace {

using mqli::MqliObject;

// A letter page whose resources name image 5 as /Im (and 6, 7 after it).
std::string image_page(std::string_view content, const std::vector<std::string>& objects) {
  return testing::letter_page(content, "/XObject << /Im 5 0 R >>", objects);
}

std::string image_stream(std::string_view entries, std::string_view data) {
  return fmt::format("<< /Type /XObject /Subtype /Image {} /Length {} >>\nstream\n{}\nendstream",
                     entries, data.size(), data);
}

struct Pixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

Pixels pixels_of(const MqliObject& image) {
  const auto png = base::base64_decode(*image.image);
  EXPECT_TRUE(png.has_value());
  if (!png) return {};
  auto decoded = io::import::decode_image_with_format(*png, io::import::PictureFormat::Png, {});
  EXPECT_TRUE(decoded.has_value());
  if (!decoded) return {};
  return {decoded->picture.width, decoded->picture.height,
          std::vector<std::uint8_t>(decoded->picture.pixels.begin(), decoded->picture.pixels.end())};
}

std::vector<const MqliObject*> images(const mqli::MqliDocument& doc) {
  std::vector<const MqliObject*> out;
  for (const MqliObject& o : doc.objects)
    if (o.kind == mqli::MqliObjectKind::Image) out.push_back(&o);
  return out;
}

io::import::ImportedFile imported(const std::string& file) {
  auto result = import_bytes(file, {});
  EXPECT_TRUE(result.has_value());
  return result ? std::move(*result) : io::import::ImportedFile{};
}

std::string hex(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(PdfImages, SamplesInEveryDepthAndSpace) {
  struct Case {
    std::string name;
    std::string entries;
    std::string data;
    std::string content;  // before Do
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {"gray 8", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8",
       hex({0x00, 0xFF, 0x80, 0x40}), "",
       {0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 64, 64, 64, 255}},
      {"gray inverted", "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0]",
       hex({0x00, 0xFF, 0x80, 0x40}), "",
       {255, 255, 255, 255, 0, 0, 0, 255, 127, 127, 127, 255, 191, 191, 191, 255}},
      // Five bytes a row: the second row starts on a fresh byte.
      {"rgb 4", "/Width 3 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 4",
       hex({0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x0F, 0xF0, 0x00, 0x00, 0x00}), "",
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {"gray 1 of width 10", "/Width 10 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1",
       hex({0x80, 0x40, 0x00, 0x40}), "",
       {}},
      {"indexed 2", "/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 3 <ff000000ff000000ffffffff>] "
                    "/BitsPerComponent 2",
       hex({0x1B}), "",
       {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255}},
      {"indexed reversed", "/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 3 "
                           "<ff000000ff000000ffffffff>] /BitsPerComponent 2 /Decode [3 0]",
       hex({0x1B}), "",
       {255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255}},
      {"bits 12", "/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 12",
       hex({0x80, 0x00}), "", {128, 128, 128, 255}},
      {"bits 0 as 1", "/Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 0",
       hex({0x80}), "", {255, 255, 255, 255, 0, 0, 0, 255}},
      // Painted where the bit is 0; transparent elsewhere.
      {"stencil", "/Width 9 /Height 2 /ImageMask true", hex({0xFF, 0x00, 0x00, 0x7F}), "0 0 1 rg ",
       {}},
      {"cmyk", "/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
       hex({0xFF, 0x00, 0x00, 0x00}), "", {0, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = imported(image_page(c.content + "/Im Do", {image_stream(c.entries, c.data)}));
    const auto placed = images(f.document);
    ASSERT_EQ(placed.size(), 1u);
    const Pixels p = pixels_of(*placed[0]);
    if (!c.rgba.empty()) {
      EXPECT_EQ(p.rgba, c.rgba);
    }
    if (c.name == "gray 1 of width 10") {
      ASSERT_EQ(p.rgba.size(), 80u);
      EXPECT_EQ(p.rgba[0], 255);       // row 0, pixel 0
      EXPECT_EQ(p.rgba[4], 0);         // row 0, pixel 1
      EXPECT_EQ(p.rgba[36], 255);      // row 0, pixel 9: 0x40's second bit
      EXPECT_EQ(p.rgba[40 + 0], 0);    // row 1 starts at its own byte, 00
      EXPECT_EQ(p.rgba[40 + 36], 255);
    }
    if (c.name == "stencil") {
      ASSERT_EQ(p.rgba.size(), 72u);
      for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(p.rgba[std::size_t(x) * 4 + 3], x == 8 ? 255 : 0) << x;
        EXPECT_EQ(p.rgba[36 + std::size_t(x) * 4 + 3], 255) << x;
      }
      EXPECT_EQ(p.rgba[36 + 2], 255);  // the fill colour, blue
    }
  }
}

TEST(PdfImages, MasksPlacementAndNotes) {
  // A 2 x 2 red image with a 1 x 1 soft mask of grey 0x80: scaled up.
  const auto soft = imported(image_page(
      "/Im Do", {image_stream("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R",
                              std::string(12, '\0')),
                 image_stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                              hex({0x80}))}));
  const Pixels s = pixels_of(*images(soft.document).at(0));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.rgba[i * 4 + 3], 0x80);

  const auto keyed = imported(image_page(
      "/Im Do", {image_stream("/Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10]",
                              hex({0x05}))}));
  EXPECT_EQ(pixels_of(*images(keyed.document).at(0)).rgba[3], 255);
  EXPECT_EQ(keyed.notes, std::vector<std::string>{std::string(content::kColorKey)});

  // 4 x 2 pixels under [100 0 0 50 10 20] on a letter page.
  const auto placed = imported(image_page(
      "100 0 0 50 10 20 cm /Im Do",
      {image_stream("/Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", std::string(8, 'a'))}));
  EXPECT_EQ(images(placed.document).at(0)->transform, (mqli::Matrix{25, 0, 0, 25, 10, 722}));

  struct Refused {
    std::string entries;
    std::string data;
    std::string_view note;
  };
  const Refused refused[] = {
      {"/Width 8001 /Height 8000 /ColorSpace /DeviceGray", "", content::kImageSize},
      {"/Width 100 /Height 100 /ColorSpace /DeviceRGB", std::string(3000, 'x'), content::kImageData},
      {"/Width 2 /Height 2 /Filter /JPXDecode", "xx", content::kJpx},
      {"/Width 2 /Height 2 /Filter /CCITTFaxDecode", "xx", content::kCcitt},
      // Compressed bytes read as samples would place noise.
      {"/Width 2 /Height 2 /ColorSpace /DeviceGray /Filter /JBIG2Decode", "xxxx", content::kImageFilter},
      {"/Width 2 /Height 2 /ColorSpace /DeviceGray /Filter [/AHx /Foo]", "xxxx", content::kImageFilter},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.entries);
    const auto f = imported(image_page("/Im Do", {image_stream(r.entries, r.data)}));
    EXPECT_TRUE(images(f.document).empty());
    EXPECT_EQ(std::count(f.notes.begin(), f.notes.end(), std::string(r.note)), 1);
  }
  // A tenth short is kept, the missing rows black.
  const auto short_data = imported(image_page(
      "/Im Do", {image_stream("/Width 100 /Height 100 /ColorSpace /DeviceRGB", std::string(3750, '\xff'))}));
  const Pixels d = pixels_of(*images(short_data.document).at(0));
  EXPECT_EQ(d.rgba[0], 255);
  EXPECT_EQ(d.rgba[d.rgba.size() - 4], 0);
}

TEST(PdfImages, InlineImagesArePlaced) {
  const auto f = imported(image_page(
      "q 4 0 0 2 0 0 cm BI /W 2 /H 1 /CS /G /BPC 8 ID \xff\x01 EI Q "
      "BI /W 1 /H 1 /CS /RGB /F /AHx ID 00ff00> EI",
      {}));
  const auto placed = images(f.document);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(pixels_of(*placed[0]).rgba, (std::vector<std::uint8_t>{255, 255, 255, 255, 1, 1, 1, 255}));
  EXPECT_EQ(pixels_of(*placed[1]).rgba, (std::vector<std::uint8_t>{0, 255, 0, 255}));
}

TEST(PdfImages, DrawnTwiceDecodedOnce) {
  const std::string file = image_page(
      "/Im Do 2 0 0 2 0 0 cm /Im Do",
      {image_stream("/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8", "abcd")});
  std::vector<std::string> notes;
  auto doc = document::open(file, notes);
  ASSERT_TRUE(doc.has_value());
  mqli::MqliDocument target;
  ContentInterpreter interpreter(*doc, target, notes);
  const auto page = doc->pages().at(0);
  Bytes content;
  content = doc->decode(doc->resolve(page.get("Contents"))).data;
  interpreter.run_page(content, doc->resolve(page.get("Resources")).dictionary(), {}, {0, 0, 612, 792},
                       mqli::Uuid{}, std::nullopt);
  interpreter.run_page(content, doc->resolve(page.get("Resources")).dictionary(), {}, {0, 0, 612, 792},
                       mqli::Uuid{}, std::nullopt);
  EXPECT_EQ(images(target).size(), 4u);
  EXPECT_EQ(interpreter.image_decodes(), 1u);
  EXPECT_EQ(images(target)[0]->image, images(target)[3]->image);
}

}  // namespace
}  // namespace io::pdf
