#pragma once

// Applying a transaction: the only way a document changes.

#include <expected>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::tx {

struct Applied {
  Document document;
  // One inverse operation per forward one, the last operation's first; same
  // label and owner handles as the forward transaction.
  Tx inverse;
};

// Validates and performs the operations in order on a copy of `doc`.
// All or nothing: the first failing operation's error is returned and no
// trace of the earlier ones survives; `doc` is never changed. Applying the
// returned inverse to the returned document gives `doc`'s content back.
//
// An inserted subtree is checked to be a tree before it is applied (records
// from files, paste and agents arrive here): every non-root record hangs
// under an earlier record that lists it, and every listed child is a record
// of the subtree naming that parent; otherwise BadSubtree.
//
// Cost: O(log n) per operation on the node map, plus the length of the
// sibling lists it edits, plus the records it inserts or removes. Every
// untouched subtree, entry and page is shared with `doc`.
[[nodiscard]] std::expected<Applied, TxError> apply(const Document& doc, const Tx& tx);

}  // namespace model::tx
