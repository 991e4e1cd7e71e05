#pragma once

// The sync sheet: a modal window that shows a plan's text and line preview,
// and the run of a plan from that sheet to its result line.

#include <string>
#include <string_view>

#include "app/design_sync/plan.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace app::design_system_ui {

// Shows the sheet and waits in a nested main loop, the rest of the window
// still drawing and serving requests, until it closes. True only when the
// confirm button was pressed. The caller must hold no borrow of the shared
// state across this call.
[[nodiscard]] bool confirm_sheet(GtkWindow* parent, const design_sync::SyncPlan& plan);

// Sheet, confirm, apply: the text for the caller's status line. A blocked
// plan is shown without a confirm button and answers its reason.
[[nodiscard]] std::string run_plan(GtkWindow* parent, const design_sync::SyncPlan& plan,
                                   std::string_view done_message);

// The descendant of `root` with this widget name, or null (for tests that
// press the sheet's buttons).
[[nodiscard]] GtkWidget* find_named(GtkWidget* root, std::string_view name);

}  // namespace app::design_system_ui
