#pragma once

// A floating panel: a titled card over the window's content, in one of the
// window's overlays, placed by its start and top margins. The user drags it
// by its header and closes it with its button or Escape; it opens again
// where it was last left while the program runs (the places are kept in
// memory only). GTK main thread only.

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/gobject.hpp"
#include "ui/shell/anim.hpp"

namespace ui::shell {

// A widget point in its root's coordinates; the point unchanged when the
// widget has no root or the conversion fails.
[[nodiscard]] std::pair<double, double> point_in_root(GtkWidget* widget, double x, double y);

// A margin from a position: rounded half away from zero, at least 0, at
// most the largest 32-bit integer.
[[nodiscard]] std::int32_t margin_of(double position);

struct PanelRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The first place of a panel w × h: centred over `reference`, moved 8 px
// left of the first obstacle it overlaps horizontally (right of it when
// that leaves the host, to x 0 when that runs past the host's width).
[[nodiscard]] std::pair<double, double> default_panel_place(double w, double h,
                                                            const PanelRect& reference,
                                                            double host_width,
                                                            std::span<const PanelRect> obstacles);

class FloatingPanel : public std::enable_shared_from_this<FloatingPanel> {
 public:
  // Built hidden; added to `host` at its first show. `reference` (may be
  // null: the whole host) centres the first place, clear of `obstacles`.
  [[nodiscard]] static std::shared_ptr<FloatingPanel> create(std::string name, GtkOverlay* host,
                                                             GtkWidget* reference,
                                                             std::vector<GtkWidget*> obstacles);
  ~FloatingPanel();
  FloatingPanel(const FloatingPanel&) = delete;
  FloatingPanel& operator=(const FloatingPanel&) = delete;

  // Shows `content` (replacing the one shown) under `title`, where the panel
  // was last left or at its first place, and gives it the keys.
  void show(std::string_view title, GtkWidget* content);
  // The user closed it: hidden, and the listener told when it was shown.
  void close();
  void set_close_listener(std::function<void()> listener);

  [[nodiscard]] GtkWidget* widget() const { return panel_; }
  [[nodiscard]] GtkWidget* header() const { return header_; }
  [[nodiscard]] GtkWidget* close_button() const { return close_; }
  [[nodiscard]] GtkWidget* content() const { return content_; }
  [[nodiscard]] bool shown() const { return shown_; }
  [[nodiscard]] const std::string& name() const { return name_; }

  // The header's drag, in root coordinates: margins move with the pointer,
  // never below 0.
  void drag_begin(double root_x, double root_y);
  void drag_update(double root_x, double root_y);

  // Where a panel of that name was last left in this run.
  [[nodiscard]] static std::optional<std::pair<std::int32_t, std::int32_t>> remembered(
      std::string_view name);

 private:
  FloatingPanel() = default;
  void place();
  void move_to(std::int32_t x, std::int32_t y);

  std::string name_;
  GtkOverlay* host_ = nullptr;
  gobject::WeakRef reference_;
  std::vector<gobject::WeakRef> obstacles_;
  GtkWidget* panel_ = nullptr;  // held
  GtkWidget* header_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* close_ = nullptr;
  GtkWidget* body_ = nullptr;
  GtkWidget* content_ = nullptr;
  bool shown_ = false;
  std::function<void()> on_close_;
  std::shared_ptr<anim::Tween> fade_ = std::make_shared<anim::Tween>();
  // The drag's press, in root coordinates, and the margins then.
  double press_x_ = 0;
  double press_y_ = 0;
  std::int32_t start_x_ = 0;
  std::int32_t start_y_ = 0;
};

}  // namespace ui::shell
