#include "model/history/history.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "model/history/history_testing.hpp"

namespace model::history {
namespace {

using testing::FakeClock;
using testing::name_of;
using testing::rename;
using testing::Shapes;
using tx::Tx;
using tx::TxOp;

TEST(HistoryError, TextsAreSentencesAndDebugFormsKeepTheDetail) {
  const HistoryError tx_error = HistoryError::Tx{TxError::NoSuchNode{NodeId(4)}};
  const HistoryError conflict = HistoryError::Conflict{TxError::IndexOutOfRange{5, 3}};
  EXPECT_EQ(message(tx_error),
            "The change could not be made: an object it needs is no longer there.");
  EXPECT_EQ(message(conflict),
            "The proposed changes no longer fit the document. The change could not be made: it "
            "names a place in a list that does not exist.");
  EXPECT_EQ(debug_string(tx_error), "Tx(NoSuchNode(NodeId(4)))");
  EXPECT_EQ(debug_string(conflict), "Conflict(IndexOutOfRange { index: 5, len: 3 })");
  EXPECT_EQ(message(HistoryError::PreviewOpen{}), "Finish the change in progress first.");
  EXPECT_EQ(message(HistoryError::NothingToUndo{}), "Nothing to undo.");
  EXPECT_EQ(message(HistoryError::NothingToRedo{}), "Nothing to redo.");
  EXPECT_EQ(message(HistoryError::NoPreview{}), "There is no change in progress.");
  EXPECT_EQ(message(HistoryError::Locked{}),
            "The document is locked. Unlock it from the project menu (Unlock Document) to change "
            "it.");
  EXPECT_EQ(debug_string(HistoryError::Locked{}), "Locked");
  // No display text carries an internal id or a variant name.
  const std::vector<HistoryError> all = {tx_error,
                                         conflict,
                                         HistoryError::PreviewOpen{},
                                         HistoryError::NothingToUndo{},
                                         HistoryError::NothingToRedo{},
                                         HistoryError::NoPreview{},
                                         HistoryError::Locked{}};
  for (const HistoryError& e : all) {
    for (std::string_view inner : {"NodeId", "Tx(", "Conflict", "Index"}) {
      EXPECT_EQ(message(e).find(inner), std::string::npos) << message(e);
    }
  }
}

// A change that leaves the document as it was is no step, whichever way it
// arrives, and takes nothing from the redo list.
TEST(EditHistory, AChangeThatChangesNothingRecordsNoStep) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  ASSERT_TRUE(h.apply_at(rename(h.document(), s.a, "First"), EditMeta()).has_value());
  ASSERT_TRUE(h.undo().has_value());
  ASSERT_EQ(h.redo_count(), 1u);
  struct Way {
    const char* name;
    std::function<bool(EditHistory&)> apply;
  };
  const Way ways[] = {
      {"apply_at",
       [&](EditHistory& e) {
         auto r = e.apply_at(rename(e.document(), s.b, "B"), EditMeta::make("x"));
         return r.has_value() && r->empty();
       }},
      {"apply",
       [&](EditHistory& e) {
         auto r = e.apply(rename(e.document(), s.b, "B"), EditMeta::make("x"));
         return r.has_value() && !*r;
       }},
      {"apply an empty transaction",
       [](EditHistory& e) { return e.apply_at(Tx::make("Nothing"), EditMeta()).has_value(); }},
      {"commit a preview that changes nothing",
       [&](EditHistory& e) {
         return e.preview(rename(e.document(), s.c, "C"), EditMeta()).has_value() &&
                e.commit_preview().has_value() && !e.preview_open();
       }},
      {"commit a preview brought back to the start",
       [&](EditHistory& e) {
         return e.preview(rename(e.base(), s.c, "Other"), EditMeta()).has_value() &&
                e.preview(rename(e.base(), s.c, "C"), EditMeta()).has_value() &&
                e.commit_preview().has_value();
       }},
  };
  for (const Way& way : ways) {
    const Document before = h.document();
    EXPECT_TRUE(way.apply(h)) << way.name;
    EXPECT_EQ(h.undo_count(), 0u) << way.name;
    EXPECT_EQ(h.redo_count(), 1u) << way.name;
    EXPECT_TRUE(Document::same_content(h.document(), before)) << way.name;
  }
  // A real change still records its step.
  ASSERT_TRUE(h.apply_at(rename(h.document(), s.b, "Second"), EditMeta()).has_value());
  EXPECT_EQ(h.undo_count(), 1u);
}

TEST(EditHistory, RecordsUndoesAndRedoes) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  EditMeta meta = EditMeta::make("layer.rename").with_selection({s.a, s.b}, {s.a});
  meta.page_before = s.page;
  auto changes = h.apply_at(rename(h.document(), s.a, "First"), meta);
  ASSERT_TRUE(changes.has_value());
  EXPECT_EQ(changes->nodes, (std::vector<NodeChange>{{s.a, DiffKind::Changed, true, false}}));
  EXPECT_EQ(name_of(h.document(), s.a), "First");
  ASSERT_EQ(h.undo_count(), 1u);
  const HistoryStep& step = *h.last_step();
  EXPECT_EQ(step.label, "Rename");
  EXPECT_EQ(*step.meta.op, "layer.rename");
  EXPECT_EQ(step.size, step.forward.size_estimate() + step.inverse.size_estimate());
  EXPECT_EQ(h.total_bytes(), step.size);

