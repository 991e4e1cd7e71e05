#pragma once

// What every importer shares: reading a file under its format's size limit,
// running the format's mapper on a dedicated "mql-import" thread with a
// large stack, error texts that name the file, and import notes without
// duplicates.
//
// A mapper's failure is a value: an error text it returns, or an exception
// that escapes it (a library's, or a failed allocation), which the worker
// catches and turns into kImportFailed. Nothing a file holds ends the
// program.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/mqli/model.hpp"

namespace io::import {

// What a successful import gives: the file model and one sentence for each
// feature that was left out or approximated, each recorded once.
struct ImportedFile {
  mqli::MqliDocument document;
  std::vector<std::string> notes;
};

using ImportResult = std::expected<ImportedFile, std::string>;

// The worker that runs mappers.
inline constexpr std::string_view kImportThreadName = "mql-import";
inline constexpr std::size_t kImportStackBytes = 268'435'456;

// The sentence for a mapper that ended abnormally or found nothing to run.
inline constexpr std::string_view kImportFailed = "This file is too large or damaged to import.";

// Size limits by lower-case file extension (without the dot).
struct ImportLimit {
  std::string_view extension;
  std::uint64_t bytes = 0;
};
[[nodiscard]] const std::vector<ImportLimit>& import_limits();
// The limit of the extension; none for a format without an importer.
[[nodiscard]] std::optional<std::uint64_t> import_limit(std::string_view extension);

// The path's last component as text (invalid UTF-8 replaced); empty for a
// path without one (empty, a root, or ending in "..").
[[nodiscard]] std::string file_name_of(const std::filesystem::path& path);

// “name”: message
[[nodiscard]] std::string file_error(const std::filesystem::path& path, std::string message);

// The whole file, refused with “name” is too large to import. when it holds
// more than `limit` bytes. Only regular files are read: a folder, a named
// pipe or a device is refused without reading it. The file is opened once
// and read through that handle, at most `limit` + 1 bytes.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> read_file_limited(
    const std::filesystem::path& path, std::uint64_t limit);

// Records the note unless an equal text (byte for byte) is already there.
void add_note(std::vector<std::string>& notes, std::string_view text);
void add_note_owned(std::vector<std::string>& notes, std::string text);

enum class ImportThreadOutcome : std::uint8_t {
  Finished,    // the worker ran the job
  NoResult,    // the worker found no arguments to run with
  Aborted,     // the job ended abnormally (an exception escaped it)
  NotStarted,  // no thread could be started
};

// The hand-off of a job's arguments: whoever takes them first runs the job.
template <class Args>
class ImportJobSlot {
 public:
  explicit ImportJobSlot(Args args) : bundle_(std::move(args)) {}
  ImportJobSlot(const ImportJobSlot&) = delete;
  ImportJobSlot& operator=(const ImportJobSlot&) = delete;

  // The arguments, once; none afterwards.
  [[nodiscard]] std::optional<Args> take() {
    std::lock_guard lock(mutex_);
    std::optional<Args> out = std::move(bundle_);
    bundle_.reset();
    return out;
  }

 private:
  std::mutex mutex_;
  std::optional<Args> bundle_;
};

namespace detail {
// Starts a thread named "mql-import" with a 256 MiB stack running
// `body`, and joins it. False when the thread could not be started.
[[nodiscard]] bool run_on_named_thread(const std::function<void()>& body);
}  // namespace detail

template <class Result>
struct ImportThreadRun {
  ImportThreadOutcome outcome = ImportThreadOutcome::NoResult;
  std::optional<Result> result;  // with Finished only
};

// Runs `job(args)` on a new worker and waits for it to end.
template <class Args, class Job>
[[nodiscard]] auto run_on_import_thread(ImportJobSlot<Args>& slot, Job& job)
    -> ImportThreadRun<std::invoke_result_t<Job&, Args&&>> {
  using Result = std::invoke_result_t<Job&, Args&&>;
  ImportThreadRun<Result> run;
  bool aborted = false;
  const bool started = detail::run_on_named_thread([&] {
    try {
      std::optional<Args> args = slot.take();
      if (!args) return;
      run.result.emplace(job(std::move(*args)));
    } catch (...) {
      run.result.reset();
      aborted = true;
    }
  });
  if (!started) {
    run.outcome = ImportThreadOutcome::NotStarted;
  } else if (aborted) {
    run.outcome = ImportThreadOutcome::Aborted;
  } else {
    run.outcome = run.result ? ImportThreadOutcome::Finished : ImportThreadOutcome::NoResult;
  }
  return run;
}

// The runner every importer uses: the job on the worker, its result as it
// returned it; kImportFailed when it ended abnormally; on the calling thread
// when no worker could be started. `Job` returns std::expected<T, std::string>.
template <class Args, class Job>
[[nodiscard]] auto run_job_on_import_thread(Args args, Job job)
    -> std::invoke_result_t<Job&, Args&&> {
  using Result = std::invoke_result_t<Job&, Args&&>;
  const auto failed = [] { return Result(std::unexpect, std::string(kImportFailed)); };
  ImportJobSlot<Args> slot(std::move(args));
  auto run = run_on_import_thread(slot, job);
  switch (run.outcome) {
    case ImportThreadOutcome::Finished:
      return std::move(*run.result);
    case ImportThreadOutcome::NoResult:
    case ImportThreadOutcome::Aborted:
      return failed();
    case ImportThreadOutcome::NotStarted:
      break;
  }
  std::optional<Args> bundle = slot.take();
  if (!bundle) return failed();
  try {
    return job(std::move(*bundle));
  } catch (...) {
    return failed();
  }
}

}  // namespace io::import
