#pragma once

// Page guides and rulers: edits of a page's guide list, guides made from
// objects, the guide under the pointer and the rulers' ticks. The edits
// give nothing when there is nothing to change.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::guides {

// 0: the line y = position; 1: the line x = position.
inline constexpr std::uint8_t kHorizontal = 0;
inline constexpr std::uint8_t kVertical = 1;

struct ViewFlags {
  bool rulers_shown = false;
  bool rulers_from_frame = false;
  bool guides_shown = true;
  bool guides_locked = false;
  bool snap_pixel = false;
  bool snap_grid = false;
  bool pixel_grid = false;
  bool smart_guides = true;
};

enum class RulerUnit : std::uint8_t { Pt, Px, In, Mm, Cm, Pc };

struct RulerTicks {
  std::vector<std::pair<double, double>> major;  // (document position, ruler value)
  std::vector<double> minor;                     // document positions
};

// Most ticks of each kind one ruler gives, whatever the range and zoom.
inline constexpr std::size_t kMaxTicks = 4096;

[[nodiscard]] double unit_size(RulerUnit unit);
// "pt", "px", "in", "mm", "cm", "pc".
[[nodiscard]] std::string_view unit_name(RulerUnit unit);
// Exact names only.
[[nodiscard]] std::optional<RulerUnit> unit_from_name(std::string_view name);

// The document's ruler unit: the name under `unit` of its `rulers`
// attribute; px when that is missing or not such a name.
[[nodiscard]] RulerUnit ruler_unit(const model::Document& doc);
// Stores the unit, keeping the attribute's other members. "Ruler Units";
// none when the document already reads as that unit.
[[nodiscard]] std::optional<model::tx::Tx> set_ruler_unit(const model::Document& doc,
                                                          RulerUnit unit,
                                                          std::optional<model::SharedText> owner);

// What the canvas holds while a guide is dragged: a guide of the page's
// list or a new one pulled from a ruler, and where it is now.
struct GuideDrag {
  struct Existing {
    std::size_t index = 0;
  };
  struct New {
    std::uint8_t axis = kHorizontal;
  };
  std::variant<Existing, New> guide;
  double position = 0.0;
};

// Replaces the page's guides, keeping its name; none for a missing page.
[[nodiscard]] std::optional<model::tx::Tx> set_page_guides(const model::Document& doc,
                                                           model::PageId page,
                                                           std::vector<model::Guide> guides,
                                                           std::string_view label,
                                                           std::optional<model::SharedText> owner);
// Refuse positions that are not finite.
[[nodiscard]] std::optional<model::tx::Tx> add_guide(const model::Document& doc, model::PageId page,
                                                     std::uint8_t axis,
                                                     std::optional<model::SharedText> owner,
                                                     double position);
[[nodiscard]] std::optional<model::tx::Tx> move_guide(const model::Document& doc,
                                                      model::PageId page, std::size_t index,
                                                      std::optional<model::SharedText> owner,
                                                      double position);
[[nodiscard]] std::optional<model::tx::Tx> delete_guide(const model::Document& doc,
                                                        model::PageId page, std::size_t index,
                                                        std::optional<model::SharedText> owner);
[[nodiscard]] std::optional<model::tx::Tx> clear_guides(const model::Document& doc,
                                                        model::PageId page,
                                                        std::optional<model::SharedText> owner);
// Boxes and straight lines become guides and are removed.
[[nodiscard]] std::optional<model::tx::Tx> make_guides(const model::Document& doc,
                                                       model::PageId page,
                                                       std::span<const model::NodeId> ids,
                                                       std::optional<model::SharedText> owner);
// Each guide becomes a black line across the page's boards (else its
// content, else 0, 0, 1280, 800); the guides go. Also the new lines' ids.
[[nodiscard]] std::optional<std::pair<model::tx::Tx, std::vector<model::NodeId>>> release_guides(
    const model::Document& doc, model::PageId page, std::optional<model::SharedText> owner);

// The end of a guide drag: a guide dropped off the canvas (`remove`) is
// deleted, or never made when it was new; otherwise it is moved or added.
[[nodiscard]] std::optional<model::tx::Tx> finish_guide_drag(const GuideDrag& drag,
                                                             const model::Document& doc,
                                                             model::PageId page, bool remove,
                                                             std::optional<model::SharedText> owner);

[[nodiscard]] std::optional<double> guide_position(const model::Document& doc, model::PageId page,
                                                   std::size_t index);
// The nearest guide within four screen pixels; none when guides are hidden
// or locked.
[[nodiscard]] std::optional<std::size_t> guide_at(const ViewFlags& flags,
                                                  const model::Document& doc, model::PageId page,
                                                  double x, double y, double zoom);
// A line gives one guide, a box four (left, right, top, bottom).
[[nodiscard]] std::vector<model::Guide> guides_from_rect(const geom::Rect& rect);
// Flips the flag of a view command id; false for any other id.
bool toggle_view_flag(ViewFlags& flags, std::string_view id);

// The smallest visible frame on the page whose page box holds the point
// (left and top edges in); its box.
[[nodiscard]] std::optional<geom::Rect> frame_under_point(const model::Document& doc,
                                                          model::PageId page, double x, double y);
// The page box of the first frame at or above one of the nodes.
[[nodiscard]] std::optional<geom::Rect> selection_frame_bounds(const model::Document& doc,
                                                               std::span<const model::NodeId> ids);

// Ticks over the visible range [start, end] (document units) at `zoom`
// screen pixels per unit, the ruler reading 0 at `origin`. Bounded for any
// numbers.
[[nodiscard]] RulerTicks ruler_ticks(RulerUnit unit, double start, double end, double zoom,
                                     double origin);

}  // namespace commands::guides

namespace commands::cmds::guides {

HandlerResult make(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult release(const CommandContext& ctx, std::span<const value::CommandArg> args);
HandlerResult clear(const CommandContext& ctx, std::span<const value::CommandArg> args);

}  // namespace commands::cmds::guides
