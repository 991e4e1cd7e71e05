#include "commands/node_edits.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "commands/editable_path.hpp"
#include "commands/entry_steps.hpp"
#include "commands/frame.hpp"
#include "commands/tokens.hpp"

namespace commands {
namespace {

using model::Node;
using model::NodeKind;
using model::paint::Paint;
using model::paint::Stroke;
using model::tx::TxOp;

template <class Change>
Tx push_changed(Tx tx, const CommandContext& ctx, NodeId id, Change change) {
  const model::NodeEntry* entry = ctx.document.node(id);
  if (entry == nullptr) return tx;
  Node node = *entry->node;
  change(node);
  tx.push(TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id});
  return tx;
}

// The change applied to the payload when the node is of that kind.
template <class Payload, class Change>
Tx push_payload(Tx tx, const CommandContext& ctx, NodeId id, Change change) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (auto* payload = n.kind.get_mut<Payload>()) change(*payload);
  });
}

model::PaintList paints_of(std::vector<Paint> paints) {
  return std::make_shared<const std::vector<Paint>>(std::move(paints));
}
model::StrokeList strokes_of(std::vector<Stroke> strokes) {
  return std::make_shared<const std::vector<Stroke>>(std::move(strokes));
}

Paint solid_paint(model::paint::Rgba colour, std::optional<std::uint64_t> token) {
  return Paint::solid(colour).with_token(token);
}

// The record, or none when it is plain.
std::shared_ptr<const model::RoundedCorners> kept_corners(model::RoundedCorners corners) {
  if (model::RoundedCorners::is_plain(corners)) return nullptr;
  return std::make_shared<const model::RoundedCorners>(std::move(corners));
}

// The mask builders' rename, which only Release Mask asks for.
void rename_on_release(Node& n, std::string_view label) {
  if (label == "Release Mask") n.name = model::SharedText("Group");
}

}  // namespace

double relate(double current, double v, value::RelOp op) {
  switch (op) {
    case value::RelOp::Set:
      return v;
    case value::RelOp::Add:
      return current + v;
    case value::RelOp::Subtract:
      return current - v;
    case value::RelOp::Multiply:
      return current * v;
    case value::RelOp::Divide:
      return current / v;
  }
  return v;
}

double changed_width(double width, const value::ArgValue::Length& change) {
  using Kind = value::LengthAmount::Kind;
  const double v = change.amount.value;
  double w = width;
  if (change.amount.kind == Kind::Points) {
    w = relate(width, v, change.op);
  } else if (change.op != value::RelOp::Multiply && change.op != value::RelOp::Divide) {
    // A percentage is of the current width.
    w = relate(width, width * v / 100, change.op);
  }
  if (std::isinf(w) && w > 0) return width;  // a division by zero changes nothing
  return w > 0 ? w : 0.0;                    // also a NaN
}

double changed_opacity(double opacity, const value::ArgValue::Percent& change) {
  const double percent = relate(opacity * 100, change.value, change.op);
  if (std::isnan(percent)) return opacity;  // 0 ÷ 0: no opacity to write
  return std::clamp(percent / 100, 0.0, 1.0);
}

// --- Transform and geometry --------------------------------------------------

Tx push_transform_node(Tx tx, const CommandContext& ctx, NodeId id, const geom::Affine& m) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.transform = m * n.transform; });
}

Tx push_translate_node(Tx tx, const CommandContext& ctx, NodeId id, double dx, double dy) {
  return push_transform_node(std::move(tx), ctx, id, geom::Affine::translate(dx, dy));
}

Tx push_set_transform_node(Tx tx, const CommandContext& ctx, NodeId id, const geom::Affine& m) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.transform = m; });
}

Tx push_frame_rect_node(Tx tx, const CommandContext& ctx, NodeId id, const geom::Rect& rect) {
  return push_payload<NodeKind::Frame>(std::move(tx), ctx, id,
                                       [&](NodeKind::Frame& f) { f.rect = rect; });
}

Tx push_fit_frame_node(Tx tx, const CommandContext& ctx, NodeId id, const geom::Rect& rect) {
  return push_payload<NodeKind::Frame>(std::move(tx), ctx, id, [&](NodeKind::Frame& f) {
    f.rect = rect;
    if (f.corners) {
      model::RoundedCorners corners = *f.corners;
      corners.transform = geom::Affine::identity();
      f.corners = kept_corners(std::move(corners));
    }
  });
}

Tx push_rectangle_rect_node(Tx tx, const CommandContext& ctx, NodeId id, const geom::Rect& rect) {
  return push_payload<NodeKind::Rect>(std::move(tx), ctx, id,
                                      [&](NodeKind::Rect& r) { r.rect = rect; });
}

