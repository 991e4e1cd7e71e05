#pragma once

// The document work behind Copy and the paste commands, the pick of the
// objects under a canvas point, wrapping a selection into a new container,
// the canvas's stack of entered groups and two small selection filters.
// Everything reads one snapshot and returns plain data; nothing commits.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace commands::select_ops {

// What Copy keeps: one list of entries per copied object (the object first,
// then its descendants), under fresh ids and uuids, and the images they
// use. Made only through `make`, which refuses content that a paste could
// not insert whole: content also comes from other programs.
class ClipboardContent {
 public:
  ClipboardContent() = default;

  // None unless every list is non-empty, every entry has content, ids and
  // uuids are unique across the content, and each list is one tree rooted
  // at its first entry (every parent and child link inside the list,
  // agreeing both ways, no cycle).
  [[nodiscard]] static std::optional<ClipboardContent> make(
      std::vector<std::vector<model::NodeEntry>> subtrees,
      std::vector<std::shared_ptr<const model::ImageAsset>> images);

  [[nodiscard]] const std::vector<std::vector<model::NodeEntry>>& subtrees() const {
    return subtrees_;
  }
  [[nodiscard]] const std::vector<std::shared_ptr<const model::ImageAsset>>& images() const {
    return images_;
  }
  [[nodiscard]] bool empty() const { return subtrees_.empty(); }

 private:
  std::vector<std::vector<model::NodeEntry>> subtrees_;
  std::vector<std::shared_ptr<const model::ImageAsset>> images_;
};

// Old id to the id its copy gets.
using FreshIds = std::unordered_map<model::NodeId, model::NodeId>;

// Appends the entries (the subtree's root first) under the mapped ids and
// new uuids, parent and child links mapped where the map has them. The
// root keeps its parent: the caller places it.
void fresh_entries(std::span<const model::NodeEntry> entries, const FreshIds& map,
                   std::vector<model::NodeEntry>& out);

// What the application answers when there is no content, or paste gives none.
inline constexpr std::string_view kNothingToPaste = "Nothing to paste";

enum class PasteKind : std::uint8_t {
  Paste = 0,
  PasteInPlace = 1,
  PasteInFront = 2,
  PasteInBack = 3
};

struct PasteEdit {
  model::tx::Tx tx;
  std::vector<model::NodeId> new_selection;  // the pasted top objects, in paste order
};

// The object and its descendants under fresh ids and uuids; the top keeps
// its parent and loses its component part. Empty for an unknown id.
[[nodiscard]] std::vector<model::NodeEntry> copy_subtree(const model::Document& doc,
                                                         model::NodeId id);

// Each selected object that exists (in selection order, not reduced to top
// level) and every image they use that the document holds.
[[nodiscard]] ClipboardContent copy_selection(const model::Document& doc,
                                              std::span<const model::NodeId> selection);

// The content inserted once more under fresh ids: on top of the paste
// target (Paste, shifted by 10·step on the page; Paste in Place), above or
// below the selection (Paste in Front, Paste in Back). None when empty.
[[nodiscard]] std::optional<PasteEdit> paste(const model::Document& doc, model::PageId page,
                                             const ClipboardContent& content,
                                             std::span<const model::NodeId> selection,
                                             PasteKind kind, std::uint32_t step,
                                             std::optional<model::SharedText> owner);

// The top-most layer of the page's top level that is visible and unlocked,
// else the page.
[[nodiscard]] model::Parent paste_target(const model::Document& doc, model::PageId page);

// The visible, unlocked leaves under the page point, top-most first; the
// tolerance is three screen pixels at `zoom`. Only the `near` leaves (top-
// most first) are looked at when given, else every leaf of the page.
[[nodiscard]] std::vector<model::NodeId> objects_at_point(
    const model::Document& doc, model::PageId page, double x, double y, double zoom,
    const std::vector<model::NodeId>* near = nullptr);

// Moves two or more top-level selected objects into a new container placed
// above the top-most of them, each keeping its place on the page; none
// with fewer than two.
[[nodiscard]] std::optional<PasteEdit> wrap_in_container(
    const model::Document& doc, std::span<const model::NodeId> selection, std::string_view label,
    std::string_view name, model::NodeKind kind, std::optional<model::SharedText> owner);

// Paths, rectangles and ellipses without a locked node above or at them.
[[nodiscard]] std::vector<model::NodeId> editable_targets(const model::Document& doc,
                                                          std::vector<model::NodeId> ids);

// (path index, contour index) of every open contour of two or more anchors.
[[nodiscard]] std::vector<std::pair<std::uint32_t, std::uint32_t>> open_contours(
    std::span<const geom::path::VectorPath> paths);

struct BreadcrumbItem {
  std::string text;
  std::uint32_t level = 0;
  bool more = false;
  friend bool operator==(const BreadcrumbItem&, const BreadcrumbItem&) = default;
};

// The entered groups, outermost first.
struct GroupPath {
  std::vector<model::NodeId> ids;

  // Enters a group: the path becomes its group ancestors and the group.
  bool enter(const model::Document& doc, model::NodeId group);
  // Keeps the leading groups that still exist.
  void prune(const model::Document& doc);
  // The group at `level`, the path cut to it; none past the end.
  std::optional<model::NodeId> exit_to(std::size_t level);
  bool exit_all();
  [[nodiscard]] std::vector<BreadcrumbItem> breadcrumb(const model::Document& doc,
                                                       std::string_view first_label) const;
};

}  // namespace commands::select_ops
