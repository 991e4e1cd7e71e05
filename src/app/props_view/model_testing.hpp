#pragma once

// Test support: a blank session without autosave that tests fill with
// rectangles, frames and groups, and the Properties panel's settings.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/props_view/model.hpp"
#include "app/session/session.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace app::props_view::testing_doc {

using model::Node;
using model::NodeId;
using model::NodeKind;
using model::Parent;
using model::tx::Tx;
using session::Session;
using Tag = NodeKind::Tag;

inline session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

// A blank session the test fills with objects.
struct Doc {
  std::unique_ptr<Session> s = Session::new_document(no_autosave());
  PanelState state;

  NodeId add(Node node, std::optional<NodeId> parent = std::nullopt) {
    const Parent where = parent ? Parent::node(*parent) : Parent::page(s->current_page());
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
    const NodeId id = entry.id;
    EXPECT_TRUE(s->commit(Tx::make("add").append_child(s->committed(), where, std::move(entry)), "add"));
    return id;
  }
  NodeId rect(geom::Rect r, std::array<double, 4> radii = {}, double opacity = 1.0) {
    Node n = Node::make("R", Tag::Rect);
    auto* k = n.kind.get_mut<NodeKind::Rect>();
    k->rect = r;
    k->radii = radii;
    n.opacity = opacity;
    return add(std::move(n));
  }
  NodeId frame(std::string_view name, geom::Rect r, bool auto_layout = false, bool exported = true) {
    Node n = Node::make(name, Tag::Frame);
    auto* k = n.kind.get_mut<NodeKind::Frame>();
    k->rect = r;
    if (auto_layout) k->layout = model::AutoLayout{};
    n.exported = exported;
    return add(std::move(n));
  }
  PropsModel model(std::vector<NodeId> ids) {
    s->select_nodes(std::move(ids));
    return build_model(*s, state);
  }
};

}  // namespace app::props_view::testing_doc
