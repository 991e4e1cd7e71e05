#include "model/history/fork.hpp"

#include <string>

#include "model/history/history.hpp"
#include "model/tx/apply.hpp"

namespace model::history {

namespace {

SharedText ai_label(std::string_view text) {
  return SharedText("AI: " + std::string(text));
}

}  // namespace

DocFork DocFork::make(const Document& doc, std::string_view label,
                      std::optional<SharedText> owner) {
  return DocFork(doc, SharedText(label), std::move(owner));
}

DocFork DocFork::new_ai(const Document& doc, std::string_view text, std::string_view owner) {
  return DocFork(doc, ai_label(text), SharedText(owner));
}

void DocFork::set_ai_label(std::string_view text) {
  label_ = ai_label(text);
}

std::expected<void, TxError> DocFork::apply(const tx::Tx& tx) {
  auto applied = tx::apply(working_, tx);
  if (!applied) return std::unexpected(applied.error());
  working_ = std::move(applied->document);
  forward_ops_.insert(forward_ops_.end(), tx.ops.begin(), tx.ops.end());
  inverse_chunks_.push_back(std::move(applied->inverse.ops));
  return {};
}

std::vector<tx::TxOp> DocFork::inverse_ops() const {
  std::vector<tx::TxOp> out;
  for (auto chunk = inverse_chunks_.rbegin(); chunk != inverse_chunks_.rend(); ++chunk) {
    out.insert(out.end(), chunk->begin(), chunk->end());
  }
  return out;
}

std::expected<DocDiff, HistoryError> EditHistory::merge_fork(DocFork fork) {
  if (preview_) return std::unexpected(HistoryError::PreviewOpen{});
  if (document_.locked) return std::unexpected(HistoryError::Locked{});

  tx::Tx forward;
  forward.ops = std::move(fork.forward_ops_);
  forward.label = fork.label_;
  forward.owner = fork.owner_;

  Document merged;
  tx::Tx inverse;
  if (Document::same_content(document_, fork.base_)) {
    // Nothing happened here since the fork was made: take its result as is.
    merged = std::move(fork.working_);
    inverse.ops = fork.inverse_ops();
    inverse.label = fork.label_;
    inverse.owner = fork.owner_;
  } else {
    auto applied = tx::apply(document_, forward);
    if (!applied) return std::unexpected(HistoryError::Conflict{applied.error()});
    merged = std::move(applied->document);
    inverse = std::move(applied->inverse);
  }

  DocDiff changes = Document::diff(document_, merged);
  document_ = std::move(merged);
  push_step(make_step(EditMeta(), std::move(forward), std::move(inverse), clock_()));
  return changes;
}

}  // namespace model::history
