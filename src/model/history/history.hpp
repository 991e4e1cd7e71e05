#pragma once

// The edit history of one open document: it owns the document, admits each
// change (lock, open preview), runs the normalising hook over it, applies it
// and keeps the forward and inverse transactions as one undo step. Undo and
// redo replay stored operations; no step holds a document snapshot, so a
// step costs what its change holds, not what the document holds.
//
// Also here: the live preview (a change shown while still in progress,
// always recomputed from the document it started from) and the merge of a
// document fork (fork.hpp) as one step.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/diff.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"
#include "model/tx/tx.hpp"

namespace model {

struct HistoryError {
  // Applying a transaction failed.
  struct Tx {
    TxError error;
    friend bool operator==(const Tx&, const Tx&) = default;
  };
  struct PreviewOpen {
    friend bool operator==(const PreviewOpen&, const PreviewOpen&) = default;
  };
  struct NothingToUndo {
    friend bool operator==(const NothingToUndo&, const NothingToUndo&) = default;
  };
  struct NothingToRedo {
    friend bool operator==(const NothingToRedo&, const NothingToRedo&) = default;
  };
  struct NoPreview {
    friend bool operator==(const NoPreview&, const NoPreview&) = default;
  };
  struct Locked {
    friend bool operator==(const Locked&, const Locked&) = default;
  };
  // A fork's operations no longer apply to the document.
  struct Conflict {
    TxError error;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };

  using Value =
      std::variant<Tx, PreviewOpen, NothingToUndo, NothingToRedo, NoPreview, Locked, Conflict>;

  template <class V>
  requires std::is_constructible_v<Value, V&&> HistoryError(V&& v)
      : value(std::forward<V>(v)) {}  // NOLINT: implicit from a variant

  Value value;

  friend bool operator==(const HistoryError&, const HistoryError&) = default;
};

// The display text: a sentence that names no internal ids (Locked tells
// the user how to unlock).
[[nodiscard]] std::string message(const HistoryError& error);
// "Tx(NoSuchNode(NodeId(4)))", "PreviewOpen", "Locked", ...
[[nodiscard]] std::string debug_string(const HistoryError& error);

namespace history {

// A monotonic clock reading.
struct MonoTime {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;

  [[nodiscard]] static MonoTime now();
  [[nodiscard]] static MonoTime from_nanos(std::uint64_t nanos);
  // Nanoseconds from `earlier` to `later`; 0 when `later` is earlier.
  [[nodiscard]] static std::uint64_t nanos_between(MonoTime earlier, MonoTime later);

  friend auto operator<=>(const MonoTime&, const MonoTime&) = default;
};

using Selection = std::shared_ptr<const std::vector<NodeId>>;

// What the caller tells about one change. A default EditMeta is plain: no
// pages, empty selections (one shared empty list), no operation id.
struct EditMeta {
  std::optional<PageId> page_before;  // current when the change was made
  std::optional<PageId> page_after;   // made current by the change, if it moves the view
  Selection selection_before = empty_selection();
  Selection selection_after = empty_selection();
  // "tool.gesture", "guides.drag", a command id...: compared when
  // coalescing. Not the undo label, which is the transaction's.
  std::optional<SharedText> op;

  [[nodiscard]] static EditMeta make(std::string_view op);
  [[nodiscard]] EditMeta with_selection(std::vector<NodeId> before, std::vector<NodeId> after) &&;
  [[nodiscard]] static Selection empty_selection();
};

// Given the document a transaction is about to be applied to, returns the
// transaction to apply in its place (the same, or with operations added).
// Stateless and infallible; the window's history runs auto layout here.
using NormaliseHook = tx::Tx (*)(const Document& base, tx::Tx tx);

struct HistoryStep {
  EditMeta meta;
  tx::Tx forward;
  tx::Tx inverse;                            // in the order its operations must run
  std::vector<tx::TouchedKey> touched_keys;  // sorted, no duplicates
  MonoTime time;                             // recorded or last extended
  SharedText label;
  std::optional<SharedText> owner;
  std::uint64_t size = 0;  // estimate of forward plus inverse
};

struct UndoOutcome {
  std::optional<PageId> page;     // the page to make current
  DocDiff diff;                   // from the document before the call to after it
  std::vector<NodeId> selection;  // the stored selection, ids that still exist
  bool closed_preview = false;    // only an open live preview was closed
};

// A change shown while it is still in progress. The history's document is
// `forward` applied to `start`; `inverse` takes it back to `start`.
struct LivePreview {
  EditMeta meta;
  Document start;
  tx::Tx forward;
  tx::Tx inverse;
  SharedText label;
  std::optional<SharedText> owner;
};

class DocFork;

class EditHistory {
 public:
  static constexpr std::size_t kDefaultStepLimit = 100;
  static constexpr std::uint64_t kDefaultByteLimit = 268'435'456;  // 256 MiB
  using Clock = std::function<MonoTime()>;

