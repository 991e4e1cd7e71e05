#include "commands/cmds/structure.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/utf8.hpp"
#include "commands/cmds/subtree.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "model/components/sync.hpp"
#include "model/node.hpp"
#include "commands/cmds/args.hpp"

namespace commands::cmds::structure {
namespace {

using model::NodeId;
using model::tx::Tx;
using model::tx::TxOp;


HandlerResult edit(Tx tx, std::optional<std::vector<NodeId>> selection = std::nullopt) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::move(selection)}};
}

std::expected<std::vector<NodeId>, CommandError> top_targets(
    const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  return top_level_in_order(ctx, *targets);
}

// From the coordinates of `parent`'s children to page coordinates.
geom::Affine children_to_page(const model::Document& doc, const model::Parent& parent) {
  const auto id = parent.node_id();
  return id ? node_world_transform(doc, *id) : geom::Affine::identity();
}

bool blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!base::is_white_space(base::decode_utf8(text, pos))) return false;
  }
  return true;
}

// Sets one flag on each target that exists, also where it is set already.
template <class Push>
HandlerResult flag_targets(const CommandContext& ctx, std::span<const value::CommandArg> args,
                           std::string_view label, Push push) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, label);
  for (NodeId id : *targets) tx = push(std::move(tx), id);
  return edit(std::move(tx));
}

// Every node of the current page whose flag `wrong` holds, set right.
template <class Wrong, class Push>
HandlerResult fix_page(const CommandContext& ctx, std::string_view label, Wrong wrong, Push push) {
  Tx tx = begin_edit(ctx, label);
  for (NodeId id : descendant_ids(ctx.document, ctx.page)) {
    const model::NodeEntry* entry = ctx.document.node(id);
    if (entry != nullptr && wrong(*entry->node)) tx = push(std::move(tx), id);
  }
  return edit(std::move(tx));
}

HandlerResult set_others_visible(const CommandContext& ctx, std::span<const value::CommandArg> args,
                                 std::string_view label, bool visible) {
  Tx tx = begin_edit(ctx, label);
  for (NodeId id : others(ctx, args)) tx = push_visible_node(std::move(tx), ctx, id, visible);
  return edit(std::move(tx));
}


// A copy of `t` with its subtree, its root moved by the page offset (dx, dy).
std::vector<model::NodeEntry> shifted_copy(const CommandContext& ctx, NodeId t,
                                           const RootNaming& naming, double dx, double dy) {
  std::vector<model::NodeEntry> entries = copy_subtree(ctx, t, naming);
  const geom::Vec2 offset = page_offset_to_parent(ctx.document, t, dx, dy);
  model::Node root = *entries.front().node;
  root.transform.e += offset.x;
  root.transform.f += offset.y;
  entries.front().node = std::make_shared<const model::Node>(std::move(root));
  return entries;
}

}  // namespace

HandlerResult group(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const model::Document& doc = ctx.document;
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (targets->empty()) return std::unexpected(CommandError::message("nothing to group"));
  const auto place = node_position(doc, targets->back());
  if (!place) return std::unexpected(CommandError::message("not on this page"));
  const auto& [parent, index] = *place;

  const std::string name = text_arg(args, "name").value_or("Group");
  model::Node node = model::Node::make(name, model::NodeKind::Group{});
  node.owner = ctx.owner;
  model::NodeEntry entry =
      model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
  const NodeId group_id = entry.id;

  Tx tx = begin_edit(ctx, "Group");
  tx.push(TxOp::insert(parent, index + 1, std::move(entry)));
  const geom::Affine g = children_to_page(doc, parent);
  const auto g_inverse = std::abs(g.determinant()) > 1e-12 ? g.inverse() : std::nullopt;
  std::uint64_t k = 0;
  for (NodeId t : *targets) {
    if (g_inverse) {
      const geom::Affine w = parent_world_transform(doc, t);
      if (w != g) {
        tx = push_transform_node(std::move(tx), ctx, t, *g_inverse * w);
      }
    }
    tx.push(TxOp::Move{model::Parent::node(group_id), t, k++});
  }
  return edit(std::move(tx), std::vector<NodeId>{group_id});
}

HandlerResult ungroup(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  using Tag = model::NodeKind::Tag;
  const model::Document& doc = ctx.document;
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Ungroup");
  std::vector<NodeId> released;
  for (auto it = targets->rbegin(); it != targets->rend(); ++it) {
    const NodeId t = *it;
    const model::NodeEntry* entry = doc.node(t);
    if (entry == nullptr) continue;
    const Tag tag = entry->node->kind.tag();
    if (tag != Tag::Group && tag != Tag::Frame) continue;
    const auto place = node_position(doc, t);
    if (!place) continue;
    const auto& [parent, index] = *place;
    const geom::Affine own = entry->node->transform;
    std::uint64_t k = 0;
    for (NodeId c : entry->children) {
      tx = push_transform_node(std::move(tx), ctx, c, own);
      tx.push(TxOp::Move{parent, c, index + 1 + k++});
      released.push_back(c);
    }
    tx.push(TxOp::Remove{t});
  }
  if (released.empty() && tx.ops.empty()) {
    return std::unexpected(CommandError::message("no group is selected"));
  }
  return edit(std::move(tx), std::move(released));
}

HandlerResult delete_nodes(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Delete");
  for (NodeId t : *targets) tx.push(TxOp::Remove{t});
  return edit(std::move(tx), std::vector<NodeId>{});
}

