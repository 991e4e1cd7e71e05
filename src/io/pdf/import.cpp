#include "io/pdf/import.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "io/import/doc.hpp"
#include "io/pdf/content.hpp"
#include "io/pdf/routines.hpp"

namespace io::pdf {

namespace {

struct PageBox {
  double x0 = 0;
  double y0 = 0;
  double width = 612;
  double height = 792;
};

std::optional<PageBox> read_box(const PdfDocument& doc, const PdfObject& value) {
  const std::vector<double> v = number_array(doc, value);
  if (v.size() != 4) return std::nullopt;
  PageBox box;
  box.x0 = std::min(v[0], v[2]);
  box.width = std::max(v[0], v[2]) - box.x0;
  box.y0 = std::min(v[1], v[3]);
  box.height = std::max(v[1], v[3]) - box.y0;
  if (!(box.width > 0) || !(box.height > 0)) return std::nullopt;
  return box;
}

Matrix page_matrix(const PageBox& b, std::int32_t r) {
  switch (r) {
    case 90:
      return {0, 1, 1, 0, -b.y0, -b.x0};
    case 180:
      return {-1, 0, 0, 1, b.x0 + b.width, -b.y0};
    case 270:
      return {0, -1, -1, 0, b.y0 + b.height, b.x0 + b.width};
    default:
      return {1, 0, 0, -1, -b.x0, b.y0 + b.height};
  }
}

}  // namespace

std::vector<double> number_array(const PdfDocument& doc, const PdfObject& value) {
  std::vector<double> out;
  for (const PdfObject& item : doc.resolve(value).array()) {
    const PdfObject v = doc.resolve(item);
    out.push_back(v.is_number() ? v.as_number_or(0) : 0.0);
  }
  return out;
}

io::import::ImportResult import_bytes(Bytes bytes, const VectorImportOptions& options) {
  const std::size_t header = bytes.find("%PDF-");
  if (bytes.size() < 5 || header == Bytes::npos || header > kMaxHeaderOffset) {
    return std::unexpected(std::string(kNotPdf));
  }
  std::vector<std::string> notes;
  auto opened = document::open(std::move(bytes), notes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const PdfDocument& doc = *opened;
  const std::vector<PdfDictionary> pages = doc.pages();
  if (pages.empty()) return std::unexpected(std::string(document::kNoReadablePages));

  mqli::MqliDocument target;
  target.width = 800;
  target.height = 600;
  target.background = mqli::MqliColor::opaque_white();
  std::vector<std::string> drawing_notes;
  std::vector<mqli::MqliPage> page_records;
  std::vector<mqli::MqliArtboard> artboards;
  {
    ContentInterpreter interpreter(doc, target, drawing_notes, options.font_families);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const PdfDictionary& page = pages[i];
      const PageBox box = read_box(doc, page.get("CropBox"))
                              .or_else([&] { return read_box(doc, page.get("MediaBox")); })
                              .value_or(PageBox{});
      const auto rotate = static_cast<std::int32_t>(static_cast<std::uint32_t>(
          static_cast<std::uint64_t>(doc.resolve(page.get("Rotate")).as_integer_or(0))));
      std::int32_t r = rotate % 360;
      if (r < 0) r += 360;
      const bool turned = r == 90 || r == 270;
      const double w = turned ? box.height : box.width;
      const double h = turned ? box.width : box.height;
      const std::string name = fmt::format("Page {}", i + 1);
      std::optional<mqli::Uuid> page_ref;
      if (pages.size() > 1) {
        page_records.push_back(io::import::doc::new_page(name));
        page_ref = page_records.back().id;
      }
      artboards.push_back(io::import::doc::new_artboard(name, 0, 0, w, h, page_ref));
      mqli::MqliObject layer = io::import::doc::new_layer(name, static_cast<std::int64_t>(i));
      layer.page = page_ref;
      const mqli::Uuid layer_id = layer.id;
      target.objects.push_back(std::move(layer));
      interpreter.count_layer();

      const PdfObject resources = doc.resolve(page.get("Resources"));
      const PdfObject contents = doc.resolve(page.get("Contents"));
      Bytes content;
      if (contents.kind() == PdfObject::Kind::Array) {
        for (const PdfObject& item : contents.array()) {
          append_content_stream(doc, drawing_notes, content, item);
        }
      } else if (contents.kind() == PdfObject::Kind::Stream) {
        append_content_stream(doc, drawing_notes, content, contents);
      }
      interpreter.run_page(content, resources.dictionary(), page_matrix(box, r), {0, 0, w, h},
                           layer_id, page_ref);
    }
  }
  for (std::string& n : drawing_notes) notes.push_back(std::move(n));
  if (pages.size() == 1) {
    io::import::doc::set_artboards(target, std::move(artboards));
  } else {
    io::import::doc::set_pages(target, std::move(page_records), std::move(artboards));
  }
  io::import::ImportedFile out;
  out.document = std::move(target);
  for (const std::string& n : notes) io::import::add_note(out.notes, n);
  return out;
}

io::import::ImportResult import_file(const std::filesystem::path& path,
                                     const VectorImportOptions& options) {
  auto bytes = io::import::read_file_limited(path, io::import::import_limit("pdf").value_or(0));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  struct Args {
    Bytes bytes;
    VectorImportOptions options;
  };
  auto result = io::import::run_job_on_import_thread(
      Args{Bytes(bytes->begin(), bytes->end()), options},
      [](Args args) { return import_bytes(std::move(args.bytes), args.options); });
  if (!result) return std::unexpected(io::import::file_error(path, std::move(result.error())));
  return result;
}

io::import::ImportResult import_pdf_file(const std::filesystem::path& path) {
  return import_file(path, {});
}

}  // namespace io::pdf
