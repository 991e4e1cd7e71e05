#pragma once

// A document fork: changes collected on a private copy of the document,
// apart from the edit history, to be looked at and then dropped or merged
// into the history as one undo step (EditHistory::merge_fork). The agent's
// proposals live in one. Both documents share everything they have in
// common with each other and with the history's document.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::history {

class DocFork {
 public:
  // Base and working are O(1) copies of `doc`; no operations yet.
  [[nodiscard]] static DocFork make(const Document& doc, std::string_view label,
                                    std::optional<SharedText> owner);
  // Labelled "AI: " followed by exactly `text`.
  [[nodiscard]] static DocFork new_ai(const Document& doc, std::string_view text,
                                      std::string_view owner);
  void set_ai_label(std::string_view text);

  // Applies `tx` to the working document; its label and owner are not used
  // and no normalising hook runs. A failure leaves the fork as it was.
  std::expected<void, TxError> apply(const tx::Tx& tx);

  [[nodiscard]] const Document& base() const { return base_; }
  [[nodiscard]] const Document& working() const { return working_; }
  // Every operation applied, in order.
  [[nodiscard]] const std::vector<tx::TxOp>& forward_ops() const { return forward_ops_; }
  // Their inverses in the order they must run: the last change's first.
  // O(operations): built on each call.
  [[nodiscard]] std::vector<tx::TxOp> inverse_ops() const;
  [[nodiscard]] const SharedText& label() const { return label_; }
  [[nodiscard]] const std::optional<SharedText>& owner() const { return owner_; }

 private:
  friend class EditHistory;
  DocFork(const Document& doc, SharedText label, std::optional<SharedText> owner)
      : base_(doc), working_(doc), label_(std::move(label)), owner_(std::move(owner)) {}

  Document base_;
  Document working_;
  std::vector<tx::TxOp> forward_ops_;
  // One entry per applied transaction, each in the order it runs; the
  // entries run last first. Kept in application order so that an edit
  // costs its own size, not the size of all the edits before it.
  std::vector<std::vector<tx::TxOp>> inverse_chunks_;
  SharedText label_;
  std::optional<SharedText> owner_;
};

}  // namespace model::history
