#pragma once

// The start's hand-over from the older release: the folder move before any
// window, then the desktop and recent-files hand-over on a worker, landed
// on the GTK thread.

#include <memory>

#include "project/migrate.hpp"
#include "project/paths.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app::main {

// The first start's folder move; its summary is logged as an error line.
void move_older_folders(const project::ProjectPaths& paths);

// After 700 ms, runs the hand-over on a worker with its own index copy and
// desktop, and lands its report on the GTK thread.
void schedule_handover(std::shared_ptr<shared::SharedHandle> shared, project::ProjectPaths paths);

// On the GTK thread: imported entries the index lacks are added to it and
// saved, the windows' return is logged, the notice becomes a session note.
void land_handover(const project::migrate::MigrationReport& report,
                   const project::ProjectPaths& paths, shared::SharedHandle& shared);

}  // namespace app::main
