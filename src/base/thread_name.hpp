#pragma once

#include <string>
#include <string_view>

namespace base {

// Names the calling thread (as shown by ps, top and debuggers). Linux keeps
// at most 15 bytes, so longer names are cut on purpose: see cut_thread_name.
void set_thread_name(std::string_view name);

// The first 15 bytes of `name`, ending on a UTF-8 character boundary, and
// stopping at an embedded NUL: "mql-first-launch" -> "mql-first-launc".
[[nodiscard]] std::string cut_thread_name(std::string_view name);

}  // namespace base
