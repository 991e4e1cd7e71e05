#include "export/format.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace exporter {
namespace {

TEST(ExportFormat, FileNamesChooseTheFormat) {
  struct Row {
    const char* path;
    std::optional<ExportFormat> format;  // none: refused
  };
  const Row rows[] = {
      {"Poster.PNG", ExportFormat::Png},
      {"poster.Png", ExportFormat::Png},
      {"a.b.png", ExportFormat::Png},
      {"photo.jpeg", ExportFormat::Jpeg},
      {"PHOTO.JPG", ExportFormat::Jpeg},
      {"page.WebP", ExportFormat::Webp},
      {"doc.pdf", ExportFormat::Pdf},
      {"folder/file.svg/", ExportFormat::Svg},
      {".a.svg", ExportFormat::Svg},
      {".svg", std::nullopt},
      {"notes", std::nullopt},
      {"name.", std::nullopt},
      {"picture.jpe", std::nullopt},
      {"folder/..", std::nullopt},
      {"..", std::nullopt},
      {"folder.png/file", std::nullopt},
      {"/", std::nullopt},
      {"bad\xff.png", ExportFormat::Png},
      {"x.png\xff", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const auto got = file_format_from_path(row.path);
    if (row.format) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, *row.format);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(message(got.error()),
                "Choose a file name ending in .pdf, .svg, .png, .jpg or .webp.");
    }
  }
}

TEST(ExportFormat, ExtensionsAreComparedWholeAfterLowercasing) {
  EXPECT_EQ(format_from_extension("PNG"), ExportFormat::Png);
  EXPECT_EQ(format_from_extension("jPeG"), ExportFormat::Jpeg);
  EXPECT_EQ(format_from_extension(" png"), std::nullopt);
  EXPECT_EQ(format_from_extension(".png"), std::nullopt);
  EXPECT_EQ(format_from_extension("png "), std::nullopt);
  EXPECT_EQ(format_from_extension(""), std::nullopt);
  // The batch names every JPEG .jpg; the codes are stable.
  EXPECT_EQ(extension(ExportFormat::Jpeg), "jpg");
  for (int code = 0; code < kFormatCount; ++code) {
    const ExportFormat f = *format_from_code(code);
    EXPECT_EQ(static_cast<int>(f), code);
    EXPECT_EQ(format_from_extension(extension(f)), f);
    EXPECT_EQ(is_picture(f), code <= 2);
  }
  EXPECT_EQ(format_from_code(5), std::nullopt);
}

TEST(ExportFormat, ErrorsShowTheirSentenceAlone) {
  const ExportError e{"Nothing to export."};
  EXPECT_EQ(message(e), "Nothing to export.");
}

}  // namespace
}  // namespace exporter
