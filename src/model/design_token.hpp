#pragma once

// A design token of the document, as the document holds it: a shared record
// under its id in the document's token map.

#include <cstdint>

namespace model {

struct DesignToken {
  // From the process-wide id counter; the token's key in the document.
  std::uint64_t id = 0;

  friend bool operator==(const DesignToken&, const DesignToken&) = default;
};

}  // namespace model
