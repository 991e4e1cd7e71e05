#pragma once

// Test support (header only, included by the tools' tests): a session on a
// blank document with builders for placed objects, and an agent origin.
// Agent edits go straight into the history unless a test turns proposals on.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/session/session.hpp"
#include "app/tools/tool.hpp"
#include "model/tx/tx.hpp"

namespace app::tools::testing {

using model::NodeId;
using model::NodeKind;
using model::Parent;
using Tag = model::NodeKind::Tag;

inline session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

struct ToolFixture {
  std::unique_ptr<session::Session> s = session::Session::new_document(no_autosave());
  EditOrigin agent = EditOrigin::agent_named("Claude");

  ToolFixture() { s->set_coop_proposals(false); }

  [[nodiscard]] Parent page() const { return Parent::page(s->current_page()); }
  [[nodiscard]] const model::Document& doc() const { return s->shown(); }

  NodeId add(Parent parent, model::Node node) {
    auto entry = model::Subtree::make(std::make_shared<const model::Node>(std::move(node)));
    const NodeId id = entry.entries.front().id;
    auto tx = model::tx::Tx::make("add").append_child(s->committed(), parent,
                                                      std::move(entry.entries.front()));
    EXPECT_TRUE(s->commit(std::move(tx), "test.add"));
    return id;
  }
  NodeId rect(double x, double y, double w, double h, Parent parent, std::string_view name = "R") {
    return add(parent,
               model::Node::make(name, NodeKind(NodeKind::Rect{{x, y, x + w, y + h}, {}, {}})));
  }
  NodeId rect(double x, double y, double w, double h) { return rect(x, y, w, h, page()); }
  NodeId group(Parent parent, geom::Affine transform = {}, std::string_view name = "G") {
    model::Node g = model::Node::make(name, Tag::Group);
    g.transform = transform;
    return add(parent, std::move(g));
  }
  NodeId frame(double x, double y, double w, double h, Parent parent) {
    NodeKind::Frame f;
    f.rect = {x, y, x + w, y + h};
    return add(parent, model::Node::make("Board", NodeKind(f)));
  }
  void set(NodeId id, const std::function<void(model::Node&)>& change) {
    model::Node n = *s->committed().node(id)->node;
    change(n);
    ASSERT_TRUE(s->commit(model::tx::Tx::make("set").with(model::tx::TxOp::SetNode{
                              std::make_shared<const model::Node>(std::move(n)), id}),
                          "test.set"));
  }
  [[nodiscard]] std::string id(NodeId n) const { return id_text(doc(), n); }
  [[nodiscard]] const model::Node& node(NodeId n) const { return *doc().node(n)->node; }
};

}  // namespace app::tools::testing
