#include "commands/cmds/token.hpp"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/cmds/style.hpp"
#include "commands/cmds/transform.hpp"
#include "commands/frame.hpp"
#include "commands/node_edits.hpp"
#include "commands/tokens.hpp"
#include "model/design_token.hpp"
#include "model/node.hpp"
#include "model/tokens/apply.hpp"

namespace commands::cmds::token {
namespace {

using model::DesignToken;
using model::NodeId;
using model::NodeKind;
using model::tx::Tx;
using model::tx::TxOp;

HandlerResult fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

std::optional<std::string> text_arg(std::span<const value::CommandArg> args,
                                    std::string_view name) {
  const value::CommandArg* arg = find_arg(args, name);
  if (arg == nullptr) return std::nullopt;
  if (auto text = arg->value.text()) return text;
  // A colour slot that holds a name rather than a colour literal.
  if (const auto* c = std::get_if<value::ArgValue::Colour>(&arg->value.value)) {
    if (const auto* ref = std::get_if<value::ColourValue::TokenRef>(&c->colour.value)) {
      return ref->text;
    }
  }
  return std::nullopt;
}

const model::Node* node_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node.get() : nullptr;
}

// Another token (not `self`) named exactly `name`.
bool name_taken(const model::Document& doc, std::string_view name, std::uint64_t self) {
  for (const auto& [id, token] : doc.tokens) {
    if (id != self && token->name.view() == name) return true;
  }
  return false;
}

HandlerResult edit(Tx tx) { return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}}; }

HandlerResult set_token(Tx tx, DesignToken token) {
  const std::uint64_t id = token.id;
  tx.push(TxOp{TxOp::SetToken{id, std::make_shared<const DesignToken>(std::move(token))}});
  return edit(std::move(tx));
}

bool uses_token(const model::Node& node) {
  for (const auto& p : *node.paints) {
    if (p.token()) return true;
  }
  for (const auto& s : *node.strokes) {
    if (s.paint.token()) return true;
  }
  return !node.tokens->empty();
}

}  // namespace

HandlerResult apply(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto typed = text_arg(args, "t");
  if (!typed) return fail("use which token?");
  const auto found = find_token(ctx.document, *typed);
  if (!found) return std::unexpected(found.error());
  const DesignToken& token = **found;
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Apply Token");
  const model::TokenValue& value = token.value(ctx.document.mode.view());
  const auto refuse = [&] { return fail(fmt::format("{} cannot be used here", *typed)); };
  bool any = false;
  switch (token.kind) {
    case DesignToken::kColour: {
      const auto* colour = value.as_colour();
      if (colour == nullptr) return refuse();
      for (const NodeId id : style::paintable_nodes(ctx.document, *targets)) {
        tx = push_colour_token_node(std::move(tx), ctx, id, *colour, token.id);
      }
      return finite_edit(std::move(tx));
    }
    case DesignToken::kType: {
      if (value.as_typography() == nullptr) return refuse();
      for (const NodeId id : *targets) {
        const model::Node* node = node_of(ctx.document, id);
        if (node == nullptr) continue;
        model::Node content = *node;
        if (!model::tokens::apply_to_node(content, "type", value)) continue;
        tx = push_type_token_node(std::move(tx), ctx, id, std::move(content), token.id);
        any = true;
      }
      if (!any) return fail("a type token needs text");
      return finite_edit(std::move(tx));
    }
    case DesignToken::kSpacing: {
      const double* gap = value.as_number();
      if (gap == nullptr) return refuse();
      for (const NodeId id : *targets) {
        const model::Node* node = node_of(ctx.document, id);
        if (node == nullptr) continue;
        const model::NodeEntry& entry = *ctx.document.node(id);
        if (node->kind.tag() == NodeKind::Tag::Group && entry.children.size() >= 2) {
          for (const auto& [child, placement] :
               model::tokens::gap_layout(ctx.document, id, *gap)) {
            tx = push_set_transform_node(std::move(tx), ctx, child, placement);
          }
          tx = push_gap_token_node(std::move(tx), ctx, id, token.id);
          any = true;
          continue;
        }
        model::Node content = *node;
        if (!model::tokens::apply_to_node(content, "stroke", value)) continue;
        tx = push_stroke_token_node(std::move(tx), ctx, id, std::move(content), token.id);
        any = true;
      }
      if (!any) return fail("a spacing token needs a group or a stroke");
      return finite_edit(std::move(tx));
    }
    case DesignToken::kRadius: {
      const double* r = value.as_number();
      if (r == nullptr) return refuse();
      for (const NodeId id : *targets) {
        const model::Node* node = node_of(ctx.document, id);
        if (node == nullptr || node->kind.get<NodeKind::Rect>() == nullptr) continue;
        tx = push_radius_token_node(std::move(tx), ctx, id, *r, token.id);
        any = true;
      }
      if (!any) return fail("a radius token needs a rectangle");
      return finite_edit(std::move(tx));
    }
    default:
      return refuse();
  }
}

HandlerResult detach(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Detach Token");
  bool any = false;
  for (const NodeId target : *targets) {
    for (const NodeId id : ctx.document.subtree_ids(target)) {
      const model::Node* node = node_of(ctx.document, id);
      if (node == nullptr || !uses_token(*node)) continue;
      tx = push_detach_tokens_node(std::move(tx), ctx, id);
      any = true;
    }
  }
  if (!any) return fail("nothing selected uses a token");
  return edit(std::move(tx));
}

HandlerResult make(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto name = text_arg(args, "n");
  if (!name || name->empty()) return fail("name the token");
  if (name_taken(ctx.document, *name, 0)) return fail(fmt::format("{} already exists", *name));
  const value::CommandArg* v = find_arg(args, "v");
  const auto* colour = v ? std::get_if<value::ArgValue::Colour>(&v->value.value) : nullptr;
  if (colour == nullptr) return fail("give the token a colour");
  const auto choice = style::colour_value(ctx, colour->colour);
  if (!choice) return std::unexpected(choice.error());
  const auto& c = choice->rgba;
  Tx tx = begin_edit(ctx, "New Token");
  return set_token(std::move(tx), DesignToken::colour(*name, {c[0], c[1], c[2], c[3]}));
}

HandlerResult rename(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto typed = text_arg(args, "t");
  if (!typed) return fail("rename which token?");
  const auto name = text_arg(args, "n");
  if (!name || name->empty()) return fail("rename it to what?");
  const auto found = find_token(ctx.document, *typed);
  if (!found) return std::unexpected(found.error());
  if (name_taken(ctx.document, *name, (*found)->id)) {
    return fail(fmt::format("{} already exists", *name));
  }
  DesignToken renamed = **found;
  renamed.name = model::SharedText(*name);
  return set_token(begin_edit(ctx, "Rename Token"), std::move(renamed));
}

HandlerResult show_mode(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto typed = text_arg(args, "m");
  if (!typed) return fail("which mode?");
  const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const auto same = [&](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
  };
  for (const model::SharedText& mode : ctx.document.modes_iter()) {
    if (!same(mode.view(), *typed)) continue;
    Tx tx = begin_edit(ctx, "Show Mode");
    tx.push(TxOp{TxOp::SetModes{ctx.document.modes, mode}});
    return edit(std::move(tx));
  }
  return std::unexpected(CommandError{CommandError::NoMode{*typed}});
}

}  // namespace commands::cmds::token
