// SVG image elements: links, the notes, placement and crops.

#include "io/svg/image.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/base64.hpp"
#include "io/mqli/util.hpp"
#include "io/picture.hpp"
#include "io/svg/import.hpp"

namespace io::svg {
namespace {

namespace fs = std::filesystem;
using mqli::MqliObject;
using mqli::MqliObjectKind;

std::vector<std::uint8_t> png(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 200);
  return import::encode_png(pixels, w, h).value();
}

std::string data_uri(std::uint32_t w, std::uint32_t h) {
  return "data:image/png;base64," + base::base64_encode(png(w, h));
}

struct Imported {
  mqli::MqliDocument document;
  std::vector<std::string> notes;
};

Imported run(std::string_view body, const std::optional<fs::path>& folder) {
  const std::string text =
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
      "width='400' height='400'><g>" +
      std::string(body) + "</g></svg>";
  auto r = import_svg({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, folder,
                      "Layer 1");
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  return {std::move(r->document), std::move(r->notes)};
}

std::vector<const MqliObject*> images(const mqli::MqliDocument& d) {
  std::vector<const MqliObject*> out;
  for (const auto& o : d.objects) {
    if (o.kind == MqliObjectKind::Image) out.push_back(&o);
  }
  return out;
}

class SvgImages : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mql-svg-images-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    const auto bytes = png(4, 2);
    std::ofstream(dir_ / "a b.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SvgImages, LinksAndTheirNotesTable) {
  std::string broken_lines = data_uri(3, 3);
  broken_lines.insert(40, "\n  ");
  broken_lines.insert(60, "\r\n");
  std::string percent = "data:,";
  for (const std::uint8_t b : png(2, 2)) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    percent += '%';
    percent += kHex[b >> 4];
    percent += kHex[b & 15];
  }
  const std::string absolute = (dir_ / "a b.png").string();
  const struct {
    std::string element;
    bool with_folder;
    int images;
    const char* note;  // nullptr: none
  } kCases[] = {
      {"<image xlink:href='" + data_uri(2, 2) + "' href='x.png'/>", false, 1, nullptr},
      {"<image href='" + broken_lines + "'/>", false, 1, nullptr},
      {"<image href='data:image/svg+xml;base64," + base::base64_encode(png(2, 2)) + "'/>", false,
       0, "Pictures that are themselves SVG were left out."},
      {"<image href='" + percent + "'/>", false, 1, nullptr},
      {"<image href='data:image/png;base64,AAAA'/>", false, 0,
       "Images that couldn\u2019t be read were left out."},
      {"<image href='HTTPS://example.com/a.png'/>", true, 0,
       "Images linked from the web were left out."},
      // Pasted text has no folder: neither relative nor absolute links are read.
      {"<image href='a%20b.png'/>", false, 0,
       "Linked images were left out: they are found only when the SVG is opened from a file."},
      {"<image href='" + absolute + "'/>", false, 0,
       "Linked images were left out: they are found only when the SVG is opened from a file."},
      {"<image href='file://" + absolute + "'/>", false, 0,
       "Linked images were left out: they are found only when the SVG is opened from a file."},
      // An opened file keeps relative, absolute and file: links.
      {"<image href='a%20b.png'/>", true, 1, nullptr},
      {"<image href='" + absolute + "'/>", true, 1, nullptr},
      {"<image href='file://host" + absolute + "'/>", true, 1, nullptr},
      {"<image href='missing.png'/>", true, 0,
       "Linked images that couldn\u2019t be found or read were left out."},
      {"<image href='.'/>", true, 0,
       "Linked images that couldn\u2019t be found or read were left out."},
      {"<image href='" + data_uri(2, 2) + "' width='0'/>", false, 0, nullptr},
      {"<image/>", false, 0, nullptr},
  };
  for (const auto& c : kCases) {
    const Imported r = run(c.element + c.element, c.with_folder ? std::optional(dir_) : std::nullopt);
    EXPECT_EQ(static_cast<int>(images(r.document).size()), 2 * c.images) << c.element;
    if (c.note) {
      // Each note once, however many images gave it.
      EXPECT_EQ(r.notes, std::vector<std::string>{c.note}) << c.element;
    } else {
      EXPECT_TRUE(r.notes.empty()) << c.element;
    }
  }
}

TEST_F(SvgImages, PlacementAndSliceCrops) {
  const std::string uri = data_uri(100, 50);
  {
    const Imported r = run("<image href='" + uri +
                               "' width='100' height='100' preserveAspectRatio='xMidYMid slice'/>",
                           std::nullopt);
    const auto found = images(r.document);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->transform, (mqli::Matrix{2, 0, 0, 2, -50, 0}));
    EXPECT_EQ(found[0]->name, "Image");
    const auto parent = std::find_if(r.document.objects.begin(), r.document.objects.end(),
                                     [&](const MqliObject& o) { return o.id == found[0]->parent; });
    ASSERT_NE(parent, r.document.objects.end());
    EXPECT_TRUE(parent->clip);  // the crop is a clip group
    EXPECT_EQ(mqli::util::png_size_from_base64(*found[0]->image),
              (mqli::util::PixelSize{100, 50}));
  }
  {
    const Imported r = run("<image href='" + uri + "' x='10' width='100' height='100' "
                               "transform='translate(5 0)'/>",
                           std::nullopt);
    const auto found = images(r.document);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->transform, (mqli::Matrix{1, 0, 0, 1, 15, 25}));
    for (const auto& o : r.document.objects) EXPECT_FALSE(o.clip);
  }
}

TEST(SvgImage, PercentDecode) {
  EXPECT_EQ(image::percent_decode("a%20b%2g%4A%"), "a b%2gJ%");
}

}  // namespace
}  // namespace io::svg
