#include "export/screens.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cmath>
#include <system_error>

#include "base/utf8.hpp"
#include "export/encode.hpp"
#include "export/pdf.hpp"
#include "model/node.hpp"
#include "text/unicode.hpp"

namespace exporter::screens {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool is_control(char32_t c) { return c <= 0x1f || (c >= 0x7f && c <= 0x9f); }

std::string key_of(std::string_view name) { return text::unicode::to_lower(name); }

}  // namespace

std::string scale_suffix(double scale) {
  if (std::abs(scale - 1) < 1e-9) return {};
  std::string text = fmt::format("{:.5f}", scale);
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    text.pop_back();
  }
  return "@" + text + "x";
}

std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t start = pos;
    const char32_t c = base::decode_utf8(name, pos);
    const bool bad = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' ||
                     c == '<' || c == '>' || c == '|' || is_control(c);
    if (bad) {
      out += '_';
    } else {
      out.append(name.substr(start, pos - start));
    }
  }
  std::string trimmed(base::trim_white_space(out));
  if (trimmed.empty()) return "Untitled";
  if (trimmed.find_first_not_of('.') == std::string::npos) return "_";
  return trimmed;
}

std::string unique_name(std::string_view name, std::unordered_set<std::string>& used) {
  std::string candidate(name);
  // Each try takes a number no earlier try took: bounded by the names used.
  for (std::uint64_t n = 2; used.contains(key_of(candidate)); ++n) {
    candidate = fmt::format("{} {}", name, n);
  }
  used.insert(key_of(candidate));
  return candidate;
}

std::vector<std::pair<model::PageId, std::string>> page_folder_names(const model::Document& document) {
  std::vector<std::pair<model::PageId, std::string>> out;
  if (document.pages.size() < 2) return out;
  std::unordered_set<std::string> used;
  for (const model::Page& page : document.pages_iter()) {
    out.emplace_back(page.id, unique_name(sanitize_file_name(page.name.view()), used));
  }
  return out;
}

std::string expand_template(std::string_view name_template, const ScreensEntry& entry,
                            ExportFormat format, double scale) {
  std::string text(base::trim_white_space(name_template).empty() ? std::string_view("{name}{scale}")
                                                                  : name_template);
  replace_all(text, "{name}", entry.file_stem);
  replace_all(text, "{scale}", scale_suffix(scale));
  replace_all(text, "{page}", sanitize_file_name(entry.page_name));
  replace_all(text, "{format}", extension(format));
  replace_all(text, "{n}", fmt::format("{}", entry.number));
  return fmt::format("{}.{}", sanitize_file_name(text), extension(format));
}

ScreensPlan plan(const model::Document& document, const std::vector<ScreensTarget>& targets,
                 const ScreensOptions& options) {
  ScreensPlan out;
  const auto folders = page_folder_names(document);
  std::unordered_map<model::PageId, std::string> folder_of;
  for (const auto& [page, name] : folders) folder_of.emplace(page, name);
  std::unordered_set<std::string> used;
  for (const ScreensTarget& target : targets) {
    std::optional<ExportSubject> subject;
    switch (target.kind) {
      case ScreensTarget::Kind::Frame: {
        const model::NodeId id(target.id);
        const std::optional<model::BoardInfo> board = document.board_info(id);
        if (board && board->exported) subject = subject::frame_subject(document, id);
        break;
      }
      case ScreensTarget::Kind::Page: {
        const model::PageId page(target.id);
        if (!subject::frames_of_page(document, page).empty()) break;
        if (auto objects = subject::objects_subject(document, page)) subject = std::move(*objects);
        break;
      }
      case ScreensTarget::Kind::Object: {
        const model::NodeId id(target.id);
        const model::NodeEntry* entry = document.node(id);
        const std::optional<model::PageId> page = document.page_of(id);
        if (entry == nullptr || !page) break;
        subject = ExportSubject{std::string(entry->node->name.view()), ObjectsTarget{{id}}, *page};
        break;
      }
    }
    if (!subject) continue;
    ScreensEntry entry;
    if (!folders.empty()) {
      const auto it = folder_of.find(subject->page);
      if (it != folder_of.end()) entry.page_folder = it->second;
    }
    const std::string stem = sanitize_file_name(subject->name);
    const std::string prefix = entry.page_folder.value_or("") + "/";
    std::string candidate = stem;
    for (std::uint64_t n = 2; used.contains(key_of(prefix + candidate)); ++n) {
      candidate = fmt::format("{} {}", stem, n);
    }
    used.insert(key_of(prefix + candidate));
    entry.file_stem = std::move(candidate);
    const model::Page* page = document.page(subject->page);
    entry.page_name = page ? std::string(page->name.view()) : std::string();
    entry.number = out.entries.size() + 1;
    entry.subject = std::move(*subject);
    out.entries.push_back(std::move(entry));
  }
  const std::vector<double> scales = options.scales.empty() ? std::vector<double>{1.0} : options.scales;
  const std::string_view effective = base::trim_white_space(options.name_template).empty()
                                         ? std::string_view("{name}{scale}")
                                         : std::string_view(options.name_template);
  const bool names_scale = effective.find("{scale}") != std::string_view::npos;
  for (std::size_t e = 0; e < out.entries.size(); ++e) {
    const ScreensEntry& entry = out.entries[e];
    const std::filesystem::path folder =
        entry.page_folder ? options.folder / *entry.page_folder : options.folder;
    for (const ExportFormat format : options.formats) {
      const bool picture = is_picture(format);
      const std::vector<double> used_scales = picture ? scales : std::vector<double>{1.0};
      for (const double scale : used_scales) {
        std::string name = expand_template(options.name_template, entry, format, scale);
        if (picture && used_scales.size() > 1 && !names_scale) {
          const std::string tail = fmt::format(".{}", extension(format));
          while (name.size() >= tail.size() && name.ends_with(tail)) name.resize(name.size() - tail.size());
          name += scale_suffix(scale) + tail;
        }
        out.jobs.push_back({folder / name, e, scale, format});
      }
    }
  }
  return out;
}

