#pragma once

// Content equality of whole documents: every member counts, numbers by
// value (NaN equals nothing, +0 equals -0), records by content. The keyed
// maps are compared through their side-by-side diff, so parts that the two
// versions share are passed over and a comparison costs what differs.

#include "model/document.hpp"

namespace model {

[[nodiscard]] bool content_equal(const Document& a, const Document& b);

}  // namespace model
