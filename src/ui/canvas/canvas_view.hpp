#pragma once

// What the window, its shell and its panels may do with the canvas: the
// one handle the application keeps, holding one reference to the widget.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/canvas/viewport.hpp"
#include "ui/gobject.hpp"

namespace ui::canvas {

class Canvas;

class CanvasView {
 public:
  // Takes a reference to a canvas made by `new_canvas`.
  explicit CanvasView(GtkWidget* canvas);

  // A new reference, for packing into the window.
  [[nodiscard]] GtkWidget* widget() const;
  void set_insets(double left, double top, double right, double bottom);
  [[nodiscard]] Insets insets() const;
  // The argument is not read: the canvas asks the host.
  template <class Selection>
  void selection_changed(const Selection&) {
    sync_selection();
  }
  [[nodiscard]] std::optional<graphene_rect_t> selection_screen_bounds() const;
  // The board holding the selection's centre, else the page's first.
  [[nodiscard]] std::optional<graphene_rect_t> board_screen_bounds() const;
  [[nodiscard]] std::optional<graphene_rect_t> board_screen_bounds_again() const {
    return board_screen_bounds();
  }
  void set_selection_listener(std::function<void(std::optional<std::string>)> listener);
  void grab_focus();
  void add_view_listener(std::function<void()> listener);
  [[nodiscard]] std::pair<double, double> doc_to_screen(double x, double y) const;
  [[nodiscard]] std::pair<double, double> screen_to_doc(double x, double y) const;
  // The drawn bounds of the object with that uuid text, in widget pixels.
  [[nodiscard]] std::optional<graphene_rect_t> screen_bounds_of(std::string_view id) const;
  void set_tool(std::string_view name);
  // False: no text is edited on the canvas in this build.
  bool text_editor_key(guint keyval, GdkModifierType state);
  void set_space_pan(bool held);
  [[nodiscard]] bool is_panning() const;
  [[nodiscard]] bool is_text_editing() const;
  void set_outline(bool on);
  [[nodiscard]] bool outline() const;
  [[nodiscard]] bool is_busy() const;
  // The uuids of the objects under the point, topmost first; locked ones
  // only when nothing unlocked is there.
  [[nodiscard]] std::vector<std::string> ids_at(double x, double y) const;
  [[nodiscard]] std::optional<graphene_point_t> doc_point_to_widget(double x, double y) const;
  [[nodiscard]] double zoom() const;
  void zoom_to_centre(double zoom);

 private:
  void sync_selection();
  [[nodiscard]] Canvas& canvas() const;

  gobject::Ref<GtkWidget> widget_;
};

}  // namespace ui::canvas
