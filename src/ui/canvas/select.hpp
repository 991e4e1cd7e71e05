#pragma once

// Which object a pointer stands for and what a click selects: the tree
// rules over one document snapshot. Where things are drawn comes from the
// render scene's hit test; this only climbs and filters.

#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"

namespace render::scene {
struct Scene;
}

namespace ui::canvas {

// Locked when the node or an ancestor is; false for an unknown node.
[[nodiscard]] bool is_locked(const model::Document& doc, model::NodeId id);
// Shown when the node and every ancestor up to the page are visible.
[[nodiscard]] bool is_shown(const model::Document& doc, model::NodeId id);
// From the node's coordinates to the page's; identity for an unknown node.
[[nodiscard]] geom::Affine node_world_transform(const model::Document& doc, model::NodeId id);

}  // namespace ui::canvas

namespace ui::canvas::select {

// Frames, groups that are not layers, and instances hold what a click on
// their content selects.
[[nodiscard]] bool is_click_container(const model::Node& node);

// The outermost container below the page (or the entered group) above
// the hit; a frame at the top gives the member just below it.
[[nodiscard]] model::NodeId select_target(const model::Document& doc, model::NodeId hit,
                                          std::optional<model::NodeId> entered);

// The selectable targets of hit items (topmost first), each once: the
// empty inside of a board is not the board, hidden targets never count,
// locked ones only when asked.
[[nodiscard]] std::vector<model::NodeId> pick_targets(const model::Document& doc,
                                                      std::span<const model::NodeId> hits,
                                                      std::optional<model::NodeId> entered,
                                                      bool include_locked);

// The targets of the items whose bounds meet the rectangle with some area
// (an item without area, such as a line, needs only to touch it).
[[nodiscard]] std::vector<model::NodeId> marquee_targets(const model::Document& doc,
                                                         const render::scene::Scene& scene,
                                                         const geom::Rect& rect,
                                                         std::optional<model::NodeId> entered);

// What a primary press with a selecting tool does with the picked targets.
struct ClickOutcome {
  enum class Kind { Sweep, Toggle, Move };
  Kind kind = Kind::Sweep;
  std::vector<model::NodeId> selection;   // the selection after the press
  std::vector<model::NodeId> sweep_base;  // Sweep: the marquee's base
  model::NodeId chosen;                   // Toggle and Move
  bool reselect = false;                  // Move: a release without drag selects `chosen` alone
};
[[nodiscard]] ClickOutcome click(std::span<const model::NodeId> targets,
                                 std::span<const model::NodeId> selection, bool shift, bool alt);

}  // namespace ui::canvas::select
