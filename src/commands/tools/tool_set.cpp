// The built-in tools: each kind's controller is made here, once per canvas.
// A new tool adds its case; nothing else in the dispatch changes.

#include "commands/tools/cut_path.hpp"
#include "commands/tools/dispatch.hpp"
#include "commands/tools/direct_select.hpp"
#include "commands/tools/eyedropper.hpp"
#include "commands/tools/gradient.hpp"
#include "commands/tools/pen.hpp"
#include "commands/tools/pencil.hpp"
#include "commands/tools/shape_builder_tool.hpp"
#include "commands/tools/width.hpp"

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
    case ToolKind::DirectSelect:
      return std::make_unique<direct::DirectSelectTool>();
    case ToolKind::ShapeBuilder:
      return std::make_unique<builder::ShapeBuilderTool>();
    case ToolKind::Width:
      return std::make_unique<width::WidthTool>();
    case ToolKind::Gradient:
      return std::make_unique<GradientTool>();
    default:
      return nullptr;
  }
}

}  // namespace commands::tools
