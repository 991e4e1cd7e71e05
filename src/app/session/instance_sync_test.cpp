// Edits to a main component reach its instances in the same undo step, on
// every road a user's or an agent's edit takes: a typed line (run at once or
// previewed in the command bar), the canvas host and an agent's proposal. Undo takes back both, and a save and reopen
// keeps the instance in step (no override appears).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/canvas_host/canvas_host.hpp"
#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "app/testing/sandbox.hpp"
#include "commands/geometry.hpp"
#include "commands/layout_edit.hpp"
#include "commands/tools/history_host.hpp"
#include "model/equality.hpp"
#include "model/motion/track.hpp"
#include "model/components/sync.hpp"
#include "model/node.hpp"

namespace app::session {
namespace {

namespace fs = std::filesystem;
using model::NodeId;
using model::NodeKind;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using fixture::no_autosave;

NodeId insert(Session& s, model::Node node) {
  model::Subtree sub = model::Subtree::make(std::make_shared<const model::Node>(std::move(node)));
  const NodeId id = sub.entries.front().id;
  const Parent page = Parent::page(s.current_page());
  const model::ChildList* kids = s.committed().children(page);
  EXPECT_TRUE(s.commit(
      Tx::make("add").with(TxOp::Insert{page, std::move(sub.entries), kids ? kids->size() : 0}),
      "add"));
  return id;
}

model::Node rect_node(geom::Rect r) {
  return model::Node::make("R", NodeKind(NodeKind::Rect{r, {}, {}}));
}

model::Node text_node(std::string_view text) {
  model::Node n =
      model::Node::make("T", NodeKind(NodeKind::Text{model::rich::TextRun::make(text)}));
  n.transform = geom::Affine::translate(0, 40);
  return n;
}

const model::NodeEntry* child_named(const model::Document& doc, NodeId parent,
                                    std::string_view name) {
  const model::ChildList* kids = doc.children(Parent::node(parent));
  if (kids == nullptr) return nullptr;
  for (const NodeId id : *kids) {
    const model::NodeEntry* e = doc.node(id);
    if (e != nullptr && e->node->name.view() == name) return e;
  }
  return nullptr;
}

// The nodes a scene is about, in one document.
struct Ids {
  NodeId main, rect, text, instance;
};

// The same nodes in another load of the document, found by uuid.
Ids ids_in(const model::Document& to, const model::Document& from, const Ids& ids) {
  const auto map = [&](NodeId id) {
    const model::NodeEntry* e = from.node(id);
    const auto found = e ? to.node_by_uuid(e->uuid) : std::nullopt;
    return found ? *found : NodeId();
  };
  return Ids{map(ids.main), map(ids.rect), map(ids.text), map(ids.instance)};
}

// A main component holding a rectangle R and a text T, and one instance of
// it beside, made through the session's own commands.
struct Scene {
  std::shared_ptr<shared::SharedHandle> handle =
      shared::SharedHandle::make(Session::new_document(no_autosave()));
  std::shared_ptr<canvas_host::CanvasHostImpl> canvas = canvas_host::CanvasHostImpl::make(handle);
  NodeId main, rect, text, instance;

  Scene() {
    handle->edit([&](Session& s) {
      s.set_coop_proposals(true);
      rect = insert(s, rect_node({0, 0, 20, 10}));
      text = insert(s, text_node("Hello"));
      auto made = s.run_command_with("component.make", std::nullopt,
                                     std::vector<NodeId>{rect, text}, {});
      ASSERT_TRUE(made) << made.error();
      ASSERT_TRUE(made->selection && made->selection->size() == 1);
      main = made->selection->front();
      auto placed =
          s.run_command_with("component.instance", std::nullopt, std::vector<NodeId>{main}, {});
      ASSERT_TRUE(placed) << placed.error();
      ASSERT_TRUE(placed->selection && placed->selection->size() == 1);
      instance = placed->selection->front();
    });
  }

