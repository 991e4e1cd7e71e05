#pragma once

// Bringing design tokens from elsewhere (a design library, a project's
// code, a desktop theme) into a document as one undoable transaction.

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/design_token.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::tokens {

struct MergeResult {
  tx::Tx tx;
  std::uint64_t count = 0;  // tokens added or changed
};

// Tokens are matched by exact name against the document as given. A match
// takes the incoming value, description, mode values and kind and keeps its
// own id, uuid, name and attributes (so whatever is bound to it follows);
// an unchanged match adds nothing and does not count. An unmatched token is
// added under its own id, unless that id is 0, already names a token of the
// document or was taken by an earlier incoming token of another name: then
// under a fresh id that is free in the same sense, so a merge never
// overwrites a token of another name (two incoming tokens of one name share
// the first one's id, the later one winning). O(n + m) name lookups. The
// transaction (labelled `label`, no owner) ends with the refresh of every
// value bound to the tokens. Nothing is removed or renamed, and the mode
// list is not changed.
[[nodiscard]] MergeResult merge(const Document& doc, std::vector<DesignToken> incoming,
                                std::string_view label);

}  // namespace model::tokens