  // Undo keeps only the selected ids that still exist.
  ASSERT_TRUE(h.apply_without_meta(Tx::make("Delete").with(TxOp::Remove{s.b})).has_value());
  ASSERT_TRUE(h.undo().has_value());
  auto undone = h.undo();
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "A");
  EXPECT_EQ(undone->page, s.page);
  EXPECT_EQ(undone->selection, (std::vector<NodeId>{s.a, s.b}));
  EXPECT_FALSE(undone->closed_preview);
  EXPECT_EQ(h.total_bytes(), 0u);

  auto redone = h.redo();
  ASSERT_TRUE(redone.has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "First");
  EXPECT_EQ(redone->page, s.page);  // no page_after: page_before
  EXPECT_EQ(redone->selection, std::vector<NodeId>{s.a});
  EXPECT_EQ(redone->diff.nodes.size(), 1u);

  EXPECT_EQ(h.redo_count(), 1u);
  ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.c, "new")).has_value());
  EXPECT_EQ(h.redo_count(), 0u);
  EXPECT_EQ(h.redo().error(), HistoryError(HistoryError::NothingToRedo{}));

  EditHistory empty = EditHistory::make(s.doc);
  EXPECT_EQ(empty.undo().error(), HistoryError(HistoryError::NothingToUndo{}));
  EXPECT_EQ(empty.redo().error(), HistoryError(HistoryError::NothingToRedo{}));
}

TEST(EditHistory, RedoGoesToThePageAfterWhenSet) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  EditMeta meta;
  meta.page_before = PageId(1);
  meta.page_after = PageId(2);
  ASSERT_TRUE(h.apply_at(rename(h.document(), s.a, "x"), meta).has_value());
  EXPECT_EQ(h.undo()->page, PageId(1));
  EXPECT_EQ(h.redo()->page, PageId(2));
}

