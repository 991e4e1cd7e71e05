#include "app/props/folds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/check.hpp"

namespace app::props {
namespace {

using model::NodeKind;

model::AutoLayout* layout_of(Node& n) {
  auto* frame = n.kind.get_mut<NodeKind::Frame>();
  return frame && frame->layout ? &*frame->layout : nullptr;
}

template <class Change>
void with_layout(Node& n, Change change) {
  if (model::AutoLayout* layout = layout_of(n)) change(*layout);
}

double clamp_corner(double r, double limit) { return r > 0.0 ? std::min(r, limit) : 0.0; }

}  // namespace

double NumberEdit::apply(double c) const {
  switch (tag) {
    case Set:
    case Absolute:
      return value;
    case Add:
    case Step:
      return c + value;
    case Subtract:
      return c - value;
    case Multiply:
      return c * value;
    case Divide:
      return c / value;
    default:
      return value;
  }
}

double non_negative(double r) { return r > 0.0 ? r : 0.0; }

double edited_length(const NumberEdit& edit, double current) {
  const double r = edit.apply(current);
  return std::isinf(r) ? current : non_negative(r);
}

std::optional<double> optional_number(std::optional<double> current,
                                      const OptionalNumberEdit& edit) {
  if (!edit) return std::nullopt;
  const double r = edit->apply(current.value_or(0.0));
  if (std::isfinite(r) && r > 0.0) return r;
  return std::nullopt;
}

std::uint8_t choice_byte(double number, std::uint8_t most) {
  if (!(number > 0.0)) return 0;
  if (number >= static_cast<double>(most)) return most;
  return static_cast<std::uint8_t>(number);
}

// --- Frames with auto layout ----------------------------------------------------

void set_gap(Node& n, const NumberEdit& edit, bool scrub) {
  with_layout(n, [&](model::AutoLayout& l) {
    l.gap = edited_length(edit, l.gap);
    if (!scrub) l.space_between = false;
  });
}

void set_counter_gap(Node& n, const NumberEdit& edit) {
  with_layout(n, [&](model::AutoLayout& l) { l.counter_gap = edited_length(edit, l.counter_gap); });
}

void set_padding(Node& n, std::string_view side, const NumberEdit& edit) {
  // left, top, right, bottom
  std::array<bool, 4> sides{};
  if (side == "x") {
    sides = {true, false, true, false};
  } else if (side == "y") {
    sides = {false, true, false, true};
  } else if (side == "left") {
    sides[0] = true;
  } else if (side == "top") {
    sides[1] = true;
  } else if (side == "right") {
    sides[2] = true;
  } else if (side == "bottom") {
    sides[3] = true;
  }
  with_layout(n, [&](model::AutoLayout& l) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (sides[i]) l.padding[i] = edited_length(edit, l.padding[i]);
    }
  });
}

void set_space_between(Node& n, bool on) {
  with_layout(n, [&](model::AutoLayout& l) { l.space_between = on; });
}

void set_wrap(Node& n, bool on) {
  with_layout(n, [&](model::AutoLayout& l) { l.wrap = on; });
}

void set_flow(Node& n, double number) {
  with_layout(n, [&](model::AutoLayout& l) {
    l.direction = number == 1.0 ? model::LayoutDirection::Vertical
                                : model::LayoutDirection::Horizontal;
  });
}

std::pair<std::uint8_t, std::uint8_t> alignment_cell(double number) {
  const std::uint8_t cell = choice_byte(number, 8);
  return {static_cast<std::uint8_t>(cell % 3), static_cast<std::uint8_t>(cell / 3)};
}

void set_alignment(Node& n, std::uint8_t column, std::uint8_t row) {
  MQL_CHECK(column <= 2 && row <= 2, "alignment cell outside the 3 x 3 grid");
  with_layout(n, [&](model::AutoLayout& l) {
    const auto col = static_cast<model::LayoutAlign>(column);
    const auto rw = static_cast<model::LayoutAlign>(row);
    if (l.direction == model::LayoutDirection::Horizontal) {
      l.primary = col;
      l.counter = rw;
    } else {
      l.primary = rw;
      l.counter = col;
    }
  });
}

void set_stack_below(Node& n, const OptionalNumberEdit& edit, bool nested_in_flow) {
  model::AutoLayout* layout = layout_of(n);
  if (layout == nullptr) return;
  layout->stack_below = optional_number(layout->stack_below, edit);
  if (edit && layout->stack_below && n.width_sizing == model::Sizing::Hug) {
    n.width_sizing = nested_in_flow ? model::Sizing::Fill : model::Sizing::Fixed;
  }
}

// --- Any node ---------------------------------------------------------------------

void set_min_width(Node& n, const OptionalNumberEdit& edit) {
  n.min_width = optional_number(n.min_width, edit);
}
void set_max_width(Node& n, const OptionalNumberEdit& edit) {
  n.max_width = optional_number(n.max_width, edit);
}
void set_min_width_present(Node& n, double width) { n.min_width = width; }
void set_width_sizing(Node& n, std::uint8_t sizing) {
  n.width_sizing = static_cast<model::Sizing>(std::min<std::uint8_t>(sizing, 2));
}
void set_height_sizing(Node& n, std::uint8_t sizing) {
  n.height_sizing = static_cast<model::Sizing>(std::min<std::uint8_t>(sizing, 2));
}
void set_h_constraint(Node& n, std::uint8_t constraint) {
  n.h_constraint = static_cast<model::Constraint>(std::min<std::uint8_t>(constraint, 4));
}
void set_v_constraint(Node& n, std::uint8_t constraint) {
  n.v_constraint = static_cast<model::Constraint>(std::min<std::uint8_t>(constraint, 4));
}
void set_absolute(Node& n, bool on) { n.absolute = on; }

