#include "commands/cmds/transform.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/transform_edit.hpp"
#include "model/node.hpp"

namespace commands::cmds {
namespace {

using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;
using value::ArgValue;
using value::RelOp;

HandlerResult edit(Tx tx) { return finite_edit(std::move(tx)); }

std::expected<std::vector<NodeId>, CommandError> top_targets(
    const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  return top_level_in_order(ctx, *targets);
}

geom::Vec2 unit(value::Direction d) {
  switch (d) {
    case value::Direction::Up:
      return {0, -1};
    case value::Direction::Down:
      return {0, 1};
    case value::Direction::Left:
      return {-1, 0};
    case value::Direction::Right:
      break;
  }
  return {1, 0};
}

double signed_value(const ArgValue::Length& l) {
  return l.op == RelOp::Subtract ? -l.amount.value : l.amount.value;
}

bool is_percent(const ArgValue::Length& l) {
  return l.amount.kind == value::LengthAmount::Kind::Percent;
}

// A page displacement applied to each target in its parent's coordinates.
Tx move_targets(const CommandContext& ctx, Tx tx, std::span<const NodeId> targets, double dx,
                double dy) {
  for (const NodeId id : targets) {
    if (ctx.document.node(id) == nullptr) continue;
    const geom::Vec2 d = page_offset_to_parent(ctx.document, id, dx, dy);
    tx = push_translate_node(std::move(tx), ctx, id, d.x, d.y);
  }
  return tx;
}

// The union of the targets' page boxes; a NaN never replaces a number.
geom::Rect union_box(const CommandContext& ctx, std::span<const NodeId> targets) {
  std::optional<geom::Rect> u;
  const auto lower = [](double a, double b) { return std::isnan(a) || b < a ? b : a; };
  const auto upper = [](double a, double b) { return std::isnan(a) || b > a ? b : a; };
  for (const NodeId id : targets) {
    if (ctx.document.node(id) == nullptr) continue;
    const geom::Rect b = node_world_bounds(ctx.document, id);
    if (!u) {
      u = b;
      continue;
    }
    u = geom::Rect{lower(u->x0, b.x0), lower(u->y0, b.y0), upper(u->x1, b.x1),
                   upper(u->y1, b.y1)};
  }
  return u.value_or(geom::Rect{});
}

// The scale factor of a number and its operator.
double factor(const NumberArg& n) {
  switch (n.op) {
    case RelOp::Add:
      return (100 + n.value) / 100;
    case RelOp::Subtract:
      return (100 - n.value) / 100;
    case RelOp::Multiply:
      return n.value;
    case RelOp::Divide:
      return 1 / n.value;
    case RelOp::Set:
      break;
  }
  return n.value / 100;
}

ArgValue::Length plain_set(double v) {
  return ArgValue::Length{value::LengthAmount{value::LengthAmount::Kind::Points, v}, RelOp::Set};
}

// A length of plain or percent form, when the argument is one.
std::optional<ArgValue::Length> size_arg(std::span<const value::CommandArg> args,
                                         std::string_view name) {
  return length_arg(args, name);
}

HandlerResult size_command(const CommandContext& ctx, std::span<const value::CommandArg> args,
                           std::string_view label, std::string_view width_slot,
                           std::string_view height_slot) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto w = width_slot.empty() ? std::nullopt : size_arg(args, width_slot);
  const auto h = height_slot.empty() ? std::nullopt : size_arg(args, height_slot);
  Tx tx = begin_edit(ctx, label);
  for (const NodeId id : *targets) tx = resize_node(ctx, std::move(tx), id, w, h, false, true);
  return edit(std::move(tx));
}

}  // namespace

// --- Arguments ----------------------------------------------------------------


std::optional<value::ArgValue::Length> length_arg(std::span<const value::CommandArg> args,
                                                  std::string_view name) {
  const value::CommandArg* arg = find_arg(args, name);
  if (arg == nullptr) return std::nullopt;
  if (const auto* l = std::get_if<ArgValue::Length>(&arg->value.value)) return *l;
  return std::nullopt;
}


double resolve_length(const value::ArgValue::Length& length, double base) {
  const double v = length.amount.value;
  if (is_percent(length)) {
    switch (length.op) {
      case RelOp::Set:
        return base * v / 100;
      case RelOp::Add:
        return base + base * v / 100;
      case RelOp::Subtract:
        return base - base * v / 100;
      case RelOp::Multiply:
      case RelOp::Divide:
        break;
    }
    return base;
  }
  switch (length.op) {
    case RelOp::Add:
      return base + v;
    case RelOp::Subtract:
      return base - v;
    case RelOp::Multiply:
      return base * v;
    case RelOp::Divide:
      return base / v;
    case RelOp::Set:
      break;
  }
  return v;
}

