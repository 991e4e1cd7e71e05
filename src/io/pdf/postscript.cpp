#include "io/pdf/postscript.hpp"

#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/atomic_write.hpp"
#include "base/process.hpp"
#include "io/import/table.hpp"
#include "io/pdf/routines.hpp"

namespace io::import {

namespace {

// The PDF import on the worker thread, as every importer runs its mapper.
ImportResult import_pdf_bytes(std::string bytes, const io::pdf::VectorImportOptions& options) {
  struct Args {
    std::string bytes;
    io::pdf::VectorImportOptions options;
  };
  return run_job_on_import_thread(Args{std::move(bytes), options}, [](Args args) {
    return io::pdf::import_bytes(std::move(args.bytes), args.options);
  });
}

std::uint32_t little_endian(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

// A private folder, removed with everything in it on every road out.
struct TempFolder {
  std::filesystem::path path;
  ~TempFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

ImportResult read_file_as(const std::filesystem::path& path,
                          ImportResult (*convert)(std::string_view,
                                                  const io::pdf::VectorImportOptions&),
                          const io::pdf::VectorImportOptions& options, std::string_view extension) {
  auto bytes = read_file_limited(path, import_limit(extension).value_or(0));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  const std::string data(bytes->begin(), bytes->end());
  std::vector<std::uint8_t>().swap(*bytes);
  auto result = convert(data, options);
  if (!result) return std::unexpected(file_error(path, std::move(result.error())));
  return result;
}

ImportResult convert_default(std::string_view bytes, const io::pdf::VectorImportOptions& options) {
  return convert_with_ghostscript(bytes, options);
}

}  // namespace

GhostscriptProgram ghostscript_program(const io::pdf::VectorImportOptions& options) {
  if (options.ghostscript && !options.ghostscript->empty()) return {*options.ghostscript, true};
  if (const char* env = std::getenv("MARQUELINE_GS"); env != nullptr && *env != '\0') {
    return {env, true};
  }
  return {"gs", false};
}

std::optional<std::filesystem::path> find_ghostscript() {
  // Only reached when MARQUELINE_GS is unset or empty: a PATH search.
  return base::process::find_program("MARQUELINE_GS", "gs");
}

ImportResult convert_with_ghostscript(std::string_view bytes,
                                      const io::pdf::VectorImportOptions& options,
                                      std::chrono::milliseconds limit) {
  std::string_view data = bytes;
  if (data.size() >= 30 && static_cast<unsigned char>(data[0]) == 0xC5 &&
      static_cast<unsigned char>(data[1]) == 0xD0 && static_cast<unsigned char>(data[2]) == 0xD3 &&
      static_cast<unsigned char>(data[3]) == 0xC6) {
    const std::uint64_t offset = little_endian(data, 4);
    const std::uint64_t length = little_endian(data, 8);
    if (offset + length <= data.size()) data = data.substr(offset, length);
  }
  if (data.size() < 2 || !data.starts_with("%!")) return std::unexpected(std::string(kNotPostScript));
  const GhostscriptProgram program = ghostscript_program(options);
  if (!program.configured && !find_ghostscript()) {
    return std::unexpected(std::string(kNoGhostscript));
  }
  TempFolder folder;
  {
    std::error_code error;
    std::string pattern =
        (std::filesystem::temp_directory_path(error) / (std::string(kTempPrefix) + "XXXXXX")).string();
    if (error || ::mkdtemp(pattern.data()) == nullptr) {
      return std::unexpected(std::string(kNoTempFolder));
    }
    folder.path = pattern;
  }
  const std::filesystem::path input = folder.path / "input.eps";
  const std::filesystem::path output = folder.path / "output.pdf";
  if (!base::atomic_write(input, data)) return std::unexpected(std::string(kNotPrepared));

  base::process::Command command;
  command.program = program.program;
  command.args = {"-q",       "-dNOPAUSE",          "-dBATCH",  "-dSAFER", "-sDEVICE=pdfwrite",
                  "-dEPSCrop", "-sOutputFile=" + output.string(), input.string()};
  command.stdin_mode = base::process::Stdio::Null;
  command.stdout_mode = base::process::Stdio::Null;
  command.stderr_mode = base::process::Stdio::Null;
  command.new_process_group = true;
  command.time_limit = limit;
  auto ran = base::process::run(command);
  if (!ran) {
    if (ran.error().kind == base::process::ErrorKind::Io) {
      return std::unexpected(std::string(kGhostscriptTimedOut));
    }
    const base::process::ProcessError& e = ran.error();
    const int number = e.error_number != 0                                ? e.error_number
                       : e.kind == base::process::ErrorKind::NotFound ? ENOENT
                                                                          : 0;
    return std::unexpected(std::string(kGhostscriptNotStarted) +
                           (number != 0 ? std::string(std::strerror(number)) : base::process::message(e)));
  }
  if (ran->timed_out) return std::unexpected(std::string(kGhostscriptTimedOut));
  std::error_code error;
  const auto size = std::filesystem::file_size(output, error);
  if (error || ran->exit_code != 0 || size == 0) {
    return std::unexpected(std::string(kGhostscriptFailed));
  }
  auto pdf = read_file_limited(output, import_limit("pdf").value_or(0));
  if (!pdf) return std::unexpected(converted_pdf_read_error(std::make_error_code(std::errc::io_error)));
  std::string pdf_bytes(pdf->begin(), pdf->end());
  std::vector<std::uint8_t>().swap(*pdf);
  return import_pdf_bytes(std::move(pdf_bytes), options);
}

ImportResult illustrator_from_bytes(std::string_view bytes,
                                    const io::pdf::VectorImportOptions& options) {
  if (bytes.size() >= 5 && bytes.starts_with("%PDF-")) {
    ImportResult imported = import_pdf_bytes(std::string(bytes), options);
    if (!imported) return imported;
    std::string joined;
    for (const mqli::MqliObject& o : imported->document.objects) {
      if (o.kind != mqli::MqliObjectKind::Text) continue;
      joined += o.text->string;
      joined += ' ';
    }
    std::string words;
    bool space = true;
    for (const char c : joined) {
      if (std::isspace(static_cast<unsigned char>(c))) {
        space = true;
        continue;
      }
      if (space && !words.empty()) words += ' ';
      space = false;
      words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (words.find("saved without pdf content") != std::string::npos) {
      return std::unexpected(std::string(kIllustratorWithoutPdf));
    }
    return imported;
  }
  if (bytes.size() > 9 && bytes.starts_with("%!PS-Adobe")) return convert_with_ghostscript(bytes, options);
  if (bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) == 0xC5 &&
      static_cast<unsigned char>(bytes[1]) == 0xD0) {
    return convert_with_ghostscript(bytes, options);
  }
  return std::unexpected(std::string(kNotIllustrator));
}

ImportResult import_postscript_file(const std::filesystem::path& path,
                                    const io::pdf::VectorImportOptions& options) {
  return read_file_as(path, convert_default, options, lowercase_extension(path));
}

ImportResult import_illustrator_file(const std::filesystem::path& path,
                                     const io::pdf::VectorImportOptions& options) {
  return read_file_as(path, illustrator_from_bytes, options, "ai");
}

}  // namespace io::import
