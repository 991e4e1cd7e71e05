#pragma once

// Small documents for the command tests, built through transactions.

#include <memory>
#include <string_view>
#include <vector>

#include "commands/frame.hpp"
#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"

namespace commands::testing {

using model::Document;
using model::NodeId;
using model::PageId;
using model::Parent;

inline model::Node node_of(model::NodeKind kind, std::string_view name,
                           geom::Affine transform = {}) {
  model::Node node = model::Node::make(name, std::move(kind));
  node.transform = transform;
  return node;
}

inline model::Node node_of(model::NodeKind::Tag tag, std::string_view name = "n",
                           geom::Affine transform = {}) {
  return node_of(model::NodeKind::make(tag), name, transform);
}

// Appends `node` under `parent`; returns its id.
inline NodeId add(Document& doc, Parent parent, model::Node node) {
  model::NodeEntry entry =
      model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
  const NodeId id = entry.id;
  model::testing::must_apply(
      doc, model::tx::Tx::make("Add").append_child(doc, parent, std::move(entry)));
  return id;
}

inline NodeId add(Document& doc, PageId page, model::Node node) {
  return add(doc, Parent::page(page), std::move(node));
}
inline NodeId add(Document& doc, NodeId parent, model::Node node) {
  return add(doc, Parent::node(parent), std::move(node));
}

// Appends a new empty page; returns its id.
inline PageId add_page(Document& doc, std::string_view name) {
  model::Page page = model::Page::make(name);
  const PageId id = page.id;
  model::testing::must_apply(doc, model::tx::Tx::make("Page").with(model::tx::TxOp::InsertPage{
                                      std::move(page), doc.pages.size()}));
  return id;
}

inline CommandContext context(const Document& doc, std::vector<NodeId> selection = {}) {
  CommandEnv env = CommandEnv::make(doc.pages[0].id);
  env.selection = std::move(selection);
  return CommandContext(std::move(env), doc);
}

}  // namespace commands::testing
