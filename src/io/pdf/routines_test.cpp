#include "io/pdf/routines.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include <fmt/format.h>

#include "io/pdf/filters.hpp"
#include "io/pdf/pdf_testing.hpp"

namespace io::pdf {
namespace {

using testing::PdfWriter;

TEST(PdfRoutines, ContentStreamsAreJoinedWithBlanks) {
  PdfWriter w;
  testing::write_pages(w, 1, "/Contents [10 0 R 11 0 R 5 99 0 R 12 0 R] /Rotate 13 0 R");
  w.stream(10, "", "q 1 0 0 1 0 0 cm");
  w.stream(11, "/Filter /FlateDecode", testing::deflate_bytes("BT ET"));
  // A damaged stream, twice: its note comes each time.
  w.stream(12, "/Filter /FlateDecode", testing::deflate_bytes("Q Q").substr(0, 4));
  w.object(13, "90");
  w.table(0, "/Size 14 /Root 1 0 R");
  std::vector<std::string> notes;
  auto doc = document::open(w.text, notes);
  ASSERT_TRUE(doc) << doc.error();
  const PdfDictionary page = doc->pages().at(0);

  // Rotate is handed back as the reference it is; an empty dictionary and
  // a key in another case give null.
  EXPECT_EQ(dict_get(page, "Rotate").kind(), PdfObject::Kind::Reference);
  EXPECT_TRUE(dict_get(PdfDictionary{}, "Rotate").is_null());
  EXPECT_TRUE(dict_get(page, "rotate").is_null());

  Bytes content;
  notes = {std::string(filters::kDamagedNote)};
  for (const PdfObject& part : dict_get(page, "Contents").array())
    append_content_stream(*doc, notes, content, part);
  append_content_stream(*doc, notes, content, PdfObject::reference(12, 0));
  // The cut stream gives what inflated before the cut, "Q", each time.
  EXPECT_EQ(content, "q 1 0 0 1 0 0 cm BT ET   Q Q ");
  EXPECT_EQ(notes, std::vector<std::string>(3, std::string(filters::kDamagedNote)));

  // The generation plays no part in resolving.
  EXPECT_EQ(resolve_or_copy(*doc, PdfObject::reference(13, 7)).as_integer_or(0), 90);
  EXPECT_EQ(resolve_or_copy(*doc, PdfObject::integer(4)).as_integer_or(0), 4);
}

TEST(PdfRoutines, ConvertedFileErrorNamesNoCause) {
  EXPECT_EQ(import::converted_pdf_read_error(std::make_error_code(std::errc::permission_denied)),
            "The converted PDF could not be read.");
}

}  // namespace
}  // namespace io::pdf
