#pragma once

// What a document window's panels share: the layers list's rows kept in
// step with the document, the last tool of each working mode, the
// Properties panel's remembered settings, and the slots the window fills.
// One per window, made at window set-up, on the GTK main thread.

#include <gio/gio.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/props_host/action_reply.hpp"
#include "app/motion_view/motion_view.hpp"
#include "app/props_host/settings.hpp"
#include "app/shared/shared.hpp"
#include "base/channel.hpp"
#include "base/checked_cell.hpp"
#include "ui/app_state/layer_rows.hpp"
#include "ui/motion/motion_facade.hpp"
#include "ui/shell/ui_host.hpp"

namespace ui::canvas {
class CanvasView;
}
namespace ui::guides {
class GuidesLayer;
}

namespace app::props_host {
class PropsHost;
}

namespace app::window {

// What an action answers: the notice, and whether it did what was asked.
using ActionOutcome = props_host::ActionReply;

// A key pressed on the window: its GDK name ("Return", "Delete", "a"), its
// key value and the modifiers held.
struct KeyEvent {
  std::string name;
  std::uint32_t keyval = 0;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool super = false;
};

// What a window action registered under a command id does.
using WindowAction = std::function<ActionOutcome()>;
// Asked before every other road of `run_action`; an answer ends the run.
using ActionInterceptor = std::function<std::optional<ActionOutcome>(std::string_view id)>;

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

class AppState : public ui::shell::UiHost {
 public:
  // Builds the state for the window of `shared`, fills the layer rows once
  // and listens for the changes that refresh them (working mode, file state,
  // shown document). `settings_folder` holds properties.json.
  [[nodiscard]] static std::shared_ptr<AppState> create(
      std::shared_ptr<shared::SharedHandle> shared, const std::filesystem::path& settings_folder);

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;
  ~AppState() override;

  [[nodiscard]] const std::shared_ptr<shared::SharedHandle>& shared() const { return shared_; }
  // Top-level rows of the layers list, top-most object first.
  [[nodiscard]] GListStore* layer_store() const { return layers_.store(); }
  [[nodiscard]] ui::app_state::LayerRows& layers() { return layers_; }
  [[nodiscard]] const PropsState& props() const { return props_; }
  // What the timeline panel and the motion-path overlay call.
  [[nodiscard]] const std::shared_ptr<ui::motion::MotionFacade>& motion() const { return motion_; }

  // Brings the rows in step with the shown document's current page.
  void refresh_layers();

  // --- The window facade (facade.cpp): reads and edits of the session
  // through the window's handle. Uuid texts are the hyphenated lower-case
  // form; a text that names no object makes an operation do nothing.
  [[nodiscard]] std::string document_title() override;
  // The window's chrome layer and panels, for panels that float in it.
  void attach_chrome_parts(ui::shell::ChromeParts parts) override;
  [[nodiscard]] std::vector<ui::chrome::ToolEntry> mode_tools(commands::AppMode mode) override;
  [[nodiscard]] std::vector<std::string> menu_bar(commands::AppMode mode) override;
  [[nodiscard]] std::vector<ui::chrome::ChoiceItem> menu_items(commands::AppMode mode,
                                                               std::string_view title) override;
  [[nodiscard]] std::vector<ui::chrome::ChoiceItem> project_menu_items() override;
  [[nodiscard]] std::vector<ui::chrome::ChoiceItem> ruler_menu_items(double x, double y) override;
  [[nodiscard]] bool onboarding_seen(std::string_view name) override;
  void mark_onboarding_seen(std::string_view name) override;
  [[nodiscard]] std::vector<ui::chrome::ChoiceItem> context_menu_items(
      const std::vector<std::string>& hits) override;
  // Runs the installed notification callback, when there is one.
  void notify() override;
  void rename_document(std::string_view name) override;
  // The brush's Fill and Stroke in Draw, chosen from the document's brush
  // mode; choosing one is an undoable edit of the document.
  [[nodiscard]] std::optional<ui::shell::DrawOptions> draw_menu_options(
      commands::AppMode mode, std::string_view tool) override;
  bool choose_draw_option(commands::AppMode mode, std::string_view tool, std::size_t index) override;
  [[nodiscard]] bool is_document_locked() override;
  [[nodiscard]] bool has_unsaved_changes() override;
  [[nodiscard]] commands::AppMode mode() override;
  void set_mode(commands::AppMode mode) override;
  [[nodiscard]] std::string current_tool(commands::AppMode mode) override;
  void set_tool(commands::AppMode mode, std::string_view name) override;
  [[nodiscard]] std::vector<session::Note> notes();
  [[nodiscard]] std::optional<std::pair<std::string, std::uint64_t>> status_note() override;
  [[nodiscard]] std::optional<std::string> first_selected_id() override;
  [[nodiscard]] std::vector<std::string> selected_ids() override;
  // Ignored while the layer rows refill; texts naming no object are dropped.
  void select_ids(const std::vector<std::string>& ids) override;
  [[nodiscard]] bool agent_available();
  [[nodiscard]] bool coop_on() override;
  // Switches co-op with the agent on or off; the same state again does
  // nothing.
  void set_coop(bool on) override;
  [[nodiscard]] std::string agent_name() override;
  [[nodiscard]] std::string scope_text();
  // What the side panel shows in Motion mode.
  [[nodiscard]] motion_view::MotionPanel motion_panel();
  void clear_pending_input();
  // A refusal becomes the note "Accept".
  void accept_proposal();
  // Whether a proposal was open.
  bool deny_proposal();
  void show_base_document(bool on);
  // Whether something was cancelled; then the notification callback runs.
  bool cancel_agent_work();
  void subscribe(std::function<void(shared::ChangeKind)> listener) override;
  [[nodiscard]] ui::properties::PropsModel properties_model() override;
  bool set_property(std::string_view key, const ui::properties::PropValue& value) override;
  bool set_property_on(const std::vector<std::string>& ids, std::string_view key,
                       const ui::properties::PropValue& value) override;
  [[nodiscard]] std::optional<bool> section_collapsed(std::string_view id) override;
  void set_section_collapsed(std::string_view id, bool collapsed) override;
  [[nodiscard]] bool view_toggle(std::string_view id) override;
  void set_view_toggle(std::string_view id, bool on) override;
  [[nodiscard]] std::optional<std::int32_t> panel_width(bool left) override;
  void set_panel_width(bool left, std::int32_t width) override;
  [[nodiscard]] GListModel* layer_model() override;
  [[nodiscard]] bool is_layer(std::string_view id) override;
  [[nodiscard]] std::optional<std::string> target_layer_id() override;
  ActionOutcome set_object_hidden(std::string_view id, bool hidden) override;
  ActionOutcome set_object_locked(std::string_view id, bool locked) override;
  ActionOutcome rename_object(std::string_view id, std::string_view name) override;
  ActionOutcome new_layer() override;
  [[nodiscard]] std::vector<ui::chrome::ChoiceItem> object_actions(std::string_view id) override;
  void move_next_to(std::string_view id, std::string_view neighbour, bool below) override;
  ActionOutcome drop_rows(const std::vector<std::string>& ids,
                          const std::optional<std::string>& target, double fraction,
                          bool apply) override;
  [[nodiscard]] std::vector<std::uint8_t> layer_modes_shown() override;
  void set_layer_modes_shown(std::vector<std::uint8_t> modes) override;

