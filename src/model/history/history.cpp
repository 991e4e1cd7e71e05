#include "model/history/history.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "model/equality.hpp"
#include "model/tx/apply.hpp"

namespace model {

namespace {

struct DebugText {
  std::string operator()(const HistoryError::Tx& e) const {
    return fmt::format("Tx({})", message(e.error));
  }
  std::string operator()(const HistoryError::PreviewOpen&) const { return "PreviewOpen"; }
  std::string operator()(const HistoryError::NothingToUndo&) const { return "NothingToUndo"; }
  std::string operator()(const HistoryError::NothingToRedo&) const { return "NothingToRedo"; }
  std::string operator()(const HistoryError::NoPreview&) const { return "NoPreview"; }
  std::string operator()(const HistoryError::Locked&) const { return "Locked"; }
  std::string operator()(const HistoryError::Conflict& e) const {
    return fmt::format("Conflict({})", message(e.error));
  }
};

}  // namespace

std::string debug_string(const HistoryError& error) {
  return std::visit(DebugText{}, error.value);
}

std::string message(const HistoryError& error) {
  struct Visitor {
    std::string operator()(const HistoryError::Tx& e) const { return sentence(e.error); }
    std::string operator()(const HistoryError::PreviewOpen&) const {
      return "Finish the change in progress first.";
    }
    std::string operator()(const HistoryError::NothingToUndo&) const { return "Nothing to undo."; }
    std::string operator()(const HistoryError::NothingToRedo&) const { return "Nothing to redo."; }
    std::string operator()(const HistoryError::NoPreview&) const {
      return "There is no change in progress.";
    }
    std::string operator()(const HistoryError::Locked&) const {
      return "The document is locked. Unlock it from the project menu (Unlock Document) to "
             "change it.";
    }
    std::string operator()(const HistoryError::Conflict& e) const {
      return "The proposed changes no longer fit the document. " + sentence(e.error);
    }
  };
  return std::visit(Visitor{}, error.value);
}

namespace history {

namespace {

constexpr std::uint64_t kNanosPerSec = 1'000'000'000;

// A transaction a locked document accepts: at least one operation, and
// every operation a SetDocumentInfo that unlocks.
bool unlocks(const tx::Tx& tx) {
  if (tx.ops.empty()) return false;
  return std::all_of(tx.ops.begin(), tx.ops.end(), [](const tx::TxOp& op) {
    const auto* info = op.get<tx::TxOp::SetDocumentInfo>();
    return info && !info->locked;
  });
}

std::vector<tx::TxOp> concat(std::vector<tx::TxOp> first, std::vector<tx::TxOp> second) {
  first.reserve(first.size() + second.size());
  for (tx::TxOp& op : second) first.push_back(std::move(op));
  return first;
}

}  // namespace

MonoTime MonoTime::now() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return from_nanos(static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()));
}

MonoTime MonoTime::from_nanos(std::uint64_t nanos) {
  return MonoTime{nanos / kNanosPerSec, static_cast<std::uint32_t>(nanos % kNanosPerSec)};
}

std::uint64_t MonoTime::nanos_between(MonoTime earlier, MonoTime later) {
  if (later <= earlier) return 0;
  std::uint64_t secs = later.secs - earlier.secs;
  if (later.nanos >= earlier.nanos) return secs * kNanosPerSec + (later.nanos - earlier.nanos);
  return (secs - 1) * kNanosPerSec + (later.nanos + kNanosPerSec - earlier.nanos);
}

Selection EditMeta::empty_selection() {
  static const Selection kEmpty = std::make_shared<const std::vector<NodeId>>();
  return kEmpty;
}

EditMeta EditMeta::make(std::string_view op) {
  EditMeta meta;
  meta.op = SharedText(op);
  return meta;
}

EditMeta EditMeta::with_selection(std::vector<NodeId> before, std::vector<NodeId> after) && {
  selection_before = std::make_shared<const std::vector<NodeId>>(std::move(before));
  selection_after = std::make_shared<const std::vector<NodeId>>(std::move(after));
  return std::move(*this);
}

