#include "commands/cmds/draw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "commands/cmds/subtree.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/tokens.hpp"
#include "model/census.hpp"
#include "model/design_token.hpp"
#include "model/draw/layers.hpp"
#include "model/node.hpp"
#include "text/unicode.hpp"
#include "commands/cmds/args.hpp"

namespace commands::cmds::draw {
namespace {

using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = model::NodeKind::Tag;



HandlerResult fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

HandlerResult edit(Tx tx, std::optional<std::vector<NodeId>> selection = std::nullopt) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::move(selection)}};
}

HandlerResult effect(CommandEffect e) {
  return CommandOutcome{CommandOutcome::Effect{std::move(e)}};
}

HandlerResult setting(DrawSetting s) {
  return effect(CommandEffect{std::move(s)});
}

bool is_paint_layer(const model::NodeEntry* entry) {
  return entry != nullptr && entry->node->kind.tag() == Tag::PaintLayer;
}

constexpr std::string_view kNoLayer = "there is no paint layer: say layer new";

// The current paint layer as an entry: the refusals when there is none or
// it is not in the snapshot.
std::expected<const model::NodeEntry*, CommandError> layer_entry(const CommandContext& ctx) {
  const auto layer = current_paint_layer(ctx);
  if (!layer) return std::unexpected(CommandError::message(std::string(kNoLayer)));
  const model::NodeEntry* entry = ctx.document.node(*layer);
  if (entry == nullptr) return std::unexpected(CommandError{CommandError::NoObject{"layer"}});
  return entry;
}

// Half away from zero, at one decimal up to 10 and whole numbers above.
double brush_step(double size, double sign) {
  const double step = std::max(0.25 * size, 1.0);
  double t = size + sign * step;
  t = t > 10 ? std::round(t) : std::round(10 * t) / 10;
  return std::clamp(t, 1.0, 200.0);
}

HandlerResult tool(std::string_view name) {
  return setting(DrawSetting{DrawSetting::Tool{std::string(name)}});
}

// How many paint layers the page's walk for layers finds (through groups
// and frames only), counted from the document's index of paint layers so
// that it costs the layers, not the page.
std::size_t paint_layers_on(const model::Document& doc, model::PageId page) {
  std::size_t n = 0;
  for (const NodeId id : *model::paint_layer_ids(doc)) {
    bool reached = false;
    const model::NodeEntry* e = doc.node(id);
    for (std::size_t steps = 0; e != nullptr && steps <= doc.nodes.size(); ++steps) {
      if (const auto top = e->parent.page_id()) {
        reached = *top == page;
        break;
      }
      e = doc.node(*e->parent.node_id());
      if (e == nullptr) break;
      const auto tag = e->node->kind.tag();
      if (tag != model::NodeKind::Tag::Group && tag != model::NodeKind::Tag::Frame) break;
    }
    if (reached) ++n;
  }
  return n;
}

}  // namespace

std::optional<NodeId> current_paint_layer(const CommandContext& ctx) {
  const model::Document& doc = ctx.document;
  for (NodeId id : ctx.selection) {
    const model::NodeEntry* entry = doc.node(id);
    while (entry != nullptr) {
      if (is_paint_layer(entry)) return entry->id;
      const auto up = entry->parent.node_id();
      entry = up ? doc.node(*up) : nullptr;
    }
  }
  // The model lists the page's layers top-most first.
  const std::vector<NodeId> layers = model::paint::paint_layers_in(doc, ctx.page);
  if (layers.empty()) return std::nullopt;
  return layers.front();
}

HandlerResult new_layer(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const model::Document& doc = ctx.document;
  const std::size_t n = paint_layers_on(doc, ctx.page) + 1;
  model::Subtree layer = model::paint::new_paint_layer(fmt::format("Layer {}", n));
  const NodeId id = layer.entries.front().id;
  const model::Page* page = doc.page(ctx.page);
  const std::uint64_t end = page != nullptr ? page->children.size() : 0;
  Tx tx = begin_edit(ctx, "New Layer");
  tx.push(TxOp::Insert{model::Parent::page(ctx.page), std::move(layer.entries), end});
  return edit(std::move(tx), std::vector<NodeId>{id});
}

HandlerResult duplicate_layer(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const auto layer = layer_entry(ctx);
  if (!layer) return std::unexpected(layer.error());
  const NodeId l = (*layer)->id;
  std::uint64_t index = 0;
  if (const auto place = node_position(ctx.document, l)) {
    index = place->second + 1;
  } else if (const auto* siblings = ctx.document.children((*layer)->parent)) {
    index = siblings->size();
  }
  auto entries = copy_subtree(ctx, l, KeepName{});
  const NodeId copy = entries.front().id;
  Tx tx = begin_edit(ctx, "Duplicate Layer");
  tx.push(TxOp::Insert{(*layer)->parent, std::move(entries), index});
  return edit(std::move(tx), std::vector<NodeId>{copy});
}

