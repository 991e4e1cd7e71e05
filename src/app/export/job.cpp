#include "app/export/job.hpp"

#include <fmt/format.h>

#include <atomic>
#include <unordered_set>

#include "app/mqli_map/mqli_map.hpp"
#include "app/mqli_map/save.hpp"
#include "app/session/session.hpp"
#include "app/shared/shared.hpp"
#include "app/window/file_actions.hpp"
#include "export/encode.hpp"
#include "export/pdf.hpp"
#include "export/svg.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "text/layout.hpp"

namespace app::exporting {

namespace fs = std::filesystem;
namespace subject = exporter::subject;

ExportSnapshot snapshot_for_export(const session::SaveSnapshot& save) {
  return ExportSnapshot{save.document, save.title, save.selection, save.page, save.record};
}

ExportResult<ExportSubject> resolve_subject(const ExportSnapshot& snapshot, const ExportOptions& options) {
  if (!options.selection_only) return subject::page_subject(snapshot.document, snapshot.page);
  std::vector<model::NodeId> ids;
  for (const model::NodeId id : snapshot.selection) {
    if (snapshot.document.page_of(id) == snapshot.page) ids.push_back(id);
  }
  if (ids.empty()) return exporter::export_error(std::string(kNothingSelected));
  const model::NodeEntry* first = snapshot.document.node(ids.front());
  std::string name = first ? std::string(first->node->name.view()) : std::string();
  return ExportSubject{std::move(name), exporter::ObjectsTarget{std::move(ids)}, snapshot.page};
}

exporter::SizeOrMessage subject_size(const ExportSnapshot& snapshot, const ExportOptions& options) {
  auto subject = resolve_subject(snapshot, options);
  if (!subject) return subject.error().message;
  exporter::render::ExportContext context(snapshot.document);
  auto bounds = context.subject_bounds(*subject);
  if (!bounds) return bounds.error().message;
  return exporter::SubjectSize{bounds->x1 - bounds->x0, bounds->y1 - bounds->y0};
}

std::string suggested_file_name(const ExportSnapshot& snapshot, const ExportOptions& options) {
  std::string name = snapshot.title;
  if (options.selection_only) {
    if (auto subject = resolve_subject(snapshot, options)) name = subject->name;
  }
  return fmt::format("{}.{}", exporter::screens::sanitize_file_name(name), exporter::extension(options.format));
}

std::string failure_heading(const fs::path& path) {
  return fmt::format("Couldn\u2019t export {}", exporter::quoted(exporter::last_component(path)));
}

fs::path with_format_extension(const fs::path& path, ExportFormat format) {
  const std::string name = exporter::last_component(path);
  const std::size_t dot = name.rfind('.');
  if (!name.empty() && dot != std::string::npos && dot != 0) return path;
  fs::path out = path;
  out += fmt::format(".{}", exporter::extension(format));
  return out;
}

ExportResult<exporter::render::RasterImage> export_raster(const ExportSnapshot& snapshot,
                                                          const ExportOptions& options) {
  auto subject = resolve_subject(snapshot, options);
  if (!subject) return std::unexpected(std::move(subject.error()));
  exporter::render::ExportContext context(snapshot.document);
  return exporter::render::render_subject(context, *subject, options.transparent, options.scale);
}

ExportResult<std::vector<ExportSubject>> pdf_subjects(const ExportSnapshot& snapshot,
                                                      const ExportOptions& options) {
  if (!options.selection_only) return subject::document_subjects(snapshot.document);
  auto one = resolve_subject(snapshot, options);
  if (!one) return std::unexpected(std::move(one.error()));
  return std::vector<ExportSubject>{std::move(*one)};
}

namespace {

// The children of `parent` not in `keep`, for removal.
void drop_children_outside(const model::Document& doc, const model::ChildList& children,
                           const std::unordered_set<model::NodeId>& keep, model::tx::Tx& tx) {
  for (const model::NodeId child : children) {
    if (!keep.contains(child)) tx.push(model::tx::TxOp::Remove{child});
  }
  (void)doc;
}

// The document with the subject's page alone, holding only what the subject
// draws: its frame (and the page's loose objects), or its objects.
model::Document subject_only(const model::Document& doc, const ExportSubject& s) {
  model::tx::Tx tx = model::tx::Tx::make("Export subject");
  for (const model::Page& page : doc.pages_iter()) {
    if (page.id != s.page) tx.push(model::tx::TxOp::RemovePage{page.id});
  }
  const model::Page* page = doc.page(s.page);
  if (page == nullptr) return doc;
  if (const auto* frame = std::get_if<exporter::FrameTarget>(&s.target)) {
    for (const model::NodeId board : doc.boards(s.page)) {
      if (board != frame->frame) tx.push(model::tx::TxOp::Remove{board});
    }
  } else {
    // Each listed object and its ancestors stay; everything else under
    // those ancestors goes. Costs the ancestors' child lists.
    std::unordered_set<model::NodeId> keep;
    std::vector<model::NodeId> ancestors;
    for (const model::NodeId id : std::get<exporter::ObjectsTarget>(s.target).ids) {
      keep.insert(id);
      for (const model::NodeEntry* e = doc.node(id); e != nullptr && e->parent.is_node();) {
        const model::NodeId up = *e->parent.node_id();
        if (!keep.insert(up).second) break;
        ancestors.push_back(up);
        e = doc.node(up);
      }
    }
    const std::unordered_set<model::NodeId> listed(std::get<exporter::ObjectsTarget>(s.target).ids.begin(),
                                                   std::get<exporter::ObjectsTarget>(s.target).ids.end());
    drop_children_outside(doc, page->children, keep, tx);
    for (const model::NodeId a : ancestors) {
      if (listed.contains(a)) continue;
      if (const model::NodeEntry* e = doc.node(a)) drop_children_outside(doc, e->children, keep, tx);
    }
  }
  auto applied = model::tx::apply(doc, tx);
  return applied ? applied->document : doc;
}

}  // namespace

ExportResult<std::string> svg_text(const ExportSnapshot& snapshot, const ExportSubject& s,
                                   bool keep_background) {
  model::Document doc = subject_only(snapshot.document, s);
  const auto* frame = std::get_if<exporter::FrameTarget>(&s.target);
  if (frame != nullptr && !doc.board_info(frame->frame)) {
    return exporter::export_error(std::string(exporter::render::kFrameGone));
  }
  if (frame != nullptr && !keep_background) doc = exporter::render::document_without_paper(doc, frame->frame);
  const mqli_map::LoadedRecord empty{};
  mqli_map::save::SaveOptions options;
  options.shown_page = s.page;
  const io::mqli::MqliDocument file =
      mqli_map::save::document_to_file(doc, snapshot.record ? *snapshot.record : empty, options);
  text::layout::TextEngine engine;
  auto svg = exporter::svg_document(file, {.outline_text = false, .background = keep_background}, engine);
  if (!svg) return exporter::export_error(std::move(svg.error()));
  return std::move(*svg);
}

std::expected<std::string, std::string> SnapshotSvgSource::svg_text(const ExportSubject& subject,
                                                                   bool keep_background) {
  auto text = exporting::svg_text(snapshot_, subject, keep_background);
  if (!text) return std::unexpected(std::move(text.error().message));
  return std::move(*text);
}

ExportReport report_for(const fs::path& path, ExportFormat format,
                        std::shared_ptr<shared::SharedHandle> window,
                        std::shared_ptr<dialogs::DialogService> dialogs, std::shared_ptr<GtkWindow> parent) {
  return ExportReport{exporter::last_component(path), failure_heading(path), std::move(window),
                      std::move(dialogs), std::move(parent), format};
}

void report_result(const ExportReport& report, const ExportResult<std::size_t>& outcome) {
  if (outcome) {
    const std::string text =
        report.format == ExportFormat::Pdf
            ? fmt::format("{} saved, {} page{}", report.file_name, *outcome, *outcome == 1 ? "" : "s")
            : fmt::format("{} saved", report.file_name);
    if (report.window) report.window->edit([&](session::Session& s) { s.add_plain_note("Export", text); });
    return;
  }
  const std::string& why = outcome.error().message;
  if (report.window) report.window->edit([&](session::Session& s) { s.add_plain_note("Export", why); });
  if (report.dialogs) show_alert(*report.dialogs, report.parent.get(), report.failure_heading, why);
}

namespace {

struct PictureJob {
  exporter::render::RasterImage image;
  ExportFormat format = ExportFormat::Png;
  std::uint8_t quality = 90;
  fs::path path;
  ExportReport report;
  ExportFinished finished;
  std::optional<ExportResult<void>> result;
  std::atomic<std::thread::id> worker{};
};

void picture_body(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<PictureJob*>(data);
  job->worker.store(std::this_thread::get_id());
  try {
    job->result = exporter::encode::save_image(job->image, job->format, job->quality, job->path);
  } catch (...) {
    job->result.reset();
  }
  // The pixels are not needed past here: freed on this thread.
  job->image = {};
  g_task_return_boolean(task, TRUE);
}

void picture_done(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<PictureJob*>(g_task_get_task_data(G_TASK(result)));
  if (job->result && *job->result) {
    report_result(job->report, std::size_t{1});
  } else {
    report_result(job->report, exporter::export_error(job->result ? job->result->error().message
                                                                  : std::string(kWorkerStopped)));
  }
  if (job->finished) job->finished(job->worker.load());
}

}  // namespace

void start_export(ExportSnapshot snapshot, const ExportOptions& options, const fs::path& path,
                  ExportReport report, ExportFinished finished) {
  auto done = [&](const ExportResult<std::size_t>& outcome) {
    report_result(report, outcome);
    if (finished) finished(std::nullopt);
  };
  switch (options.format) {
    case ExportFormat::Pdf: {
      auto subjects = pdf_subjects(snapshot, options);
      if (!subjects) return done(std::unexpected(std::move(subjects.error())));
      exporter::render::ExportContext context(snapshot.document);
      return done(exporter::pdf::export_pdf(context, *subjects, snapshot.title, path));
    }
    case ExportFormat::Svg: {
      auto subject = resolve_subject(snapshot, options);
      if (!subject) return done(std::unexpected(std::move(subject.error())));
      auto text = svg_text(snapshot, *subject, !options.transparent);
      if (!text) return done(std::unexpected(std::move(text.error())));
      auto saved = exporter::encode::save_bytes(
          path, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
      if (!saved) return done(std::unexpected(std::move(saved.error())));
      return done(std::size_t{1});
    }
    default:
      break;
  }
  auto image = export_raster(snapshot, options);
  if (!image) return done(std::unexpected(std::move(image.error())));
  auto* job = new PictureJob{std::move(*image), options.format, options.quality, path, std::move(report),
                             std::move(finished), std::nullopt, {}};
  GTask* task = g_task_new(nullptr, nullptr, picture_done, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<PictureJob*>(p); });
  g_task_run_in_thread(task, picture_body);
  g_object_unref(task);
}

}  // namespace app::exporting