void set_opacity(Node& n, double percent) {
  const double v = percent / 100.0;
  n.opacity = v > 0.0 ? std::min(v, 1.0) : 0.0;  // not a number counts as 0
}

void set_blend(Node& n, std::uint8_t code) {
  if (auto mode = model::paint::BlendMode::from_code(code)) n.blend_mode = *mode;
}

void set_export_frame(Node& n, bool on) { n.exported = on; }
void set_name(Node& n, std::string_view name) { n.name = model::SharedText(name); }
void set_hidden(Node& n, bool hidden) { n.visible = !hidden; }
void set_locked(Node& n, bool locked) { n.locked = locked; }

void detach_type_token(Node& n) {
  const model::SharedText key("type");
  if (!n.tokens->contains(key)) return;
  auto tokens = std::make_shared<model::TokenMap>(*n.tokens);
  tokens->erase(key);
  n.tokens = std::move(tokens);
}

void apply_transform(Node& n, const geom::Affine& m) { n.transform = m * n.transform; }

void place_under(Node& n, const geom::Affine& new_parent_world, const geom::Affine& world) {
  const std::optional<geom::Affine> inverse = new_parent_world.inverse();
  n.transform = inverse ? *inverse * world : world;
}

// --- Rectangles and paths ------------------------------------------------------------

double corner_limit(const geom::Rect& rect) {
  const double w = rect.x1 - rect.x0;
  const double h = rect.y1 - rect.y0;
  double m = std::min(w, h);
  if (std::isnan(m)) m = w;
  return std::max(0.0, m / 2.0);
}

void set_corner_radius(Node& n, const NumberEdit& edit) {
  auto* rect = n.kind.get_mut<NodeKind::Rect>();
  if (rect == nullptr) return;
  const double r = clamp_corner(edit.apply(rect->radii[0]), corner_limit(rect->rect));
  rect->radii = {r, r, r, r};
}

void set_one_corner_radius(Node& n, std::size_t corner, const NumberEdit& edit) {
  MQL_CHECK(corner <= 3, "corner index past the fourth corner");
  auto* rect = n.kind.get_mut<NodeKind::Rect>();
  if (rect == nullptr) return;
  rect->radii[corner] = clamp_corner(edit.apply(rect->radii[corner]), corner_limit(rect->rect));
}

void set_corner_style(Node& n, std::uint8_t style) {
  if (auto* rect = n.kind.get_mut<NodeKind::Rect>()) rect->corner_styles.fill(std::min<std::uint8_t>(style, 2));
}

void set_fill_rule(Node& n, std::uint8_t rule) {
  if (auto* path = n.kind.get_mut<NodeKind::Path>()) {
    path->fill_rule = rule == 1 ? geom::FillRule::EvenOdd : geom::FillRule::NonZero;
  }
}

// --- Shapes, text and outlines -------------------------------------------------------

void scale_stroke_widths(Node& n, double factor) {
  if (n.strokes->empty()) return;
  auto strokes = std::make_shared<std::vector<model::paint::Stroke>>(*n.strokes);
  for (model::paint::Stroke& s : *strokes) s.width *= factor;
  n.strokes = std::move(strokes);
}

void scale_shape(Node& n, const geom::Rect& rect, double s, bool scale_corners,
                 bool scale_strokes) {
  if (auto* r = n.kind.get_mut<NodeKind::Rect>()) {
    r->rect = rect;
    if (scale_corners) {
      const double limit = corner_limit(rect);
      for (double& radius : r->radii) radius = clamp_corner(radius * s, limit);
    }
  } else if (auto* e = n.kind.get_mut<NodeKind::Ellipse>()) {
    e->rect = rect;
  } else if (auto* f = n.kind.get_mut<NodeKind::Frame>()) {
    f->rect = rect;
  } else {
    return;
  }
  if (scale_strokes) scale_stroke_widths(n, s);
}

void scale_text(Node& n, const geom::Rect& rect, const geom::Affine& transform) {
  if (auto* t = n.kind.get_mut<NodeKind::Text>()) {
    t->run.area = model::rich::TextArea{std::max(1.0, (rect.x1 - rect.x0) / transform.a),
                                        std::max(0.0, (rect.y1 - rect.y0) / transform.d)};
  }
  n.transform = transform;
}

void set_text_kind(Node& n, model::rich::TextRun run, const geom::Affine& m) {
  n.kind = NodeKind::Text{std::move(run)};
  n.transform = n.transform * m;
}

void set_outline_path(Node& n, const geom::BezPath& path, const geom::Affine& m) {
  n.kind = NodeKind::path(geom::transformed(path, m));
  n.transform = geom::Affine::identity();
}

void set_outline_group(Node& n) {
  n.kind = NodeKind::make(NodeKind::Tag::Group);
  n.transform = geom::Affine::identity();
  n.paints = Node::empty_paints();
  n.strokes = Node::empty_strokes();
}

}  // namespace app::props
