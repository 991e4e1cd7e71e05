// The built-in tools: each kind's controller is made here, once per canvas.
// A new tool adds its case; nothing else in the dispatch changes.

#include "commands/tools/dispatch.hpp"

namespace commands::tools {

std::unique_ptr<Tool> make_tool(ToolKind kind) {
  switch (kind) {
    default:
      return nullptr;
  }
}

}  // namespace commands::tools
