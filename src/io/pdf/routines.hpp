#pragma once

// Small routines the PDF page importer and the stream decoding share.

#include <string>
#include <system_error>
#include <vector>

#include "io/pdf/document.hpp"

namespace io::pdf {

// The object behind a reference (whatever its generation), or a copy.
[[nodiscard]] PdfObject resolve_or_copy(const PdfDocument& doc, const PdfObject& value);

// One content stream of a page: decoded, its notes appended (repeats kept),
// its bytes and one blank appended to `content`. A value that is not a
// stream adds the blank alone.
void append_content_stream(const PdfDocument& doc, std::vector<std::string>& notes, Bytes& content,
                           const PdfObject& value);

}  // namespace io::pdf

namespace io::import {

// What the user reads when the PDF written by a conversion cannot be read:
// the cause is dropped.
[[nodiscard]] std::string converted_pdf_read_error(std::error_code error);

}  // namespace io::import
