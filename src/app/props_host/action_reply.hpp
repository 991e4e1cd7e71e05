#pragma once

#include <cstdint>
#include <string>

namespace app::props_host {

// What an action answers: the notice shown, and 1 when it did what was
// asked (0: refused, the text says why).
struct ActionReply {
  std::string text;
  std::uint8_t success = 0;
  friend bool operator==(const ActionReply&, const ActionReply&) = default;
};

}  // namespace app::props_host
