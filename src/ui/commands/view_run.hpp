#pragma once

// Running the commands that act on a window's view, rulers, page guides and
// current frame, against the window's guides layer (and through it the
// canvas). Each answers a short message for the user.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "model/ids.hpp"

namespace ui::guides {
class GuidesLayer;
}

namespace ui::commands {

struct ViewOutcome {
  enum class Kind : std::uint8_t { NotHandled, Done, Failed };
  Kind kind = Kind::NotHandled;
  std::string message;
  friend bool operator==(const ViewOutcome&, const ViewOutcome&) = default;
};

// Not handled for ids that are not view commands.
[[nodiscard]] ViewOutcome run_view_command(const std::shared_ptr<guides::GuidesLayer>& layer,
                                           std::string_view id);
// The same with another test of what counts as a view command.
[[nodiscard]] ViewOutcome run_view_command(const std::shared_ptr<guides::GuidesLayer>& layer,
                                           std::string_view id,
                                           const std::function<bool(std::string_view)>& is_view);
// The "Frame size" window for the frame, opened with its page-space size.
void frame_size_dialog(const std::shared_ptr<guides::GuidesLayer>& layer, model::NodeId frame,
                       double width, double height);

}  // namespace ui::commands
