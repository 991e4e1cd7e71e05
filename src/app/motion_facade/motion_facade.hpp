#pragma once

// The timeline's facade of one window (the main window or a page window):
// each operation converts its arguments and runs one read or one edit
// through the window's shared handle, so commits, notifications and agent
// events happen where every other edit has them.

#include <memory>

#include "app/shared/shared.hpp"
#include "ui/motion/motion_facade.hpp"

namespace app::motion_facade {

// Built with its window and released with it.
[[nodiscard]] std::shared_ptr<ui::motion::MotionFacade> make(
    std::shared_ptr<shared::SharedHandle> handle);

}  // namespace app::motion_facade
