#pragma once

// What a document window's panels share: the layers list's rows kept in
// step with the document, the last tool of each working mode, the
// Properties panel's remembered settings, and the slots the window fills.
// One per window, made at window set-up, on the GTK main thread.

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "app/props_host/settings.hpp"
#include "app/shared/shared.hpp"
#include "base/channel.hpp"
#include "base/checked_cell.hpp"
#include "ui/app_state/layer_rows.hpp"

namespace app::window {

// What the Properties panel starts from: the window's handle and the
// settings remembered in properties.json.
struct PropsState {
  std::shared_ptr<shared::SharedHandle> shared;
  std::shared_ptr<base::CheckedCell<props_host::PropsSettings>> settings;
};

// The microphone tools start-up finds for the main window.
struct MicTools {
  std::string recorder;  // MARQUELINE_PW_RECORD or "pw-record"
  std::string cli = "pw-cli";
  std::string pactl = "pactl";
  std::string wpctl = "wpctl";
};

// A background listening job whose results the window's tick collects.
struct ListenJob {
  std::function<void()> on_result;
  std::thread worker;
};

class AppState {
 public:
  // Builds the state for the window of `shared`, fills the layer rows once
  // and listens for the changes that refresh them (working mode, file state,
  // shown document). `settings_folder` holds properties.json.
  [[nodiscard]] static std::shared_ptr<AppState> create(
      std::shared_ptr<shared::SharedHandle> shared, const std::filesystem::path& settings_folder);

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState();

  [[nodiscard]] const std::shared_ptr<shared::SharedHandle>& shared() const { return shared_; }
  // Top-level rows of the layers list, top-most object first.
  [[nodiscard]] GListStore* layer_store() const { return layers_.store(); }
  [[nodiscard]] ui::app_state::LayerRows& layers() { return layers_; }
  [[nodiscard]] const PropsState& props() const { return props_; }

  // Brings the rows in step with the shown document's current page.
  void refresh_layers();

  // The tool last used in each working mode (0 Draw ... 3 Optimize).
  base::CheckedCell<std::unordered_map<std::uint8_t, std::string>> mode_tools;
  base::CheckedCell<std::shared_ptr<const std::function<void()>>> on_rows_changed;
  bool from_key = false;  // the running action came from a shortcut

  // The window's slots, made empty here.
  base::Sender<std::function<void()>> to_window;
  base::CheckedCell<base::Receiver<std::function<void()>>> from_workers;
  base::CheckedCell<std::optional<ListenJob>> listen_job;
  base::CheckedCell<std::optional<MicTools>> mic_tools;

 private:
  AppState(std::shared_ptr<shared::SharedHandle> shared, PropsState props,
           std::pair<base::Sender<std::function<void()>>, base::Receiver<std::function<void()>>>
               channel);

  std::shared_ptr<shared::SharedHandle> shared_;
  ui::app_state::LayerRows layers_;
  PropsState props_;
};

}  // namespace app::window
