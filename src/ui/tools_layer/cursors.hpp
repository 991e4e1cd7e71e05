#pragma once

// The one place cursors are made: our own tool cursors drawn from path
// data, every other name from the cursor theme, each made once per name.
// Two small tables turn a tool name, or a tool's hover answer, into a
// cursor name.

#include <string_view>

#include "commands/tools/dispatch.hpp"

typedef struct _GdkCursor GdkCursor;
typedef struct _cairo cairo_t;

namespace ui::cursors {

// A new reference; never null. Cached per name on the main thread.
[[nodiscard]] GdkCursor* named_cursor(std::string_view name);
// The resting cursor of a tool, by its name (exact match).
[[nodiscard]] std::string_view cursor_for_tool(std::string_view tool);
// The cursor a vector tool's hover answer shows; Unset reads as Select.
[[nodiscard]] std::string_view cursor_for_hover(::commands::tools::CursorKind cursor,
                                                ::commands::tools::ToolKind kind);

// The path data of a drawn cursor, or empty for a theme name.
[[nodiscard]] std::string_view drawn_path_data(std::string_view name);
// Traces path data onto `cr` (quadratics raised to cubics); false when the
// data does not read or is longer than a cursor's ever is.
bool trace_path_data(cairo_t* cr, std::string_view data);
// How many cursors were drawn from path data so far (each name once).
[[nodiscard]] std::size_t drawn_count();

}  // namespace ui::cursors
