#pragma once

// The vocabulary every export shares: the five output formats with their
// stable one-byte codes, the format a file name asks for, the options of one
// single export and the one error every fallible export answers with.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace exporter {

// The codes are stable: lists, encoders and name templates index by them.
enum class ExportFormat : std::uint8_t { Png = 0, Jpeg = 1, Webp = 2, Pdf = 3, Svg = 4 };

inline constexpr int kFormatCount = 5;

// "png", "jpg", "webp", "pdf", "svg".
[[nodiscard]] std::string_view extension(ExportFormat format);
// PNG, JPEG and WebP are drawn as pixels; PDF and SVG are vectors.
[[nodiscard]] bool is_picture(ExportFormat format);
// "PNG", "JPEG", "WebP", "PDF", "SVG".
[[nodiscard]] std::string_view format_label(ExportFormat format);
// The format of a code; none past the last.
[[nodiscard]] std::optional<ExportFormat> format_from_code(int code);

// One sentence (or two) ending with a full stop; shown as it is, never
// parsed.
struct ExportError {
  std::string message;
  friend bool operator==(const ExportError&, const ExportError&) = default;
};

[[nodiscard]] inline const std::string& message(const ExportError& e) { return e.message; }

template <class T>
using ExportResult = std::expected<T, ExportError>;

[[nodiscard]] inline std::unexpected<ExportError> export_error(std::string message) {
  return std::unexpected(ExportError{std::move(message)});
}

inline constexpr std::string_view kChooseExtension =
    "Choose a file name ending in .pdf, .svg, .png, .jpg or .webp.";

// The extension compared whole after Unicode lowercasing: "png", "jpg",
// "jpeg", "webp", "pdf", "svg"; anything else (a dot, a space) gives none.
[[nodiscard]] std::optional<ExportFormat> format_from_extension(std::string_view extension);
// The format named by the path's last component (trailing separators do not
// count); ".svg", "notes" and ".." have no extension.
[[nodiscard]] ExportResult<ExportFormat> file_format_from_path(const std::filesystem::path& path);

// The path's last component as text (invalid UTF-8 replaced), skipping
// trailing separators; empty when it has none or it is "..".
[[nodiscard]] std::string last_component(const std::filesystem::path& path);

struct ExportOptions {
  ExportFormat format = ExportFormat::Png;
  // Pixels per page unit; pictures only.
  double scale = 1.0;
  // JPEG only.
  std::uint8_t quality = 90;
  // A frame drawn without its own fills.
  bool transparent = false;
  bool selection_only = false;
};

// “name”: the typographic quotes every export text puts around a name.
[[nodiscard]] std::string quoted(std::string_view name);

}  // namespace exporter
