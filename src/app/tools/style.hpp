#pragma once

// Paints, strokes and blend modes as agents give them, and the tools that
// change how objects look and where they are: set_style, the stroke width
// and colour steps of the window's own commands, and transform.

#include <optional>
#include <string_view>
#include <vector>

#include "app/tools/tool.hpp"
#include "model/stroke.hpp"

namespace model {
struct HistoryError;
}

namespace app::tools::style {

// None asks for no paint at all.
using PaintParam = std::optional<model::paint::Paint>;

// What a stroke object asks to change; absent fields keep the stroke's own.
struct StrokeChange {
  std::optional<PaintParam> paint;
  std::optional<double> width;
  std::optional<double> miter_limit;
  std::optional<double> arrow_scale;
  std::optional<std::vector<double>> dashes;
  std::optional<model::paint::LineCap> cap;
  std::optional<model::paint::LineJoin> join;
  std::optional<model::paint::StrokeAlign> align;
  std::optional<model::paint::ArrowKind> start_arrow;
  std::optional<model::paint::ArrowKind> end_arrow;
};

// A colour text (#rgb, #rrggbb, #rrggbbaa, "transparent", a keyword),
// trimmed first; none when it is not a colour.
[[nodiscard]] std::optional<model::paint::Rgba> parse_colour(std::string_view text);

// `value` is never null: callers treat null as absent.
[[nodiscard]] Result<PaintParam> read_paint(const Json& value, std::string_view key);
[[nodiscard]] Result<model::paint::GradientStop> read_gradient_stop(const Json& element,
                                                                    std::string_view key);
[[nodiscard]] geom::Point read_point(const Json& object, std::string_view member, double x,
                                     double y);
[[nodiscard]] Result<StrokeChange> read_stroke_change(const Json& object);
// Only the first stroke changes; a None paint removes every stroke.
[[nodiscard]] std::vector<model::paint::Stroke> apply_stroke_change(
    const StrokeChange& change, const std::vector<model::paint::Stroke>& strokes);
[[nodiscard]] std::optional<model::paint::BlendMode> parse_blend_mode(std::string_view text);

// set_style: {"ids": [...]} with the unlocked targets.
[[nodiscard]] ToolResult set_style(session::Session& session, const EditOrigin& origin,
                                   const Json& params);
// The first stroke's width of each styleable object; objects without a
// stroke get none.
[[nodiscard]] Result<void> set_stroke_width(session::Session& session, const EditOrigin& origin,
                                            const std::vector<NodeId>& ids, double width);
enum class ColourTarget : std::uint8_t { Fill, Stroke };
// A solid fill, or a solid first stroke at least 1 wide, of the colour on
// each styleable object of `doc`; how many changed.
[[nodiscard]] Result<std::size_t> apply_colour(session::Session& session, const EditOrigin& origin,
                                               const model::Document& doc,
                                               const std::vector<NodeId>& ids, ColourTarget target,
                                               model::paint::Rgba colour);
// transform: {"ids": [...], "bounds": ...}.
[[nodiscard]] ToolResult transform(session::Session& session, const EditOrigin& origin,
                                   const Json& params);

// The adjugate over the determinant; callers test the determinant.
[[nodiscard]] geom::Affine affine_inverse(const geom::Affine& m);
[[nodiscard]] ToolError commit_error(const session::Session& session, const EditOrigin& origin,
                                     const model::HistoryError& error);

}  // namespace app::tools::style
