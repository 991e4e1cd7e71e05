#include "export/pdf.hpp"

#include <cairo-pdf.h>
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "export/encode.hpp"

namespace exporter::pdf {

namespace {

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
  try {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

std::unexpected<ExportError> not_started(cairo_status_t status) {
  return export_error(fmt::format("The PDF could not be started: {}", cairo_status_to_string(status)));
}

struct SurfaceRef {
  cairo_surface_t* p;
  ~SurfaceRef() { cairo_surface_destroy(p); }
};

}  // namespace

ExportResult<std::size_t> export_pdf(render::ExportContext& context,
                                     std::span<const ExportSubject> subjects, std::string_view title,
                                     const std::filesystem::path& target) {
  if (subjects.empty()) return export_error("Nothing to export.");
  if (auto refused = encode::refuse_nul(target, "export.pdf"); !refused) {
    return std::unexpected(std::move(refused.error()));
  }
  if (title.find('\0') != std::string_view::npos) {
    return export_error(encode::could_not_save(encode::target_name(target, "export.pdf"),
                                               "the name holds a NUL character."));
  }
  auto first = context.subject_items(subjects.front());
  if (!first) return std::unexpected(std::move(first.error()));
  auto page_size = [](const geom::Rect& b) {
    return std::pair{std::max(b.x1 - b.x0, 1.0), std::max(b.y1 - b.y0, 1.0)};
  };
  // Built in memory and written by the one atomic write.
  std::string bytes;
  const auto [w0, h0] = page_size(first->bounds);
  SurfaceRef surface{cairo_pdf_surface_create_for_stream(append_bytes, &bytes, w0, h0)};
  if (const cairo_status_t s = cairo_surface_status(surface.p); s != CAIRO_STATUS_SUCCESS) {
    return not_started(s);
  }
  const std::string title_text(title);
  cairo_pdf_surface_set_metadata(surface.p, CAIRO_PDF_METADATA_TITLE, title_text.c_str());
  cairo_pdf_surface_set_metadata(surface.p, CAIRO_PDF_METADATA_CREATOR, std::string(kCreator).c_str());
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    auto items = i == 0 ? std::move(first) : context.subject_items(subjects[i]);
    if (!items) return std::unexpected(std::move(items.error()));
    const geom::Rect b = items->bounds;
    const auto [w, h] = page_size(b);
    cairo_pdf_surface_set_size(surface.p, w, h);
    context.prune();
    cairo_t* cr = cairo_create(surface.p);
    cairo_translate(cr, -b.x0, -b.y0);
    // A page ends at its subject's rectangle: a frame's own clip is not
    // needed there.
    const bool frame = std::holds_alternative<FrameTarget>(subjects[i].target);
    render::draw_items(context, subjects[i], items->items, cr, kDetailScale, nullptr, frame ? &b : nullptr);
    cairo_show_page(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return not_started(status);
  }
  cairo_surface_finish(surface.p);
  if (const cairo_status_t s = cairo_surface_status(surface.p); s != CAIRO_STATUS_SUCCESS) {
    return not_started(s);
  }
  auto saved = encode::save_bytes(
      target, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), "export.pdf");
  if (!saved) return std::unexpected(std::move(saved.error()));
  return subjects.size();
}

}  // namespace exporter::pdf
