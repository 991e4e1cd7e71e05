#pragma once

// The frame of a document window: the canvas under two layers of floating
// chrome, the top clusters (Layers and project buttons; the mode bar with
// its menu row; co-op and Properties), the tool dock with the command bar's
// button, the toast, the title and the mode colours. It reads and asks
// everything through the window's `UiHost`. GTK main thread only.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"
#include "ui/icons/mode_bar.hpp"
#include "ui/notice/notice_card.hpp"
#include "ui/shell/anim.hpp"
#include "ui/shell/announcer.hpp"
#include "ui/shell/chrome_layer.hpp"
#include "ui/shell/command_bar.hpp"
#include "ui/shell/floating.hpp"
#include "ui/shell/layers.hpp"
#include "ui/shell/menus.hpp"
#include "ui/shell/properties.hpp"
#include "ui/shell/ui_host.hpp"
#include "ui/shell/zoom_button.hpp"

namespace ui::canvas {
class CanvasView;
}

namespace ui::shell {

inline constexpr int kWindowWidth = 1440;
inline constexpr int kWindowHeight = 900;
inline constexpr std::uint64_t kDefaultIdleMs = 3000;
inline constexpr unsigned kToastMs = 2200;

// `MQL_IDLE_MS` as an unsigned decimal with an optional leading "+";
// anything else (none, empty, a sign alone, "-", a non-digit, 2^64 or more)
// gives 3000.
[[nodiscard]] std::uint64_t parse_idle_ms(const char* text);

// "● {title} — Marqueline" while unsaved, else "{title} — Marqueline".
[[nodiscard]] std::string window_title(std::string_view document_title, bool unsaved);

// The compact stand-in for the mode bar: ‹ mode › and Menus.
struct ModeSwitcher {
  GtkWidget* root = nullptr;  // held by its parent
  GtkWidget* previous = nullptr;
  GtkWidget* next = nullptr;
  GtkWidget* menus = nullptr;
  GtkWidget* icon = nullptr;
  GtkWidget* name = nullptr;

  [[nodiscard]] static ModeSwitcher create(std::uint8_t mode);
  void set_mode(std::uint8_t mode) const;
};

// A side panel's slot: header (title, pin, close), an empty body for the
// panel's contents, and the resize handle on its inner edge.
struct SidePanel {
  GtkWidget* root = nullptr;  // held by the chrome layer
  GtkWidget* title = nullptr;
  GtkWidget* pin = nullptr;
  GtkWidget* close = nullptr;
  GtkWidget* body = nullptr;
  GtkWidget* handle = nullptr;  // held by the chrome layer
  std::shared_ptr<anim::Tween> slide = std::make_shared<anim::Tween>();
  bool visible = false;  // asked to show; the widget stays until the slide ends
  bool pinned = false;
  // The handle's drag, from its press.
  std::int32_t start_width = 300;
  double start_x = 0;
  // The press began a double click: its release stores no width.
  bool reset_press = false;
};

// How often the chrome checks whether it may fade.
inline constexpr unsigned kIdlePollMs = 200;
// How near the pointer must come to wake faded chrome.
inline constexpr float kWakeMargin = 60.0f;

class Shell : public std::enable_shared_from_this<Shell> {
 public:
  // Builds the window (not shown) around the canvas; `application` may be
  // null (a plain window).
  [[nodiscard]] static std::shared_ptr<Shell> build(GtkApplication* application,
                                                    std::shared_ptr<UiHost> host,
                                                    std::shared_ptr<canvas::CanvasView> canvas,
                                                    std::shared_ptr<CommandBarHost> bar_host);

  // One change of the window's state, as its listener hears it.
  void on_change(ChangeKind kind);
  // Announces and shows a message as a toast; an empty one does nothing.
  void show_outcome(const std::string& message, unsigned shown_ms = kToastMs);
  void set_title_override(std::optional<std::string> title);
  // Rebuilds the dock's buttons for the current mode.
  void refresh_tool_dock(bool animate);
  // The window's key handler, ahead of the focused widget: the canvas's
  // text editor, the key interceptor, then Ctrl+Shift+C, Space and "/".
  // Whether the key was taken; the rest go on to the focused widget and the
  // application's dispatch after it.
  bool on_key_pressed(guint keyval, GdkModifierType state);
  // Asked ahead of the window's own keys while installed (none: removed);
  // true takes the key.
  void set_key_interceptor(std::function<bool(const KeyInput&)> interceptor);
  // The compact switcher's arrows: the mode before (-1) or after (+1).
  void step_mode(int delta);
  // Explains pages once: nothing after the user dismissed it.
  void offer_pages_notice();

