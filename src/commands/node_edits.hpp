#pragma once

// Builders that change one node of the context's document: each copies the
// node's content (sharing every part it does not change), changes one
// thing and appends one SetNode to the transaction, also when nothing
// changed. A change meant for some kinds leaves other kinds as they were.
// An unknown id leaves the transaction as it was. Builders read the
// snapshot, never the transaction: a later builder on the same node wins.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/entry_steps.hpp"
#include "commands/value.hpp"
#include "geom/curve.hpp"
#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace commands {

struct CommandContext;

using model::NodeId;
using model::tx::Tx;

// `v` by its relation to `current`: set, add, subtract, multiply, divide.
[[nodiscard]] double relate(double current, double v, value::RelOp op);
// A stroke width changed by a typed length: a percentage is of the width
// (and leaves it as it is under multiply and divide). Never below 0; a
// result that is not a number is 0, an infinite one leaves the width.
[[nodiscard]] double changed_width(double width, const value::ArgValue::Length& change);
// An opacity (0 to 1) changed by a typed percentage, clamped to 0 to 1; a
// result that is not a number leaves the opacity.
[[nodiscard]] double changed_opacity(double opacity, const value::ArgValue::Percent& change);

// --- Transform and geometry --------------------------------------------------

// transform := m · transform (m in the parent's coordinates).
[[nodiscard]] Tx push_transform_node(Tx tx, const CommandContext& ctx, NodeId id,
                                     const geom::Affine& m);
[[nodiscard]] Tx push_translate_node(Tx tx, const CommandContext& ctx, NodeId id, double dx,
                                     double dy);
[[nodiscard]] Tx push_set_transform_node(Tx tx, const CommandContext& ctx, NodeId id,
                                         const geom::Affine& m);
[[nodiscard]] Tx push_frame_rect_node(Tx tx, const CommandContext& ctx, NodeId id,
                                      const geom::Rect& rect);
// The rectangle, and a corner record's transform reset (the record dropped
// when that leaves it plain).
[[nodiscard]] Tx push_fit_frame_node(Tx tx, const CommandContext& ctx, NodeId id,
                                     const geom::Rect& rect);
[[nodiscard]] Tx push_rectangle_rect_node(Tx tx, const CommandContext& ctx, NodeId id,
                                          const geom::Rect& rect);
[[nodiscard]] Tx push_ellipse_rect_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        const geom::Rect& rect);
// Rectangles and ellipses: the first corner stays.
[[nodiscard]] Tx push_shape_size_node(Tx tx, const CommandContext& ctx, NodeId id, double w,
                                      double h);
// Text: the box size.
[[nodiscard]] Tx push_text_box_node(Tx tx, const CommandContext& ctx, NodeId id, double w,
                                    double h);
// Any node becomes a free path of that geometry (smooth flags kept).
[[nodiscard]] Tx push_path_node(Tx tx, const CommandContext& ctx, NodeId id,
                                const geom::path::VectorPath& path);
// As push_path_node, with the identity transform.
[[nodiscard]] Tx push_builder_path_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        const geom::path::VectorPath& path);
[[nodiscard]] Tx push_fill_rule_node(Tx tx, const CommandContext& ctx, NodeId id,
                                     geom::FillRule rule);

// --- Fills, strokes and opacity ------------------------------------------------

// fills := one solid paint of the colour bound to `token`.
[[nodiscard]] Tx push_fill_node(Tx tx, const CommandContext& ctx, NodeId id,
                                model::paint::Rgba colour, std::optional<std::uint64_t> token);
[[nodiscard]] Tx push_clear_fills_node(Tx tx, const CommandContext& ctx, NodeId id);
// The first fill replaced (added when there is none); further fills kept.
[[nodiscard]] Tx push_gradient_paint_node(Tx tx, const CommandContext& ctx, NodeId id,
                                          const model::paint::Paint& paint);
// strokes := one stroke of the colour: the first stroke's settings (or a
// new solid stroke), its width changed by the `w` length argument.
[[nodiscard]] Tx push_stroke_node(Tx tx, const CommandContext& ctx, NodeId id,
                                  model::paint::Rgba colour, std::optional<std::uint64_t> token,
                                  std::span<const value::CommandArg> args);
[[nodiscard]] Tx push_clear_strokes_node(Tx tx, const CommandContext& ctx, NodeId id);
// Every stroke's width by changed_width.
[[nodiscard]] Tx push_stroke_width_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        const value::ArgValue::Length& change);
// The stroke at `index` gets the points and a custom profile; nothing
// changes past the last stroke.
[[nodiscard]] Tx push_width_points_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        std::size_t index,
                                        std::vector<model::paint::WidthPoint> points);
[[nodiscard]] Tx push_opacity_node(Tx tx, const CommandContext& ctx, NodeId id,
                                   const value::ArgValue::Percent& change);
// Fills, strokes, opacity and blend mode of `source`; between two texts the
// source's character formats too. An unknown source changes nothing.
[[nodiscard]] Tx push_copy_appearance_node(Tx tx, const CommandContext& ctx, NodeId id,
                                           NodeId source);
// The whole text takes the source's base look and its first character's
// format.
void take_text_look(model::rich::TextRun& run, const model::rich::TextRun& from);
[[nodiscard]] Tx push_layer_blend_node(Tx tx, const CommandContext& ctx, NodeId id,
                                       model::paint::BlendMode mode);
