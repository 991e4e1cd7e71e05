#pragma once

// The Pen: clicks place anchors and drags pull out their handles; clicking
// the first anchor closes the path, an open end continues it, another
// path's end joins it. The path being drawn lives in the live preview and
// finishing commits it as one step "Draw Path". Without a path in progress
// the pen adds an anchor to a selected path where its outline is clicked,
// deletes a clicked anchor, and with Alt converts an anchor between corner
// and smooth.

#include <optional>

#include "commands/tools/dispatch.hpp"
#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools::pen {

inline constexpr std::string_view kConvertAnchor = "Convert Anchor Point";
inline constexpr std::string_view kAddAnchor = "Add Anchor Point";
inline constexpr std::string_view kDeleteAnchor = "Delete Anchor Point";

struct PenPath {
  // The path's record as it will be inserted (a new path) or replaced.
  model::NodeEntry entry;
  // A path joined into this one, removed at the commit.
  std::optional<model::NodeId> merge_with;
  // The document under the preview when drawing started.
  model::Document base_document;
  // Where a new path goes; none when an existing path is extended.
  std::optional<model::Parent> insert_parent;
  geom::path::VectorPath path;  // in the node's coordinates
  geom::path::VectorPath initial_path;
  std::size_t subpath = 0;   // receives new anchors
  geom::Affine to_local;     // page to node coordinates
  bool reversed = false;     // the continued subpath was turned round
  bool edits_first = false;  // just closed: a drag shapes the first anchor
};

enum class HandleMode : std::uint8_t {
  Mirror = 0,   // a new anchor: the in handle mirrors the out handle
  OutOnly = 1,  // a continued end: only the out handle follows
  Convert = 2,  // an existing anchor reshaped, previewed from the base
};

enum class DragPhase : std::uint8_t { Pressed = 0, Dragging = 1, None = 2 };

struct PenDrag {
  geom::Point press;
  std::size_t subpath = 0;
  std::size_t index = 0;
  model::NodeId node;
  HandleMode mode = HandleMode::Mirror;
  DragPhase phase = DragPhase::None;
};

struct PenState {
  std::optional<PenPath> path;
  PenDrag drag;
};

struct PenHit {
  enum class Kind : std::uint8_t {
    Nothing,
    ClosePath,
    JoinEnd,
    ContinueEnd,
    ConvertAnchor,
    DeleteAnchor,
    AddAnchor,
  };
  Kind kind = Kind::Nothing;
  model::NodeId node;
  std::size_t subpath = 0;
  std::size_t index = 0;  // the anchor, or the segment for AddAnchor
  double t = 0.0;         // AddAnchor's parameter on the segment
  friend bool operator==(const PenHit&, const PenHit&) = default;
};

// What a press at P (page coordinates) would do; radii are 7 screen pixels
// for anchors and ends, 4 for segments.
[[nodiscard]] PenHit hit_test(const model::Document& doc, model::PageId page,
                              std::span<const model::NodeId> selection, const PenState& state,
                              geom::Point p, double zoom, ToolModifiers mods);

void press(PenState& state, ToolHost& host, geom::Point p, double zoom, ToolModifiers mods);
void drag(PenState& state, ToolHost& host, geom::Point p, double zoom, ToolModifiers mods);
// Ends the drag: commits a Convert drag, finishes a path just closed.
void release(PenState& state, ToolHost& host);
// Commits the path in progress (or cancels it when it adds nothing);
// whether there was one.
bool finish(PenState& state, ToolHost& host);
// The transaction showing the path in progress, from its base document.
[[nodiscard]] model::tx::Tx preview_tx(const PenPath& path, std::optional<model::SharedText> owner);

struct Overlay {
  geom::path::VectorPath path;
  geom::Affine to_document;
};
// The working path and what carries it to document coordinates; none
// while no path is in progress.
[[nodiscard]] std::optional<Overlay> overlay(const PenState& state);

}  // namespace commands::tools::pen

namespace commands::tools {

class PenTool final : public Tool {
 public:
  [[nodiscard]] bool gesture_in_progress() const override {
    return state_.drag.phase != pen::DragPhase::None;
  }
  bool press(ToolHost& host, const Pointer& p) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;
  void drag(ToolHost& host, const Pointer& p) override;
  void release(ToolHost& host, const Pointer& p) override;
  bool key(ToolHost& host, ToolKey key) override;
  void end_for_tool_change(ToolHost& host) override;

  [[nodiscard]] const pen::PenState& state() const { return state_; }

 private:
  // Ends a Convert drag and its preview; whether one was open.
  bool cancel_convert(ToolHost& host);

  pen::PenState state_;
};

}  // namespace commands::tools
