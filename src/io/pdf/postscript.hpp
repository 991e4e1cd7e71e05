#pragma once

// EPS and PostScript through Ghostscript, and Illustrator files through
// their PDF content (or Ghostscript for their PostScript form).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "io/import/runtime.hpp"
#include "io/pdf/import.hpp"

namespace io::import {

inline constexpr std::string_view kNotIllustrator = "This is not an Illustrator file.";
inline constexpr std::string_view kIllustratorWithoutPdf =
    "This Illustrator file was saved without PDF content. In Illustrator, turn on \u201cCreate PDF "
    "Compatible File\u201d in Illustrator Options and save again.";
inline constexpr std::string_view kNotPostScript = "This is not an EPS or PostScript file.";
inline constexpr std::string_view kNoGhostscript =
    "Ghostscript isn't installed, so this file can't be converted. Install it with: tarnhol pkg "
    "add ghostscript";
inline constexpr std::string_view kNoTempFolder =
    "A temporary folder could not be created to convert this file.";
inline constexpr std::string_view kNotPrepared = "This file could not be prepared for Ghostscript.";
inline constexpr std::string_view kGhostscriptNotStarted = "Ghostscript could not be started: ";
inline constexpr std::string_view kGhostscriptTimedOut =
    "Ghostscript did not finish converting this file.";
inline constexpr std::string_view kGhostscriptFailed = "Ghostscript could not convert this file.";
inline constexpr std::chrono::seconds kGhostscriptLimit{60};
// The temporary folders of conversions start with this.
inline constexpr std::string_view kTempPrefix = "marqueline-eps-";

struct GhostscriptProgram {
  std::string program;
  bool configured = false;
};

// The option, else MARQUELINE_GS, else "gs" (not configured).
[[nodiscard]] GhostscriptProgram ghostscript_program(const io::pdf::VectorImportOptions& options);
// A gs in the folders of PATH.
[[nodiscard]] std::optional<std::filesystem::path> find_ghostscript();

// `limit` is the time the program gets before it is killed.
[[nodiscard]] ImportResult convert_with_ghostscript(
    std::string_view bytes, const io::pdf::VectorImportOptions& options,
    std::chrono::milliseconds limit = kGhostscriptLimit);
[[nodiscard]] ImportResult illustrator_from_bytes(std::string_view bytes,
                                                  const io::pdf::VectorImportOptions& options);

[[nodiscard]] ImportResult import_postscript_file(const std::filesystem::path& path,
                                                  const io::pdf::VectorImportOptions& options = {});
[[nodiscard]] ImportResult import_illustrator_file(const std::filesystem::path& path,
                                                   const io::pdf::VectorImportOptions& options = {});

}  // namespace io::import
