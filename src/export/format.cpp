#include "export/format.hpp"

#include <array>

#include "base/utf8.hpp"
#include "text/unicode.hpp"

namespace exporter {

namespace {

struct FormatRow {
  std::string_view extension;
  std::string_view label;
};

constexpr std::array<FormatRow, kFormatCount> kFormats{{
    {"png", "PNG"},
    {"jpg", "JPEG"},
    {"webp", "WebP"},
    {"pdf", "PDF"},
    {"svg", "SVG"},
}};

}  // namespace

std::string_view extension(ExportFormat format) {
  return kFormats[static_cast<std::size_t>(format)].extension;
}

std::string_view format_label(ExportFormat format) {
  return kFormats[static_cast<std::size_t>(format)].label;
}

bool is_picture(ExportFormat format) { return static_cast<int>(format) <= 2; }

std::optional<ExportFormat> format_from_code(int code) {
  if (code < 0 || code >= kFormatCount) return std::nullopt;
  return static_cast<ExportFormat>(code);
}

std::optional<ExportFormat> format_from_extension(std::string_view ext) {
  const std::string lower = text::unicode::to_lower(ext);
  if (lower == "jpeg") return ExportFormat::Jpeg;
  for (int code = 0; code < kFormatCount; ++code) {
    if (lower == kFormats[static_cast<std::size_t>(code)].extension) {
      return static_cast<ExportFormat>(code);
    }
  }
  return std::nullopt;
}

std::string last_component(const std::filesystem::path& path) {
  std::string_view text = path.native();
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  const std::size_t slash = text.rfind('/');
  if (slash != std::string_view::npos) text.remove_prefix(slash + 1);
  if (text == "..") return {};
  return base::to_valid_utf8(text);
}

ExportResult<ExportFormat> file_format_from_path(const std::filesystem::path& path) {
  const std::string name = last_component(path);
  const std::size_t dot = name.rfind('.');
  if (name.empty() || dot == std::string::npos || dot == 0) {
    return export_error(std::string(kChooseExtension));
  }
  const std::optional<ExportFormat> format = format_from_extension(std::string_view(name).substr(dot + 1));
  if (!format) return export_error(std::string(kChooseExtension));
  return *format;
}

std::string quoted(std::string_view name) {
  std::string out = "\u201c";
  out += name;
  out += "\u201d";
  return out;
}

}  // namespace exporter
