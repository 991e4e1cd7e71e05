#include "commands/cmds/style.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "commands/cmds/transform.hpp"
#include "commands/frame.hpp"
#include "commands/node_edits.hpp"
#include "commands/tokens.hpp"
#include "model/design_token.hpp"
#include "model/node.hpp"

namespace commands::cmds::style {
namespace {

using model::NodeId;
using model::NodeKind;
using model::tx::Tx;
using value::ArgValue;

HandlerResult fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

const model::Node* node_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node.get() : nullptr;
}

bool paintable(const model::Node& node) {
  using Tag = NodeKind::Tag;
  switch (node.kind.tag()) {
    case Tag::Path:
    case Tag::Rect:
    case Tag::Ellipse:
    case Tag::Text:
    case Tag::Frame:
    case Tag::BrushStroke:
      return true;
    default:
      return false;
  }
}

const value::ColourValue* colour_arg(std::span<const value::CommandArg> args) {
  const value::CommandArg* arg = find_arg(args, "c");
  const auto* colour = arg ? std::get_if<ArgValue::Colour>(&arg->value.value) : nullptr;
  return colour ? &colour->colour : nullptr;
}

model::paint::Rgba to_paint(const value::Rgba& c) { return {c[0], c[1], c[2], c[3]}; }

// Fill and Stroke: the colour first, then the targets.
template <class Push>
HandlerResult paint_with(const CommandContext& ctx, std::span<const value::CommandArg> args,
                         std::string_view label, std::string_view missing, Push push) {
  const value::ColourValue* colour = colour_arg(args);
  if (colour == nullptr) return fail(std::string(missing));
  auto choice = colour_value(ctx, *colour);
  if (!choice) return std::unexpected(std::move(choice.error()));
  Tx tx = begin_edit(ctx, label);
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  for (const NodeId id : paintable_nodes(ctx.document, *targets)) {
    tx = push(std::move(tx), id, to_paint(choice->rgba), choice->token);
  }
  return finite_edit(std::move(tx));
}

template <class Push>
HandlerResult clear_with(const CommandContext& ctx, std::span<const value::CommandArg> args,
                         std::string_view label, Push push) {
  Tx tx = begin_edit(ctx, label);
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  for (const NodeId id : paintable_nodes(ctx.document, *targets)) tx = push(std::move(tx), id);
  return finite_edit(std::move(tx));
}

// A width changed by a typed length before the rule's guards: the rule
// leaves a width it cannot compute, but a typed change that cannot be
// written is refused rather than dropped.
bool writable_width(double width, const ArgValue::Length& change) {
  const double v = change.amount.value;
  if (change.amount.kind == value::LengthAmount::Kind::Points) {
    return std::isfinite(relate(width, v, change.op));
  }
  if (change.op == value::RelOp::Multiply || change.op == value::RelOp::Divide) return true;
  return std::isfinite(relate(width, width * v / 100, change.op));
}

}  // namespace

