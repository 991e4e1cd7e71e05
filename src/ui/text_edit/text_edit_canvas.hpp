#pragma once

// The on-canvas text editor, a child of the canvas while a text is edited.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_TEXT_EDIT_CANVAS (mql_text_edit_canvas_get_type())
G_DECLARE_FINAL_TYPE(MqlTextEditCanvas, mql_text_edit_canvas, MQL, TEXT_EDIT_CANVAS, GtkWidget)
G_END_DECLS

namespace ui::text_edit {

// The editing itself, made for one text.
class TextEditController;

// An edit the controller queues for the canvas to apply to the document.
struct QueuedEdit {
  std::size_t start = 0;  // bytes replaced
  std::size_t end = 0;
  std::string text;
};

struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

struct TextEditCanvasPrivate {
  // Both handed to the controller when it is made.
  std::shared_ptr<base::CheckedCell<std::vector<QueuedEdit>>> queued =
      std::make_shared<base::CheckedCell<std::vector<QueuedEdit>>>();
  std::shared_ptr<base::CheckedCell<bool>> changed =
      std::make_shared<base::CheckedCell<bool>>(false);
  base::CheckedCell<std::shared_ptr<TextEditController>> controller;
  base::CheckedCell<gobject::Ref<GtkIMContext>> im_context;
  Affine to_widget;  // document to widget, kept in step with the canvas view
  double scroll_x = 0;
  double scroll_y = 0;
  GdkRGBA colour{0.93f, 0.94f, 0.96f, 1.0f};
  base::CheckedCell<std::function<void()>> on_change;
  // Runs a text command by id; answers whether it ran.
  std::shared_ptr<const std::function<bool(std::string_view)>> command_handler;
  base::CheckedCell<guint> blink_timer;  // 0: none
  bool caret_shown = true;
};

[[nodiscard]] TextEditCanvasPrivate& private_of(MqlTextEditCanvas* editor);

}  // namespace ui::text_edit