ExportResult<void> write_picture(const render::RasterImage& image, const std::filesystem::path& path,
                                 ExportFormat format, std::uint8_t quality) {
  return encode::save_image(image, format, quality, path);
}

ScreensBatch::ScreensBatch(const model::Document& document, const std::vector<ScreensTarget>& targets,
                           ScreensOptions options, ScreensSvgSource* svg_source, std::size_t workers)
    : context_(document),
      plan_(plan(document, targets, options)),
      options_(std::move(options)),
      svg_source_(svg_source),
      workers_(std::max<std::size_t>(workers, 1)) {}

ScreensBatch::~ScreensBatch() { reap_workers(true); }

void ScreensBatch::add_failure(std::string text) {
  if (!failure_set_.insert(text).second) return;
  failures_.push_back(std::move(text));
}

void ScreensBatch::collect(Pending& pending) {
  try {
    ExportResult<void> result = pending.result.get();
    if (result) {
      written_.push_back(std::move(pending.path));
    } else {
      add_failure(std::move(result.error().message));
    }
  } catch (...) {
    add_failure(std::string(kWorkerDied));
  }
}

void ScreensBatch::reap_workers(bool wait_for_all) {
  const std::size_t keep = wait_for_all ? 0 : workers_ - 1;
  std::size_t oldest = 0;
  while (pending_.size() - oldest > keep) collect(pending_[oldest++]);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(oldest));
}

std::optional<ScreensProgress> ScreensBatch::step() {
  if (next_job_ >= plan_.jobs.size()) {
    reap_workers(true);
    return std::nullopt;
  }
  const ScreensJob& job = plan_.jobs[next_job_++];
  const ScreensEntry& entry = plan_.entries[job.entry];
  const ScreensProgress progress_after{entry.file_stem, done_ + 1, plan_.jobs.size()};
  const std::filesystem::path folder = job.path.parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) {
    add_failure(fmt::format("The folder {} could not be made: {}.", exporter::quoted(folder.string()), ec.message()));
    ++done_;
    return progress_after;
  }
  switch (job.format) {
    case ExportFormat::Pdf: {
      auto pages = pdf::export_pdf(context_, std::span(&entry.subject, 1), entry.file_stem, job.path);
      if (pages) {
        written_.push_back(job.path);
      } else {
        add_failure(std::move(pages.error().message));
      }
      break;
    }
    case ExportFormat::Svg: {
      if (svg_source_ == nullptr) {
        add_failure(std::string(kNoSvg));
        break;
      }
      auto svg = svg_source_->svg_text(entry.subject, frame_has_paper(entry.subject, context_.document()));
      if (!svg) {
        add_failure(std::move(svg.error()));
        break;
      }
      auto saved = encode::save_bytes(
          job.path, std::span(reinterpret_cast<const std::uint8_t*>(svg->data()), svg->size()));
      if (saved) {
        written_.push_back(job.path);
      } else {
        add_failure(std::move(saved.error().message));
      }
      break;
    }
    default: {
      auto image = render::render_subject(context_, entry.subject, false, job.scale);
      if (!image) {
        add_failure(std::move(image.error().message));
        break;
      }
      reap_workers(false);
      try {
        pending_.push_back(
            {job.path, std::async(std::launch::async, [image = std::move(*image), path = job.path,
                                                       format = job.format, quality = options_.quality] {
               return write_picture(image, path, format, quality);
             })});
      } catch (const std::system_error& e) {
        add_failure(encode::could_not_save(encode::target_name(job.path, "export"), e.what()));
      }
      break;
    }
  }
  ++done_;
  return progress_after;
}

ScreensOutcome ScreensBatch::finish() {
  reap_workers(true);
  return {std::move(written_), std::move(failures_)};
}

}  // namespace exporter::screens
