#pragma once

// The window's one popup slot: menus and pickers float in the main chrome
// layer, at most one open at a time, placed against the widget that opened
// them, driven by Escape, Up and Down, and closed by a choice, a press
// outside or the next popup. The menu row's chips and the compact "Menus"
// list open the mode's menus through it. GTK main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/checked_cell.hpp"
#include "ui/chrome/words.hpp"
#include "ui/gobject.hpp"
#include "ui/shell/chrome_layer.hpp"

namespace ui::shell {
class Shell;
}

namespace ui::shell::menus {

enum class PlacementKind : std::uint32_t {
  Below = 0,     // 6 px under the anchor, left edges aligned; above when it does not fit
  BelowEnd = 1,  // as Below, right edges aligned
  Above = 2,     // 6 px over the anchor; below when it does not fit
  AtPoint = 3,   // at the point, no gap, as Below
  BelowStart = Below,
  AboveStart = Above,
};

struct PopupPlacement {
  PlacementKind kind = PlacementKind::Below;
  float x = 0;  // AtPoint only, in layer coordinates
  float y = 0;

  [[nodiscard]] static PopupPlacement at_point(float x, float y) {
    return {PlacementKind::AtPoint, x, y};
  }
  friend bool operator==(const PopupPlacement&, const PopupPlacement&) = default;
};

struct PopupPoint {
  float x = 0;
  float y = 0;
  friend bool operator==(const PopupPoint&, const PopupPoint&) = default;
};

inline constexpr float kPopupGap = 6;
inline constexpr float kPopupMargin = 8;

// The popup's top-left corner for an anchor rectangle, the popup's size and
// the layer's size: the preferred side when it fits, else the other, else
// the roomier one; kept 8 px inside the layer.
[[nodiscard]] PopupPoint popup_position(PopupPlacement placement, ChromeRect anchor, float width,
                                        float height, float layer_width, float layer_height);

// How tall a menu's rows may grow before they scroll: the room on the
// anchor's larger side (`anchor`: its bounds, none for AtPoint or when
// unknown), less the menu's padding and its header.
[[nodiscard]] int max_content_height(float layer_height, std::optional<ChromeRect> anchor,
                                     int header_height);

// A menu row is chosen only when it is not disabled and, when it needs a
// selection, one exists.
[[nodiscard]] bool row_sensitive(const chrome::ChoiceItem& item, bool has_selection);
// What assistive technology hears after the label: the note and "On".
[[nodiscard]] std::optional<std::string> row_description(const chrome::ChoiceItem& item);
// The key shortcut; "›" opens a menu and is none.
[[nodiscard]] std::optional<std::string> row_key_shortcuts(const chrome::ChoiceItem& item);

class PopupHost {
 public:
  struct OpenPopup {
    gobject::Ref<GtkWidget> widget;
    gobject::Ref<GtkWidget> anchor;  // gets the focus back on close
    std::function<void()> on_close;
    PopupPlacement placement;
  };

  explicit PopupHost(MqlChromeLayer* layer) : layer(layer) {}

  [[nodiscard]] bool is_open() const { return open.borrow()->has_value(); }
  [[nodiscard]] GtkWidget* open_widget() const;
  [[nodiscard]] GtkWidget* open_anchor() const;
  // Told true after a popup opened and false after it closed.
  void set_listener(std::function<void(bool)> listener);

  MqlChromeLayer* layer = nullptr;  // held by the window
  base::CheckedCell<std::optional<OpenPopup>> open;
  base::CheckedCell<std::shared_ptr<const std::function<void(bool)>>> listener;
};

// Closes any open popup and opens `popup` (not yet parented) against
// `anchor`, focusing its first sensitive button.
void open_popup(const std::shared_ptr<PopupHost>& host, GtkWidget* anchor,
                PopupPlacement placement, GtkWidget* popup,
                std::function<void()> on_close = nullptr);
void close_popup(PopupHost& host);

using Activate = std::shared_ptr<const std::function<void(const std::string&)>>;

struct MenuRequest {
  std::string title;
  GtkWidget* header = nullptr;  // appended above the rows; optional
  std::vector<chrome::ChoiceItem> rows;
  bool has_selection = false;
  std::optional<int> width;
  Activate activate;  // told the chosen row's id after the menu closed
  std::function<void()> on_close;
};

// Lays the rows out in titled columns and opens them as one popup.
void open_menu(const std::shared_ptr<PopupHost>& host, GtkWidget* anchor,
               PopupPlacement placement, MenuRequest request);

// Places the open popup again when its anchor lies inside `container`,
// which moves to (x, y) in layer coordinates.
void follow_anchor(PopupHost& host, GtkWidget* container, float x, float y);

// A press picked `target` (null: nothing) while a popup may be open: closes
// the popup unless the press is on it or on its button anchor (whose own
// handler toggles). Whether it closed one.
bool close_on_outside_press(PopupHost& host, GtkWidget* target);

// --- The menu row and the "Menus" list of a window.

// Rebuilds the chips of the current mode's menus.
void rebuild_menu_chips(Shell& shell);
// Rebuilds only when the menu names changed.
void refresh_menu_chips(Shell& shell);
// Opens one menu of the current mode against `anchor`.
void open_bar_menu(Shell& shell, GtkWidget* anchor, PopupPlacement placement,
                   const std::string& name);
// Opens the "Menus" list under the mode switcher, or closes it when open.
void open_menus_list(Shell& shell);
// Opens the project menu, with the name entry over its rows, under the
// project button, or closes it when open.
void open_project_menu(Shell& shell);
// The variants of a dock tool in a small popover beside its button, the
// one in use pressed; false, and nothing shown, for a tool without
// variants. Choosing one closes it; it is thrown away when it closes.
bool open_draw_menu(Shell& shell, const std::string& tool, GtkWidget* button);
// "More actions" at a right click on the canvas (canvas coordinates). When
// the click selected a locked object to offer Unlock, leaving the menu
// without a choice brings the previous selection back.
void open_canvas_menu(Shell& shell, double x, double y);
// "Layer actions" at a right click on a layers row (row coordinates); a row
// whose object offers no actions opens nothing.
void open_layer_menu(Shell& shell, GtkWidget* row, double x, double y, const std::string& id);

}  // namespace ui::shell::menus
