#include "commands/engine.hpp"

#include <gtest/gtest.h>

#include "commands/line_testing.hpp"
#include "commands/test_support.hpp"

namespace commands::engine {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;
using model::history::EditHistory;

struct Bar {
  Document doc;
  NodeId a;
  CommandEnv env;
  EditHistory history;
  LineEngine engine;

  Bar()
      : history(EditHistory::make(Document{})) {
    a = add(doc, doc.pages[0].id, node_of(Tag::Rect, "alpha"));
    history = EditHistory::make(doc);
    env = CommandEnv::make(doc.pages[0].id);
    env.selection = {a};
  }
  void type(std::string_view text) { preview_line(engine, line_registry(), history, env, text); }
  double x() const { return history.document().node(a)->node->transform.e; }
};

TEST(CommandBar, EachTextPreviewsFromTheCommittedDocument) {
  Bar bar;
  bar.type("move 10");
  EXPECT_TRUE(std::holds_alternative<LineStatus::Previewing>(bar.engine.status.state));
  EXPECT_EQ(bar.x(), 10.0);
  bar.type("move 20");
  EXPECT_EQ(bar.x(), 20.0);
  EXPECT_EQ(status_text(bar.engine), "Preview: move 20");

  const CommitResult r = commit_line(bar.engine, bar.history, bar.env);
  ASSERT_TRUE(std::holds_alternative<CommitResult::Done>(r.result));
  EXPECT_EQ(std::get<CommitResult::Done>(r.result).steps, 1u);
  EXPECT_FALSE(std::get<CommitResult::Done>(r.result).selection);
  EXPECT_EQ(bar.x(), 20.0);
  ASSERT_EQ(bar.history.undo_count(), 1u);
  const auto* step = bar.history.last_step();
  EXPECT_EQ(step->label, "move 20");
  EXPECT_EQ(*step->meta.op, "t.move");
  EXPECT_EQ(*step->meta.selection_before, std::vector<NodeId>{bar.a});
  EXPECT_EQ(step->meta.page_before, bar.env.page);
  EXPECT_TRUE(bar.engine.line.empty());
  EXPECT_EQ(status_text(bar.engine), "");
}

TEST(CommandBar, EscapeRestoresTheCommittedDocumentExactly) {
  Bar bar;
  const auto before = model::testing::picture(bar.history.document());
  bar.type("move 10");
  bar.type("/move 30");
  cancel_line(bar.engine, bar.history);
  EXPECT_FALSE(bar.history.preview_open());
  EXPECT_EQ(model::testing::picture(bar.history.document()), before);
  EXPECT_EQ(bar.history.undo_count(), 0u);
  EXPECT_TRUE(std::holds_alternative<CommitResult::Nothing>(
      commit_line(bar.engine, bar.history, bar.env).result));
}

TEST(CommandBar, EffectsOnlyLinesRecordNothing) {
  Bar bar;
  bar.type("go draw | deselect");
  EXPECT_TRUE(std::holds_alternative<LineStatus::NotPreviewable>(bar.engine.status.state));
  EXPECT_EQ(status_text(bar.engine), "Enter runs it");
  const CommitResult r = commit_line(bar.engine, bar.history, bar.env);
  const auto& done = std::get<CommitResult::Done>(r.result);
  EXPECT_EQ(done.effects.size(), 2u);
  EXPECT_EQ(done.selection, std::vector<NodeId>{});
  EXPECT_EQ(done.steps, 2u);
  EXPECT_EQ(bar.history.undo_count(), 0u);
}

TEST(CommandBar, MixedLineCommitsOneChainStep) {
  Bar bar;
  bar.type("move 5 then name Box");
  EXPECT_TRUE(std::holds_alternative<LineStatus::NotPreviewable>(bar.engine.status.state));
  EXPECT_FALSE(bar.history.preview_open());
  EXPECT_EQ(bar.x(), 0.0);
  const CommitResult r = commit_line(bar.engine, bar.history, bar.env);
  ASSERT_TRUE(std::holds_alternative<CommitResult::Done>(r.result));
  ASSERT_EQ(bar.history.undo_count(), 1u);
  EXPECT_EQ(*bar.history.last_step()->meta.op, "chain");
  EXPECT_EQ(bar.history.last_step()->label, "move 5 then name Box");
  EXPECT_EQ(bar.x(), 5.0);
  EXPECT_EQ(bar.history.document().node(bar.a)->node->name, "Box");
}

TEST(CommandBar, EnterOnAnErrorHandsTheLineOver) {
  Bar bar;
  bar.type("move 5");
  bar.type("  /frobnicate now ");
  EXPECT_FALSE(bar.history.preview_open());
  EXPECT_EQ(status_text(bar.engine), "For Claude: no-match#0");
  const CommitResult r = commit_line(bar.engine, bar.history, bar.env);
  ASSERT_TRUE(std::holds_alternative<CommitResult::HandOver>(r.result));
  EXPECT_EQ(std::get<CommitResult::HandOver>(r.result).line, "frobnicate now");
  EXPECT_EQ(bar.x(), 0.0);
  EXPECT_EQ(bar.history.undo_count(), 0u);
  EXPECT_TRUE(std::holds_alternative<LineStatus::Idle>(bar.engine.status.state));

  bar.type("   ");
  EXPECT_TRUE(std::holds_alternative<CommitResult::Nothing>(
      commit_line(bar.engine, bar.history, bar.env).result));
}

TEST(CommandBar, ALockedDocumentRefusesTheCommit) {
  Bar bar;
  auto locked = EditHistory::make([&] {
    Document d = bar.doc;
    d.locked = true;
    return d;
  }());
  preview_line(bar.engine, line_registry(), locked, bar.env, "move 5");
  EXPECT_TRUE(std::holds_alternative<LineStatus::NotPreviewable>(bar.engine.status.state));
  const CommitResult r = commit_line(bar.engine, locked, bar.env);
  ASSERT_TRUE(std::holds_alternative<CommitResult::HistoryFailed>(r.result));
  EXPECT_EQ(locked.undo_count(), 0u);
}

}  // namespace
}  // namespace commands::engine
