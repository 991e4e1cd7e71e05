#pragma once

// The Cut Path tool: one click cuts the path under the pointer as one undo
// step "Cut Path" and selects the pieces; a click that finds no path says
// where to click. No drag, no state.

#include <memory>

#include "commands/tools/dispatch.hpp"

namespace commands::tools {

inline constexpr std::string_view kCutPathMiss = "Click on a path where it should be cut";

class CutPathTool final : public Tool {
 public:
  bool press(ToolHost& host, const Pointer& p) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;
};

}  // namespace commands::tools