TEST(EditHistory, FailedApplyChangesNothing) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.a, "x")).has_value());
  const Document before = h.document();
  const std::uint64_t total = h.total_bytes();
  auto failed = h.apply(Tx::make("Bad").with(TxOp::Remove{NodeId(4'000'000'000)}), EditMeta());
  EXPECT_EQ(failed.error(),
            HistoryError(HistoryError::Tx{TxError::NoSuchNode{NodeId(4'000'000'000)}}));
  EXPECT_TRUE(Document::same_content(before, h.document()));
  EXPECT_EQ(h.undo_count(), 1u);
  EXPECT_EQ(h.total_bytes(), total);
}

TEST(EditHistory, LockAdmission) {
  const Shapes s;
  Document locked = s.doc;
  testing::must_apply(locked, Tx::make("Lock").with(TxOp::SetDocumentInfo{locked.name, true}));

  EditHistory h = EditHistory::make(locked);
  const HistoryError refused = HistoryError::Locked{};
  EXPECT_EQ(h.apply_without_meta(Tx::make("Nothing")).error(), refused);
  EXPECT_EQ(h.apply_without_meta(rename(locked, s.a, "x")).error(), refused);
  EXPECT_EQ(h.amend_last(rename(locked, s.a, "x")).error(), refused);
  EXPECT_EQ(h.apply_without_meta(Tx::make("Relock").with(TxOp::SetDocumentInfo{locked.name, true}))
                .error(),
            refused);
  EXPECT_EQ(h.apply_without_meta(Tx::make("Mixed")
                                     .with(TxOp::SetDocumentInfo{locked.name, false})
                                     .with(TxOp::Remove{s.a}))
                .error(),
            refused);
  EXPECT_EQ(h.undo_count(), 0u);

  // Renaming and unlocking at once is let through and recorded.
  ASSERT_TRUE(
      h.apply(Tx::make("Unlock").with(TxOp::SetDocumentInfo{SharedText("Open"), false}), EditMeta())
          .has_value());
  EXPECT_FALSE(h.document().locked);
  EXPECT_EQ(h.document().name, "Open");
  EXPECT_EQ(h.undo_count(), 1u);

  // Undo brings the lock back; then undo and redo are refused.
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_TRUE(h.document().locked);
  EXPECT_EQ(h.redo().error(), refused);
  EXPECT_EQ(h.redo_count(), 1u);
}

struct TwoCalls {
  const char* what;
  std::uint64_t gap_ms;
  bool same_op = true;
  bool second_has_op = true;
  bool same_keys = true;
  bool same_page = true;
  bool undo_between = false;
  bool folds = false;
};

TEST(EditHistory, Coalescing) {
  const TwoCalls cases[] = {
      {.what = "0.5 s apart", .gap_ms = 500, .folds = true},
      {.what = "0.999 s apart", .gap_ms = 999, .folds = true},
      {.what = "1.0 s apart", .gap_ms = 1000},
      {.what = "other touched keys", .gap_ms = 500, .same_keys = false},
      {.what = "no operation id", .gap_ms = 500, .second_has_op = false},
      {.what = "another operation id", .gap_ms = 500, .same_op = false},
      {.what = "another page", .gap_ms = 500, .same_page = false},
      {.what = "after an undo", .gap_ms = 500, .undo_between = true},
  };
  for (const TwoCalls& c : cases) {
    const Shapes s;
    FakeClock clock;
    EditHistory h = EditHistory::make(s.doc, nullptr, clock.clock());
    if (c.undo_between) {
      ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.c, "z")).has_value());
    }
    EditMeta first = EditMeta::make("properties.drag").with_selection({s.a}, {s.a});
    first.page_before = s.page;
    ASSERT_EQ(h.apply(rename(h.document(), s.a, "one", "Drag"), first), false) << c.what;
    if (c.undo_between) {
      // A step done and undone: the drag step is the newest again, with a
      // redo step waiting.
      ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.c, "zz")).has_value());
      ASSERT_TRUE(h.undo().has_value());
    }
    clock.advance_ms(c.gap_ms);

    EditMeta second =
        c.second_has_op ? EditMeta::make(c.same_op ? "properties.drag" : "other") : EditMeta();
    second = std::move(second).with_selection({s.a}, {s.b});
    second.page_before = c.same_page ? std::optional(s.page) : std::optional(PageId(1));
    const NodeId target = c.same_keys ? s.a : s.b;
    const std::size_t steps = h.undo_count();
    auto folded = h.apply(rename(h.document(), target, "two", "Second"), second);
    ASSERT_TRUE(folded.has_value()) << c.what;
    EXPECT_EQ(*folded, c.folds) << c.what;
    EXPECT_EQ(h.redo_count(), 0u) << c.what;
    if (!c.folds) {
      EXPECT_EQ(h.undo_count(), steps + 1) << c.what;
      continue;
    }
    ASSERT_EQ(h.undo_count(), 1u) << c.what;
    const HistoryStep& step = *h.last_step();
    EXPECT_EQ(step.label, "Drag") << c.what;
    ASSERT_EQ(step.forward.ops.size(), 2u);
    EXPECT_EQ(step.forward.ops[1].get<TxOp::SetNode>()->node->name, "two");
    ASSERT_EQ(step.inverse.ops.size(), 2u);
    EXPECT_EQ(step.inverse.ops[0].get<TxOp::SetNode>()->node->name, "one");
    EXPECT_EQ(step.inverse.ops[1].get<TxOp::SetNode>()->node->name, "A");
    EXPECT_EQ(*step.meta.selection_after, std::vector<NodeId>{s.b});
    EXPECT_EQ(*step.meta.selection_before, std::vector<NodeId>{s.a});
    EXPECT_EQ(step.time, clock.now());
    EXPECT_EQ(step.size, step.forward.size_estimate() + step.inverse.size_estimate());
    EXPECT_EQ(h.total_bytes(), step.size);
    ASSERT_TRUE(h.undo().has_value());
    EXPECT_EQ(name_of(h.document(), s.a), "A") << c.what;
  }
}

TEST(EditHistory, ChainsKeepFoldingWhileEachChangeIsQuick) {
  const Shapes s;
  FakeClock clock;
  EditHistory h = EditHistory::make(s.doc, nullptr, clock.clock());
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(
        h.apply(rename(h.document(), s.a, std::to_string(i)), EditMeta::make("drag")).has_value());
    clock.advance_ms(600);  // 5.4 s in all, never 1 s between two
  }
  EXPECT_EQ(h.undo_count(), 1u);
  EXPECT_EQ(h.last_step()->forward.ops.size(), 10u);
}

TEST(EditHistory, TheHookNeverDecidesCoalescing) {
  const Shapes s;
  FakeClock clock;
  EditHistory h = EditHistory::make(s.doc, &testing::counting_hook, clock.clock());
  ASSERT_EQ(h.apply(rename(h.document(), s.a, "one"), EditMeta::make("drag")), false);
  // The hook's operation is applied and recorded, its key is not.
  EXPECT_EQ(testing::hook_runs(h.document()), 1);
  EXPECT_EQ(h.last_step()->forward.ops.size(), 2u);
  EXPECT_EQ(h.last_step()->touched_keys, std::vector<tx::TouchedKey>{tx::TouchedKey::node(s.a)});
  clock.advance_ms(100);
  ASSERT_EQ(h.apply(rename(h.document(), s.a, "two"), EditMeta::make("drag")), true);
  EXPECT_EQ(testing::hook_runs(h.document()), 2);
  EXPECT_EQ(h.last_step()->forward.ops.size(), 4u);

  ASSERT_TRUE(h.apply_at(rename(h.document(), s.b, "b"), EditMeta()).has_value());
  EXPECT_EQ(testing::hook_runs(h.document()), 3);
  ASSERT_TRUE(h.undo().has_value());
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(testing::hook_runs(h.document()), 0);
  EXPECT_EQ(name_of(h.document(), s.a), "A");
}

TEST(EditHistory, AmendLast) {
  const Shapes s;
  FakeClock clock;
  EditHistory h = EditHistory::make(s.doc, nullptr, clock.clock());
  // Nothing to amend: a new plain step.
  ASSERT_TRUE(h.amend_last(rename(h.document(), s.a, "typed")).has_value());
  EXPECT_EQ(h.undo_count(), 1u);
  EXPECT_FALSE(h.last_step()->meta.op);

  ASSERT_TRUE(h.apply(rename(h.document(), s.b, "text"), EditMeta::make("text.new")).has_value());
  clock.advance_ms(5000);
  ASSERT_TRUE(h.amend_last(rename(h.document(), s.c, "more")).has_value());
  EXPECT_EQ(h.undo_count(), 2u);
  const HistoryStep& step = *h.last_step();
  EXPECT_EQ(*step.meta.op, "text.new");
  EXPECT_EQ(step.touched_keys,
            (std::vector<tx::TouchedKey>{tx::TouchedKey::node(s.b), tx::TouchedKey::node(s.c)}));
  EXPECT_EQ(step.time, clock.now());
  EXPECT_EQ(h.total_bytes(), testing::sum_of_undo_sizes(h));
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(name_of(h.document(), s.b), "B");
  EXPECT_EQ(name_of(h.document(), s.c), "C");

  // With a redo step waiting, amending records a new step instead.
  ASSERT_TRUE(h.amend_last(rename(h.document(), s.c, "again")).has_value());
  EXPECT_EQ(h.undo_count(), 2u);
  EXPECT_EQ(h.redo_count(), 0u);
}

TEST(EditHistory, StepLimit) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  EXPECT_EQ(h.step_limit(), 100u);
  for (int i = 0; i < 101; ++i) {
    ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.a, std::to_string(i))).has_value());
  }
  EXPECT_EQ(h.undo_count(), 100u);
  // The oldest (renaming "A" to "0") went: undoing everything stops at "0".
  ASSERT_TRUE(h.go_to(0).has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "0");
  EXPECT_EQ(h.total_bytes(), 0u);

  ASSERT_TRUE(h.go_to(100).has_value());
  h.set_step_limit(0);
  EXPECT_EQ(h.step_limit(), 1u);
  EXPECT_EQ(h.undo_count(), 1u);
  EXPECT_EQ(h.total_bytes(), testing::sum_of_undo_sizes(h));
}

