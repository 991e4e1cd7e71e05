#pragma once

// A small registry for the typed-line tests: a previewable move, a rename
// that cannot be previewed, effects, a command without handler, one of Draw
// mode only, a failing one, a hidden one and a motion command.

#include <memory>
#include <string>
#include <vector>

#include "commands/cmds/cmds.hpp"
#include "commands/frame.hpp"
#include "commands/registry.hpp"
#include "model/node.hpp"

namespace commands::testing {

inline const value::CommandArg* arg_named(std::span<const value::CommandArg> args,
                                          std::string_view name) {
  for (const value::CommandArg& a : args) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// Changes every target's node with `change`, one SetNode each.
template <class Change>
HandlerResult edit_targets(const CommandContext& ctx, std::span<const value::CommandArg> args,
                           std::string_view label, Change change) {
  auto targets = cmds::target_nodes(ctx, args);
  if (!targets) return std::unexpected(targets.error());
  model::tx::Tx tx = begin_edit(ctx, label);
  for (model::NodeId id : *targets) {
    const model::NodeEntry* entry = ctx.document.node(id);
    if (entry == nullptr) continue;
    model::Node node = *entry->node;
    change(node);
    tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

inline HandlerResult move_x(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto* n = arg_named(args, "n");
  const double dx = std::get<value::ArgValue::Number>(n->value.value).value;
  return edit_targets(ctx, args, "Move", [&](model::Node& node) { node.transform.e += dx; });
}

inline HandlerResult rename(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const std::string name = *arg_named(args, "name")->value.text();
  return edit_targets(ctx, args, "Rename",
                      [&](model::Node& node) { node.name = model::SharedText(name); });
}

inline HandlerResult pick(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto id = cmds::resolve_node_ref(ctx, *arg_named(args, "what")->value.text());
  if (!id) return std::unexpected(id.error());
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::Select{{*id}}}}};
}

inline HandlerResult refuse(const CommandContext&, std::span<const value::CommandArg>) {
  return std::unexpected(CommandError::message("cannot do that"));
}

inline const registry::Registry& line_registry() {
  static constexpr std::string_view kMove[] = {"move <n:number>", "move <n:number> <node:node>"};
  static constexpr std::string_view kName[] = {"name <name:name>"};
  static constexpr std::string_view kDeselect[] = {"deselect"};
  static constexpr std::string_view kPick[] = {"pick <what:name>"};
  static constexpr std::string_view kPlay[] = {"play"};
  static constexpr std::string_view kMode[] = {"go <m:enum(draw,design,motion,optimize)>"};
  static constexpr std::string_view kPlan[] = {"export"};
  static constexpr std::string_view kPaint[] = {"paint"};
  static constexpr std::string_view kFail[] = {"fail"};
  static constexpr std::string_view kHidden[] = {"secret"};
  static constexpr std::string_view kKey[] = {"key <n:number>"};
  static const registry::Registry reg = [] {
    const auto edit = [](std::string_view id, std::span<const std::string_view> phrases,
                         Handler handler, bool preview) {
      return Command{.id = id, .phrases = phrases, .handler = handler, .modes = mode_bits::kAll,
                     .needs = CommandNeeds::Selection, .kind = CommandKind::Edit,
                     .edits_document = true, .live_preview = preview};
    };
    const auto effect = [](std::string_view id, std::span<const std::string_view> phrases,
                           Handler handler, ModeMask modes) {
      return Command{.id = id, .phrases = phrases, .handler = handler, .modes = modes};
    };
    std::vector<Command> table{
        edit("t.move", kMove, move_x, true),
        edit("t.name", kName, rename, false),
        effect("t.deselect", kDeselect, cmds::select_none, mode_bits::kAll),
        effect("t.pick", kPick, pick, mode_bits::kAll),
        effect("t.play", kPlay, cmds::play, mode_bits::kMotion),
        effect("t.mode", kMode, cmds::switch_mode, mode_bits::kAll),
        effect("t.export", kPlan, nullptr, mode_bits::kAll),
        effect("t.paint", kPaint, refuse, mode_bits::kDraw),
        effect("t.paint2", kPaint, refuse, mode_bits::kOptimize),
        effect("t.fail", kFail, refuse, mode_bits::kAll),
        effect("t.hidden", kHidden, refuse, mode_bits::kAll),
        edit("motion.key", kKey, move_x, true),
    };
    table[10].hidden = true;
    return std::move(registry::Registry::build(std::move(table)).value());
  }();
  return reg;
}

}  // namespace commands::testing