EditHistory::EditHistory(Document document, NormaliseHook hook, Clock clock,
                         std::uint64_t byte_limit)
    : document_(std::move(document)),
      byte_limit_(byte_limit),
      hook_(hook),
      clock_(clock ? std::move(clock) : Clock(&MonoTime::now)) {}

EditHistory EditHistory::make(Document document, NormaliseHook hook, Clock clock,
                              std::uint64_t byte_limit) {
  return EditHistory(std::move(document), hook, std::move(clock), byte_limit);
}

const Document& EditHistory::base() const {
  return preview_ ? preview_->start : document_;
}

std::expected<void, HistoryError> EditHistory::admit(const tx::Tx& tx) const {
  if (preview_) return std::unexpected(HistoryError::PreviewOpen{});
  if (document_.locked && !unlocks(tx)) return std::unexpected(HistoryError::Locked{});
  return {};
}

tx::Tx EditHistory::normalise(const Document& base, tx::Tx tx) const {
  return hook_ ? hook_(base, std::move(tx)) : std::move(tx);
}

HistoryStep EditHistory::make_step(EditMeta meta, tx::Tx forward, tx::Tx inverse,
                                   MonoTime time) const {
  HistoryStep step;
  step.meta = std::move(meta);
  step.touched_keys = forward.touched_keys();
  step.time = time;
  step.label = forward.label;
  step.owner = forward.owner;
  step.size = forward.size_estimate() + inverse.size_estimate();
  step.forward = std::move(forward);
  step.inverse = std::move(inverse);
  return step;
}

// The total covers exactly the undo steps. Redo steps left the total when
// they were undone, so dropping them subtracts nothing.
void EditHistory::push_step(HistoryStep step) {
  redo_.clear();
  total_bytes_ += step.size;
  undo_.push_back(std::move(step));
  evict();
}

void EditHistory::evict() {
  while (undo_.size() > step_limit_ || (undo_.size() >= 2 && total_bytes_ > byte_limit_)) {
    total_bytes_ -= std::min(total_bytes_, undo_.front().size);
    undo_.pop_front();
  }
}

// The newest step absorbs an applied change: its operations run after the
// step's, and their inverse before the step's inverse.
void EditHistory::fold_into_last(tx::Tx forward, tx::Tx inverse) {
  HistoryStep& last = undo_.back();
  total_bytes_ -= std::min(total_bytes_, last.size);
  last.forward.ops = concat(std::move(last.forward.ops), std::move(forward.ops));
  last.inverse.ops = concat(std::move(inverse.ops), std::move(last.inverse.ops));
  last.size = last.forward.size_estimate() + last.inverse.size_estimate();
  total_bytes_ += last.size;
}

std::vector<NodeId> EditHistory::existing(const Selection& ids) const {
  std::vector<NodeId> kept;
  if (!ids) return kept;
  for (NodeId id : *ids) {
    if (document_.node(id)) kept.push_back(id);
  }
  return kept;
}

std::expected<bool, HistoryError> EditHistory::apply(tx::Tx tx, EditMeta meta) {
  return apply_coalescing(std::move(tx), std::move(meta), clock_());
}

std::expected<bool, HistoryError> EditHistory::apply_coalescing(tx::Tx tx, EditMeta meta,
                                                                MonoTime time) {
  if (auto ok = admit(tx); !ok) return std::unexpected(ok.error());
  // Decided on what the caller passed: the hook's additions never change
  // whether changes coalesce.
  std::vector<tx::TouchedKey> keys = tx.touched_keys();
  tx::Tx normalised = normalise(document_, std::move(tx));

  const HistoryStep* last = last_step();
  const bool fold = meta.op && redo_.empty() && last && last->meta.op &&
                    *last->meta.op == *meta.op && last->meta.page_before == meta.page_before &&
                    last->touched_keys == keys &&
                    MonoTime::nanos_between(last->time, time) < kNanosPerSec;

  auto applied = tx::apply(document_, normalised);
  if (!applied) return std::unexpected(HistoryError::Tx{applied.error()});
  if (content_equal(document_, applied->document)) return false;
  document_ = std::move(applied->document);

  if (fold) {
    fold_into_last(std::move(normalised), std::move(applied->inverse));
    HistoryStep& step = undo_.back();
    step.meta.selection_after = meta.selection_after;
    step.time = time;
    evict();
    return true;
  }
  HistoryStep step =
      make_step(std::move(meta), std::move(normalised), std::move(applied->inverse), time);
  step.touched_keys = std::move(keys);
  push_step(std::move(step));
  return false;
}

