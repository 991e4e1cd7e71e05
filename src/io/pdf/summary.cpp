#include "io/pdf/summary.hpp"

#include <fmt/format.h>

#include "io/pdf/document.hpp"

namespace io::pdf {

namespace {

std::string box_text(const PdfDocument& doc, const PdfObject& value) {
  const PdfObject box = doc.resolve(value);
  if (box.kind() != PdfObject::Kind::Array) return "-";
  std::string out;
  for (const PdfObject& e : box.array()) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}", doc.resolve(e).as_number_or(0.0));
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> summarize_file(Bytes bytes) {
  std::vector<std::string> notes;
  auto doc = document::open(std::move(bytes), notes);
  if (!doc) return std::unexpected(doc.error());
  const std::vector<PdfDictionary> pages = doc->pages();
  if (pages.empty()) return std::unexpected(std::string(document::kNoReadablePages));
  std::string out = fmt::format("pages {}\n", pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PdfDictionary& p = pages[i];
    out += fmt::format("page {}: media {}, crop {}, rotate {}\n", i + 1,
                       box_text(*doc, p.get("MediaBox")), box_text(*doc, p.get("CropBox")),
                       doc->resolve(p.get("Rotate")).as_integer_or(0));
  }
  for (const std::string& n : notes) out += fmt::format("note: {}\n", n);
  return out;
}

}  // namespace io::pdf
