#include "model/history/fork.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "model/history/history.hpp"
#include "model/history/history_testing.hpp"

namespace model::history {
namespace {

using testing::name_of;
using testing::rename;
using testing::Shapes;
using tx::Tx;
using tx::TxOp;

// A fork that renames A and adds a rectangle on the page.
DocFork proposal(const Document& doc, const Shapes& s, NodeId* added = nullptr) {
  DocFork fork = DocFork::new_ai(doc, "Tidy up", "agent");
  EXPECT_TRUE(fork.apply(rename(fork.working(), s.a, "Renamed")).has_value());
  NodeEntry entry = testing::fresh(NodeKind::Tag::Rect, "New");
  if (added) *added = entry.id;
  EXPECT_TRUE(
      fork.apply(Tx::make("ignored").append_child(fork.working(), Parent::page(s.page), entry))
          .has_value());
  return fork;
}

TEST(DocFork, CollectsOperationsAndTheirInverses) {
  const Shapes s;
  DocFork fork = proposal(s.doc, s);
  EXPECT_EQ(fork.label(), "AI: Tidy up");
  EXPECT_EQ(fork.owner(), SharedText("agent"));
  EXPECT_TRUE(Document::same_content(fork.base(), s.doc));
  ASSERT_EQ(fork.forward_ops().size(), 2u);
  ASSERT_EQ(fork.inverse_ops().size(), 2u);
  EXPECT_NE(fork.inverse_ops()[0].get<TxOp::Remove>(), nullptr);  // the last change's first
  EXPECT_NE(fork.inverse_ops()[1].get<TxOp::SetNode>(), nullptr);

  Tx undo_all = Tx::make("u");
  undo_all.ops = fork.inverse_ops();
  auto back = tx::apply(fork.working(), undo_all);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(Document::diff(s.doc, back->document).empty());

  // A failing transaction leaves the fork as it was.
  const Document working = fork.working();
  auto failed =
      fork.apply(Tx::make("bad").with(TxOp::Remove{s.b}).with(TxOp::Remove{NodeId(4'000'000'000)}));
  EXPECT_EQ(failed.error(), TxError(TxError::NoSuchNode{NodeId(4'000'000'000)}));
  EXPECT_TRUE(Document::same_content(fork.working(), working));
  EXPECT_EQ(fork.forward_ops().size(), 2u);
  EXPECT_EQ(fork.inverse_ops().size(), 2u);
}

TEST(DocFork, Labels) {
  const Document doc;
  for (std::string_view text : {"", "  padded  ", "Make it blue", "Ünïcode ✓"}) {
    DocFork fork = DocFork::new_ai(doc, text, "codex");
    EXPECT_EQ(fork.label().str(), "AI: " + std::string(text));
    fork.set_ai_label(text);
    EXPECT_EQ(fork.label().str(), "AI: " + std::string(text));
  }
  const DocFork plain = DocFork::make(doc, "Proposal", std::nullopt);
  EXPECT_EQ(plain.label(), "Proposal");
  EXPECT_FALSE(plain.owner());
}

TEST(DocFork, MergesIntoAnUnchangedHistoryAsItIs) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc, &testing::counting_hook);
  DocFork fork = proposal(h.document(), s);
  const Document working = fork.working();
  auto merged = h.merge_fork(std::move(fork));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->nodes.size(), 2u);  // A changed, the new node added
  EXPECT_TRUE(Document::same_content(h.document(), working));
  EXPECT_EQ(testing::hook_runs(h.document()), 0);  // no hook on merge
  ASSERT_EQ(h.undo_count(), 1u);
  EXPECT_EQ(h.last_step()->label, "AI: Tidy up");
  EXPECT_EQ(h.last_step()->owner, SharedText("agent"));

  auto undone = h.undo();
  ASSERT_TRUE(undone.has_value());
  EXPECT_TRUE(Document::diff(s.doc, h.document()).empty());
  EXPECT_TRUE(undone->selection.empty());
  EXPECT_FALSE(undone->page);
}

TEST(DocFork, ReplaysOnAChangedDocument) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  NodeId added;
  DocFork fork = proposal(h.document(), s, &added);
  ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.c, "User")).has_value());

  auto merged = h.merge_fork(std::move(fork));
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "Renamed");
  EXPECT_EQ(name_of(h.document(), s.c), "User");
  EXPECT_NE(h.document().node(added), nullptr);
  EXPECT_EQ(h.undo_count(), 2u);

  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "A");
  EXPECT_EQ(h.document().node(added), nullptr);
  EXPECT_EQ(name_of(h.document(), s.c), "User");
}

TEST(DocFork, RefusedMerges) {
  const Shapes s;
  {
    // The user deleted what the fork changes.
    EditHistory h = EditHistory::make(s.doc);
    DocFork fork = proposal(h.document(), s);
    ASSERT_TRUE(h.apply_without_meta(Tx::make("Delete").with(TxOp::Remove{s.a})).has_value());
    const Document before = h.document();
    const std::uint64_t total = h.total_bytes();
    auto merged = h.merge_fork(std::move(fork));
    EXPECT_EQ(merged.error(), HistoryError(HistoryError::Conflict{TxError::NoSuchNode{s.a}}));
    EXPECT_EQ(debug_string(merged.error()),
              fmt::format("Conflict(NoSuchNode(NodeId({})))", s.a.value));
    EXPECT_TRUE(Document::same_content(h.document(), before));
    EXPECT_EQ(h.undo_count(), 1u);
    EXPECT_EQ(h.total_bytes(), total);
  }
  {
    // Locked, even when the fork would unlock.
    Document locked = s.doc;
    testing::must_apply(locked, Tx::make("Lock").with(TxOp::SetDocumentInfo{locked.name, true}));
    EditHistory h = EditHistory::make(locked);
    DocFork fork = DocFork::make(h.document(), "Unlock", std::nullopt);
    ASSERT_TRUE(
        fork.apply(Tx::make("u").with(TxOp::SetDocumentInfo{locked.name, false})).has_value());
    EXPECT_EQ(h.merge_fork(std::move(fork)).error(), HistoryError(HistoryError::Locked{}));
    EXPECT_TRUE(h.document().locked);
  }
  {
    EditHistory h = EditHistory::make(s.doc);
    DocFork fork = proposal(h.document(), s);
    ASSERT_TRUE(h.preview(rename(s.doc, s.b, "p"), EditMeta()).has_value());
    EXPECT_EQ(h.merge_fork(std::move(fork)).error(), HistoryError(HistoryError::PreviewOpen{}));
    EXPECT_EQ(h.undo_count(), 0u);
  }
}

}  // namespace
}  // namespace model::history
