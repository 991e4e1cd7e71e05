#pragma once

// The on-canvas text editor, a child of the canvas while a text is edited.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <optional>

#include "base/checked_cell.hpp"
#include "geom/curve.hpp"
#include "text/format.hpp"
#include "ui/gobject.hpp"
#include "ui/text_edit/controller.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_TEXT_EDIT_CANVAS (mql_text_edit_canvas_get_type())
G_DECLARE_FINAL_TYPE(MqlTextEditCanvas, mql_text_edit_canvas, MQL, TEXT_EDIT_CANVAS, GtkWidget)
G_END_DECLS

namespace ui::text_edit {

struct Affine {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
};

struct TextEditCanvasPrivate {
  // Edits and caret moves not yet announced to accessibility, filled by the
  // controller's host wrapper.
  std::shared_ptr<base::CheckedCell<std::vector<TextEdit>>> queued =
      std::make_shared<base::CheckedCell<std::vector<TextEdit>>>();
  std::shared_ptr<base::CheckedCell<bool>> changed =
      std::make_shared<base::CheckedCell<bool>>(false);
  base::CheckedCell<std::shared_ptr<TextEditController>> controller;
  base::CheckedCell<gobject::Ref<GtkIMContext>> im_context;
  Affine to_widget;  // layout to widget, kept in step with the canvas view
  GdkRGBA colour{0.93f, 0.94f, 0.96f, 1.0f};
  std::optional<std::size_t> drag_anchor;  // a drag after a single press
  base::CheckedCell<std::function<void()>> on_change;
  // Runs a text command by id; answers whether it ran.
  std::shared_ptr<const std::function<bool(std::string_view)>> command_handler;
  base::CheckedCell<guint> blink_timer;  // 0: none
  bool caret_shown = true;
};

[[nodiscard]] TextEditCanvasPrivate& private_of(MqlTextEditCanvas* editor);


// The editor over one text. `im` replaces the input-method context (tests);
// none makes a GtkIMMulticontext.
[[nodiscard]] GtkWidget* new_text_edit_canvas(std::shared_ptr<text::layout::TextEngine> engine,
                                              text::format::TextContent request,
                                              TextEditHost host, GtkIMContext* im = nullptr);
[[nodiscard]] std::shared_ptr<TextEditController> controller_of(MqlTextEditCanvas* editor);
[[nodiscard]] std::string text_of(MqlTextEditCanvas* editor);
void set_on_change(MqlTextEditCanvas* editor, std::function<void()> callback);
void set_command_handler(MqlTextEditCanvas* editor, std::function<bool(std::string_view)> handler);
void set_transform(MqlTextEditCanvas* editor, const Affine& to_widget);
void set_text_color(MqlTextEditCanvas* editor, const GdkRGBA& colour);
// The document changed under the editor: caret and anchor kept where they fit.
void set_content(MqlTextEditCanvas* editor, text::format::TextContent request);
// Layout coordinates.
void place_caret_at(MqlTextEditCanvas* editor, double x, double y);
void set_selection(MqlTextEditCanvas* editor, std::size_t anchor, std::size_t caret);
void paste_text(MqlTextEditCanvas* editor, std::string_view text);
void end_preedit(MqlTextEditCanvas* editor);
// Widget coordinates to a byte offset.
[[nodiscard]] std::size_t hit_test(MqlTextEditCanvas* editor, double x, double y);
[[nodiscard]] GdkRectangle caret_rect(MqlTextEditCanvas* editor);
// The caret's stroke width in layout units: 1.5 pixels at any zoom.
[[nodiscard]] double caret_width(const Affine& to_widget);
// A key the window offers the editor first; true when it was used.
bool handle_key(MqlTextEditCanvas* editor, guint keyval, GdkModifierType mods);
// Announces, redraws and tells the owner after a change.
void refresh_caret(MqlTextEditCanvas* editor);
// The preedit's style runs from the input method's attributes.
[[nodiscard]] std::vector<text::format::TextMark> preedit_runs(PangoAttrList* attrs,
                                                               std::size_t length);

}  // namespace ui::text_edit