TEST(EditHistory, ByteBudget) {
  const Shapes s;
  const std::uint64_t step_size = [&] {
    EditHistory probe = EditHistory::make(s.doc);
    (void)probe.apply_without_meta(rename(probe.document(), s.a, "x"));
    return probe.total_bytes();
  }();
  EditHistory h = EditHistory::make(s.doc, nullptr, {}, 3 * step_size);
  for (int i = 0; i < 5; ++i) {
    // A new name each time: a rename to the name it has is no step.
    const std::string name(1, static_cast<char>('0' + i));
    ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.a, name)).has_value());
    EXPECT_LE(h.total_bytes(), 3 * step_size);
  }
  EXPECT_EQ(h.undo_count(), 3u);
  EXPECT_EQ(h.total_bytes(), 3 * step_size);

  // A step bigger than the whole budget stays, alone.
  Tx big = Tx::make("Big");
  for (int i = 0; i < 10; ++i) big.push(rename(h.document(), s.b, "big").ops[0]);
  ASSERT_TRUE(h.apply_without_meta(std::move(big)).has_value());
  EXPECT_EQ(h.undo_count(), 1u);
  EXPECT_GT(h.total_bytes(), 3 * step_size);
}

// Whatever the sequence of calls, the total is the sum of the undo steps'
// sizes: never below it (the budget would be overrun) nor above it.
TEST(EditHistory, ByteTotalFollowsTheUndoSteps) {
  const Shapes s;
  FakeClock clock;
  EditHistory h = EditHistory::make(s.doc, &testing::counting_hook, clock.clock(), 20'000);
  h.set_step_limit(12);
  std::mt19937 rng(7);
  const NodeId ids[] = {s.a, s.b, s.c};
  for (int i = 0; i < 2000; ++i) {
    const NodeId id = ids[rng() % 3];
    switch (rng() % 9) {
      case 0:
        (void)h.undo();
        break;
      case 1:
        (void)h.redo();
        break;
      case 2:
        (void)h.amend_last(rename(h.document(), id, "amend"));
        break;
      case 3:
        (void)h.preview(rename(h.base(), id, "preview"), EditMeta::make("drag"));
        break;
      case 4:
        (void)h.commit_preview();
        break;
      case 5:
        (void)h.go_to(rng() % 15);
        break;
      case 6:
        (void)h.undo_and_discard();
        break;
      case 7:
        h.set_step_limit(1 + rng() % 15);
        break;
      default:
        (void)h.apply(rename(h.document(), id, std::string(rng() % 40, 'n')), EditMeta::make("e"));
        break;
    }
    clock.advance_ms(rng() % 1500);
    ASSERT_EQ(h.total_bytes(), testing::sum_of_undo_sizes(h)) << "call " << i;
  }
}

TEST(EditHistory, GoToAndEntries) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  for (const char* name : {"1", "2", "3"}) {
    ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.a, name, name)).has_value());
  }
  auto back = h.go_to(1);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(name_of(h.document(), s.a), "1");
  EXPECT_EQ(back->diff.nodes.size(), 1u);  // from "3" straight to "1"
  std::vector<std::string> labels;
  for (const HistoryStep* step : h.entries()) labels.push_back(step->label.str());
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3"}));

  const Document here = h.document();
  auto stay = h.go_to(1);
  ASSERT_TRUE(stay.has_value());
  EXPECT_TRUE(stay->diff.empty());
  EXPECT_FALSE(stay->page);
  EXPECT_TRUE(Document::same_content(here, h.document()));

  ASSERT_TRUE(h.go_to(99).has_value());
  EXPECT_EQ(h.undo_count(), 3u);
  EXPECT_EQ(name_of(h.document(), s.a), "3");
}

