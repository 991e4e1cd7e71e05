#pragma once

// Bringing every value that follows a design token up to date after a
// transaction, in that same transaction, so that one undo takes back the
// token change and its consequences together.

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::tokens {

// `tx` followed by the operations that make every bound value match its
// token in the current mode of the document `tx` produces: SetTextStyle for
// named styles following a typography token (style-id order), then SetNode
// for nodes with bound properties, gaps, corner radii, token-linked paint
// and stroke colours, or text of a restyled named style (node-id order).
// Label and owner are kept. A transaction that does not apply comes back
// unchanged. Visits every style, token and node once.
[[nodiscard]] tx::Tx refresh_bound_values(const Document& doc, tx::Tx tx);

}  // namespace model::tokens
