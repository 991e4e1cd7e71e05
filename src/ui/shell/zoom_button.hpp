#pragma once

// The window's zoom control: a button that shows the canvas zoom and opens
// the zoom menu (fit, selection, 50 %, 100 %, 200 %, a typed value). It
// reaches the canvas only through its `CanvasView`. GTK main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/chrome/words.hpp"
#include "ui/shell/menus.hpp"

namespace ui::canvas {
class CanvasView;
}

namespace ui::shell {

// "5.0%" under 10 %, else a whole number ("6400%").
[[nodiscard]] std::string zoom_text(double zoom);
// A typed percentage ("150", "150 %") as a zoom factor; only a finite
// number above zero.
[[nodiscard]] std::optional<double> parse_zoom_percent(std::string_view text);
// The zoom menu's eight rows, the preset at `zoom` on.
[[nodiscard]] std::vector<chrome::ChoiceItem> zoom_menu_rows(double zoom);

class ZoomButton : public std::enable_shared_from_this<ZoomButton> {
 public:
  using Runner = std::function<void(const std::string&)>;

  [[nodiscard]] static std::shared_ptr<ZoomButton> create(
      std::shared_ptr<canvas::CanvasView> view, std::shared_ptr<menus::PopupHost> popups);
  // Follows the canvas's view and opens the menu on a click; `run` runs
  // the fit and selection rows.
  void connect(Runner run);
  // Shows the current zoom; nothing when its thousandths did not change.
  void refresh();
  void open_menu();
  void choose(const std::string& id);
  // The popover with an entry for any percentage.
  void open_entry();

  GtkWidget* button = nullptr;  // held by its parent
  GtkWidget* label = nullptr;
  GtkWidget* entry = nullptr;  // while the popover is up
  std::int64_t shown_permille = -1;
  std::uint64_t label_sets = 0;

 private:
  std::shared_ptr<canvas::CanvasView> view_;
  std::shared_ptr<menus::PopupHost> popups_;
  std::shared_ptr<const Runner> run_;
};

}  // namespace ui::shell
