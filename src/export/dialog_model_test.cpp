#include "export/dialog_model.hpp"

#include <gtest/gtest.h>

namespace exporter {
namespace {

TEST(ExportDialogModel, OfferedScales) {
  struct Row {
    double w, h;
    std::vector<double> want;
  };
  const std::vector<double> small{0.5, 0.25, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001};
  const Row rows[] = {
      {100, 100, {1, 2, 3, 4}},
      {10000, 10000, {1}},
      {50000, 100, small},
      {14142, 14142, {1}},
      {14143, 14143, small},
      {4000000, 10, {0.005, 0.002, 0.001}},
  };
  for (const Row& r : rows) EXPECT_EQ(offered_scales(r.w, r.h), r.want) << r.w << " x " << r.h;
  const auto m = ExportDialogModel::make(ExportFormat::Png, SubjectSize{50000, 100}, std::nullopt);
  EXPECT_EQ(m.scale, 0.5);
  const auto huge = ExportDialogModel::make(ExportFormat::Png, SubjectSize{4e7, 4e7}, std::nullopt);
  ASSERT_EQ(huge.scales.size(), 1u);
  EXPECT_NEAR(huge.scale, 0.00035, 0.000005);
  EXPECT_TRUE(scale_fits(4e7, 4e7, huge.scale));
  const auto twenty = ExportDialogModel::make(ExportFormat::Png, SubjectSize{20000, 20000}, std::nullopt);
  EXPECT_EQ(twenty.scale, 0.5);
}

TEST(ExportDialogModel, Texts) {
  EXPECT_EQ(scale_label(2), "2\u00d7 \u00b7 144 ppi");
  EXPECT_EQ(scale_label(0.5), "0.5\u00d7 \u00b7 36 ppi");
  EXPECT_EQ(scale_label(0.001), "0.001\u00d7 \u00b7 0.072 ppi");
  EXPECT_EQ(format_decimal(12345678), "12345678");
  EXPECT_EQ(group_digits(1234567), "1,234,567");
  EXPECT_EQ(group_digits(999), "999");
  EXPECT_EQ(group_digits(0), "0");
  auto m = ExportDialogModel::make(ExportFormat::Png, SubjectSize{60000, 40000}, std::nullopt);
  m.scale = 1;
  EXPECT_EQ(m.dimensions_text(), "60,000 \u00d7 40,000 px is too large. The most is 0.29\u00d7.");
  EXPECT_FALSE(m.can_export());
  m.format = ExportFormat::Pdf;
  EXPECT_EQ(m.dimensions_text(), "60,000 \u00d7 40,000 pt");
  EXPECT_EQ(m.size_text(), "");
  EXPECT_TRUE(m.can_export());
  const std::pair<std::uint64_t, const char*> sizes[] = {
      {999, "\u00b7 999 bytes"},          {1000, "\u00b7 1.0 kB"},
      {999949, "\u00b7 999.9 kB"},        {999950, "\u00b7 1.0 MB"},
      {5000000000000000, "\u00b7 5000.0 TB"},
  };
  m = ExportDialogModel::make(ExportFormat::Png, SubjectSize{500, 300}, std::nullopt);
  EXPECT_EQ(m.size_text(), "\u00b7 Updating preview\u2026");
  m.reduced_preview = true;
  EXPECT_EQ(m.size_text(), "\u00b7 Preview at reduced size");
  for (const auto& [n, want] : sizes) {
    m.estimate = n;
    EXPECT_EQ(m.size_text(), want) << n;
  }
  m.set_quality(250);
  EXPECT_EQ(m.quality, 100);
  EXPECT_EQ(m.estimate, std::nullopt);
  EXPECT_EQ(m.quality_text(), "100%");
  EXPECT_EQ(ExportDialogModel::make(ExportFormat::Jpeg, SubjectSize{1, 1}, -5).quality, 0);
  const auto message = ExportDialogModel::make(ExportFormat::Png, std::string("Nothing is selected on this page."), 42);
  EXPECT_EQ(message.scales, std::vector<double>{1});
  EXPECT_EQ(message.dimensions_text(), "Nothing is selected on this page.");
  EXPECT_EQ(message.size_text(), "");
  EXPECT_FALSE(message.can_export());
}

}  // namespace
}  // namespace exporter