std::expected<DocDiff, HistoryError> EditHistory::apply_at(tx::Tx tx, EditMeta meta) {
  if (auto ok = admit(tx); !ok) return std::unexpected(ok.error());
  tx::Tx normalised = normalise(document_, std::move(tx));
  auto applied = tx::apply(document_, normalised);
  if (!applied) return std::unexpected(HistoryError::Tx{applied.error()});
  // A change that leaves the document as it was is no step to undo.
  if (content_equal(document_, applied->document)) return DocDiff{};
  DocDiff changes = Document::diff(document_, applied->document);
  document_ = std::move(applied->document);
  push_step(
      make_step(std::move(meta), std::move(normalised), std::move(applied->inverse), clock_()));
  return changes;
}

std::expected<DocDiff, HistoryError> EditHistory::apply_without_meta(tx::Tx tx) {
  return apply_at(std::move(tx), EditMeta());
}

std::expected<void, HistoryError> EditHistory::amend_last(tx::Tx tx) {
  if (auto ok = admit(tx); !ok) return std::unexpected(ok.error());
  if (undo_.empty() || !redo_.empty()) {
    auto recorded = apply_at(std::move(tx), EditMeta());
    if (!recorded) return std::unexpected(recorded.error());
    return {};
  }
  std::vector<tx::TouchedKey> keys = tx.touched_keys();
  tx::Tx normalised = normalise(document_, std::move(tx));
  auto applied = tx::apply(document_, normalised);
  if (!applied) return std::unexpected(HistoryError::Tx{applied.error()});
  document_ = std::move(applied->document);

  fold_into_last(std::move(normalised), std::move(applied->inverse));
  HistoryStep& step = undo_.back();
  std::vector<tx::TouchedKey> merged;
  merged.reserve(step.touched_keys.size() + keys.size());
  std::merge(step.touched_keys.begin(), step.touched_keys.end(), keys.begin(), keys.end(),
             std::back_inserter(merged));
  merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
  step.touched_keys = std::move(merged);
  step.time = clock_();
  evict();
  return {};
}

std::expected<UndoOutcome, HistoryError> EditHistory::undo() {
  if (preview_) {
    LivePreview closing = std::move(*preview_);
    preview_.reset();
    UndoOutcome out;
    out.page = closing.meta.page_before;
    out.diff = Document::diff(document_, closing.start);
    document_ = std::move(closing.start);
    out.selection = existing(closing.meta.selection_before);
    out.closed_preview = true;
    return out;
  }
  if (document_.locked) return std::unexpected(HistoryError::Locked{});
  if (undo_.empty()) return std::unexpected(HistoryError::NothingToUndo{});

  // The step leaves the queue only once its inverse has applied.
  auto applied = tx::apply(document_, undo_.back().inverse);
  if (!applied) return std::unexpected(HistoryError::Tx{applied.error()});
  HistoryStep step = std::move(undo_.back());
  undo_.pop_back();
  UndoOutcome out;
  out.diff = Document::diff(document_, applied->document);
  document_ = std::move(applied->document);
  out.page = step.meta.page_before;
  out.selection = existing(step.meta.selection_before);
  total_bytes_ -= std::min(total_bytes_, step.size);
  redo_.push_back(std::move(step));
  return out;
}