Tx push_ellipse_rect_node(Tx tx, const CommandContext& ctx, NodeId id, const geom::Rect& rect) {
  return push_payload<NodeKind::Ellipse>(std::move(tx), ctx, id,
                                         [&](NodeKind::Ellipse& e) { e.rect = rect; });
}

Tx push_shape_size_node(Tx tx, const CommandContext& ctx, NodeId id, double w, double h) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    geom::Rect* rect = nullptr;
    if (auto* r = n.kind.get_mut<NodeKind::Rect>()) rect = &r->rect;
    if (auto* e = n.kind.get_mut<NodeKind::Ellipse>()) rect = &e->rect;
    if (rect == nullptr) return;
    rect->x1 = rect->x0 + w;
    rect->y1 = rect->y0 + h;
  });
}

Tx push_text_box_node(Tx tx, const CommandContext& ctx, NodeId id, double w, double h) {
  return push_payload<NodeKind::Text>(std::move(tx), ctx, id, [&](NodeKind::Text& t) {
    t.run.area = model::rich::TextArea{w, h};
  });
}

Tx push_path_node(Tx tx, const CommandContext& ctx, NodeId id,
                  const geom::path::VectorPath& path) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { commands::set_node_path(n, path); });
}

Tx push_builder_path_node(Tx tx, const CommandContext& ctx, NodeId id,
                          const geom::path::VectorPath& path) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    commands::set_node_path(n, path);
    n.transform = geom::Affine::identity();
  });
}

Tx push_fill_rule_node(Tx tx, const CommandContext& ctx, NodeId id, geom::FillRule rule) {
  return push_payload<NodeKind::Path>(std::move(tx), ctx, id,
                                      [&](NodeKind::Path& p) { p.fill_rule = rule; });
}

// --- Fills, strokes and opacity ------------------------------------------------

Tx push_fill_node(Tx tx, const CommandContext& ctx, NodeId id, model::paint::Rgba colour,
                  std::optional<std::uint64_t> token) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n.paints = paints_of({solid_paint(colour, token)}); });
}

Tx push_clear_fills_node(Tx tx, const CommandContext& ctx, NodeId id) {
  return push_changed(std::move(tx), ctx, id, [](Node& n) { n.paints = Node::empty_paints(); });
}

Tx push_gradient_paint_node(Tx tx, const CommandContext& ctx, NodeId id, const Paint& paint) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    std::vector<Paint> paints = *n.paints;
    if (paints.empty()) {
      paints.push_back(paint);
    } else {
      paints.front() = paint;
    }
    n.paints = paints_of(std::move(paints));
  });
}

Tx push_stroke_node(Tx tx, const CommandContext& ctx, NodeId id, model::paint::Rgba colour,
                    std::optional<std::uint64_t> token, std::span<const value::CommandArg> args) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    const bool has_stroke = !n.strokes->empty();
    Stroke stroke = has_stroke ? n.strokes->front() : Stroke::solid(colour, 1.0);
    double width = has_stroke ? stroke.width : 1.0;
    const auto w_arg = std::find_if(args.begin(), args.end(),
                                    [](const value::CommandArg& a) { return a.name == "w"; });
    if (w_arg != args.end()) {
      if (const auto* length = std::get_if<value::ArgValue::Length>(&w_arg->value.value)) {
        width = changed_width(width, *length);
      }
    }
    stroke.paint = solid_paint(colour, token);
    stroke.width = width;
    n.strokes = strokes_of({std::move(stroke)});
  });
}

Tx push_clear_strokes_node(Tx tx, const CommandContext& ctx, NodeId id) {
  return push_changed(std::move(tx), ctx, id,
                      [](Node& n) { n.strokes = Node::empty_strokes(); });
}

Tx push_stroke_width_node(Tx tx, const CommandContext& ctx, NodeId id,
                          const value::ArgValue::Length& change) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (n.strokes->empty()) return;
    std::vector<Stroke> strokes = *n.strokes;
    for (Stroke& s : strokes) s.width = changed_width(s.width, change);
    n.strokes = strokes_of(std::move(strokes));
  });
}

Tx push_width_points_node(Tx tx, const CommandContext& ctx, NodeId id, std::size_t index,
                          std::vector<model::paint::WidthPoint> points) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (index >= n.strokes->size()) return;
    std::vector<Stroke> strokes = *n.strokes;
    strokes[index].width_points =
        std::make_shared<const std::vector<model::paint::WidthPoint>>(std::move(points));
    strokes[index].width_profile = model::paint::WidthProfile::Custom;
    n.strokes = strokes_of(std::move(strokes));
  });
}

Tx push_opacity_node(Tx tx, const CommandContext& ctx, NodeId id,
                     const value::ArgValue::Percent& change) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n.opacity = changed_opacity(n.opacity, change); });
}

