#include "commands/cmds/components.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "base/utf8.hpp"
#include "commands/cmds/structure.hpp"
#include "commands/cmds/subtree.hpp"
#include "commands/cmds/transform.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/transform_edit.hpp"
#include "model/census.hpp"
#include "model/components/instance_copy.hpp"
#include "model/components/sync.hpp"
#include "model/node.hpp"

namespace commands::cmds::components {
namespace {

using model::ComponentPart;
using model::Node;
using model::NodeId;
using model::NodeKind;
using model::SharedText;
using model::tx::Tx;
using model::tx::TxOp;
using Props = std::map<SharedText, SharedText>;

HandlerResult fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

HandlerResult edit(Tx tx, std::vector<NodeId> selection) {
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::move(selection)}};
}

// The text of a text-carrying slot.
std::optional<std::string> slot_text(std::span<const value::CommandArg> args,
                                     std::string_view name) {
  const value::CommandArg* arg = find_arg(args, name);
  return arg ? arg->value.text() : std::nullopt;
}

std::string trimmed(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!base::is_white_space(base::decode_utf8(text, pos))) {
      begin = std::min(begin, at);
      end = pos;
    }
  }
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

const Node* node_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node.get() : nullptr;
}

std::shared_ptr<const Node> shared(Node node) {
  return std::make_shared<const Node>(std::move(node));
}

std::shared_ptr<const ComponentPart> new_part(std::string_view name) {
  ComponentPart part;
  part.name = SharedText(name);
  part.variant_set = SharedText(name);
  return std::make_shared<const ComponentPart>(std::move(part));
}

// "Component N" for the first N that no main component's variant set holds.
std::string free_component_name(const model::Document& doc) {
  std::unordered_set<std::string> taken;
  for (const NodeId id : *model::component_node_ids(doc)) {
    const auto& part = node_of(doc, id)->component;
    if (part->variant_set) taken.emplace(part->variant_set->view());
  }
  for (std::size_t n = 1;; ++n) {
    std::string name = fmt::format("Component {}", n);
    if (!taken.contains(name)) return name;
  }
}

// The first target that is a main component.
std::optional<NodeId> first_main(const CommandContext& ctx, std::span<const NodeId> targets) {
  for (const NodeId id : targets) {
    const Node* node = node_of(ctx.document, id);
    if (node != nullptr && node->component) return id;
  }
  return std::nullopt;
}

Props with_entry(const Props& props, std::string_view key, std::string_view value) {
  Props out = props;
  out.insert_or_assign(SharedText(key), SharedText(value));
  return out;
}

}  // namespace

std::expected<std::vector<model::NodeId>, CommandError> selected_instances(
    const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  std::vector<NodeId> out;
  std::unordered_set<std::uint64_t> seen;
  for (const NodeId target : *targets) {
    const model::NodeEntry* entry = ctx.document.node(target);
    std::optional<NodeId> at = target;
    for (std::size_t steps = 0; entry != nullptr && steps <= ctx.document.nodes.size(); ++steps) {
      if (entry->node->kind.tag() == NodeKind::Tag::Instance) {
        if (seen.insert(at->value).second) out.push_back(*at);
        break;
      }
      at = entry->parent.node_id();
      entry = at ? ctx.document.node(*at) : nullptr;
    }
  }
  if (out.empty()) return std::unexpected(CommandError::message("select an instance"));
  return out;
}

model::tx::Tx with_instance_sync(const CommandContext& ctx, model::tx::Tx tx) {
  if (auto sync = model::components::sync_for_tx(ctx.document, tx)) {
    tx = std::move(tx).append_tx(std::move(*sync));
  }
  return tx;
}