HandlerResult rename(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto name = text_arg(args, "name");
  if (!name) return std::unexpected(CommandError::message("rename to what?"));
  if (blank(*name)) return std::unexpected(CommandError::message("a name cannot be blank"));
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Rename");
  if (targets->size() == 1) {
    tx = push_rename_node(std::move(tx), ctx, targets->front(), *name);
  } else {
    std::size_t k = 0;
    for (NodeId t : *targets) {
      tx = push_rename_node(std::move(tx), ctx, t, fmt::format("{} {}", *name, ++k));
    }
  }
  return edit(std::move(tx));
}

HandlerResult lock(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return flag_targets(ctx, args, "Lock", [&](Tx tx, NodeId id) {
    return push_locked_node(std::move(tx), ctx, id, true);
  });
}

HandlerResult hide(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return flag_targets(ctx, args, "Hide", [&](Tx tx, NodeId id) {
    return push_visible_node(std::move(tx), ctx, id, false);
  });
}

HandlerResult show(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return flag_targets(ctx, args, "Show", [&](Tx tx, NodeId id) {
    return push_visible_node(std::move(tx), ctx, id, true);
  });
}

HandlerResult unlock(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const model::Document& doc = ctx.document;
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Unlock");
  std::unordered_set<NodeId> done;
  for (NodeId t : *targets) {
    const model::NodeEntry* entry = doc.node(t);
    while (entry != nullptr) {
      // A node already unlocked on an earlier walk has had its chain done.
      if (entry->node->locked && done.insert(entry->id).second) {
        tx = push_locked_node(std::move(tx), ctx, entry->id, false);
      }
      const auto up = entry->parent.node_id();
      entry = up ? doc.node(*up) : nullptr;
    }
  }
  return edit(std::move(tx));
}

HandlerResult unlock_all(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return fix_page(
      ctx, "Unlock All", [](const model::Node& n) { return n.locked; },
      [&](Tx tx, NodeId id) { return push_locked_node(std::move(tx), ctx, id, false); });
}

HandlerResult show_all(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return fix_page(
      ctx, "Show All", [](const model::Node& n) { return !n.visible; },
      [&](Tx tx, NodeId id) { return push_visible_node(std::move(tx), ctx, id, true); });
}

std::vector<NodeId> others(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const model::Document& doc = ctx.document;
  std::vector<NodeId> out;
  const auto targets = target_nodes(ctx, args);
  if (!targets) return out;
  const std::unordered_set<NodeId> target_set(targets->begin(), targets->end());
  std::unordered_set<NodeId> collected;
  // Each parent's list is read once, however many targets it holds.
  std::unordered_set<NodeId> parents_done;
  std::unordered_set<std::uint64_t> pages_done;
  for (NodeId t : *targets) {
    const model::NodeEntry* entry = doc.node(t);
    if (entry == nullptr) continue;
    if (const auto up = entry->parent.node_id()) {
      if (!parents_done.insert(*up).second) continue;
    } else if (!pages_done.insert(entry->parent.page_id()->value).second) {
      continue;
    }
    const auto* siblings = doc.children(entry->parent);
    if (siblings == nullptr) continue;
    for (NodeId s : *siblings) {
      if (!target_set.contains(s) && collected.insert(s).second) out.push_back(s);
    }
  }
  return out;
}

HandlerResult hide_others(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return set_others_visible(ctx, args, "Hide Others", false);
}

HandlerResult show_others(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return set_others_visible(ctx, args, "Show Others", true);
}

HandlerResult duplicate(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = top_targets(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const std::optional<NumberArg> typed = number_arg(args, "c");
  const double raw = typed ? signed_value(*typed) : 1.0;
  const double count = std::round(raw);
  if (!(count >= 1 && count <= 100)) {
    return std::unexpected(CommandError::message("duplicate between 1 and 100 times"));
  }
  const int copies = static_cast<int>(count);
  Tx tx = begin_edit(ctx, "Duplicate");
  std::vector<NodeId> fresh;
  for (auto it = targets->rbegin(); it != targets->rend(); ++it) {
    const auto place = node_position(ctx.document, *it);
    if (!place) continue;
    const auto& [parent, index] = *place;
    for (int r = 1; r <= copies; ++r) {
      const NameSuffix suffix{r == 1 ? std::string(" copy") : fmt::format(" copy {}", r)};
      auto entries = shifted_copy(ctx, *it, suffix, 10.0 * r, 10.0 * r);
      fresh.push_back(entries.front().id);
      tx.push(TxOp::Insert{parent, std::move(entries), index + static_cast<std::uint64_t>(r)});
    }
  }
  if (auto sync = model::components::sync_for_tx(ctx.document, tx)) {
    tx = std::move(tx).append_tx(std::move(*sync));
  }
  return edit(std::move(tx), std::move(fresh));
}

HandlerResult move_copy(const CommandContext& ctx, double dx, double dy) {
  auto targets = top_targets(ctx, {});
  if (!targets) return std::unexpected(std::move(targets.error()));
  Tx tx = begin_edit(ctx, "Move Copy");
  std::vector<NodeId> fresh;
  for (auto it = targets->rbegin(); it != targets->rend(); ++it) {
    const auto place = node_position(ctx.document, *it);
    if (!place) continue;
    const auto& [parent, index] = *place;
    auto entries = shifted_copy(ctx, *it, KeepName{}, dx, dy);
    fresh.push_back(entries.front().id);
    tx.push(TxOp::Insert{parent, std::move(entries), index + 1});
  }
  std::reverse(fresh.begin(), fresh.end());
  return edit(std::move(tx), std::move(fresh));
}

}  // namespace commands::cmds::structure