  // --- Actions (actions.cpp): the one entry for a command id from a menu,
  // a button, the palette or a key. Never fails outside its outcome.
  ActionOutcome run_action(std::string_view id) override;
  // The dialogs and windows behind `file.open`, `file.save_as`, ... ; the
  // last registration of an id wins, an empty action removes it.
  void set_window_action(std::string id, WindowAction action);
  [[nodiscard]] bool has_window_action(std::string_view id);
  void set_action_interceptor(ActionInterceptor interceptor);
  void set_close_callback(std::function<void()> close);
  void set_project_manager_opener(std::function<void()> opener);
  void set_notify_callback(std::function<void()> notify);
  // The window's canvas, once it is built; view commands run on its guides
  // layer, held weakly: the canvas owns it.
  void attach_canvas(std::shared_ptr<ui::canvas::CanvasView> canvas,
                     std::weak_ptr<ui::guides::GuidesLayer> guides);
  // Reads the settings store in `folder` and applies the saved shortcuts,
  // the keyboard increment and the history limit to the session.
  void apply_settings(const std::filesystem::path& folder);

  // --- Keys (keys.cpp)
  // A key pressed on the window before GTK's own handling: the agent's
  // proposal, keyframes, nudges, then the bound commands. Whether handled.
  bool key_pressed(const KeyEvent& key);
  // The chord's first bound command run as a key press; false when nothing
  // is bound or it failed.
  bool shortcut_action(const KeyEvent& key);

  [[nodiscard]] props_host::PropsHost& props_host() { return *props_host_; }

  // The tool last used in each working mode (0 Draw ... 3 Optimize).
  base::CheckedCell<std::unordered_map<std::uint8_t, std::string>> tool_memory;
  base::CheckedCell<std::shared_ptr<const std::function<void()>>> on_rows_changed;
  bool from_key = false;  // the running action came from a shortcut
  bool refilling = false;  // the layer rows are being refilled

  // The window's slots, made empty here.
  base::Sender<std::function<void()>> to_window;
  base::CheckedCell<base::Receiver<std::function<void()>>> from_workers;
  base::CheckedCell<std::optional<ListenJob>> listen_job;
  base::CheckedCell<std::optional<MicTools>> mic_tools;

 private:
  AppState(std::shared_ptr<shared::SharedHandle> shared, PropsState props,
           std::pair<base::Sender<std::function<void()>>, base::Receiver<std::function<void()>>>
               channel);

  // The steps of run_action after the interceptor; the note is the caller's.
  ActionOutcome dispatch(std::string_view id);
  ActionOutcome window_action(std::string_view id, bool& handled);
  ActionOutcome copy_or_cut(std::string_view id);
  void note_action(std::string_view id, const ActionOutcome& outcome);
  bool run_bound_commands(const KeyEvent& key);

  std::shared_ptr<shared::SharedHandle> shared_;
  ui::app_state::LayerRows layers_;
  base::CheckedCell<std::vector<std::uint8_t>> layer_modes_;
  PropsState props_;
  std::unique_ptr<props_host::PropsHost> props_host_;
  std::shared_ptr<ui::motion::MotionFacade> motion_;
  base::CheckedCell<std::map<std::string, WindowAction, std::less<>>> window_actions_;
  base::CheckedCell<std::shared_ptr<const ActionInterceptor>> interceptor_;
  base::CheckedCell<std::shared_ptr<const std::function<void()>>> close_;
  base::CheckedCell<std::shared_ptr<const std::function<void()>>> project_opener_;
  base::CheckedCell<std::shared_ptr<const std::function<void()>>> notify_;
  std::shared_ptr<ui::canvas::CanvasView> canvas_;
  base::CheckedCell<std::optional<ui::shell::ChromeParts>> chrome_parts_;
  std::weak_ptr<ui::guides::GuidesLayer> guides_;
};

}  // namespace app::window