TEST(EditHistory, RelabelUndoAndDiscard) {
  const Shapes s;
  EditHistory h = EditHistory::make(s.doc);
  h.relabel_last("Nothing");  // no step: nothing happens
  EXPECT_EQ(h.undo_count(), 0u);

  ASSERT_TRUE(h.apply(rename(h.document(), s.a, "x"), EditMeta::make("tool.gesture")).has_value());
  h.relabel_last("Move");
  const HistoryStep& step = *h.last_step();
  EXPECT_EQ(step.label, "Move");
  EXPECT_TRUE(SharedText::same(step.forward.label, step.label));
  EXPECT_TRUE(SharedText::same(step.inverse.label, step.label));
  EXPECT_EQ(*step.meta.op, "tool.gesture");

  auto discarded = h.undo_and_discard();
  ASSERT_TRUE(discarded.has_value());
  EXPECT_EQ(h.undo_count(), 0u);
  EXPECT_EQ(h.redo_count(), 0u);
  EXPECT_EQ(name_of(h.document(), s.a), "A");

  ASSERT_TRUE(h.apply_without_meta(rename(h.document(), s.a, "y")).has_value());
  auto only_diff = h.undo_diff();
  ASSERT_TRUE(only_diff.has_value());
  EXPECT_EQ(only_diff->nodes.size(), 1u);
}

}  // namespace
}  // namespace model::history