HandlerResult merge_down(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const model::Document& doc = ctx.document;
  const auto layer = layer_entry(ctx);
  if (!layer) return std::unexpected(layer.error());
  const NodeId l = (*layer)->id;
  const auto place = node_position(doc, l);
  const auto* siblings = doc.children((*layer)->parent);
  std::optional<NodeId> below;
  if (place && siblings != nullptr) {
    for (std::size_t i = place->second; i-- > 0;) {
      const NodeId s = (*siblings)[i];
      if (is_paint_layer(doc.node(s))) {
        below = s;
        break;
      }
    }
  }
  if (!below) return fail("there is no paint layer below");
  const std::uint64_t h = doc.node(*below)->children.size();
  Tx tx = begin_edit(ctx, "Merge Down");
  std::uint64_t k = 0;
  for (NodeId child : (*layer)->children) {
    tx.push(TxOp::Move{model::Parent::node(*below), child, h + k++});
  }
  tx.push(TxOp::Remove{l});
  return edit(std::move(tx), std::vector<NodeId>{*below});
}

HandlerResult lock_layer(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const auto layer = current_paint_layer(ctx);
  if (!layer) return fail(std::string(kNoLayer));
  const model::NodeEntry* entry = ctx.document.node(*layer);
  const bool locked = entry != nullptr && entry->node->locked;
  Tx tx = begin_edit(ctx, locked ? "Unlock Layer" : "Lock Layer");
  return edit(push_locked_flip_node(std::move(tx), ctx, *layer, locked));
}

HandlerResult hide_layer(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const auto layer = current_paint_layer(ctx);
  if (!layer) return fail(std::string(kNoLayer));
  const model::NodeEntry* entry = ctx.document.node(*layer);
  const bool shown = entry != nullptr && entry->node->visible;
  Tx tx = begin_edit(ctx, shown ? "Hide Layer" : "Show Layer");
  return edit(push_visible_flip_node(std::move(tx), ctx, *layer, shown));
}

HandlerResult clear_layer(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const auto layer = layer_entry(ctx);
  if (!layer) return std::unexpected(layer.error());
  if ((*layer)->children.empty()) return fail("the layer is empty");
  Tx tx = begin_edit(ctx, "Clear Layer");
  for (NodeId child : (*layer)->children) tx.push(TxOp::Remove{child});
  return edit(std::move(tx));
}

HandlerResult layer_blend(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto name = text_arg(args, "n");
  if (!name) return fail("which blend mode?");
  const auto mode = model::paint::BlendMode::parse_loose(*name);
  if (!mode) return fail(fmt::format("no blend mode named {}", *name));
  const auto layer = current_paint_layer(ctx);
  if (!layer) return fail(std::string(kNoLayer));
  Tx tx = begin_edit(ctx, "Blend Mode");
  if (is_paint_layer(ctx.document.node(*layer))) {
    tx = push_layer_blend_node(std::move(tx), ctx, *layer, *mode);
  }
  return edit(std::move(tx));
}

HandlerResult layer_opacity(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const value::CommandArg* arg = find_arg(args, "p");
  const auto* percent =
      arg != nullptr ? std::get_if<value::ArgValue::Percent>(&arg->value.value) : nullptr;
  if (percent == nullptr) return fail("how much?");
  const auto layer = current_paint_layer(ctx);
  if (!layer) return fail(std::string(kNoLayer));
  const model::NodeEntry* entry = ctx.document.node(*layer);
  const bool paint = is_paint_layer(entry);
  const double current =
      paint ? entry->node->kind.get<model::NodeKind::PaintLayer>()->opacity * 100 : 100;
  const double opacity = relate(current, percent->value, percent->op) / 100;
  // A NaN (0 ÷ 0) is no opacity either.
  if (!(opacity >= 0 && opacity <= 1)) return fail("layer opacity is 0 to 100%");
  Tx tx = begin_edit(ctx, "Layer Opacity");
  if (paint) tx = push_layer_opacity_node(std::move(tx), ctx, *layer, opacity);
  return edit(std::move(tx));
}

HandlerResult draw_on_layer(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto name = text_arg(args, "n");
  if (!name) return fail("which layer?");
  const auto id = resolve_node_ref(ctx, *name);
  if (!id) return std::unexpected(id.error());
  if (!is_paint_layer(ctx.document.node(*id))) {
    return fail(fmt::format("{} is not a paint layer", *name));
  }
  return effect(CommandEffect{CommandEffect::Select{{*id}}});
}

HandlerResult tool_brush(const CommandContext&, std::span<const value::CommandArg>) {
  return tool("brush");
}
HandlerResult tool_pencil(const CommandContext&, std::span<const value::CommandArg>) {
  return tool("pencil");
}
HandlerResult tool_eraser(const CommandContext&, std::span<const value::CommandArg>) {
  return tool("eraser");
}
HandlerResult tool_eyedropper(const CommandContext&, std::span<const value::CommandArg>) {
  return tool("eyedropper");
}