// Not clamped: callers check the range.
[[nodiscard]] Tx push_layer_opacity_node(Tx tx, const CommandContext& ctx, NodeId id,
                                         double opacity);

// --- Flags, name and export --------------------------------------------------

[[nodiscard]] Tx push_visible_node(Tx tx, const CommandContext& ctx, NodeId id, bool visible);
// visible := not `current` (the caller's reading of the flag).
[[nodiscard]] Tx push_visible_flip_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        bool current);
[[nodiscard]] Tx push_locked_node(Tx tx, const CommandContext& ctx, NodeId id, bool locked);
[[nodiscard]] Tx push_locked_flip_node(Tx tx, const CommandContext& ctx, NodeId id, bool current);
[[nodiscard]] Tx push_rename_node(Tx tx, const CommandContext& ctx, NodeId id,
                                  std::string_view name);
// Collected as an export asset.
[[nodiscard]] Tx push_exported_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag);
// Exported as a frame.
[[nodiscard]] Tx push_export_frame_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag);

// --- Frames and auto layout ----------------------------------------------------

// The layout on frames; both sizings hug on every kind.
[[nodiscard]] Tx push_add_auto_layout_node(Tx tx, const CommandContext& ctx, NodeId id,
                                           const model::AutoLayout& layout);
[[nodiscard]] Tx push_remove_auto_layout_node(Tx tx, const CommandContext& ctx, NodeId id);
// clip := not `all_clip` (whether every target frame clips already).
[[nodiscard]] Tx push_clip_content_flip_node(Tx tx, const CommandContext& ctx, NodeId id,
                                             bool all_clip);
// Frames with auto layout: left, top, right, bottom.
[[nodiscard]] Tx push_padding_node(Tx tx, const CommandContext& ctx, NodeId id,
                                   const std::array<double, 4>& padding);
// All four radii of the frame's corner record, not clamped; a plain record
// is not kept.
[[nodiscard]] Tx push_frame_radius_node(Tx tx, const CommandContext& ctx, NodeId id, double r);

// --- Rectangle corners ---------------------------------------------------------

// All four radii, not clamped.
[[nodiscard]] Tx push_rectangle_radius_node(Tx tx, const CommandContext& ctx, NodeId id,
                                            double r);
// r raised to 0; no corner: all four; corners 0 to 3 one; above 3 none.
[[nodiscard]] Tx push_corner_radius_node(Tx tx, const CommandContext& ctx, NodeId id, double r,
                                         std::optional<std::size_t> corner);
[[nodiscard]] Tx push_corner_style_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        std::uint8_t style, std::optional<std::size_t> corner);

// --- Groups and masks ------------------------------------------------------------
// Under the label "Release Mask" the three mask builders also rename the
// node "Group".

[[nodiscard]] Tx push_mask_clip_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag,
                                     std::string_view label);
[[nodiscard]] Tx push_mask_inverted_node(Tx tx, const CommandContext& ctx, NodeId id, bool flag,
                                         std::string_view label);
[[nodiscard]] Tx push_mask_release_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        std::string_view label);
// A group's clip off; any node named "Group".
[[nodiscard]] Tx push_release_clip_node(Tx tx, const CommandContext& ctx, NodeId id);

// --- Text ------------------------------------------------------------------------

[[nodiscard]] Tx push_text_node(Tx tx, const CommandContext& ctx, NodeId id,
                                model::rich::TextRun text,
                                std::optional<model::TextStyleId> style);
[[nodiscard]] Tx push_text_payload_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        model::rich::TextRun text);

// --- Instances -------------------------------------------------------------------

// Instances: linked to `main` with its own placement, overrides re-keyed
// to the new main's layers (rekey_overrides).
[[nodiscard]] Tx push_swap_variant_node(Tx tx, const CommandContext& ctx, NodeId id, NodeId main,
                                        const geom::Affine& placement,
                                        const LayerKeyPaths& old_paths,
                                        const LayerKeyPaths& new_keys);

// --- Design tokens -----------------------------------------------------------------

// Rectangles take the radius; every kind binds "radius".
[[nodiscard]] Tx push_radius_token_node(Tx tx, const CommandContext& ctx, NodeId id, double r,
                                        std::uint64_t token);
[[nodiscard]] Tx push_gap_token_node(Tx tx, const CommandContext& ctx, NodeId id,
                                     std::uint64_t token);
// The content the caller built, binding "stroke".
[[nodiscard]] Tx push_stroke_token_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        model::Node content, std::uint64_t token);
// The content the caller built, binding "type".
[[nodiscard]] Tx push_type_token_node(Tx tx, const CommandContext& ctx, NodeId id,
                                      model::Node content, std::uint64_t token);
// fills := one solid paint of the colour bound to the token; bindings kept.
[[nodiscard]] Tx push_colour_token_node(Tx tx, const CommandContext& ctx, NodeId id,
                                        model::paint::Rgba colour, std::uint64_t token);
// Every fill's and stroke's paint unbound, and no bindings left.
[[nodiscard]] Tx push_detach_tokens_node(Tx tx, const CommandContext& ctx, NodeId id);

}  // namespace commands
