#include <gtest/gtest.h>

#include "model/history/history.hpp"
#include "model/history/history_testing.hpp"

namespace model::history {
namespace {

using testing::name_of;
using testing::rename;
using testing::Shapes;
using tx::Tx;
using tx::TxOp;

TEST(LivePreview, TwoPreviewsThenCancelOrCommit) {
  const Shapes s;
  for (const bool commit : {false, true}) {
    EditHistory h = EditHistory::make(s.doc);
    ASSERT_TRUE(h.preview(rename(s.doc, s.a, "first"), EditMeta::make("tool.gesture")).has_value());
    EXPECT_TRUE(h.preview_open());
    EXPECT_EQ(name_of(h.document(), s.a), "first");
    EXPECT_TRUE(Document::same_content(h.base(), s.doc));
    // Each state is computed from the start, so the first one does not pile up.
    ASSERT_TRUE(
        h.preview(rename(h.base(), s.b, "second"), EditMeta::make("tool.gesture")).has_value());
    EXPECT_EQ(name_of(h.document(), s.a), "A");
    EXPECT_EQ(name_of(h.document(), s.b), "second");
    EXPECT_TRUE(Document::same_content(h.live_preview()->start, s.doc));
    EXPECT_EQ(h.undo_count(), 0u);

    if (!commit) {
      ASSERT_TRUE(h.cancel_preview().has_value());
      EXPECT_FALSE(h.preview_open());
      EXPECT_TRUE(Document::same_content(h.document(), s.doc));
      EXPECT_EQ(h.undo_count(), 0u);
      continue;
    }
    ASSERT_TRUE(h.commit_preview().has_value());
    EXPECT_FALSE(h.preview_open());
    ASSERT_EQ(h.undo_count(), 1u);
    const HistoryStep& step = *h.last_step();
    ASSERT_EQ(step.forward.ops.size(), 1u);
    EXPECT_EQ(step.forward.ops[0].get<TxOp::SetNode>()->id, s.b);
    EXPECT_EQ(h.total_bytes(), step.size);
    ASSERT_TRUE(h.undo().has_value());
    EXPECT_TRUE(Document::diff(s.doc, h.document()).empty());
  }
}

TEST(LivePreview, AFailingPreviewKeepsTheLastGoodOne) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  ASSERT_TRUE(h.preview(rename(s.doc, s.a, "good"), EditMeta()).has_value());
  const Document shown = h.document();
  auto bad = h.preview(Tx::make("Bad").with(TxOp::Remove{NodeId(4'000'000'000)}), EditMeta());
  EXPECT_EQ(bad.error(),
            HistoryError(HistoryError::Tx{TxError::NoSuchNode{NodeId(4'000'000'000)}}));
  EXPECT_TRUE(Document::same_content(h.document(), shown));
  ASSERT_TRUE(h.commit_preview().has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "good");
  EXPECT_EQ(h.undo_count(), 1u);
}

TEST(LivePreview, WhatAnOpenPreviewRefuses) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  EXPECT_EQ(h.commit_preview().error(), HistoryError(HistoryError::NoPreview{}));
  EXPECT_EQ(h.cancel_preview().error(), HistoryError(HistoryError::NoPreview{}));

  ASSERT_TRUE(h.apply_without_meta(rename(s.doc, s.c, "c")).has_value());
  ASSERT_TRUE(h.undo().has_value());  // one redo step waiting
  ASSERT_TRUE(h.preview(rename(h.document(), s.a, "p"), EditMeta()).has_value());
  const Document shown = h.document();
  const HistoryError open = HistoryError::PreviewOpen{};
  EXPECT_EQ(h.apply(rename(shown, s.b, "x"), EditMeta()).error(), open);
  EXPECT_EQ(h.apply_at(rename(shown, s.b, "x"), EditMeta()).error(), open);
  EXPECT_EQ(h.amend_last(rename(shown, s.b, "x")).error(), open);
  EXPECT_EQ(h.redo().error(), open);
  EXPECT_EQ(h.go_to(1).error(), open);
  EXPECT_TRUE(Document::same_content(h.document(), shown));
  EXPECT_TRUE(h.preview_open());

  // Committing ends the redo branch.
  ASSERT_TRUE(h.commit_preview().has_value());
  EXPECT_EQ(h.redo_count(), 0u);
}

TEST(LivePreview, UndoClosesAnOpenPreview) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  ASSERT_TRUE(h.apply_without_meta(rename(s.doc, s.c, "c")).has_value());
  const Document before = h.document();
  EditMeta meta = EditMeta::make("tool.gesture").with_selection({s.a, NodeId(4'000'000'000)}, {});
  meta.page_before = s.page;
  ASSERT_TRUE(h.preview(rename(before, s.a, "p"), meta).has_value());

  auto out = h.undo();
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->closed_preview);
  EXPECT_EQ(out->page, s.page);
  EXPECT_EQ(out->selection, std::vector<NodeId>{s.a});
  EXPECT_EQ(out->diff.nodes, (std::vector<NodeChange>{{s.a, DiffKind::Changed, true, false}}));
  EXPECT_FALSE(h.preview_open());
  EXPECT_TRUE(Document::same_content(h.document(), before));
  EXPECT_EQ(h.undo_count(), 1u);
  EXPECT_EQ(h.redo_count(), 0u);

  // undo_and_discard that only closes a preview discards nothing.
  ASSERT_TRUE(h.preview(rename(before, s.a, "p"), meta).has_value());
  ASSERT_TRUE(h.undo_and_discard().has_value());
  EXPECT_EQ(h.undo_count(), 1u);

  // go_to backwards closes the preview with its first undo, then walks on.
  ASSERT_TRUE(h.preview(rename(before, s.a, "p"), meta).has_value());
  ASSERT_TRUE(h.go_to(0).has_value());
  EXPECT_FALSE(h.preview_open());
  EXPECT_EQ(h.undo_count(), 0u);
  EXPECT_TRUE(Document::diff(s.doc, h.document()).empty());
}

TEST(LivePreview, LockedDocument) {
  const Shapes s;
  Document locked = s.doc;
  testing::must_apply(locked, Tx::make("Lock").with(TxOp::SetDocumentInfo{locked.name, true}));
  EditHistory h = EditHistory::make(locked);
  EXPECT_EQ(h.preview(rename(locked, s.a, "x"), EditMeta()).error(),
            HistoryError(HistoryError::Locked{}));
  EXPECT_FALSE(h.preview_open());
  ASSERT_TRUE(
      h.preview(Tx::make("Unlock").with(TxOp::SetDocumentInfo{locked.name, false}), EditMeta())
          .has_value());
  // Replacing is judged against the start, which is still locked.
  EXPECT_EQ(h.preview(rename(locked, s.a, "x"), EditMeta()).error(),
            HistoryError(HistoryError::Locked{}));
  // Undo closes the preview whatever the lock.
  auto out = h.undo();
  ASSERT_TRUE(out.has_value());
  EXPECT_TRUE(out->closed_preview);
  EXPECT_TRUE(h.document().locked);
}

TEST(LivePreview, TheHookRunsOnEveryStateFromTheStart) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc, &testing::counting_hook);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(h.preview(rename(h.base(), s.a, std::to_string(i)), EditMeta()).has_value());
    EXPECT_EQ(testing::hook_runs(h.document()), 1);
  }
  ASSERT_TRUE(h.commit_preview().has_value());
  EXPECT_EQ(h.last_step()->forward.ops.size(), 2u);
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(testing::hook_runs(h.document()), 0);
}

}  // namespace
}  // namespace model::history