HandlerResult finite_edit(model::tx::Tx tx) {
  const auto finite = [](const model::Node& node) {
    const auto checked = model::Node::checked(node);
    return checked || checked.error().kind != model::ContentErrorKind::NotFinite;
  };
  for (const TxOp& op : tx.ops) {
    bool ok = true;
    if (const auto* set = op.get<TxOp::SetNode>()) ok = finite(*set->node);
    if (const auto* insert = op.get<TxOp::Insert>()) {
      ok = std::ranges::all_of(insert->entries,
                               [&](const model::NodeEntry& e) { return finite(*e.node); });
    }
    if (!ok) return std::unexpected(CommandError::message("the result is not a finite number"));
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

// --- Resizing one node ----------------------------------------------------------

model::tx::Tx resize_node(const CommandContext& ctx, model::tx::Tx tx, model::NodeId id,
                          const std::optional<value::ArgValue::Length>& width,
                          const std::optional<value::ArgValue::Length>& height, bool keep_aspect,
                          bool frames_by_rect) {
  const model::NodeEntry* entry = ctx.document.node(id);
  const geom::Affine t = entry ? entry->node->transform : geom::Affine::identity();
  const geom::Rect b = bounding_box_under(node_bounds_in(ctx.document, id), t);
  const double w = b.x1 - b.x0;
  const double h = b.y1 - b.y0;
  if (w <= 0 && h <= 0) return tx;
  const auto at_least_zero = [](double v) { return v >= 0 ? v : 0.0; };  // NaN too
  double nw = at_least_zero(width ? resolve_length(*width, w) : w);
  double nh = at_least_zero(height ? resolve_length(*height, h) : h);
  if (keep_aspect) {
    if (w > 0) {
      nh = h * nw / w;
    } else {
      nw = w;
    }
  }
  if (entry == nullptr) return tx;
  const model::Node& node = *entry->node;
  if (std::abs(t.b) < 1e-12 && std::abs(t.c) < 1e-12 && std::abs(t.a) > 1e-12 &&
      std::abs(t.d) > 1e-12) {
    const double ax = std::abs(t.a);
    const double dy = std::abs(t.d);
    if (frames_by_rect) {
      if (const auto r = frame_rect(node)) {
        tools::ScratchEdit scratch = EditSession::make(ctx.document, Tx::make(""));
        (void)tools::resize_frame_to(scratch, id,
                                     {r->x0, r->y0, r->x0 + nw / ax, r->y0 + nh / dy});
        return std::move(tx).append_tx(std::move(scratch.tx));
      }
    }
    const auto tag = node.kind.tag();
    if (tag == model::NodeKind::Tag::Rect || tag == model::NodeKind::Tag::Ellipse) {
      return push_shape_size_node(std::move(tx), ctx, id, nw / ax, nh / dy);
    }
  }
  const double sx = w > 0 ? nw / w : 1.0;
  const double sy = h > 0 ? nh / h : 1.0;
  return push_transform_node(std::move(tx), ctx, id,
                             {sx, 0, 0, sy, b.x0 - sx * b.x0, b.y0 - sy * b.y0});
}

// --- Handlers -----------------------------------------------------------------------

HandlerResult nudge(const CommandContext& ctx, value::Direction direction, bool times_ten) {
  const std::span<const value::CommandArg> none;
  auto targets = top_targets(ctx, none);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const double step = ctx.nudge * (times_ten ? 10.0 : 1.0);
  const geom::Vec2 d = unit(direction);
  return edit(move_targets(ctx, begin_edit(ctx, "Nudge"), *targets, d.x * step, d.y * step));
}

HandlerResult move(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const geom::Rect u = union_box(ctx, *targets);
  const double w = u.width();
  const double h = u.height();
  double dx = 0.0;
  double dy = 0.0;
  const value::CommandArg* d = find_arg(args, "d");
  const auto* dir = d ? std::get_if<ArgValue::Dir>(&d->value.value) : nullptr;
  if (dir != nullptr) {
    const auto l = length_arg(args, "l");
    if (!l) return std::unexpected(CommandError::message("move how far?"));
    const bool across = dir->dir == value::Direction::Left || dir->dir == value::Direction::Right;
    double v = signed_value(*l);
    if (is_percent(*l)) v = v * (across ? w : h) / 100;
    const geom::Vec2 step = unit(dir->dir);
    dx = step.x * v;
    dy = step.y * v;
  } else if (find_arg(args, "tx") != nullptr) {
    const auto tx = length_arg(args, "tx");
    const auto ty = length_arg(args, "ty");
    dx = tx ? resolve_length(*tx, u.x0) - u.x0 : 0.0;
    dy = ty ? resolve_length(*ty, u.y0) - u.y0 : 0.0;
  } else {
    if (const auto x = length_arg(args, "x")) {
      dx = is_percent(*x) ? signed_value(*x) * w / 100 : signed_value(*x);
    }
    if (const auto y = length_arg(args, "y")) {
      dy = is_percent(*y) ? signed_value(*y) * h / 100 : signed_value(*y);
    }
  }
  return edit(move_targets(ctx, begin_edit(ctx, "Move"), *targets, dx, dy));
}

HandlerResult scale(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto p = number_arg(args, "p");
  if (!p) return std::unexpected(CommandError::message("scale by how much?"));
  const auto py = number_arg(args, "py");
  const double fx = factor(*p);
  const double fy = py ? factor(*py) : fx;
  const auto usable = [](double f) { return std::isfinite(f) && f > 0; };
  if (!targets->empty() && (!usable(fx) || !usable(fy))) {
    return std::unexpected(CommandError::message("scale must be above zero"));
  }
  Tx tx = begin_edit(ctx, "Scale");
  for (const NodeId id : *targets) {
    const geom::Rect box = node_bounds_in_parent(ctx.document, id);
    const auto height = py ? std::optional(plain_set(fy * box.height())) : std::nullopt;
    tx = resize_node(ctx, std::move(tx), id, plain_set(fx * box.width()), height, !py, false);
  }
  return edit(std::move(tx));
}

HandlerResult rotate(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto a = number_arg(args, "a");
  if (!a) return std::unexpected(CommandError::message("rotate by how much?"));
  const double degrees = a->op == RelOp::Subtract ? -a->value : a->value;
  const double theta = degrees * 0.017453292519943295;
  const double cs = std::cos(theta);
  const double sn = std::sin(theta);
  Tx tx = begin_edit(ctx, "Rotate");
  for (const NodeId id : *targets) {
    if (ctx.document.node(id) == nullptr) continue;
    const geom::Point c = node_bounds_in_parent(ctx.document, id).center();
    tx = push_transform_node(std::move(tx), ctx, id,
                             {cs, sn, -sn, cs, c.x - c.x * cs + c.y * sn,
                              c.y - c.x * sn - c.y * cs});
  }
  return edit(std::move(tx));
}

HandlerResult flip(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::optional<std::string> axis;
  if (const value::CommandArg* arg = find_arg(args, "axis")) {
    axis = arg->value.text();
    if (const auto* colour = std::get_if<ArgValue::Colour>(&arg->value.value)) {
      if (const auto* ref = std::get_if<value::ColourValue::TokenRef>(&colour->colour.value)) {
        axis = ref->text;
      }
    }
  }
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
  const bool horizontal =
      axis && axis->size() == 10 &&
      std::ranges::equal(*axis, std::string_view("horizontal"),
                         [&](char x, char y) { return lower(x) == y; });
  const double sx = horizontal ? -1.0 : 1.0;
  const double sy = horizontal ? 1.0 : -1.0;
  Tx tx = begin_edit(ctx, horizontal ? "Flip Horizontal" : "Flip Vertical");
  for (const NodeId id : *targets) {
    if (ctx.document.node(id) == nullptr) continue;
    const geom::Point c = node_bounds_in_parent(ctx.document, id).center();
    tx = push_transform_node(std::move(tx), ctx, id, {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y});
  }
  return edit(std::move(tx));
}

HandlerResult flip_axis(const CommandContext& ctx, std::string_view axis) {
  const value::CommandArg arg{"axis", ArgValue{ArgValue::Choice{std::string(axis)}}};
  return flip(ctx, std::span<const value::CommandArg>(&arg, 1));
}

HandlerResult flip_command(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return flip(ctx, args);
}
HandlerResult flip_horizontal(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return flip_axis(ctx, "horizontal");
}
HandlerResult flip_vertical(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return flip_axis(ctx, "vertical");
}

HandlerResult resize(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  if (const auto s = length_arg(args, "s")) {
    auto targets = top_targets(ctx, args);
    if (!targets) return std::unexpected(std::move(targets.error()));
    Tx tx = begin_edit(ctx, "Resize");
    for (const NodeId id : *targets) {
      tx = resize_node(ctx, std::move(tx), id, s, std::nullopt, true, true);
    }
    return edit(std::move(tx));
  }
  return size_command(ctx, args, "Resize", "w", "h");
}

HandlerResult width(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return size_command(ctx, args, "Width", "w", "");
}

HandlerResult height(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return size_command(ctx, args, "Height", "", "h");
}

HandlerResult nudge_left(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Left, false);
}
HandlerResult nudge_right(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Right, false);
}
HandlerResult nudge_up(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Up, false);
}
HandlerResult nudge_down(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Down, false);
}
HandlerResult nudge_left10(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Left, true);
}
HandlerResult nudge_right10(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Right, true);
}
HandlerResult nudge_up10(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Up, true);
}
HandlerResult nudge_down10(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return nudge(ctx, value::Direction::Down, true);
}

}  // namespace commands::cmds
