#pragma once

// The accessible object standing for one document object on the canvas: a
// plain GObject implementing GtkAccessible. Its answers (parent, children,
// sibling, bounds, AT context) are the functions below, so they can be
// checked without an accessibility bus; on GTK 4.10 and later they fill the
// interface table too. GTK 4.8 keeps that table private, so there the canvas
// reads them itself.

#include <gtk/gtk.h>

#include <cstdint>

#include "base/checked_cell.hpp"
#include "ui/gobject.hpp"

G_BEGIN_DECLS
#define MQL_TYPE_CANVAS_OBJECT (mql_canvas_object_get_type())
G_DECLARE_FINAL_TYPE(MqlCanvasObject, mql_canvas_object, MQL, CANVAS_OBJECT, GObject)
G_END_DECLS

namespace ui::canvas {

struct Bounds {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

struct CanvasObjectPrivate {
  gobject::WeakRef parent;
  GtkAccessibleRole role = GTK_ACCESSIBLE_ROLE_IMG;
  Bounds bounds;
  base::CheckedCell<gobject::Ref<GObject>> next_sibling;
  base::CheckedCell<gobject::Ref<GtkATContext>> at_context;
};

[[nodiscard]] CanvasObjectPrivate& private_of(MqlCanvasObject* object);

void set_accessible_parent(MqlCanvasObject* object, GObject* parent);
void set_next_sibling(MqlCanvasObject* object, GObject* sibling);
void set_bounds(MqlCanvasObject* object, Bounds bounds);

// The accessible answers. Objects come back as new references (or none).
[[nodiscard]] gobject::Ref<GtkATContext> at_context(MqlCanvasObject* object);
[[nodiscard]] bool platform_state(MqlCanvasObject* object, int state);
[[nodiscard]] gobject::Ref<GObject> accessible_parent(MqlCanvasObject* object);
[[nodiscard]] gobject::Ref<GObject> first_accessible_child(MqlCanvasObject* object);
[[nodiscard]] gobject::Ref<GObject> next_accessible_sibling(MqlCanvasObject* object);
// Always answers; zeros until set.
[[nodiscard]] Bounds accessible_bounds(MqlCanvasObject* object);

}  // namespace ui::canvas