HandlerResult brush_shape(const CommandContext&, std::span<const value::CommandArg> args) {
  const std::string word = text_arg(args, "m").value_or("rectangle");
  const std::string lower = text::unicode::to_lower(word);
  std::string_view shape;
  if (lower == "line") shape = "line";
  if (lower == "rect" || lower == "rectangle" || lower == "square") shape = "rect";
  if (lower == "ellipse" || lower == "oval" || lower == "circle") shape = "ellipse";
  if (shape.empty()) return fail(fmt::format("no shape named {}", word));
  return setting(DrawSetting{DrawSetting::Shape{std::string(shape)}});
}

HandlerResult brush_bigger(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return setting(DrawSetting{DrawSetting::Size{brush_step(ctx.draw.size, 1)}});
}

HandlerResult brush_smaller(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return setting(DrawSetting{DrawSetting::Size{brush_step(ctx.draw.size, -1)}});
}

HandlerResult brush_size(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const value::CommandArg* arg = find_arg(args, "l");
  const auto* length =
      arg != nullptr ? std::get_if<value::ArgValue::Length>(&arg->value.value) : nullptr;
  if (length == nullptr) return fail("how big?");
  const double s = ctx.draw.size;
  const double v = length->amount.value;
  double size = s;
  if (length->amount.kind == value::LengthAmount::Kind::Percent) {
    const double p = v * s / 100;
    if (length->op == value::RelOp::Set) size = p;
    if (length->op == value::RelOp::Add) size = s + p;
    if (length->op == value::RelOp::Subtract) size = s - p;
  } else {
    size = relate(s, v, length->op);
  }
  if (!(size >= 1 && size <= 200)) return fail(fmt::format("brush size is {} to {}", 1, 200));
  return setting(DrawSetting{DrawSetting::Size{size}});
}

HandlerResult brush_smoothing(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const value::CommandArg* arg = find_arg(args, "n");
  std::optional<std::pair<double, value::RelOp>> typed;
  if (arg != nullptr) {
    using V = value::ArgValue;
    if (const auto* n = std::get_if<V::Number>(&arg->value.value)) typed = {n->value, n->op};
    if (const auto* a = std::get_if<V::Angle>(&arg->value.value)) typed = {a->degrees, a->op};
    if (const auto* p = std::get_if<V::Percent>(&arg->value.value)) typed = {p->value, p->op};
    if (const auto* d = std::get_if<V::Duration>(&arg->value.value)) typed = {d->ms, d->op};
    if (const auto* l = std::get_if<V::Length>(&arg->value.value);
        l != nullptr && l->amount.kind == value::LengthAmount::Kind::Points) {
      typed = {l->amount.value, l->op};
    }
  }
  if (!typed) return fail("how much?");
  const double smoothing = relate(ctx.draw.smoothing, typed->first, typed->second);
  if (!(smoothing >= 0 && smoothing <= 100)) return fail("smoothing is 0 to 100");
  return setting(DrawSetting{DrawSetting::Smoothing{smoothing}});
}

HandlerResult brush_colour(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const value::CommandArg* arg = find_arg(args, "c");
  const auto* colour =
      arg != nullptr ? std::get_if<value::ArgValue::Colour>(&arg->value.value) : nullptr;
  if (colour == nullptr) return fail("which colour?");
  if (const auto* rgba = std::get_if<value::Rgba>(&colour->colour.value)) {
    return setting(DrawSetting{DrawSetting::Colour{*rgba, std::nullopt}});
  }
  // A token: its colour in the document's current mode.
  const std::string& name = std::get<value::ColourValue::TokenRef>(colour->colour.value).text;
  const auto token = find_token(ctx.document, name);
  if (!token) return std::unexpected(token.error());
  const auto* c = (*token)->value(ctx.document.mode.view()).as_colour();
  if (c == nullptr) return fail(fmt::format("{} is not a colour token", name));
  const value::Rgba rgba{c->r, c->g, c->b, c->a};
  return setting(DrawSetting{DrawSetting::Colour{rgba, (*token)->id}});
}

void apply_draw_setting(DrawSettings& settings, const DrawSetting& setting) {
  if (const auto* s = std::get_if<DrawSetting::Size>(&setting.setting)) {
    settings.size = std::clamp(s->value, 1.0, 200.0);
  } else if (const auto* m = std::get_if<DrawSetting::Smoothing>(&setting.setting)) {
    settings.smoothing = std::clamp(m->value, 0.0, 100.0);
  } else if (const auto* c = std::get_if<DrawSetting::Colour>(&setting.setting)) {
    settings.colour = c->rgba;
    settings.colour_token = c->token;
  } else if (const auto* shape = std::get_if<DrawSetting::Shape>(&setting.setting)) {
    settings.shape = shape->name;
  }
}

}  // namespace commands::cmds::draw
