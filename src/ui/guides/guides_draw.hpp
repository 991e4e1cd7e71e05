#pragma once

// What the guides layer draws over the document, in widget pixels, and the
// plain plans input shares with it (frame records, corner handles, the
// pixel grid's lines, text layouts).

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/cmds/corners.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"
#include "ui/gobject.hpp"

typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _GtkWidget GtkWidget;
typedef struct _PangoLayout PangoLayout;

namespace ui::canvas {
class Canvas;
}

namespace ui::guides {
class GuidesLayer;
class GuidesHost;
}  // namespace ui::guides

namespace ui::guides::draw {

struct OverlayContext {
  model::Document doc;
  model::PageId page;
  double zoom = 1.0;
  geom::Point pan;
  geom::Rect view;  // the view area, widget pixels
  [[nodiscard]] geom::Point to_screen(geom::Point p) const { return p * zoom + pan; }
  [[nodiscard]] geom::Point to_doc(geom::Point p) const { return (p - pan) / zoom; }
};

[[nodiscard]] OverlayContext overlay_context(const canvas::Canvas& canvas, const GuidesHost& host);

// The pixel grid's lines (widget pixels): none below zoom 6 or over a span
// of more than 400 units.
struct GridLines {
  std::vector<double> xs;
  std::vector<double> ys;
};
[[nodiscard]] GridLines pixel_grid(const OverlayContext& ctx);

struct FrameRecord {
  std::string name;
  model::NodeId id;
  geom::Rect box;                    // page units
  std::array<geom::Point, 4> corners;  // the frame's own rectangle on the page
  bool outline = false;
  bool name_shown = false;
};
// The page's frames worth an outline or a name, depth first, hidden
// subtrees skipped.
[[nodiscard]] std::vector<FrameRecord> frame_records(const model::Document& doc,
                                                     model::PageId page);
// The record's name is drawn (and clickable): shown, not selected, and at
// least 24 pixels wide on screen.
[[nodiscard]] bool name_drawn(const FrameRecord& record, double zoom,
                              std::span<const model::NodeId> selection);

// The corner-radius handles of the selected rectangles, in page units.
[[nodiscard]] std::vector<::commands::cmds::corners::CornerHandle> corner_handles(
    const model::Document& doc, std::span<const model::NodeId> selection, double zoom);

// A layout in the interface face, `px` pixels, tabular figures. Without a
// widget, a layout of the default font map.
[[nodiscard]] gobject::Ref<PangoLayout> text_layout(GtkWidget* widget, std::string_view text,
                                                    bool bold, double px);
// The size in pixels of a frame's name as the overlay draws it; the drawing
// is made and kept on first use.
[[nodiscard]] std::pair<int, int> frame_name_size(GtkWidget* widget, const std::string& name);

// A bold 11-pixel label on a rounded dark box at (x, y); the box drawn.
geom::Rect pill_label(GtkSnapshot* snapshot, GtkWidget* widget, double x, double y,
                      std::string_view text, const std::array<float, 3>& rgb, float alpha);

// The whole overlay; also remembers the current frame and the breadcrumb
// chips in the layer.
void draw_overlay(GuidesLayer& layer, canvas::Canvas& canvas, GtkWidget* widget,
                  GtkSnapshot* snapshot);

}  // namespace ui::guides::draw
