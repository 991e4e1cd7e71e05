#include "app/window/main_window.hpp"

#include <gtk/gtk.h>

#include <utility>

#include "app/canvas_host/canvas_host.hpp"
#include "app/shared/shared.hpp"
#include "app/window/app_state.hpp"
#include "app/window/command_bar_host.hpp"
#include "ui/canvas/canvas_view.hpp"
#include "ui/canvas/mql_canvas.hpp"
#include "ui/commands/view_run.hpp"
#include "ui/guides/guides_layer.hpp"
#include "ui/shell/shell.hpp"
#include "ui/tools_layer/tools_layer.hpp"

namespace app::window {
namespace {

constexpr const char* kRecordKey = "mql-main-window";

// What the window keeps alive, released with it.
struct Record {
  std::shared_ptr<AppState> state;
  std::shared_ptr<ui::canvas::CanvasView> canvas_view;
};

void release_record(gpointer data) {
  delete static_cast<Record*>(data);
}

// The bar's host: typed lines run through the session, view commands on
// the canvas's guides layer.
std::shared_ptr<WindowBarHost> bar_host(const std::shared_ptr<shared::SharedHandle>& shared,
                                        const std::shared_ptr<ui::guides::GuidesLayer>& guides,
                                        const std::shared_ptr<AppState>& state) {
  std::weak_ptr<ui::guides::GuidesLayer> weak_guides = guides;
  ViewRunner run_view = [weak_guides](const commands::CommandEffect& effect) {
    auto layer = weak_guides.lock();
    if (!layer) return;
    if (const auto* t = std::get_if<commands::CommandEffect::ToggleView>(&effect.effect)) {
      (void)ui::commands::run_view_command(layer, t->command_id);
    } else if (const auto* c = std::get_if<commands::CommandEffect::CanvasStep>(&effect.effect)) {
      (void)ui::commands::run_view_command(layer, c->command_id);
    }
  };
  std::weak_ptr<AppState> weak_state = state;
  auto run_action = [weak_state](std::string_view id) {
    auto held = weak_state.lock();
    return held ? held->run_action(id).text : std::string();
  };
  return std::make_shared<WindowBarHost>(shared, std::move(run_view), std::move(run_action));
}

}  // namespace

MainWindow build_main_window(GtkApplication* application,
                             std::shared_ptr<shared::SharedHandle> shared,
                             std::shared_ptr<AppState> state) {
  GtkWidget* canvas = ui::canvas::new_canvas(canvas_host::CanvasHostImpl::make(shared));
  // The guides layer serves what the vector-tools layer around it leaves.
  auto guides =
      ui::guides::GuidesLayer::create(std::make_shared<canvas_host::GuidesHostImpl>(shared));
  ui::guides::GuidesLayer::attach(guides, canvas);
  ui::tools::ToolsLayer::attach(
      ui::tools::ToolsLayer::create(canvas_host::make_tool_host(shared), guides),
      canvas);
  auto view = std::make_shared<ui::canvas::CanvasView>(canvas);
  std::shared_ptr<ui::shell::Shell> shell =
      ui::shell::Shell::build(application, state, view, bar_host(shared, guides, state));
  GtkWindow* window = shell->window;
  g_object_set_data_full(G_OBJECT(window), kRecordKey, new Record{std::move(state), view},
                         release_record);
  return MainWindow{window, std::move(view), std::move(guides), std::move(shell)};
}

ui::canvas::CanvasView* canvas_view_of(GtkWindow* window) {
  auto* record = static_cast<Record*>(g_object_get_data(G_OBJECT(window), kRecordKey));
  return record != nullptr ? record->canvas_view.get() : nullptr;
}

}  // namespace app::window
