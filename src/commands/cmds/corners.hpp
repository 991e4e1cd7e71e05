#pragma once

// The canvas's corner handles of selected rectangles: where they sit, which
// one the pointer hits, the radius a drag gives, and the radius and style
// edits they make.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::cmds::corners {

enum class CornerStyle : std::uint8_t { Round = 0, Inverted = 1, Chamfer = 2 };

// In the rectangle's own coordinates; corners 0 to 3 from the top left,
// clockwise with y down.
struct CornerHandle {
  double x = 0.0;
  double y = 0.0;
  model::NodeId node;
  std::uint8_t corner = 0;
  friend bool operator==(const CornerHandle&, const CornerHandle&) = default;
};

// Four handles per rectangle at least 32 screen pixels wide and high: at
// the centre of each corner's rounding, never nearer the corner than 14
// screen pixels along the diagonal.
[[nodiscard]] std::vector<CornerHandle> corner_handles(const model::Document& doc,
                                                       std::span<const model::NodeId> ids,
                                                       double zoom);
// The nearest handle within 6 screen pixels; the earlier one on a tie.
[[nodiscard]] std::optional<CornerHandle> hit_corner_handle(std::span<const CornerHandle> handles,
                                                            double x, double y, double zoom);
// (true, the corner's radius held to half the shorter side) for a
// rectangle; (false, fallback) otherwise.
[[nodiscard]] std::pair<bool, double> corner_radius(const model::Document& doc,
                                                    const CornerHandle& handle, double fallback);
// The start radius moved by the pointer's travel along the corner's inward
// diagonal, kept between 0 and half the shorter side.
[[nodiscard]] std::pair<bool, double> drag_corner_radius(const model::Document& doc,
                                                         const CornerHandle& handle,
                                                         bool round_to_whole, double start,
                                                         double dx, double dy);

// `corner` none: all four.
[[nodiscard]] std::optional<model::tx::Tx> set_corner_radius(
    const model::Document& doc, std::span<const model::NodeId> ids,
    std::optional<std::size_t> corner, double radius, std::optional<model::SharedText> owner);
[[nodiscard]] std::optional<model::tx::Tx> set_corner_style(
    const model::Document& doc, std::span<const model::NodeId> ids, CornerStyle style,
    std::optional<std::size_t> corner, std::optional<model::SharedText> owner);
// Round, inverted, chamfer, round again, on the handle's corner.
[[nodiscard]] std::optional<model::tx::Tx> cycle_corner_style(
    const model::Document& doc, const CornerHandle& handle,
    std::optional<model::SharedText> owner);

}  // namespace commands::cmds::corners
