#pragma once

// The Shape Builder tool: the selected shapes cut into regions at the
// press, the regions a drag crosses merged (or removed with Alt), and the
// geometry's outcome turned into one transaction.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "commands/geometry_lists.hpp"
#include "commands/tools/dispatch.hpp"
#include "geom/path.hpp"
#include "geom/shape_builder/shape_builder.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools::builder {

inline constexpr double kRegionTolerance = 0.05;

// One selected shape as the geometry sees it: its path in page coordinates.
using BuilderSource = NodePath;

// Ids for the shapes a gesture creates, handed out in order and kept for
// the whole gesture, so that every move builds the same ids and the same
// move twice gives the same transaction.
class IdPool {
 public:
  // The k-th id pair, made when first asked for.
  std::pair<model::NodeId, base::Uuid> at(std::size_t k);

 private:
  std::vector<std::pair<model::NodeId, base::Uuid>> ids_;
};

struct BuilderGesture {
  model::Document document;  // the base document at the press
  std::vector<BuilderSource> sources;
  geom::shape_builder::ShapeRegions regions;
  IdPool ids;
};

struct ShapeBuilderState {
  std::optional<BuilderGesture> gesture;
  std::vector<std::size_t> touched_regions;  // no repeats, first touched first
  std::vector<std::size_t> touched_edges;
  geom::Point press;
  geom::Point last;
  bool marquee = false;  // Shift at the press
  bool remove = false;   // Alt at the press
  bool moved = false;
  // The outlines of the touched regions, for the canvas to fill.
  std::vector<geom::path::VectorPath> highlight;
  std::optional<geom::shape_builder::BuilderOptions> options;  // none: the defaults
};

// The selection's editable shapes: selected nodes and their descendants
// that are paths, rectangles or ellipses, visible and unlocked, each once,
// in selection order.
[[nodiscard]] std::vector<model::NodeId> selection_shapes(const model::Document& doc,
                                                          std::span<const model::NodeId> selection);

// The selection's editable shapes as sources.
[[nodiscard]] std::vector<BuilderSource> selection_sources(
    const model::Document& doc, std::span<const model::NodeId> selection);

struct BuilderEdit {
  model::tx::Tx tx;
  std::vector<model::NodeId> new_ids;
};

// "Shape Builder": sources rewritten into plain paths or removed, new
// shapes inserted above the anchor source with their style source's look.
// `doc` is the document the sources were read from.
[[nodiscard]] BuilderEdit result_tx(const model::Document& doc,
                                    std::span<const BuilderSource> sources,
                                    const geom::shape_builder::BuilderOutcome& outcome, IdPool& ids,
                                    std::optional<model::SharedText> owner);

// The note a press gives when the selection has too many shapes to cut.
inline constexpr std::string_view kTooManyShapes = "Too many shapes for the Shape Builder";

// --- Handlers ------------------------------------------------------------------

// Builds the gesture from the selection and marks the region under the
// pointer; not used without a shape to build from or with too many.
bool press(ShapeBuilderState& state, ToolHost& host, const Pointer& p);
// Extends what the gesture touched and previews the merge.
void drag(ShapeBuilderState& state, ToolHost& host, const Pointer& p);
// Commits the merge as one step and selects the new shapes.
void release(ShapeBuilderState& state, ToolHost& host, const Pointer& p);
// Escape or a tool change: drops the gesture and its preview; whether one
// ran.
bool reset(ShapeBuilderState& state, ToolHost& host);

class ShapeBuilderTool final : public Tool {
 public:
  [[nodiscard]] bool gesture_in_progress() const override { return state_.gesture.has_value(); }
  bool press(ToolHost& host, const Pointer& p) override;
  void drag(ToolHost& host, const Pointer& p) override;
  void release(ToolHost& host, const Pointer& p) override;
  bool key(ToolHost& host, ToolKey key) override;
  void end_for_tool_change(ToolHost& host) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;

  [[nodiscard]] const ShapeBuilderState& state() const { return state_; }

 private:
  ShapeBuilderState state_;
};

}  // namespace commands::tools::builder
