#pragma once

// What one picture, one PDF sheet or one batch file covers: one frame, or a
// list of loose objects, always on one page. Decides which subjects a page
// or a whole document yields, in which order, and the sentence given when
// there is nothing to export. Reads a document snapshot; never changes one.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export/format.hpp"
#include "io/svg/export.hpp"
#include "model/board.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"

namespace exporter {

struct FrameTarget {
  model::NodeId frame;
  friend bool operator==(const FrameTarget&, const FrameTarget&) = default;
};

struct ObjectsTarget {
  std::vector<model::NodeId> ids;  // drawn together, in this order
  friend bool operator==(const ObjectsTarget&, const ObjectsTarget&) = default;
};

using SubjectTarget = std::variant<FrameTarget, ObjectsTarget>;

struct ExportSubject {
  // The frame's name, the page's name for its loose objects, or the first
  // selected object's name for a selection.
  std::string name;
  SubjectTarget target;
  model::PageId page;
  friend bool operator==(const ExportSubject&, const ExportSubject&) = default;
};

// The same sentences as the SVG writer's.
inline constexpr std::string_view kNothingOnPage = io::svg::exporting::kNothingToExport;
inline constexpr std::string_view kEveryFrameOff = io::svg::exporting::kNoFrameExported;
inline constexpr std::string_view kNothingInDocument =
    "Nothing to export. No page has a frame or an object.";

namespace subject {

// Shown: the node and every node between it and its page exist and are
// visible.
[[nodiscard]] bool is_shown(const model::Document& document, model::NodeId id);
// The page's shown boards in page order.
[[nodiscard]] std::vector<model::BoardInfo> frames_of_page(const model::Document& document,
                                                           model::PageId page);
// The page's shown loose objects: top-level children, and the shown
// children of visible top-level layers (one level opened, the layer itself
// never taken).
[[nodiscard]] std::vector<model::NodeId> page_objects(const model::Document& document,
                                                      model::PageId page);
// None when the node is not a board. Looks at neither the export flag nor
// visibility.
[[nodiscard]] std::optional<ExportSubject> frame_subject(const model::Document& document,
                                                         model::NodeId frame);
[[nodiscard]] ExportResult<ExportSubject> objects_subject(const model::Document& document,
                                                          model::PageId page);
// What a single export of the page draws: its first shown frame set to
// export, else its loose objects when it has no shown frame.
[[nodiscard]] ExportResult<ExportSubject> page_subject(const model::Document& document,
                                                       model::PageId page);
// Every subject of the document in page order, one PDF sheet each.
[[nodiscard]] ExportResult<std::vector<ExportSubject>> document_subjects(
    const model::Document& document);

}  // namespace subject

// Whether a frame subject's frame has a visible fill layer.
[[nodiscard]] bool frame_has_paper(const ExportSubject& subject, const model::Document& document);

}  // namespace exporter
