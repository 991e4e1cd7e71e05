#pragma once

// The application side of the Properties panel and of the window actions
// beside it: copy and paste of properties, swap and default fill and
// stroke, transform again, picking an object by UUID, moving the
// selection to a page, reselecting, the view toggles, and the canvas keys
// that nudge, copy-nudge or set the opacity by digits. One host per window;
// everything reaches the session through the window's shared handle, and
// every document change is one step committed through the session.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/props_host/action_reply.hpp"
#include "app/props_host/settings.hpp"
#include "base/checked_cell.hpp"
#include "model/ids.hpp"
#include "ui/props/props_model.hpp"

namespace app::session {
class Session;
}
namespace app::shared {
class SharedHandle;
}

namespace app::props_host {

// One key pressed on the canvas: its GDK name ("Up", "Left"...), the
// character it types and the modifiers.
struct KeyPress {
  std::string key;
  std::optional<char32_t> character = std::nullopt;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

using MonoTime = std::chrono::steady_clock::time_point;

// The last nudge or copy-nudge, in page units, for Transform Again.
struct RepeatableTransform {
  enum class Kind : std::uint8_t { None, Move, CopyNudge };
  Kind kind = Kind::None;
  double dx = 0.0;
  double dy = 0.0;
  friend bool operator==(const RepeatableTransform&, const RepeatableTransform&) = default;
};

struct CanvasKeyState {
  RepeatableTransform last;
  std::uint32_t pending_digit = 0;
  std::optional<MonoTime> pending_time;  // none: no digit pending
};

struct PropsHostState {
  PropsSettings settings;
};

// The side panels' widths, one record per properties.json that every
// window of the process reading that file shares.
struct PanelWidths {
  std::optional<std::uint32_t> left;
  std::optional<std::uint32_t> right;
};

// The selection before the newest change of it, and the newest, for
// "selection.reselect".
struct SelectionMemory {
  std::vector<model::NodeId> previous;
  std::vector<model::NodeId> current;
};

// Two digits typed closer than this make one opacity.
inline constexpr std::chrono::nanoseconds kDigitPairWindow{900'000'000};

// The canvas keys in the Design mode: arrows nudge (Shift: ten steps), Alt
// with an arrow leaves a moved copy, digits set the opacity. Whether the
// key was handled; a false answer leaves everything as it was.
bool handle_canvas_key(CanvasKeyState& keys, session::Session& s, PropsHostState& state,
                       const KeyPress& key, MonoTime now);
// Copies of the targets moved by (dx, dy), selected; whether it was committed.
bool copy_nudge(CanvasKeyState& keys, session::Session& s, double dx, double dy);
// The last nudge or copy-nudge again; whether something was committed.
bool repeat_transform(CanvasKeyState& keys, session::Session& s);
// The page of a "page:" action's rest: decimal digits after one optional
// plus sign, within 64 bits.
[[nodiscard]] std::optional<model::PageId> page_of_action(std::string_view rest);

class PropsHost {
 public:
  using Clock = std::function<MonoTime()>;

  // Reads properties.json in the session's settings folder and listens for
  // selection changes: each one is remembered (the one before it becomes
  // the previous selection) and ends a pending opacity digit. `clock` gives
  // the monotonic time of a key press (the steady clock when empty).
  [[nodiscard]] static std::unique_ptr<PropsHost> create(
      std::shared_ptr<shared::SharedHandle> handle, Clock clock = {});
  ~PropsHost();
  PropsHost(const PropsHost&) = delete;
  PropsHost& operator=(const PropsHost&) = delete;

  // The action names the window hands to the host.
  [[nodiscard]] static bool claims(std::string_view action);
  ActionReply run_action(std::string_view action);
  // Stores a view toggle and keeps it in properties.json.
  void set_view_toggle(std::string_view action, bool on);
  // A key pressed on the canvas, before the window's own shortcuts; whether
  // the host handled it.
  bool key_pressed(const KeyPress& key);
  [[nodiscard]] SelectionMemory selection_memory() const;

  // The Properties panel's model of the shown selection.
  [[nodiscard]] ui::properties::PropsModel properties_model() const;
  // One edit of the Properties panel; whether its key was handled. A
  // changed panel setting is kept in properties.json and rebuilds the panel.
  bool set_property(std::string_view key, const ui::properties::PropValue& value);
  // The same edit on the objects of these UUIDs (those still there) rather
  // than on the selection.
  bool set_property_on(const std::vector<std::string>& uuids, std::string_view key,
                       const ui::properties::PropValue& value);

  // The Properties sections' collapse memory, kept in properties.json.
  [[nodiscard]] std::optional<bool> section_collapsed(std::string_view id) const;
  void set_section_collapsed(std::string_view id, bool collapsed);

  [[nodiscard]] PropsSettings settings() const;
  // A side panel's width (left: the layers panel), as every window of the
  // file shares it; none before one was stored.
  [[nodiscard]] std::optional<std::uint32_t> panel_extent(bool left) const;
  // Kept to 180..480; written to properties.json only when it changed.
  void set_panel_extent(bool left, std::int64_t width);
  [[nodiscard]] RepeatableTransform last_transform() const;

 private:
  PropsHost(std::shared_ptr<shared::SharedHandle> handle, Clock clock, PropsSettings settings);
  // Writes the settings with the shared widths; a file that cannot be
  // written costs only the memory of the choice.
  void save(PropsHostState& state) const;
  ActionReply toggle_view(std::string_view action);
  bool set_property_in(std::string_view key, const ui::properties::PropValue& value,
                       const std::optional<std::vector<std::string>>& uuids);
  ActionReply props_action(std::string_view action);
  ActionReply pick(std::string_view uuid_text);
  ActionReply move_to_page(std::string_view rest);
  ActionReply edit_instruction();

  std::shared_ptr<shared::SharedHandle> handle_;
  Clock clock_;
  base::CheckedCell<PropsHostState> state_;
  std::shared_ptr<base::CheckedCell<PanelWidths>> widths_;
  // Shared with the change listener, which outlives nothing it holds.
  std::shared_ptr<base::CheckedCell<CanvasKeyState>> keys_;
  std::shared_ptr<base::CheckedCell<SelectionMemory>> selection_memory_;
};

}  // namespace app::props_host