  model::Document doc() const {
    return handle->read([](const Session& s) { return s.committed(); });
  }
  std::size_t steps() const {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  }
  Ids ids() const { return Ids{main, rect, text, instance}; }
};

// Whether every copy under the instance matches what the main component now
// makes of it, and the instance records no override.
::testing::AssertionResult in_step(const model::Document& doc, NodeId instance) {
  const model::NodeEntry* entry = doc.node(instance);
  if (entry == nullptr) return ::testing::AssertionFailure() << "the instance is gone";
  const auto* payload = entry->node->kind.get<NodeKind::Instance>();
  if (payload == nullptr) return ::testing::AssertionFailure() << "not an instance";
  if (!payload->overrides->empty())
    return ::testing::AssertionFailure() << payload->overrides->size() << " override(s)";
  if (auto sync = model::components::sync_instances(doc, std::nullopt, doc))
    return ::testing::AssertionFailure() << sync->ops.size() << " operation(s) out of step";
  return ::testing::AssertionSuccess();
}

std::string text_of(const model::NodeEntry* e) {
  const auto* t = e ? e->node->kind.get<NodeKind::Text>() : nullptr;
  return t ? std::string(t->run.text.view()) : std::string("<none>");
}

double width_of(const model::Document& doc, NodeId id) {
  const geom::Rect b = commands::node_world_bounds(doc, id);
  return b.x1 - b.x0;
}

enum class Edit { Fill, Resize, Text };
enum class Road { TypedLine, CommandBar, Canvas, Agent };

struct Case {
  const char* name;
  Road road;
  Edit edit;
};

// What was changed in the main, checked in the instance's copy.
bool copy_shows(const model::Document& doc, const Ids& f, Edit edit) {
  const model::NodeEntry* copy_r = child_named(doc, f.instance, "R");
  const model::NodeEntry* copy_t = child_named(doc, f.instance, "T");
  if (copy_r == nullptr || copy_t == nullptr) return false;
  switch (edit) {
    case Edit::Fill:
      return copy_r->node->paints && doc.node(f.rect)->node->paints &&
             *copy_r->node->paints == *doc.node(f.rect)->node->paints &&
             !copy_r->node->paints->empty();
    case Edit::Resize:
      return std::abs(width_of(doc, copy_r->id) - 40) < 1e-6;
    case Edit::Text:
      return text_of(copy_t) == "Bye";
  }
  return false;
}

void run_edit(Scene& f, const Case& c) {
  const bool agent = c.road == Road::Agent;
  const std::optional<std::string_view> owner =
      agent ? std::optional<std::string_view>("Claude") : std::nullopt;
  switch (c.road) {
    case Road::CommandBar:
      f.handle->edit([&](Session& s) {
        s.select_nodes({f.rect});
        s.preview_typed_line(c.edit == Edit::Fill ? "fill #ff0000" : "resize 40 10");
        const auto done =
            s.commit_typed_line(c.edit == Edit::Fill ? "fill #ff0000" : "resize 40 10");
        ASSERT_TRUE(std::holds_alternative<commands::engine::CommitResult::Done>(done.result));
      });
      return;
    case Road::TypedLine:
    case Road::Agent:
      f.handle->edit([&](Session& s) {
        if (c.edit == Edit::Text) {
          // Agents change text through their tools, which commit a
          // transaction of their own; a typed line has no text phrase.
          model::Node n = *s.target_document(agent).node(f.text)->node;
          n.kind = NodeKind(NodeKind::Text{model::rich::TextRun::make("Bye")});
          Tx tx = Tx::make("agent.update_object")
                      .with(TxOp::SetNode{std::make_shared<const model::Node>(n), f.text});
          if (agent) tx.owner = model::SharedText("Claude");
          ASSERT_TRUE(s.commit(std::move(tx), "agent.update_object"));
          return;
        }
        const NodeId target = f.rect;
        const char* line = c.edit == Edit::Fill ? "fill #ff0000" : "resize 40 10";
        auto ran = s.run_command_line(line, owner, std::vector<NodeId>{target});
        ASSERT_TRUE(ran) << ran.error();
      });
      if (agent) {
        f.handle->edit([](Session& s) {
          ASSERT_TRUE(s.finish_proposal(std::nullopt, std::nullopt));
          auto accepted = s.accept_proposal();
          ASSERT_TRUE(accepted) << accepted.error();
        });
      }
      return;
    case Road::Canvas:
      if (c.edit == Edit::Text) {
        f.canvas->edit_text(f.text, {}, "Bye");
      } else if (c.edit == Edit::Resize) {
        const NodeId ids[] = {f.rect};
        f.canvas->preview_transform(ids, geom::Affine::scale(2, 1));
        f.canvas->commit_preview("Scale");
      } else {
        // The canvas has no fill gesture; its text-format road carries a
        // ready transaction as the Properties panel's does.
        const model::Document doc = f.doc();
        model::Node n = *doc.node(f.rect)->node;
        model::paint::Paint red = model::paint::Paint::solid({1, 0, 0, 1});
        n.paints = std::make_shared<const std::vector<model::paint::Paint>>(1, red);
        f.canvas->apply_text_format(
            Tx::make("Fill").with(TxOp::SetNode{std::make_shared<const model::Node>(n), f.rect}),
            std::string("Fill"));
      }
      return;
  }
}

TEST(InstanceSync, MainEditsReachInstancesInOneStepOnEveryRoad) {
  const Case cases[] = {
      {"typed fill", Road::TypedLine, Edit::Fill},
      {"typed resize", Road::TypedLine, Edit::Resize},
      {"typed text", Road::TypedLine, Edit::Text},
      {"command bar fill", Road::CommandBar, Edit::Fill},
      {"command bar resize", Road::CommandBar, Edit::Resize},
      {"canvas fill", Road::Canvas, Edit::Fill},
      {"canvas resize", Road::Canvas, Edit::Resize},
      {"canvas text", Road::Canvas, Edit::Text},
      {"agent fill", Road::Agent, Edit::Fill},
      {"agent resize", Road::Agent, Edit::Resize},
      {"agent text", Road::Agent, Edit::Text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene f;
    const model::Document before = f.doc();
    ASSERT_TRUE(in_step(before, f.instance));
    ASSERT_FALSE(copy_shows(before, f.ids(), c.edit));
    const std::size_t steps = f.steps();

    run_edit(f, c);
    const model::Document after = f.doc();
    EXPECT_TRUE(copy_shows(after, f.ids(), c.edit));
    EXPECT_TRUE(in_step(after, f.instance));
    EXPECT_EQ(f.steps(), steps + 1);

    // One undo takes back the main's edit and the instance's answer.
    f.handle->edit([](Session& s) { ASSERT_TRUE(s.undo()); });
    const model::Document undone = f.doc();
    EXPECT_FALSE(copy_shows(undone, f.ids(), c.edit));
    EXPECT_TRUE(in_step(undone, f.instance));
    f.handle->edit([](Session& s) { ASSERT_TRUE(s.redo()); });

    // Saved and opened again, the instance is still in step.
    testing::Sandbox box;
    const fs::path file = box.root() / "c.mqli";
    const auto saved = f.handle->edit([&](Session& s) { return s.save(file, SaveMode::Refuse); });
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::Saved) << saved.error;
    auto reopened = Session::from_file(file, no_autosave());
    ASSERT_TRUE(reopened) << reopened.error();
    const model::Document& read = (*reopened)->committed();
    const Ids reread = ids_in(read, f.doc(), f.ids());
    EXPECT_TRUE(in_step(read, reread.instance));
    EXPECT_TRUE(copy_shows(read, reread, c.edit));
  }
}

// A canvas drag still open when the page changes is kept with its
// instances' answer in the same step.
TEST(InstanceSync, APreviewCommittedByAPageChangeReachesInstances) {
  Scene f;
  f.handle->edit([](Session& s) {
    model::Page page = model::Page::make("Other");
    page.id = model::PageId(7);
    ASSERT_TRUE(s.commit(Tx::make("page").with(TxOp::InsertPage{page, 1}), "page"));
  });
  const std::size_t steps = f.steps();
  const NodeId ids[] = {f.rect};
  f.canvas->preview_transform(ids, geom::Affine::scale(2, 1));
  f.handle->edit([](Session& s) { s.go_to_page(model::PageId(7)); });
  const model::Document after = f.doc();
  EXPECT_TRUE(copy_shows(after, f.ids(), Edit::Resize));
  EXPECT_TRUE(in_step(after, f.instance));
  EXPECT_EQ(f.steps(), steps + 1);
}

// Commands that sync their own edit (reset overrides) are not synced a
// second time: that would read the copies they made as the user's
// overrides and put back what the user reset.
TEST(InstanceSync, CommandsThatSyncThemselvesAreNotSyncedTwice) {
  Scene f;
  f.handle->edit([&](Session& s) {
    const model::NodeEntry* copy = child_named(s.committed(), f.instance, "R");
    ASSERT_NE(copy, nullptr);
    auto ran = s.run_command_line("fill #00ff00", std::nullopt, std::vector<NodeId>{copy->id});
    ASSERT_TRUE(ran) << ran.error();
  });
  const auto overrides = [&] {
    const model::Document doc = f.doc();
    return doc.node(f.instance)->node->kind.get<NodeKind::Instance>()->overrides->size();
  };
  ASSERT_EQ(overrides(), 1u);  // a fill typed on the copy is the user's override
  f.handle->edit([&](Session& s) {
    auto ran = s.run_command_with("component.reset_overrides", std::nullopt,
                                  std::vector<NodeId>{f.instance}, {});
    ASSERT_TRUE(ran) << ran.error();
  });
  EXPECT_EQ(overrides(), 0u);
  EXPECT_TRUE(in_step(f.doc(), f.instance));
}

// The one tool host records the same step in the window, over the session,
// as over a bare edit history, where the tool tests and mql-commands replay
// gestures: in both the instances follow in that step.
TEST(InstanceSync, ToolHostStepsReachInstancesInTheWindowAndInReplay) {
  for (const bool gesture : {true, false}) {
    SCOPED_TRACE(gesture ? "preview and commit" : "apply");
    Scene f;
    const model::Document start = f.doc();
    const model::PageId page = f.handle->read([](const Session& s) { return s.current_page(); });
    model::history::EditHistory replay =
        model::history::EditHistory::make(start, commands::auto_layout_hook);
    const auto window = canvas_host::make_tool_host(f.handle);
    commands::tools::HistoryToolHost bare(replay, page);
    model::Node wide = *start.node(f.rect)->node;
    wide.kind = NodeKind(NodeKind::Rect{{0, 0, 40, 10}, {}, {}});
    const Tx tx = Tx::make("Widen").with(
        TxOp::SetNode{std::make_shared<const model::Node>(std::move(wide)), f.rect});
    const std::size_t steps = f.steps();
    for (commands::tools::ToolHost* host : {static_cast<commands::tools::ToolHost*>(window.get()),
                                            static_cast<commands::tools::ToolHost*>(&bare)}) {
      if (gesture) {
        host->preview(tx);
        host->commit_preview("Widen");
      } else {
        host->apply(tx, "tool.widen");
      }
    }
    EXPECT_EQ(f.steps(), steps + 1);
    EXPECT_EQ(replay.undo_count(), 1u);
    for (const model::Document& doc : {f.doc(), replay.document()}) {
      EXPECT_TRUE(copy_shows(doc, f.ids(), Edit::Resize));
      EXPECT_TRUE(in_step(doc, f.instance));
    }
    EXPECT_TRUE(model::content_equal(f.doc(), replay.document()));
  }
}

// A key drag ends like every other gesture: the instances of the main
// component it changed follow in the same step.
TEST(InstanceSync, KeyDragsReachInstances) {
  Scene f;
  f.handle->edit([&](Session& s) {
    s.select_nodes({f.rect});
    auto keyed = s.add_keyframes();
    ASSERT_TRUE(keyed) << keyed.error();
  });
  ASSERT_TRUE(in_step(f.doc(), f.instance));
  const std::size_t steps = f.steps();
  f.handle->edit([&](Session& s) {
    const Session::KeyRef key{f.rect, 0.0};
    ASSERT_TRUE(s.drag_keyframes(std::span(&key, 1), 500.0));
    ASSERT_TRUE(s.finish_keyframe_drag({{f.rect, 500.0}}));
  });
  const model::Document after = f.doc();
  EXPECT_EQ(f.steps(), steps + 1);
  const model::NodeEntry* copy = child_named(after, f.instance, "R");
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->node->motion, nullptr);
  EXPECT_EQ(model::motion::Motion::key_times(*copy->node->motion), std::vector<double>{500.0});
  EXPECT_TRUE(in_step(after, f.instance));
}

}  // namespace
}  // namespace app::session
