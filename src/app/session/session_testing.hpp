#pragma once

// Test support (header only, included by the session's tests): a session
// without autosave on a blank document holding two rectangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/session.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::session {

// What tests set directly to build a scene that the operations would take
// long to reach. Never for the program's own code.
struct SessionTestAccess {
  static CoopState& coop(Session& s) { return s.coop_; }
  static commands::TimelinePlayer& player(Session& s) { return s.player_; }
  static commands::DrawSettings& draw(Session& s) { return s.draw_; }
  static std::optional<model::NodeId>& active_layer(Session& s) { return s.active_layer_; }
  static model::paint::Paint& text_fill(Session& s) { return s.text_fill_; }
  // For a scene the history holds without the session's bookkeeping.
  static model::history::EditHistory& history(Session& s) { return s.history_; }
};

}  // namespace app::session

namespace app::session::fixture {

using model::NodeId;
using model::Parent;
using model::tx::Tx;
using Tag = model::NodeKind::Tag;
using Kinds = std::vector<ChangeKind>;

inline AutosaveConfig no_autosave() {
  AutosaveConfig c;
  c.enabled = false;
  return c;
}

// A session on a blank document holding rectangles A and B; both queues
// drained.
struct Fixture {
  std::unique_ptr<Session> s = Session::new_document(no_autosave());
  NodeId a, b;

  Fixture() {
    a = add("A");
    b = add("B");
    (void)s->take_changes();
    (void)s->take_events();
  }
  Tx insert(std::string_view name) {
    return Tx::make("draw.shape")
        .append_child(s->committed(), Parent::page(s->current_page()),
                      model::testing::fresh(Tag::Rect, name));
  }
  NodeId add(std::string_view name) {
    Tx tx = insert(name);
    const NodeId id = tx.ops[0].get<model::tx::TxOp::Insert>()->entries[0].id;
    EXPECT_TRUE(s->commit(std::move(tx), "draw.shape"));
    return id;
  }
  Tx rename(NodeId id, std::string_view name, bool agent = false) {
    model::Node node = *s->shown().node(id)->node;
    node.name = model::SharedText(name);
    Tx tx = Tx::make("rename").with(
        model::tx::TxOp::SetNode{std::make_shared<const model::Node>(node), id});
    if (agent) tx.owner = model::SharedText("Claude");
    return tx;
  }
  std::string name(const model::Document& doc, NodeId id) const {
    return std::string(doc.node(id)->node->name.view());
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const Event& e : s->take_events()) out.push_back(e.name);
    return out;
  }
};

// The kinds as the edit wrapper delivers them: each once, in the order of
// its first appearance.
inline Kinds delivered(const std::vector<ChangeKind>& queued) {
  Kinds out;
  for (ChangeKind k : queued) {
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

}  // namespace app::session::fixture