std::vector<model::NodeId> paintable_nodes(const model::Document& doc,
                                           std::span<const model::NodeId> targets) {
  std::vector<NodeId> out;
  for (const NodeId target : targets) {
    for (const NodeId id : doc.subtree_ids(target)) {
      const model::Node* node = node_of(doc, id);
      if (node != nullptr && paintable(*node)) out.push_back(id);
    }
  }
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::expected<ColourChoice, CommandError> colour_value(const CommandContext& ctx,
                                                       const value::ColourValue& colour) {
  if (const auto* rgba = std::get_if<value::Rgba>(&colour.value)) {
    return ColourChoice{*rgba, std::nullopt};
  }
  const std::string& name = std::get<value::ColourValue::TokenRef>(colour.value).text;
  const auto token = find_token(ctx.document, name);
  if (!token) return std::unexpected(token.error());
  const auto* c = (*token)->value(ctx.document.mode.view()).as_colour();
  if (c == nullptr) {
    return std::unexpected(CommandError::message(fmt::format("{} is not a colour token", name)));
  }
  return ColourChoice{value::Rgba{c->r, c->g, c->b, c->a}, (*token)->id};
}

HandlerResult fill(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return paint_with(ctx, args, "Fill", "fill with what?",
                    [&](Tx tx, NodeId id, model::paint::Rgba rgba, std::optional<std::uint64_t> t) {
                      return push_fill_node(std::move(tx), ctx, id, rgba, t);
                    });
}

HandlerResult stroke(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto w = length_arg(args, "w");
  bool writable = true;
  auto result = paint_with(
      ctx, args, "Stroke", "stroke with what?",
      [&](Tx tx, NodeId id, model::paint::Rgba rgba, std::optional<std::uint64_t> t) {
        const model::Node& node = *node_of(ctx.document, id);
        const double width = node.strokes->empty() ? 1.0 : node.strokes->front().width;
        if (w && !writable_width(width, *w)) writable = false;
        return push_stroke_node(std::move(tx), ctx, id, rgba, t, args);
      });
  if (result && !writable) return fail("the result is not a finite number");
  return result;
}

HandlerResult fill_none(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return clear_with(ctx, args, "Remove Fill",
                    [&](Tx tx, NodeId id) { return push_clear_fills_node(std::move(tx), ctx, id); });
}

HandlerResult stroke_none(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return clear_with(ctx, args, "Remove Stroke", [&](Tx tx, NodeId id) {
    return push_clear_strokes_node(std::move(tx), ctx, id);
  });
}

HandlerResult stroke_width(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto w = length_arg(args, "w");
  if (!w) return fail("stroke how wide?");
  Tx tx = begin_edit(ctx, "Stroke Width");
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  bool any = false;
  for (const NodeId id : paintable_nodes(ctx.document, *targets)) {
    const model::Node& node = *node_of(ctx.document, id);
    if (node.strokes->empty()) continue;
    for (const model::paint::Stroke& s : *node.strokes) {
      if (!writable_width(s.width, *w)) return fail("the result is not a finite number");
    }
    tx = push_stroke_width_node(std::move(tx), ctx, id, *w);
    any = true;
  }
  if (!any) return fail("nothing selected has a stroke");
  return finite_edit(std::move(tx));
}

HandlerResult opacity(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto p = number_arg(args, "p");
  if (!p) return fail("opacity how much?");
  const ArgValue::Percent change{p->value, p->op};
  Tx tx = begin_edit(ctx, "Opacity");
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  for (const NodeId id : *targets) {
    const model::Node* node = node_of(ctx.document, id);
    if (node == nullptr) continue;
    if (std::isnan(relate(node->opacity * 100, change.value, change.op))) {
      return fail("the result is not a finite number");
    }
    tx = push_opacity_node(std::move(tx), ctx, id, change);
  }
  return finite_edit(std::move(tx));
}

HandlerResult radius(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto l = length_arg(args, "l");
  if (!l) return fail("radius how big?");
  Tx tx = begin_edit(ctx, "Corner Radius");
  bool any = false;
  const auto clamped = [&](double base, const geom::Rect& r) {
    const double w = r.x1 - r.x0;
    const double h = r.y1 - r.y0;
    const double shorter = std::min(w, h);
    const double half = std::max(std::isnan(shorter) ? w : shorter / 2, 0.0);
    return std::min(std::max(resolve_length(*l, base), 0.0), half);
  };
  for (const NodeId id : *targets) {
    const model::Node* node = node_of(ctx.document, id);
    if (node == nullptr) continue;
    if (const auto* rect = node->kind.get<NodeKind::Rect>()) {
      tx = push_rectangle_radius_node(std::move(tx), ctx, id, clamped(rect->radii[0], rect->rect));
      any = true;
    } else if (const auto* frame = node->kind.get<NodeKind::Frame>()) {
      const double base = frame->corners ? frame->corners->radii[0] : 0.0;
      tx = push_frame_radius_node(std::move(tx), ctx, id, clamped(base, frame->rect));
      any = true;
    }
  }
  if (!any) return fail("no rectangle is selected");
  return finite_edit(std::move(tx));
}

HandlerResult padding(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto a = length_arg(args, "a");
  const auto b = length_arg(args, "b");
  const auto c = length_arg(args, "c");
  const auto d = length_arg(args, "d");
  const auto v = [](const std::optional<ArgValue::Length>& x) { return x->amount.value; };
  double top = 0, right = 0, bottom = 0, left = 0;
  if (a && !b && !c && !d) {
    top = right = bottom = left = v(a);
  } else if (a && b && !c && !d) {
    top = bottom = v(a);
    right = left = v(b);
  } else if (a && b && c && !d) {
    top = v(a);
    right = left = v(b);
    bottom = v(c);
  } else if (a && b && c && d) {
    top = v(a);
    right = v(b);
    bottom = v(c);
    left = v(d);
  } else {
    return fail("padding takes one to four lengths");
  }
  Tx tx = begin_edit(ctx, "Padding");
  bool any = false;
  for (const NodeId id : *targets) {
    const model::Node* node = node_of(ctx.document, id);
    const auto* frame = node ? node->kind.get<NodeKind::Frame>() : nullptr;
    if (frame == nullptr || !frame->layout) continue;
    tx = push_padding_node(std::move(tx), ctx, id, std::array<double, 4>{left, top, right, bottom});
    any = true;
  }
  if (!any) return fail("no auto-layout frame is selected");
  return finite_edit(std::move(tx));
}

}  // namespace commands::cmds::style
