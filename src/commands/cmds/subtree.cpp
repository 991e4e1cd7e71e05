#include "commands/cmds/subtree.hpp"

#include <map>
#include <unordered_map>

#include "base/check.hpp"
#include "commands/frame.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"

namespace commands::cmds {

std::vector<model::NodeEntry> copy_subtree(const CommandContext& ctx, model::NodeId root,
                                           const RootNaming& naming) {
  const model::Document& doc = ctx.document;
  const std::vector<model::NodeId> ids = doc.subtree_ids(root);

  std::unordered_map<model::NodeId, model::NodeId> new_id;
  new_id.reserve(ids.size());
  for (model::NodeId id : ids) new_id.emplace(id, model::NodeId::fresh());
  std::map<base::Uuid, base::Uuid> new_uuid;
  for (model::NodeId id : ids) {
    if (const model::NodeEntry* entry = doc.node(id))
      new_uuid.emplace(entry->uuid, base::uuid_v4());
  }

  std::vector<model::NodeEntry> out;
  out.reserve(ids.size());
  for (model::NodeId id : ids) {
    const model::NodeEntry* entry = doc.node(id);
    MQL_CHECK(entry != nullptr, "in subtree");
    model::Node node = *entry->node;

    if (const auto* text = node.kind.get<model::NodeKind::Text>()) {
      if (const auto& next = text->run.rich->thread_next) {
        const auto it = new_uuid.find(*next);
        auto& run = node.kind.get_mut<model::NodeKind::Text>()->run;
        if (it != new_uuid.end()) {
          run.rich_mut().thread_next = it->second;
        } else {
          run.rich_mut().thread_next.reset();
        }
      }
    }

    if (id == root) {
      const std::string source_name(node.name.view());
      if (std::holds_alternative<CopyName>(naming)) {
        node.name = model::SharedText(source_name + " copy");
      } else if (const auto* suffix = std::get_if<NameSuffix>(&naming)) {
        node.name = model::SharedText(source_name + suffix->suffix);
      }
      if (node.component) {
        model::NodeKind::Instance instance;
        instance.master = root;
        instance.placement = node.component->placement;
        node.kind = model::NodeKind(std::move(instance));
        node.component.reset();
      }
    } else {
      node.component.reset();
    }

    model::NodeEntry copy;
    copy.id = new_id.at(id);
    copy.uuid = new_uuid.at(entry->uuid);
    if (id == root) {
      copy.parent = entry->parent;
    } else {
      const auto parent = entry->parent.node_id();
      MQL_CHECK(parent && new_id.contains(*parent), "no entry found for key");
      copy.parent = model::Parent::node(new_id.at(*parent));
    }
    std::vector<model::NodeId> children;
    children.reserve(entry->children.size());
    for (model::NodeId child : entry->children) {
      const auto it = new_id.find(child);
      MQL_CHECK(it != new_id.end(), "no entry found for key");
      children.push_back(it->second);
    }
    copy.children = model::ChildList::from(children.begin(), children.end());
    copy.node = std::make_shared<const model::Node>(std::move(node));
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace commands::cmds