std::expected<UndoOutcome, HistoryError> EditHistory::redo() {
  if (preview_) return std::unexpected(HistoryError::PreviewOpen{});
  if (document_.locked) return std::unexpected(HistoryError::Locked{});
  if (redo_.empty()) return std::unexpected(HistoryError::NothingToRedo{});

  auto applied = tx::apply(document_, redo_.back().forward);
  if (!applied) return std::unexpected(HistoryError::Tx{applied.error()});
  HistoryStep step = std::move(redo_.back());
  redo_.pop_back();
  UndoOutcome out;
  out.diff = Document::diff(document_, applied->document);
  document_ = std::move(applied->document);
  out.page = step.meta.page_after ? step.meta.page_after : step.meta.page_before;
  out.selection = existing(step.meta.selection_after);
  total_bytes_ += step.size;
  undo_.push_back(std::move(step));
  return out;
}

std::expected<UndoOutcome, HistoryError> EditHistory::undo_and_discard() {
  auto out = undo();
  if (out && !out->closed_preview) redo_.pop_back();
  return out;
}

std::expected<DocDiff, HistoryError> EditHistory::undo_diff() {
  auto out = undo();
  if (!out) return std::unexpected(out.error());
  return std::move(out->diff);
}

std::expected<UndoOutcome, HistoryError> EditHistory::go_to(std::size_t applied) {
  const Document snapshot = document_;
  applied = std::min(applied, undo_.size() + redo_.size());
  if (applied == undo_.size()) return UndoOutcome{};

  UndoOutcome last;
  while (undo_.size() > applied) {
    auto out = undo();
    if (!out) return std::unexpected(out.error());
    last = std::move(*out);
  }
  while (undo_.size() < applied) {
    auto out = redo();
    if (!out) return std::unexpected(out.error());
    last = std::move(*out);
  }
  last.diff = Document::diff(snapshot, document_);
  return last;
}

void EditHistory::relabel_last(std::string_view label) {
  if (undo_.empty()) return;
  const SharedText text(label);
  HistoryStep& step = undo_.back();
  step.label = text;
  step.forward.label = text;
  step.inverse.label = text;
}

void EditHistory::set_step_limit(std::size_t limit) {
  step_limit_ = std::max<std::size_t>(limit, 1);
  evict();
}

std::vector<const HistoryStep*> EditHistory::entries() const {
  std::vector<const HistoryStep*> out;
  out.reserve(undo_.size() + redo_.size());
  for (const HistoryStep& step : undo_) out.push_back(&step);
  for (auto it = redo_.rbegin(); it != redo_.rend(); ++it) out.push_back(&*it);
  return out;
}

// Live preview.

std::expected<void, HistoryError> EditHistory::preview(tx::Tx tx, EditMeta meta) {
  const Document& from = base();
  if (from.locked && !unlocks(tx)) return std::unexpected(HistoryError::Locked{});
  Document start = from;
  tx::Tx normalised = normalise(start, std::move(tx));
  auto applied = tx::apply(start, normalised);
  if (!applied) return std::unexpected(HistoryError::Tx{applied.error()});

  document_ = std::move(applied->document);
  LivePreview next{.meta = std::move(meta),
                   .start = std::move(start),
                   .forward = std::move(normalised),
                   .inverse = std::move(applied->inverse),
                   .label = {},
                   .owner = {}};
  next.label = next.forward.label;
  next.owner = next.forward.owner;
  preview_ = std::move(next);
  return {};
}

std::expected<void, HistoryError> EditHistory::cancel_preview() {
  if (!preview_) return std::unexpected(HistoryError::NoPreview{});
  document_ = std::move(preview_->start);
  preview_.reset();
  return {};
}

std::expected<void, HistoryError> EditHistory::commit_preview() {
  if (!preview_) return std::unexpected(HistoryError::NoPreview{});
  LivePreview done = std::move(*preview_);
  preview_.reset();
  if (content_equal(done.start, document_)) {
    document_ = std::move(done.start);
    return {};
  }
  done.forward.label = done.label;
  done.forward.owner = done.owner;
  done.inverse.label = done.label;
  done.inverse.owner = done.owner;
  push_step(
      make_step(std::move(done.meta), std::move(done.forward), std::move(done.inverse), clock_()));
  return {};
}

}  // namespace history
}  // namespace model