HandlerResult make(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const std::vector<NodeId> top = top_level_in_order(ctx, *targets);
  std::string name;
  if (const auto typed = slot_text(args, "name")) name = trimmed(*typed);
  if (name.empty()) name = free_component_name(ctx.document);

  if (top.size() == 1) {
    const Node* node = node_of(ctx.document, top.front());
    if (node != nullptr && node->kind.tag() == NodeKind::Tag::Group && !node->is_layer() &&
        !node->component) {
      Node made = *node;
      made.name = SharedText(name);
      made.component = new_part(name);
      Tx tx = begin_edit(ctx, "Make Component");
      tx.push(TxOp::SetNode{shared(std::move(made)), top.front()});
      return edit(with_instance_sync(ctx, std::move(tx)), {top.front()});
    }
  }

  auto grouped = structure::group(ctx, args);
  if (!grouped) return grouped;
  auto* made = std::get_if<CommandOutcome::Edit>(&grouped->outcome);
  if (made == nullptr || !made->selection || made->selection->empty()) {
    return fail("nothing to make a component of");
  }
  const NodeId group = made->selection->front();
  Tx tx = std::move(made->tx);
  for (TxOp& op : tx.ops) {
    auto* insert = std::get_if<TxOp::Insert>(&op.value);
    if (insert == nullptr || insert->entries.empty() || insert->entries.front().id != group) {
      continue;
    }
    Node root = *insert->entries.front().node;
    root.name = SharedText(name);
    root.component = new_part(name);
    insert->entries.front().node = shared(std::move(root));
  }
  tx.label = SharedText("Make Component");
  return edit(with_instance_sync(ctx, std::move(tx)), {group});
}

HandlerResult add_variant(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto property_text = slot_text(args, "property");
  const std::string property = property_text ? trimmed(*property_text) : std::string();
  if (property.empty()) return fail("which property?");
  const auto value_text = slot_text(args, "value");
  const std::string value = value_text ? trimmed(*value_text) : std::string();
  if (value.empty()) return fail("which value?");
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto main = first_main(ctx, *targets);
  if (!main) return fail("select a main component");
  const model::Document& doc = ctx.document;
  const Node& m = *node_of(doc, *main);
  const ComponentPart& part = *m.component;

  Tx tx = begin_edit(ctx, "Add Variant");
  if (!part.variant_props->contains(SharedText(property))) {
    const std::string set(part.variant_set ? part.variant_set->view() : std::string_view());
    for (const NodeId member : doc.components_in_set(set)) {
      const Node& node = *node_of(doc, member);
      if (node.component->variant_props->contains(SharedText(property))) continue;
      Node changed = node;
      ComponentPart p = *node.component;
      p.variant_props =
          std::make_shared<const Props>(with_entry(*p.variant_props, property, "default"));
      changed.component = std::make_shared<const ComponentPart>(std::move(p));
      tx.push(TxOp::SetNode{shared(std::move(changed)), member});
    }
  }

  const auto place = node_position(doc, *main);
  if (!place) return fail("not on this page");
  const double w = node_bounds_in_parent(doc, *main).width();
  std::vector<model::NodeEntry> entries = copy_subtree(ctx, *main, KeepName{});
  Node root = m;
  ComponentPart p = part;
  p.variant_props = std::make_shared<const Props>(with_entry(*part.variant_props, property, value));
  root.component = std::make_shared<const ComponentPart>(std::move(p));
  root.transform = geom::Affine::translate(w + 24, 0) * root.transform;
  entries.front().node = shared(std::move(root));
  const NodeId copy = entries.front().id;
  tx.push(TxOp::Insert{place->first, std::move(entries), place->second + 1});
  return edit(with_instance_sync(ctx, std::move(tx)), {copy});
}

HandlerResult place_instance(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto main = first_main(ctx, *targets);
  if (!main) return fail("select a main component");
  const model::Document& doc = ctx.document;
  const auto place = node_position(doc, *main);
  if (!place) return fail("not on this page");
  const Node& m = *node_of(doc, *main);
  const geom::Rect box = bounding_box_under(node_bounds_in(doc, *main), m.transform);

  NodeKind::Instance instance;
  instance.master = *main;
  instance.placement =
      geom::Affine::translate(box.x1 - box.x0 + 24, 0) * m.transform * m.component->placement;
  Node node = Node::with_owner(Node::make(m.name.view(), NodeKind(std::move(instance))), ctx.owner);
  node.width_sizing = m.width_sizing;
  node.height_sizing = m.height_sizing;
  node.min_width = m.min_width;
  node.max_width = m.max_width;
  node.absolute = m.absolute;
  model::NodeEntry entry = model::Subtree::make(shared(std::move(node))).entries.front();
  const NodeId id = entry.id;
  Tx tx = begin_edit(ctx, "Place Instance");
  tx.push(TxOp::insert(place->first, place->second + 1, std::move(entry)));
  return edit(with_instance_sync(ctx, std::move(tx)), {id});
}

