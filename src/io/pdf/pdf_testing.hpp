#pragma once

// Writes small PDF files for the reader's tests and benchmarks: objects
// numbered from 1, a cross-reference table or stream that points at them,
// and object streams.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace io::pdf::testing {

inline std::string deflate_bytes(std::string_view in, int level = 6) {
  uLongf size = compressBound(static_cast<uLong>(in.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()),
            static_cast<uLong>(in.size()), level);
  out.resize(size);
  return out;
}

// A file being written: the header, then objects and sections appended.
struct PdfWriter {
  std::string text = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::pair<std::int32_t, std::size_t>> offsets;  // of the objects written

  // Writes "N 0 obj BODY endobj" and remembers where.
  std::size_t object(std::int32_t number, std::string_view body) {
    const std::size_t at = text.size();
    offsets.emplace_back(number, at);
    text += fmt::format("{} 0 obj\n{}\nendobj\n", number, body);
    return at;
  }
  // A stream object with its exact Length.
  std::size_t stream(std::int32_t number, std::string_view dict_entries, std::string_view data) {
    return object(number, fmt::format("<< {} /Length {} >>\nstream\n{}\nendstream", dict_entries,
                                      data.size(), data));
  }
  // A table of every object written since `from` (an index into offsets),
  // then the trailer and startxref; returns the table's offset.
  std::size_t table(std::size_t from, std::string_view trailer_entries) {
    const std::size_t at = text.size();
    text += "xref\n";
    for (std::size_t i = from; i < offsets.size(); ++i)
      text += fmt::format("{} 1\n{:010} 00000 n \n", offsets[i].first, offsets[i].second);
    text += fmt::format("trailer\n<< {} >>\nstartxref\n{}\n%%EOF\n", trailer_entries, at);
    return at;
  }
};

// "<< ... >>" bodies for a catalog at 1 and a page tree at 2 with `pages`
// page objects from 3 on, each `page_entries` added.
inline void write_pages(PdfWriter& w, int pages, std::string_view page_entries = "") {
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += fmt::format("{} 0 R ", 3 + i);
  w.object(2, fmt::format("<< /Type /Pages /Kids [{}] /Count {} /MediaBox [0 0 612 792] >>", kids,
                          pages));
  for (int i = 0; i < pages; ++i)
    w.object(3 + i, fmt::format("<< /Type /Page /Parent 2 0 R {} >>", page_entries));
}

// A file whose objects 3 .. count + 2 sit in one Flate object stream
// (object 2), found through a cross-reference stream; object 1 is the
// catalog, whose Pages is the first object in the stream.
inline std::string object_stream_file(std::int32_t count) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
  std::string header;
  std::string body;
  for (std::int32_t i = 0; i < count; ++i) {
    header += fmt::format("{} {} ", i + 3, body.size());
    if (i == 0)
      body += "<< /Type /Pages /Kids [4 0 R] /Count 1 >>\n";
    else if (i == 1)
      body += "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 100 200] >>\n";
    else
      body += fmt::format("<< /Index {} /Name /Obj{} /Values [1 2.5 (text)] >>\n", i, i);
  }
  const std::string data = deflate_bytes(header + "\n" + body);
  w.stream(
      2,
      fmt::format("/Type /ObjStm /N {} /First {} /Filter /FlateDecode", count, header.size() + 1),
      data);
  // The cross-reference stream: type, offset or stream number, index.
  const std::int32_t xref_number = count + 3;
  std::string entries;
  auto entry = [&](int type, std::uint32_t f2, std::uint32_t f3) {
    entries.push_back(static_cast<char>(type));
    entries.push_back(static_cast<char>(f2 >> 24));
    entries.push_back(static_cast<char>(f2 >> 16));
    entries.push_back(static_cast<char>(f2 >> 8));
    entries.push_back(static_cast<char>(f2));
    entries.push_back(static_cast<char>(f3 >> 16));
    entries.push_back(static_cast<char>(f3 >> 8));
    entries.push_back(static_cast<char>(f3));
  };
  entry(0, 0, 65535);
  entry(1, static_cast<std::uint32_t>(w.offsets[0].second), 0);
  entry(1, static_cast<std::uint32_t>(w.offsets[1].second), 0);
  for (std::int32_t i = 0; i < count; ++i) entry(2, 2, static_cast<std::uint32_t>(i));
  const std::size_t xref_at = w.text.size();
  entry(1, static_cast<std::uint32_t>(xref_at), 0);
  w.stream(xref_number,
           fmt::format("/Type /XRef /Size {} /W [1 4 3] /Root 1 0 R /Filter /FlateDecode",
                       xref_number + 1),
           deflate_bytes(entries));
  w.text += fmt::format("startxref\n{}\n%%EOF\n", xref_at);
  return w.text;
}

// A one-page letter file whose page draws `content` with the resources
// given as dictionary entries; `objects` are numbered from 5.
inline std::string letter_page(std::string_view content, std::string_view resources = "",
                               const std::vector<std::string>& objects = {},
                               std::string_view page_entries = "", bool deflate = false) {
  PdfWriter w;
  w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  w.object(3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                          "/Resources << {} >> {} >>",
                          resources, page_entries));
  if (deflate) {
    w.stream(4, "/Filter /FlateDecode", deflate_bytes(content));
  } else {
    w.stream(4, "", content);
  }
  for (std::size_t i = 0; i < objects.size(); ++i) w.object(static_cast<int>(5 + i), objects[i]);
  w.table(0, fmt::format("/Size {} /Root 1 0 R", 5 + objects.size()));
  return w.text;
}

}  // namespace io::pdf::testing
