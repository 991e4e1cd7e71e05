#include "ui/commands/view_commands.hpp"

#include <algorithm>
#include <array>

namespace ui::commands {

bool is_view_command(std::string_view id) {
  if (id.starts_with("rulers.unit.")) return true;
  static constexpr std::array<std::string_view, 22> kIds = {
      "frame.size",     "frame.next",       "frame.previous",     "frame.export",
      "frame.orientation", "frame.fit_to_artwork", "view.rulers", "view.ruler_mode",
      "view.zoom_in",   "view.zoom_out",    "view.zoom_selection", "view.fit_all",
      "view.fit_frame", "view.actual_size", "view.snap_grid",     "view.snap_pixel",
      "view.pixel_grid", "guides.clear",    "guides.hide",        "guides.lock",
      "guides.make",    "guides.release"};
  return std::find(kIds.begin(), kIds.end(), id) != kIds.end();
}

}  // namespace ui::commands
