#pragma once

// Helpers shared by the tests of transactions, diff and history: building
// small documents through transactions, checking a document's invariants,
// and a deep picture of a document to prove that nothing changed.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "model/tx/tx.hpp"

namespace model::testing {

inline std::shared_ptr<const Node> content(NodeKind::Tag tag, std::string_view name = "n") {
  return std::make_shared<const Node>(Node::make(name, tag));
}

// A childless record with a fresh id and uuid.
inline NodeEntry fresh(NodeKind::Tag tag, std::string_view name = "n") {
  return Subtree::make(content(tag, name)).entries.front();
}

// Applies `tx` to `doc`, failing the test on an error.
inline void must_apply(Document& doc, const tx::Tx& tx) {
  auto out = tx::apply(doc, tx);
  ASSERT_TRUE(out.has_value()) << message(out.error());
  doc = std::move(out->document);
}

// Appends a new node under `parent` through a transaction; returns its id.
inline NodeId add(Document& doc, Parent parent, NodeKind::Tag tag, std::string_view name = "n") {
  NodeEntry entry = fresh(tag, name);
  const NodeId id = entry.id;
  must_apply(doc, tx::Tx::make("Add").append_child(doc, parent, std::move(entry)));
  return id;
}

inline PageId first_page(const Document& doc) {
  return doc.pages[0].id;
}

// Every invariant of a document; empty when all hold, else what broke.
inline std::string broken_invariant(const Document& doc) {
  if (doc.pages.empty()) return "no pages";
  std::size_t listed = 0;
  std::vector<std::uint64_t> page_ids;
  for (const Page& page : doc.pages) {
    for (std::uint64_t seen : page_ids) {
      if (seen == page.id.value) return "two pages share an id";
    }
    page_ids.push_back(page.id.value);
    for (NodeId child : page.children) {
      const NodeEntry* entry = doc.node(child);
      if (!entry) return "a page lists a missing node";
      if (entry->parent != Parent::page(page.id)) return "a top-level node names another parent";
      ++listed;
    }
  }
  for (const auto& [id, entry] : doc.nodes) {
    if (entry->id != id) return "an entry's id differs from its key";
    if (!entry->node) return "an entry without content";
    const NodeId* by_uuid = doc.uuids.find(entry->uuid.bytes);
    if (!by_uuid || *by_uuid != id) return "the uuid index misses a node";
    if (!entry->children.empty() && !entry->node->kind.is_container()) {
      return "a node that is no container holds children";
    }
    for (NodeId child : entry->children) {
      const NodeEntry* kid = doc.node(child);
      if (!kid) return "a node lists a missing child";
      if (kid->parent != Parent::node(id)) return "a child names another parent";
      ++listed;
    }
    // Reaches a page within as many steps as there are nodes.
    if (!doc.page_of(id)) return "a node is not under a page";
    const auto* siblings = doc.children(entry->parent);
    if (!siblings) return "a node's parent is missing";
    std::size_t times = 0;
    for (NodeId sibling : *siblings) times += sibling == id ? 1 : 0;
    if (times != 1) return "a node is not listed exactly once by its parent";
  }
  if (listed != doc.nodes.size()) return "child lists and the node map disagree";
  if (doc.uuids.size() != doc.nodes.size()) return "the uuid index has stray entries";
  return {};
}

// Everything a document holds, with shared records by identity and lists by
// value: equal pictures mean the same content, page order and child orders.
struct DocPicture {
  struct EntryPicture {
    NodeId id;
    base::Uuid uuid;
    Parent parent;
    std::vector<NodeId> children;
    std::shared_ptr<const Node> node;
    // Content by identity, else field by field (SetMotion's inverse makes an
    // equal new record).
    friend bool operator==(const EntryPicture& a, const EntryPicture& b) {
      return a.id == b.id && a.uuid == b.uuid && a.parent == b.parent && a.children == b.children &&
             (a.node == b.node || *a.node == *b.node);
    }
  };
  std::string name;
  bool locked = false;
  std::vector<Page> pages;
  std::vector<EntryPicture> nodes;
  std::vector<std::pair<UuidKey, NodeId>> uuids;
  std::vector<std::pair<std::string, const void*>> images;
  AttrMap attrs;
  std::vector<std::pair<std::uint64_t, const void*>> tokens, styles, variables;
  std::vector<std::string> modes;
  std::string mode;
  friend bool operator==(const DocPicture&, const DocPicture&) = default;
};

inline DocPicture picture(const Document& doc) {
  DocPicture p;
  p.name = doc.name.str();
  p.locked = doc.locked;
  for (const Page& page : doc.pages) p.pages.push_back(page);
  for (const auto& [id, entry] : doc.nodes) {
    p.nodes.push_back(
        {entry->id, entry->uuid, entry->parent, entry->children.to_vector(), entry->node});
  }
  for (const auto& [key, id] : doc.uuids) p.uuids.emplace_back(key, id);
  for (const auto& [key, image] : doc.images) p.images.emplace_back(key.str(), image.get());
  p.attrs = doc.attrs;
  for (const auto& [id, token] : doc.tokens) p.tokens.emplace_back(id, token.get());
  for (const auto& [id, style] : doc.text_styles) p.styles.emplace_back(id, style.get());
  for (const auto& [id, variable] : doc.mode_variables)
    p.variables.emplace_back(id, variable.get());
  for (const SharedText& mode : doc.modes) p.modes.push_back(mode.str());
  p.mode = doc.mode.str();
  return p;
}

// A short listing for failure messages.
inline void PrintTo(const DocPicture& p, std::ostream* out) {
  *out << "\n  name " << p.name << (p.locked ? " (locked)" : "") << ", mode '" << p.mode << "' of "
       << p.modes.size() << ", " << p.images.size() << " images, " << p.tokens.size() << " tokens, "
       << p.styles.size() << " styles, " << p.variables.size() << " variables, " << p.attrs.size()
       << " attrs";
  for (const Page& page : p.pages) {
    *out << "\n  page " << page.id.value << " '" << page.name.view() << "' attrs "
         << page.attrs.size() << " guides " << page.guides->size() << ":";
    for (NodeId id : page.children) *out << " " << id.value;
  }
  for (const auto& e : p.nodes) {
    *out << "\n  node " << e.id.value << " under " << debug_string(e.parent) << " '"
         << e.node->name.view() << "' " << e.node->kind.word() << ":";
    for (NodeId id : e.children) *out << " " << id.value;
  }
  *out << "\n  " << p.uuids.size() << " uuids";
}

}  // namespace model::testing
