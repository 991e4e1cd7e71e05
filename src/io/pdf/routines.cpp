#include "io/pdf/routines.hpp"

namespace io::pdf {

PdfObject resolve_or_copy(const PdfDocument& doc, const PdfObject& value) {
  return doc.resolve(value);
}

void append_content_stream(const PdfDocument& doc, std::vector<std::string>& notes, Bytes& content,
                           const PdfObject& value) {
  const PdfObject stream = resolve_or_copy(doc, value);
  DecodedStream decoded = doc.decode(stream);
  for (std::string& n : decoded.notes) notes.push_back(std::move(n));
  // A stream near the decoders' limit is not held twice.
  if (content.empty()) {
    content = std::move(decoded.data);
  } else {
    content.reserve(content.size() + decoded.data.size() + 1);
    content += decoded.data;
  }
  content.push_back(' ');
}

}  // namespace io::pdf

namespace io::import {

std::string converted_pdf_read_error(std::error_code /*error*/) {
  return "The converted PDF could not be read.";
}

}  // namespace io::import
