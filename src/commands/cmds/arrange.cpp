#include "commands/cmds/arrange.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/frame.hpp"
#include "commands/geometry.hpp"

namespace commands::cmds::arrange {
namespace {

using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;

struct Group {
  model::Parent parent;
  std::vector<std::pair<NodeId, std::size_t>> targets;  // (id, index before any move)
  // The working child list: a copy of the parent's, which finds places in
  // log time and moves a child without copying the list.
  model::ChildList children;
};

}  // namespace

HandlerResult arrange(const CommandContext& ctx, std::span<const value::CommandArg> args,
                      Mode mode, std::string_view label) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::unordered_set<std::uint64_t> selected;
  for (const NodeId id : *targets) selected.insert(id.value);

  std::vector<Group> groups;
  std::unordered_map<std::uint64_t, std::size_t> group_of;  // parent key -> groups index
  std::unordered_set<std::uint64_t> seen;
  for (const NodeId id : *targets) {
    if (!seen.insert(id.value).second) continue;
    const auto place = node_position(ctx.document, id);
    if (!place) continue;
    const auto& [parent, index] = *place;
    const std::uint64_t key = parent.is_page() ? parent.page_id()->value * 2
                                               : parent.node_id()->value * 2 + 1;
    auto [it, fresh] = group_of.emplace(key, groups.size());
    if (fresh) {
      Group g{parent, {}, {}};
      if (const auto* list = ctx.document.children(parent)) g.children = *list;
      groups.push_back(std::move(g));
    }
    groups[it->second].targets.emplace_back(id, index);
  }

  Tx tx = begin_edit(ctx, label);
  const bool topwards = mode == Mode::Front || mode == Mode::Forward;
  for (Group& g : groups) {
    std::ranges::stable_sort(g.targets, [topwards](const auto& x, const auto& y) {
      return topwards ? x.second > y.second : x.second < y.second;
    });
    std::size_t k = 0;
    for (const auto& [id, ignored] : g.targets) {
      const std::optional<std::size_t> found = g.children.position_of(id);
      if (!found) continue;
      const std::size_t at = *found;
      const std::size_t len = g.children.size();
      std::size_t goal = at;
      switch (mode) {
        case Mode::Front:
          goal = len - 1 - k++;
          break;
        case Mode::Back:
          goal = k++;
          break;
        case Mode::Forward:
          if (at + 1 < len && !selected.contains(g.children[at + 1].value)) goal = at + 1;
          break;
        case Mode::Backward:
          if (at > 0 && !selected.contains(g.children[at - 1].value)) goal = at - 1;
          break;
      }
      if (goal == at) continue;
      g.children = g.children.erase(at).insert(goal, id);
      tx.push(TxOp::Move{g.parent, id, goal});
    }
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

HandlerResult front(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return arrange(ctx, args, Mode::Front, "Bring to Front");
}
HandlerResult forward(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return arrange(ctx, args, Mode::Forward, "Bring Forward");
}
HandlerResult backward(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return arrange(ctx, args, Mode::Backward, "Send Backward");
}
HandlerResult back(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return arrange(ctx, args, Mode::Back, "Send to Back");
}

}  // namespace commands::cmds::arrange
