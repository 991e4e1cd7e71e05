#pragma once

#include "ui/shell/ui_host.hpp"

namespace app::props_host {

// What an action answers: the window facade's outcome record.
using ActionReply = ui::shell::ActionOutcome;

}  // namespace app::props_host
