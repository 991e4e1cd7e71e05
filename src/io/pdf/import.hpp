#pragma once

// PDF files (and the PDF content of other formats) as documents: one layer
// and artboard per page, and a page record per page when there are several.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/import/runtime.hpp"
#include "io/pdf/document.hpp"

namespace io::pdf {

inline constexpr std::string_view kNotPdf = "This is not a PDF file.";
// The header may follow this many bytes of anything.
inline constexpr std::size_t kMaxHeaderOffset = 1024;

struct VectorImportOptions {
  std::optional<std::vector<std::string>> font_families;
  std::optional<std::string> ghostscript;
};

[[nodiscard]] io::import::ImportResult import_bytes(Bytes bytes, const VectorImportOptions& options);
// Reads the file under the format's limit and imports it on the import thread.
[[nodiscard]] io::import::ImportResult import_file(const std::filesystem::path& path,
                                                   const VectorImportOptions& options);
[[nodiscard]] io::import::ImportResult import_pdf_file(const std::filesystem::path& path);
// The numbers of an array (references followed); others count as 0.
[[nodiscard]] std::vector<double> number_array(const PdfDocument& doc, const PdfObject& value);

}  // namespace io::pdf