Tx push_copy_appearance_node(Tx tx, const CommandContext& ctx, NodeId id, NodeId source) {
  const model::NodeEntry* from = ctx.document.node(source);
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (from == nullptr) return;
    const Node& s = *from->node;
    n.paints = s.paints;
    n.strokes = s.strokes;
    n.opacity = s.opacity;
    n.blend_mode = s.blend_mode;
    const auto* source_text = s.kind.get<NodeKind::Text>();
    auto* text = n.kind.get_mut<NodeKind::Text>();
    if (source_text == nullptr || text == nullptr) return;
    take_text_look(text->run, source_text->run);
  });
}

void take_text_look(model::rich::TextRun& run, const model::rich::TextRun& from) {
  run.family = from.family;
  run.style = from.style;
  run.size = from.size;
  run.tracking = from.tracking;
  const std::vector<model::CharFormat> formats(run.text.size(), from.char_format_at(0));
  run.set_byte_formats(formats);
}

Tx push_layer_blend_node(Tx tx, const CommandContext& ctx, NodeId id,
                         model::paint::BlendMode mode) {
  return push_payload<NodeKind::PaintLayer>(std::move(tx), ctx, id,
                                            [&](NodeKind::PaintLayer& l) { l.blend = mode; });
}

Tx push_layer_opacity_node(Tx tx, const CommandContext& ctx, NodeId id, double opacity) {
  return push_payload<NodeKind::PaintLayer>(
      std::move(tx), ctx, id, [&](NodeKind::PaintLayer& l) { l.opacity = opacity; });
}

// --- Flags, name and export --------------------------------------------------

Tx push_visible_node(Tx tx, const CommandContext& ctx, NodeId id, bool visible) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.visible = visible; });
}

Tx push_visible_flip_node(Tx tx, const CommandContext& ctx, NodeId id, bool current) {
  return push_visible_node(std::move(tx), ctx, id, !current);
}

Tx push_locked_node(Tx tx, const CommandContext& ctx, NodeId id, bool locked) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.locked = locked; });
}

Tx push_locked_flip_node(Tx tx, const CommandContext& ctx, NodeId id, bool current) {
  return push_locked_node(std::move(tx), ctx, id, !current);
}

Tx push_rename_node(Tx tx, const CommandContext& ctx, NodeId id, std::string_view name) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.name = model::SharedText(name); });
}

Tx push_exported_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.export_asset = flag; });
}

Tx push_export_frame_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) { n.exported = flag; });
}

// --- Frames and auto layout ----------------------------------------------------

Tx push_add_auto_layout_node(Tx tx, const CommandContext& ctx, NodeId id,
                             const model::AutoLayout& layout) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (auto* frame = n.kind.get_mut<NodeKind::Frame>()) frame->layout = layout;
    n.width_sizing = model::Sizing::Hug;
    n.height_sizing = model::Sizing::Hug;
  });
}

Tx push_remove_auto_layout_node(Tx tx, const CommandContext& ctx, NodeId id) {
  return push_payload<NodeKind::Frame>(std::move(tx), ctx, id,
                                       [](NodeKind::Frame& f) { f.layout.reset(); });
}

Tx push_clip_content_flip_node(Tx tx, const CommandContext& ctx, NodeId id, bool all_clip) {
  return push_payload<NodeKind::Frame>(std::move(tx), ctx, id,
                                       [&](NodeKind::Frame& f) { f.clips_content = !all_clip; });
}

Tx push_padding_node(Tx tx, const CommandContext& ctx, NodeId id,
                     const std::array<double, 4>& padding) {
  return push_payload<NodeKind::Frame>(std::move(tx), ctx, id, [&](NodeKind::Frame& f) {
    if (f.layout) f.layout->padding = padding;
  });
}

Tx push_frame_radius_node(Tx tx, const CommandContext& ctx, NodeId id, double r) {
  return push_payload<NodeKind::Frame>(std::move(tx), ctx, id, [&](NodeKind::Frame& f) {
    model::RoundedCorners corners = f.corners ? *f.corners : model::RoundedCorners{};
    corners.radii = {r, r, r, r};
    f.corners = kept_corners(std::move(corners));
  });
}

// --- Rectangle corners ---------------------------------------------------------

Tx push_rectangle_radius_node(Tx tx, const CommandContext& ctx, NodeId id, double r) {
  return push_payload<NodeKind::Rect>(std::move(tx), ctx, id,
                                      [&](NodeKind::Rect& rect) { rect.radii = {r, r, r, r}; });
}

Tx push_corner_radius_node(Tx tx, const CommandContext& ctx, NodeId id, double r,
                           std::optional<std::size_t> corner) {
  const double radius = std::max(r, 0.0);
  return push_payload<NodeKind::Rect>(std::move(tx), ctx, id, [&](NodeKind::Rect& rect) {
    if (!corner) {
      rect.radii = {radius, radius, radius, radius};
    } else if (*corner < 4) {
      rect.radii[*corner] = radius;
    }
  });
}