HandlerResult detach(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto instances = selected_instances(ctx, args);
  if (!instances) return std::unexpected(std::move(instances.error()));
  Tx tx = begin_edit(ctx, "Detach Instance");
  for (const NodeId id : *instances) {
    Node node = *node_of(ctx.document, id);
    node.kind = NodeKind::make(NodeKind::Tag::Group);
    tx.push(TxOp::SetNode{shared(std::move(node)), id});
  }
  return edit(std::move(tx), std::move(*instances));
}

HandlerResult swap_variant(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto property = slot_text(args, "property");
  if (!property) return fail("swap which property?");
  const auto value = slot_text(args, "value");
  if (!value) return fail("to which value?");
  auto instances = selected_instances(ctx, args);
  if (!instances) return std::unexpected(std::move(instances.error()));
  const model::Document& doc = ctx.document;
  Tx tx = begin_edit(ctx, "Swap Variant");
  bool relinked = false;
  for (const NodeId id : *instances) {
    const Node& inst = *node_of(doc, id);
    const auto& data = *inst.kind.get<NodeKind::Instance>();
    if (!data.master) continue;
    const Node* m = node_of(doc, *data.master);
    if (m == nullptr || !m->component || !m->component->variant_set) continue;
    const Props desired = with_entry(*m->component->variant_props, *property, *value);
    std::optional<NodeId> best;
    int best_score = -1;
    for (const NodeId candidate : doc.components_in_set(m->component->variant_set->view())) {
      const Props& props = *node_of(doc, candidate)->component->variant_props;
      int score = props == desired ? 1 : 0;
      for (const auto& [k, v] : desired) {
        const auto it = props.find(k);
        if (it != props.end() && it->second == v) score += 2;
      }
      if (score > best_score) {
        best = candidate;
        best_score = score;
      }
    }
    if (!best || *best == *data.master) continue;
    const ComponentPart& chosen = *node_of(doc, *best)->component;
    const auto held = chosen.variant_props->find(SharedText(*property));
    if (held == chosen.variant_props->end() || held->second.view() != *value) continue;
    const geom::Affine& p_old = m->component->placement;
    geom::Affine placement = data.placement;
    if (std::abs(p_old.a * p_old.d - p_old.b * p_old.c) > 1e-12) {
      placement = data.placement * affine_inverse(p_old) * chosen.placement;
    }
    LayerKeyPaths old_paths;
    for (const auto& [path, layer] : doc.layer_paths(*data.master)) {
      if (const auto uuid = doc.uuid_of(layer)) {
        old_paths.emplace(model::components::override_key(*uuid), path);
      }
    }
    LayerKeyPaths new_keys;
    for (const auto& [path, layer] : doc.layer_paths(*best)) {
      if (const auto uuid = doc.uuid_of(layer)) {
        new_keys.emplace(path, model::components::override_key(*uuid));
      }
    }
    tx = push_swap_variant_node(std::move(tx), ctx, id, *best, placement, old_paths, new_keys);
    relinked = true;
  }
  if (!relinked) return fail(fmt::format("there is no variant with {} = {}", *property, *value));
  return edit(with_instance_sync(ctx, std::move(tx)), std::move(*instances));
}

HandlerResult reset_overrides(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto instances = selected_instances(ctx, args);
  if (!instances) return std::unexpected(std::move(instances.error()));
  Tx tx = begin_edit(ctx, "Reset Overrides");
  for (const NodeId id : *instances) {
    Node node = *node_of(ctx.document, id);
    node.kind.get_mut<NodeKind::Instance>()->overrides =
        std::make_shared<const model::OverrideMap>();
    tx.push(TxOp::SetNode{shared(std::move(node)), id});
  }
  return edit(with_instance_sync(ctx, std::move(tx)), std::move(*instances));
}

HandlerResult select_main(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto instances = selected_instances(ctx, args);
  if (!instances) return std::unexpected(std::move(instances.error()));
  std::vector<NodeId> mains;
  for (const NodeId id : *instances) {
    const auto& data = *node_of(ctx.document, id)->kind.get<NodeKind::Instance>();
    if (data.master) mains.push_back(*data.master);
  }
  if (mains.empty()) return fail("this instance has no main component");
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::Select{mains}}}};
}

}  // namespace commands::cmds::components
