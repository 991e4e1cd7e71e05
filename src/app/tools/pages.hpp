#pragma once

// The agent's `page` method: add, rename, duplicate and show pages and send
// objects to another page, each change one undo step through the page
// operations. Every answer carries the affected page and the whole list.

#include "app/tools/tool.hpp"

namespace app::tools::pages {

// {"id", "name", "current"} of one page.
[[nodiscard]] Json page_summary(const model::Document& doc, const session::Session& session,
                                model::PageId page);
[[nodiscard]] ToolResult page_action(session::Session& session, const EditOrigin& origin,
                                     const Json& params);

}  // namespace app::tools::pages
