#pragma once

// The per-object bodies of the paint edits: fills and strokes swapped,
// defaulted, pasted, added, reordered, and one layer or stroke attribute
// changed. Layers are addressed by panel position from the top: position p
// is list index (count − 1 − p). A position past an object's list leaves
// that object as it is.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app/props/folds.hpp"
#include "model/paint.hpp"
#include "model/stroke.hpp"

namespace app::props {

using model::paint::Paint;
using model::paint::Rgba;
using model::paint::Stroke;

// Paths, rectangles, ellipses, texts and frames among `ids` and all their
// descendants, ascending by id, each once; unknown ids are skipped.
[[nodiscard]] std::vector<NodeId> paint_targets(const model::Document& doc,
                                                std::span<const NodeId> ids);

// What Copy Properties keeps: the fills and strokes (shared), opacity,
// blend mode, and a text's character look.
struct CopiedProperties {
  model::PaintList fills;
  model::StrokeList strokes;
  double opacity = 1.0;
  model::paint::BlendMode blend;
  std::optional<model::rich::TextRun> text_style;  // the source text, for its look
};

void node_swap_fill_stroke(Node& n);
void node_default_fill_stroke(Node& n);
void node_paste_appearance(const CopiedProperties& copied, Node& n);
void node_add_fill(Node& n);
void node_add_stroke(Node& n);

// --- One stroke's attribute, at a panel position ----------------------------------

struct StrokeAttr {
  struct Align { std::uint8_t code = 0; };
  struct Cap { std::uint8_t code = 0; };
  struct Join { std::uint8_t code = 0; };
  struct Dashes { std::vector<double> lengths; };
  struct AlignDashes { bool on = false; };
  struct StartArrow { std::uint8_t code = 0; };
  struct EndArrow { std::uint8_t code = 0; };
  struct ArrowScale { double scale = 100.0; };
  std::variant<Align, Cap, Join, Dashes, AlignDashes, StartArrow, EndArrow, ArrowScale> value;
};
// Codes are capped at their largest (2 for align, cap and join, 5 for arrows);
// the arrow scale is at least 1.
void node_set_stroke_attr(Node& n, std::size_t position, const StrokeAttr& attr);
// Width from the edit on the stroke's own width; not above 0 (or not a
// number) stores 0.
void node_set_stroke_width(Node& n, std::size_t position, const NumberEdit& edit);

// --- Paint layers -------------------------------------------------------------------

// One change of one layer's paint: the paint there (none when the list is
// empty at position 0) in, the new paint out; none removes the layer.
struct LayerOp {
  struct Remove {};
  struct Hide { bool hidden = false; };
  struct Opacity { double percent = 100.0; };
  struct Blend { std::uint8_t code = 0; };  // above 13: no change
  struct Colour { Rgba colour; };
  struct Kind { std::uint32_t code = 0; };  // 0 none, 1 solid, 2 linear, 3+ radial
  std::variant<Remove, Hide, Opacity, Blend, Colour, Kind> value;

  [[nodiscard]] std::optional<Paint> apply(const std::optional<Paint>& paint) const;
};
[[nodiscard]] std::optional<Paint> convert_paint_kind(const Paint& paint, std::uint32_t code);
void edit_paint_layer(Node& n, bool strokes, std::size_t position, const LayerOp& op);
// The layer at `from` ends at `to`; either past the list: no change.
void node_move_paint_layer(Node& n, bool strokes, std::size_t from, std::size_t to);

}  // namespace app::props
