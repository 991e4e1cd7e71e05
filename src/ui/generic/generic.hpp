#pragma once

// Small texts the window shows that several parts share.

#include <optional>
#include <span>
#include <string>

namespace ui::generic {

// The body of the "Missing fonts" notice for the families named, in the
// order given (repeats kept); none for no names.
[[nodiscard]] std::optional<std::string> missing_fonts_text(std::span<const std::string> names);

}  // namespace ui::generic
