// The built-in tools: each kind's controller is made here, once per canvas.
// A new tool adds its case; nothing else in the dispatch changes.

#include "commands/tools/cut_path.hpp"
#include "commands/tools/dispatch.hpp"
#include "commands/tools/eyedropper.hpp"
#include "commands/tools/pen.hpp"
#include "commands/tools/pencil.hpp"

namespace commands::tools {

std::unique_ptr<Tool> make_tool(ToolKind kind) {
  switch (kind) {
    case ToolKind::Pen:
      return std::make_unique<PenTool>();
    case ToolKind::Pencil:
      return std::make_unique<PencilTool>();
    case ToolKind::Scissors:
      return std::make_unique<CutPathTool>();
    case ToolKind::Eyedropper:
      return std::make_unique<EyedropperTool>();
    default:
      return nullptr;
  }
}

}  // namespace commands::tools
