#pragma once

// Export for Screens: many files in one run, one for every chosen target,
// format and (for pictures) scale, named from one template and put in one
// folder, with a folder per page when the document has several. The plan
// is made at once; the files are then made one per step, which the dialog
// calls from an idle callback on the GTK thread. Pictures are drawn there
// and encoded and saved by at most two worker threads. A failing file never
// stops the run.

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "export/format.hpp"
#include "export/render.hpp"
#include "export/subject.hpp"
#include "model/document.hpp"

namespace exporter::screens {

struct ScreensTarget {
  enum class Kind : std::uint8_t { Frame = 0, Page = 1, Object = 2 };
  Kind kind = Kind::Frame;
  std::uint64_t id = 0;  // a NodeId, or a PageId for a page
};

struct ScreensOptions {
  std::vector<double> scales{1.0};
  std::vector<ExportFormat> formats{ExportFormat::Png};
  std::filesystem::path folder;
  std::string name_template = "{name}{scale}";
  std::uint8_t quality = 90;
};

struct ScreensEntry {
  ExportSubject subject;
  std::string file_stem;  // what {name} becomes
  std::string page_name;
  std::optional<std::string> page_folder;  // with two pages or more
  std::uint64_t number = 0;                // from 1: what {n} becomes
};

struct ScreensJob {
  std::filesystem::path path;
  std::size_t entry = 0;
  double scale = 1.0;
  ExportFormat format = ExportFormat::Png;
};

struct ScreensPlan {
  std::vector<ScreensEntry> entries;
  std::vector<ScreensJob> jobs;
};

// The SVG text of a subject, made by the application over its own copy of
// the document; a frame's own fills are left out unless `keep_background`.
class ScreensSvgSource {
 public:
  virtual ~ScreensSvgSource() = default;
  [[nodiscard]] virtual std::expected<std::string, std::string> svg_text(
      const ExportSubject& subject, bool keep_background) = 0;
};

struct ScreensProgress {
  std::string text;  // the job's file stem
  std::size_t done = 0;
  std::size_t total = 0;
};

struct ScreensOutcome {
  std::vector<std::filesystem::path> written;
  std::vector<std::string> failures;  // each text once, in the order first seen
};

inline constexpr std::string_view kNoSvg = "SVG export is not available here.";
inline constexpr std::string_view kWorkerDied = "An export worker stopped unexpectedly.";

// "" at 1, else "@{scale}x" with at most five decimals: @2x, @1.5x.
[[nodiscard]] std::string scale_suffix(double scale);
// The nine characters no file name may hold and control characters become
// "_"; trimmed; empty gives "Untitled", only dots "_" (so "." and ".." never
// name a folder above).
[[nodiscard]] std::string sanitize_file_name(std::string_view name);
// The name, or "{name} 2", "{name} 3"... whose lower-case key is not yet
// used; records the key.
[[nodiscard]] std::string unique_name(std::string_view name,
                                      std::unordered_set<std::string>& used);
// Each page's folder, in page order; empty below two pages.
[[nodiscard]] std::vector<std::pair<model::PageId, std::string>> page_folder_names(
    const model::Document& document);
// {name}, {scale}, {page}, {format} and {n} replaced in turn, sanitised, and
// the format's extension added.
[[nodiscard]] std::string expand_template(std::string_view name_template, const ScreensEntry& entry,
                                          ExportFormat format, double scale);
// Targets that no longer resolve are skipped.
[[nodiscard]] ScreensPlan plan(const model::Document& document,
                               const std::vector<ScreensTarget>& targets,
                               const ScreensOptions& options);
// The body of a picture worker: encode, then save.
[[nodiscard]] ExportResult<void> write_picture(const render::RasterImage& image,
                                               const std::filesystem::path& path,
                                               ExportFormat format, std::uint8_t quality);

class ScreensBatch {
 public:
  // `workers`: how many pictures may be encoded at once (two in the
  // program; one to measure what the second brings).
  ScreensBatch(const model::Document& document, const std::vector<ScreensTarget>& targets,
               ScreensOptions options, ScreensSvgSource* svg_source, std::size_t workers = 2);
  ScreensBatch(const ScreensBatch&) = delete;
  ScreensBatch& operator=(const ScreensBatch&) = delete;
  ~ScreensBatch();

  [[nodiscard]] const ScreensPlan& jobs_plan() const { return plan_; }
  // Runs the next job; none once every job ran and every worker ended.
  [[nodiscard]] std::optional<ScreensProgress> step();
  // Waits for the workers started; jobs not started never run.
  [[nodiscard]] ScreensOutcome finish();
  void add_failure(std::string text);

 private:
  struct Pending {
    std::filesystem::path path;
    std::future<ExportResult<void>> result;
  };
  void reap_workers(bool wait_for_all);
  void collect(Pending& pending);

  render::ExportContext context_;
  ScreensPlan plan_;
  ScreensOptions options_;
  ScreensSvgSource* svg_source_;
  std::size_t workers_;
  std::size_t next_job_ = 0;
  std::size_t done_ = 0;
  std::vector<Pending> pending_;  // oldest first
  std::vector<std::filesystem::path> written_;
  std::vector<std::string> failures_;
  std::unordered_set<std::string> failure_set_;
};

}  // namespace exporter::screens
