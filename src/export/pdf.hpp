#pragma once

// Export subjects as one PDF, one page per subject, each page exactly the
// subject's rectangle with one unit to the point. The subjects' render
// nodes are drawn by cairo's PDF surface, so paths, gradients and text stay
// vectors. Runs on the GTK thread.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

#include "export/format.hpp"
#include "export/render.hpp"
#include "export/subject.hpp"

namespace exporter::pdf {

inline constexpr std::string_view kCreator = "Marqueline";
// What a PDF page's content is built at: detail enough for print.
inline constexpr double kDetailScale = 4;

// The number of pages written. The target is replaced only by a complete
// file; on failure it is left as it was.
[[nodiscard]] ExportResult<std::size_t> export_pdf(render::ExportContext& context,
                                                   std::span<const ExportSubject> subjects,
                                                   std::string_view title,
                                                   const std::filesystem::path& target);

}  // namespace exporter::pdf