  // --- Side panels (left: the layers panel; right: Properties).
  void set_layers_visible(bool visible);
  void set_properties_visible(bool visible);
  void set_panel_visible(bool left, bool visible);
  void set_panel_pinned(bool left, bool pinned);
  // Limits the width to the room the window leaves and to 180..480.
  void set_panel_width(bool left, std::int32_t width);
  [[nodiscard]] std::int32_t panel_width(bool left) const;
  // The window's width rules: the bar's width, mode bar or switcher, the
  // compact dock, docked or floating panels.
  void apply_width_breakpoints();
  // The panels' slides and widths into the layer and the canvas's insets.
  void sync_panel_insets();
  // A click on the canvas: on empty canvas (none) unpinned panels go,
  // except Properties in Optimize.
  void on_pick(const std::optional<std::string>& uuid);
  // The handle's drag, points in the chrome layer's coordinates.
  void panel_drag_begin(bool left, double x);
  void panel_drag_update(bool left, double x);
  void panel_drag_end(bool left);
  // A double click on a handle: 300, stored.
  void panel_reset(bool left);
  // Floating chrome kept clear of the docked panels: the toast re-centred.
  void reanchor_floating();

  // The window's floating panel of that name (one per name), over the
  // canvas, first placed clear of the side panels.
  [[nodiscard]] std::shared_ptr<FloatingPanel> floating_panel(const std::string& name);

  // --- Idle fading.
  void set_idle(bool idle);
  // The user is here: the chrome shows at once.
  void record_activity();
  [[nodiscard]] bool pointer_near_chrome(float x, float y) const;
  [[nodiscard]] bool can_idle() const;
  // The periodic check at `now`: fades the chrome when the user left it
  // alone for `idle_ms`.
  void idle_check(std::chrono::steady_clock::time_point now);

  GtkWindow* window = nullptr;  // owns every widget below
  std::shared_ptr<UiHost> host;
  std::shared_ptr<canvas::CanvasView> canvas;
  MqlChromeLayer* chrome = nullptr;
  MqlChromeLayer* palette_layer = nullptr;
  GtkWidget* canvas_stack = nullptr;
  GtkWidget* canvas_strip = nullptr;
  MqlModeBar* mode_bar = nullptr;
  GtkWidget* mode_bar_frame = nullptr;
  GtkWidget* menu_row = nullptr;
  ModeSwitcher mode_switcher;
  std::shared_ptr<CommandBar> command_bar;
  GtkWidget* layers_button = nullptr;
  GtkWidget* project_button = nullptr;
  GtkWidget* project_name = nullptr;
  GtkWidget* project_lock = nullptr;
  GtkWidget* right_cluster = nullptr;
  GtkWidget* coop_button = nullptr;
  GtkWidget* coop_status = nullptr;
  GtkWidget* properties_button = nullptr;
  GtkWidget* tool_dock = nullptr;
  GtkWidget* toast_label = nullptr;
  SidePanel layers_panel;
  SidePanel properties_panel;
  // What fills the right slot.
  std::shared_ptr<properties::PropertiesPanel> properties_view;
  // The tree in the left slot's body.
  std::shared_ptr<LayersPanel> layers;
  std::shared_ptr<anim::Tween> toast_move = std::make_shared<anim::Tween>();
  base::CheckedCell<std::map<std::string, std::shared_ptr<FloatingPanel>>> floating_panels;
  bool narrow = false;
  bool compact = false;
  bool idle = false;
  base::CheckedCell<std::vector<GtkWidget*>> dock_buttons;  // children of the dock
  base::CheckedCell<std::vector<std::string>> dock_ids;
  std::uint64_t idle_ms = kDefaultIdleMs;
  std::chrono::steady_clock::time_point last_activity;
  std::optional<std::uint64_t> last_note;
  base::CheckedCell<std::optional<std::string>> title_override;
  std::uint64_t toast_generation = 0;
  bool dock_syncing = false;
  bool toggle_guard = false;
  bool closed = false;
  base::CheckedCell<std::shared_ptr<const std::function<bool(const KeyInput&)>>> key_interceptor;
  // How often the window's title was set (it is set only when it differs).
  std::uint64_t title_sets = 0;
  Announcer announcer;
  std::shared_ptr<menus::PopupHost> popups;  // over `chrome`
  std::shared_ptr<ZoomButton> zoom;
  std::shared_ptr<notice::NoticeCard> notices;
  // The names the menu row's chips show, and how often it was rebuilt.
  base::CheckedCell<std::vector<std::string>> menu_names;
  std::uint64_t menu_chip_builds = 0;

 private:
  void update_title();
  void apply_mode_class(::commands::AppMode mode);
  void sync_dock_toggles();
  void sync_panel_toggles();
  void refresh_coop();
  void refresh_lock();
  void show_latest_note(unsigned shown_ms);
  void refresh_selection_chrome();
  SidePanel& side(bool left) { return left ? layers_panel : properties_panel; }
  [[nodiscard]] const SidePanel& side(bool left) const {
    return left ? layers_panel : properties_panel;
  }
  void build_side_panels();
  // Where the toast of that width goes: centred over the canvas the docked
  // panels leave.
  [[nodiscard]] float toast_x(float natural) const;
};

}  // namespace ui::shell
