#include "commands/tools/cut_path.hpp"

#include "commands/cmds/pathops.hpp"
#include "commands/frame.hpp"
#include "commands/tools/tool_host.hpp"

namespace commands::tools {

bool CutPathTool::press(ToolHost& host, const Pointer& p) {
  model::Document doc = host.document();
  CommandEnv env = CommandEnv::make(host.current_page());
  env.selection = host.selection();
  env.owner = host.edit_owner();
  auto edit =
      cmds::pathops::cut_path_at(CommandContext(std::move(env), std::move(doc)), p.at.x, p.at.y, p.zoom,
                           p.near.get());
  if (!edit) {
    host.note(kCutPathMiss);
    return true;
  }
  host.apply(std::move(edit->tx), "Cut Path");
  host.select(std::move(edit->selection));
  return true;
}

CursorKind CutPathTool::hover(ToolHost&, const Pointer&) {
  return CursorKind::Scissors;
}

}  // namespace commands::tools
