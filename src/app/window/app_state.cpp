#include "app/window/app_state.hpp"
#include "app/facade/recent_files.hpp"
#include "app/motion_facade/motion_facade.hpp"
#include "app/shared/changes.hpp"
#include "app/props_host/props_host.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "model/document.hpp"

namespace app::window {

AppState::AppState(
    std::shared_ptr<shared::SharedHandle> shared, PropsState props,
    std::pair<base::Sender<std::function<void()>>, base::Receiver<std::function<void()>>> channel)
    : tool_memory(std::unordered_map<std::uint8_t, std::string>{
          {0, "brush"}, {1, "select"}, {2, "select"}, {3, "inspect"}}),
      on_rows_changed(std::make_shared<const std::function<void()>>([] {})),
      to_window(std::move(channel.first)),
      from_workers(std::move(channel.second)),
      shared_(shared),
      props_(std::move(props)),
      props_host_(props_host::PropsHost::create(shared)),
      motion_(motion_facade::make(std::move(shared))) {}

AppState::~AppState() {
  auto job = listen_job.borrow_mut();
  if (*job && (*job)->worker.joinable()) (*job)->worker.join();
}

std::shared_ptr<AppState> AppState::create(std::shared_ptr<shared::SharedHandle> shared,
                                           const std::filesystem::path& settings_folder) {
  PropsState props{shared, std::make_shared<base::CheckedCell<props_host::PropsSettings>>(
                               props_host::load_props_settings(settings_folder))};
  std::shared_ptr<AppState> state(
      new AppState(shared, std::move(props), base::channel<std::function<void()>>()));
  state->refresh_layers();
  std::weak_ptr<AppState> weak = state;
  shared->subscribe([weak](shared::ChangeKind kind) {
    if (!ui::app_state::refreshes_rows(kind)) return;
    if (auto alive = weak.lock()) alive->refresh_layers();
  });
  // The file state changes with every open, save and save as: the path
  // joins the recent files once each time it changes.
  auto remembered = std::make_shared<std::optional<std::filesystem::path>>();
  shared->subscribe([weak, remembered, folder = settings_folder](shared::ChangeKind kind) {
    if (kind != shared::changes::kFile[0]) return;
    auto alive = weak.lock();
    if (!alive) return;
    std::optional<std::filesystem::path> path =
        alive->shared()->read([](const shared::Session& s) { return s.path(); });
    if (!path || path == *remembered) return;
    *remembered = path;
    facade::remember_recent_file(folder, *path);
  });
  return state;
}

void AppState::refresh_layers() {
  // A snapshot is a handful of reference counts, read without holding the
  // session while the rows change.
  auto [document, page] = shared_->read([](const shared::Session& s) {
    return std::pair{s.shown(), s.current_page()};
  });
  layers_.follow(document, page);
}

}  // namespace app::window
