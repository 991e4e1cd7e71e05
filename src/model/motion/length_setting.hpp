#pragma once

// The document's timeline length: "length" (ms) of the object under the
// document attribute "motion".

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::motion {

// True when "motion" is an object whose "length" is a finite number above 0.
[[nodiscard]] bool has_length_setting(const Document& doc);

// The operation that stores `length_ms` as "length", keeping the other keys
// of "motion" (a "motion" that is not an object is replaced). A length that
// is not a finite number above 0 is not stored: the operation then puts back
// the attributes as they are.
[[nodiscard]] tx::TxOp set_length_setting(const Document& doc, double length_ms);

}  // namespace model::motion