  // No preview, no steps. `clock` defaults to the monotonic clock; the byte
  // budget is fixed for the history's life.
  [[nodiscard]] static EditHistory make(Document document, NormaliseHook hook = nullptr,
                                        Clock clock = {},
                                        std::uint64_t byte_limit = kDefaultByteLimit);

  // Reads.
  [[nodiscard]] const Document& document() const { return document_; }
  // The start of an open live preview, else the current document.
  [[nodiscard]] const Document& base() const;
  [[nodiscard]] bool preview_open() const { return preview_.has_value(); }
  [[nodiscard]] const LivePreview* live_preview() const { return preview_ ? &*preview_ : nullptr; }
  [[nodiscard]] std::size_t undo_count() const { return undo_.size(); }
  [[nodiscard]] std::size_t redo_count() const { return redo_.size(); }
  [[nodiscard]] const HistoryStep* last_step() const {
    return undo_.empty() ? nullptr : &undo_.back();
  }
  [[nodiscard]] std::size_t step_limit() const { return step_limit_; }
  [[nodiscard]] std::uint64_t byte_limit() const { return byte_limit_; }
  // The sum of the undo steps' sizes.
  [[nodiscard]] std::uint64_t total_bytes() const { return total_bytes_; }

  // Records a change, folding it into the newest step when the same
  // operation id, page and touched keys arrive within a second of it.
  // True when folded. Uses the clock's time. A change that leaves the
  // document as it was records nothing (false).
  std::expected<bool, HistoryError> apply(tx::Tx tx, EditMeta meta);
  std::expected<bool, HistoryError> apply_coalescing(tx::Tx tx, EditMeta meta, MonoTime time);
  // Records a change as a new step, never folded; a change that leaves the
  // document as it was records nothing and gives an empty diff.
  std::expected<DocDiff, HistoryError> apply_at(tx::Tx tx, EditMeta meta);
  std::expected<DocDiff, HistoryError> apply_without_meta(tx::Tx tx);
  // Folds the change into the newest step whatever it is (a new step when
  // there is none or redo steps exist).
  std::expected<void, HistoryError> amend_last(tx::Tx tx);

  // Closes an open live preview, or undoes the newest step.
  std::expected<UndoOutcome, HistoryError> undo();
  std::expected<UndoOutcome, HistoryError> redo();
  // Undo, then forget the undone step so it cannot be redone.
  std::expected<UndoOutcome, HistoryError> undo_and_discard();
  std::expected<DocDiff, HistoryError> undo_diff();
  // Undoes or redoes until `applied` steps are applied (clamped to the
  // total). Moves made before a failing one stay made.
  std::expected<UndoOutcome, HistoryError> go_to(std::size_t applied);

  // Renames the newest step (and its two transactions); nothing without one.
  void relabel_last(std::string_view label);
  // 0 counts as 1; evicts the oldest steps that no longer fit.
  void set_step_limit(std::size_t limit);
  // Undo steps oldest first, then redo steps from the next redo on.
  [[nodiscard]] std::vector<const HistoryStep*> entries() const;

  // Live preview: open or replace (always computed from the start), commit
  // as one step (none when the document is as it started), or cancel back
  // to the start.
  std::expected<void, HistoryError> preview(tx::Tx tx, EditMeta meta);
  std::expected<void, HistoryError> cancel_preview();
  std::expected<void, HistoryError> commit_preview();

  // Records a fork's changes as one step: taken over as they are when the
  // document is unchanged since the fork was made, else replayed (Conflict
  // when they no longer apply). The fork is consumed whatever the outcome.
  std::expected<DocDiff, HistoryError> merge_fork(DocFork fork);

 private:
  EditHistory(Document document, NormaliseHook hook, Clock clock, std::uint64_t byte_limit);

  [[nodiscard]] std::expected<void, HistoryError> admit(const tx::Tx& tx) const;
  [[nodiscard]] tx::Tx normalise(const Document& base, tx::Tx tx) const;
  [[nodiscard]] HistoryStep make_step(EditMeta meta, tx::Tx forward, tx::Tx inverse,
                                      MonoTime time) const;
  void push_step(HistoryStep step);
  void evict();
  void fold_into_last(tx::Tx forward, tx::Tx inverse);
  [[nodiscard]] std::vector<NodeId> existing(const Selection& ids) const;

  Document document_;
  std::optional<LivePreview> preview_;
  std::deque<HistoryStep> undo_;   // oldest at the front
  std::vector<HistoryStep> redo_;  // the back is the next redo
  std::size_t step_limit_ = kDefaultStepLimit;
  std::uint64_t byte_limit_ = kDefaultByteLimit;
  std::uint64_t total_bytes_ = 0;
  NormaliseHook hook_ = nullptr;
  Clock clock_;
};

}  // namespace history
}  // namespace model
