#pragma once

#include <string_view>

namespace ui::commands {

// Whether the command acts on a window's own view (zoom, rulers, guides,
// the frame it shows) rather than on the shared document: the window runs
// these against its canvas view.
[[nodiscard]] bool is_view_command(std::string_view id);

}  // namespace ui::commands