Tx push_corner_style_node(Tx tx, const CommandContext& ctx, NodeId id, std::uint8_t style,
                          std::optional<std::size_t> corner) {
  return push_payload<NodeKind::Rect>(std::move(tx), ctx, id, [&](NodeKind::Rect& rect) {
    if (!corner) {
      rect.corner_styles = {style, style, style, style};
    } else if (*corner < 4) {
      rect.corner_styles[*corner] = style;
    }
  });
}

// --- Groups and masks ------------------------------------------------------------

Tx push_mask_clip_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag,
                       std::string_view label) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    auto* group = n.kind.get_mut<NodeKind::Group>();
    if (group != nullptr && group->mask) group->mask->clip = flag;
    rename_on_release(n, label);
  });
}

Tx push_mask_inverted_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag,
                           std::string_view label) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    auto* group = n.kind.get_mut<NodeKind::Group>();
    if (group != nullptr && group->mask) group->mask->inverted = flag;
    rename_on_release(n, label);
  });
}

Tx push_mask_release_node(Tx tx, const CommandContext& ctx, NodeId id, std::string_view label) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (auto* group = n.kind.get_mut<NodeKind::Group>()) group->mask.reset();
    rename_on_release(n, label);
  });
}

Tx push_release_clip_node(Tx tx, const CommandContext& ctx, NodeId id) {
  return push_changed(std::move(tx), ctx, id, [](Node& n) {
    if (auto* group = n.kind.get_mut<NodeKind::Group>()) group->clip = false;
    n.name = model::SharedText("Group");
  });
}

// --- Text ------------------------------------------------------------------------

Tx push_text_node(Tx tx, const CommandContext& ctx, NodeId id, model::rich::TextRun text,
                  std::optional<model::TextStyleId> style) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    n.kind = NodeKind::Text{std::move(text)};
    n.text_style = style;
  });
}

Tx push_text_payload_node(Tx tx, const CommandContext& ctx, NodeId id,
                          model::rich::TextRun text) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n.kind = NodeKind::Text{std::move(text)}; });
}

// --- Instances -------------------------------------------------------------------

Tx push_swap_variant_node(Tx tx, const CommandContext& ctx, NodeId id, NodeId main,
                          const geom::Affine& placement, const LayerKeyPaths& old_paths,
                          const LayerKeyPaths& new_keys) {
  return push_payload<NodeKind::Instance>(std::move(tx), ctx, id, [&](NodeKind::Instance& i) {
    i.master = main;
    i.placement = placement;
    i.overrides = rekey_overrides(*i.overrides, old_paths, new_keys);
  });
}

// --- Design tokens -----------------------------------------------------------------

Tx push_radius_token_node(Tx tx, const CommandContext& ctx, NodeId id, double r,
                          std::uint64_t token) {
  return push_changed(std::move(tx), ctx, id, [&](Node& n) {
    if (auto* rect = n.kind.get_mut<NodeKind::Rect>()) rect->radii = {r, r, r, r};
    n = bind_token(std::move(n), "radius", token);
  });
}

Tx push_gap_token_node(Tx tx, const CommandContext& ctx, NodeId id, std::uint64_t token) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n = bind_token(std::move(n), "gap", token); });
}

Tx push_stroke_token_node(Tx tx, const CommandContext& ctx, NodeId id, Node content,
                          std::uint64_t token) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n = bind_token(std::move(content), "stroke", token); });
}

Tx push_type_token_node(Tx tx, const CommandContext& ctx, NodeId id, Node content,
                        std::uint64_t token) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n = bind_token(std::move(content), "type", token); });
}

Tx push_colour_token_node(Tx tx, const CommandContext& ctx, NodeId id, model::paint::Rgba colour,
                          std::uint64_t token) {
  return push_changed(std::move(tx), ctx, id,
                      [&](Node& n) { n.paints = paints_of({solid_paint(colour, token)}); });
}

Tx push_detach_tokens_node(Tx tx, const CommandContext& ctx, NodeId id) {
  return push_changed(std::move(tx), ctx, id, [](Node& n) {
    std::vector<Paint> paints = *n.paints;
    for (Paint& p : paints) p = p.with_token(std::nullopt);
    n.paints = paints_of(std::move(paints));
    std::vector<Stroke> strokes = *n.strokes;
    for (Stroke& s : strokes) s.paint = s.paint.with_token(std::nullopt);
    n.strokes = strokes_of(std::move(strokes));
    n.tokens = Node::empty_tokens();
  });
}

}  // namespace commands
