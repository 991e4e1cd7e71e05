#pragma once

// Property edits of many objects as one transaction: the fold copies one
// node's content, lets a body change the copy and appends one SetNode,
// also when the body changed nothing (a kind the property does not apply
// to gets an unchanged replace). An id that names no node adds nothing.
// Callers thread one transaction through the targets and commit it once.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace app::props {

using model::Node;
using model::NodeId;
using model::tx::Tx;

template <class Body>
[[nodiscard]] Tx fold(Tx tx, const model::Document& doc, NodeId id, Body&& body) {
  const model::NodeEntry* entry = doc.node(id);
  if (entry == nullptr) return tx;
  Node copy = *entry->node;
  std::forward<Body>(body)(copy);
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const Node>(std::move(copy)), id});
  return tx;
}

// The fold over `ids` in order.
template <class Body>
[[nodiscard]] Tx update_each_node(Tx tx, const model::Document& doc, std::span<const NodeId> ids,
                                  const Body& body) {
  for (NodeId id : ids) tx = fold(std::move(tx), doc, id, body);
  return tx;
}

// --- Numbers -------------------------------------------------------------------

// A numeric edit: absolute (5), relative to the current value c with
// operand v (0 set, 1 add, 2 subtract, 3 multiply, 4 divide) or a step
// (7, c + v).
struct NumberEdit {
  enum Tag : std::uint8_t { Set = 0, Add = 1, Subtract = 2, Multiply = 3, Divide = 4,
                            Absolute = 5, Step = 7 };
  double value = 0.0;
  std::uint8_t tag = Absolute;

  [[nodiscard]] double apply(double current) const;
};
// None is Clear: the optional number goes away.
using OptionalNumberEdit = std::optional<NumberEdit>;

// r when r > 0, else 0 (not a number too).
[[nodiscard]] double non_negative(double r);
// The non-negative rule for a length the document keeps: an infinite result
// (a division by 0) leaves `current` as it was.
[[nodiscard]] double edited_length(const NumberEdit& edit, double current);
// The optional rule: Clear removes; otherwise the edit on the stored value
// (0 when none), kept only when finite and above 0.
[[nodiscard]] std::optional<double> optional_number(std::optional<double> current,
                                                    const OptionalNumberEdit& edit);
// The panel's number as a whole choice: truncated, negative or not a
// number 0, above `most` `most`.
[[nodiscard]] std::uint8_t choice_byte(double number, std::uint8_t most);

// --- Frames with auto layout ------------------------------------------------------
// On other nodes these change nothing.

// scrub: the live preview while dragging, which leaves Auto Spacing alone.
void set_gap(Node& n, const NumberEdit& edit, bool scrub);
void set_counter_gap(Node& n, const NumberEdit& edit);
// side: "x", "y", "left", "top", "right" or "bottom"; other names change nothing.
void set_padding(Node& n, std::string_view side, const NumberEdit& edit);
void set_space_between(Node& n, bool on);
void set_wrap(Node& n, bool on);
// Vertical when `number` is 1, else horizontal.
void set_flow(Node& n, double number);
// The panel's 3 × 3 cell (row by row from the top left) as (column, row).
[[nodiscard]] std::pair<std::uint8_t, std::uint8_t> alignment_cell(double number);
// column and row 0 to 2 (larger: a programming error).
void set_alignment(Node& n, std::uint8_t column, std::uint8_t row);
// nested_in_flow: the frame is an in-flow child of a frame with auto layout.
void set_stack_below(Node& n, const OptionalNumberEdit& edit, bool nested_in_flow);

// --- Any node -------------------------------------------------------------------------

void set_min_width(Node& n, const OptionalNumberEdit& edit);
void set_max_width(Node& n, const OptionalNumberEdit& edit);
// Wrapping children keep their width; agents set it too.
void set_min_width_present(Node& n, double width);
void set_width_sizing(Node& n, std::uint8_t sizing);   // 0 fixed, 1 hug, 2 fill
void set_height_sizing(Node& n, std::uint8_t sizing);
void set_h_constraint(Node& n, std::uint8_t constraint);  // 0 to 4
void set_v_constraint(Node& n, std::uint8_t constraint);
void set_absolute(Node& n, bool on);
// percent ÷ 100, clamped to 0 to 1.
void set_opacity(Node& n, double percent);
// An unknown code changes nothing.
void set_blend(Node& n, std::uint8_t code);
void set_export_frame(Node& n, bool on);
void set_name(Node& n, std::string_view name);
void set_hidden(Node& n, bool hidden);
void set_locked(Node& n, bool locked);
// Unbinds the type token.
void detach_type_token(Node& n);
// transform := m · transform (m in the parent's coordinates).
void apply_transform(Node& n, const geom::Affine& m);
// The node keeps its place when it moves under a parent whose world
// transform is `new_parent_world`: transform := P⁻¹ · world.
void place_under(Node& n, const geom::Affine& new_parent_world, const geom::Affine& world);

// --- Rectangles and paths ---------------------------------------------------------------

// Half the smaller side, at least 0 (half the width when that is not a number).
[[nodiscard]] double corner_limit(const geom::Rect& rect);
void set_corner_radius(Node& n, const NumberEdit& edit);
// corner 0 to 3 (larger: a programming error).
void set_one_corner_radius(Node& n, std::size_t corner, const NumberEdit& edit);
void set_corner_style(Node& n, std::uint8_t style);
void set_fill_rule(Node& n, std::uint8_t rule);  // 1 even-odd, else non-zero

// --- Shapes, text and outlines ----------------------------------------------------------

// Rectangles, ellipses and frames take `rect`; a rectangle's radii follow
// the scale s (kept within the new limit) when `scale_corners`; a frame
// with the whole-size flag keeps whole sizes of at least 1; the stroke
// widths follow s when `scale_strokes`.
void scale_shape(Node& n, const geom::Rect& rect, double s, bool scale_corners, bool scale_strokes);
// Stroke widths × factor.
void scale_stroke_widths(Node& n, double factor);
// A text's box from the rectangle and the transform's a and d; every
// node's transform := `transform`.
void scale_text(Node& n, const geom::Rect& rect, const geom::Affine& transform);
// kind := text `run`; transform := T · m (m applied first).
void set_text_kind(Node& n, model::rich::TextRun run, const geom::Affine& m);
// kind := path of `path` through `m`; transform := identity.
void set_outline_path(Node& n, const geom::BezPath& path, const geom::Affine& m);
// kind := group; transform := identity; no fills or strokes.
void set_outline_group(Node& n);

}  // namespace app::props
