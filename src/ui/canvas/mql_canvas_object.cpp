#include "ui/canvas/mql_canvas_object.hpp"

#include <new>

#include "base/check.hpp"

struct _MqlCanvasObject {
  GObject parent_instance;
};

using MqlCanvasObjectPrivate = ui::canvas::CanvasObjectPrivate;

namespace {
void accessible_init(GtkAccessibleInterface* iface) noexcept;
enum { kPropRole = 1 };
}  // namespace

G_DEFINE_TYPE_WITH_CODE(MqlCanvasObject, mql_canvas_object, G_TYPE_OBJECT,
                        ui::gobject::require_registered(g_define_type_id, "MqlCanvasObject");
                        G_ADD_PRIVATE(MqlCanvasObject)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_ACCESSIBLE, accessible_init))

namespace ui::canvas {

CanvasObjectPrivate& private_of(MqlCanvasObject* object) {
  return *static_cast<CanvasObjectPrivate*>(mql_canvas_object_get_instance_private(object));
}

void set_accessible_parent(MqlCanvasObject* object, GObject* parent) {
  private_of(object).parent.set(parent);
}

void set_next_sibling(MqlCanvasObject* object, GObject* sibling) {
  *private_of(object).next_sibling.borrow_mut() = gobject::Ref<GObject>::ref(sibling);
}

void set_bounds(MqlCanvasObject* object, Bounds bounds) {
  private_of(object).bounds = bounds;
}

gobject::Ref<GtkATContext> at_context(MqlCanvasObject* object) {
  auto& p = private_of(object);
  if (auto held = p.at_context.borrow(); *held) return *held;
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return {};
  auto made = gobject::Ref<GtkATContext>::adopt(
      gtk_at_context_create(p.role, GTK_ACCESSIBLE(object), display));
  *p.at_context.borrow_mut() = made;
  return made;
}

bool platform_state(MqlCanvasObject*, int) {
  return false;
}

gobject::Ref<GObject> accessible_parent(MqlCanvasObject* object) {
  return private_of(object).parent.get();
}

gobject::Ref<GObject> first_accessible_child(MqlCanvasObject*) {
  return {};
}

gobject::Ref<GObject> next_accessible_sibling(MqlCanvasObject* object) {
  return *private_of(object).next_sibling.borrow();
}

Bounds accessible_bounds(MqlCanvasObject* object) {
  return private_of(object).bounds;
}

}  // namespace ui::canvas

namespace {

using ui::canvas::private_of;

void accessible_init(GtkAccessibleInterface* iface) noexcept {
#if GTK_CHECK_VERSION(4, 10, 0)
  iface->get_at_context = [](GtkAccessible* self) noexcept -> GtkATContext* {
    return ui::canvas::at_context(MQL_CANVAS_OBJECT(self)).release();
  };
  iface->get_platform_state = [](GtkAccessible* self,
                                 GtkAccessiblePlatformState state) noexcept -> gboolean {
    return ui::canvas::platform_state(MQL_CANVAS_OBJECT(self), state);
  };
  iface->get_accessible_parent = [](GtkAccessible* self) noexcept -> GtkAccessible* {
    return GTK_ACCESSIBLE(ui::canvas::accessible_parent(MQL_CANVAS_OBJECT(self)).release());
  };
  iface->get_first_accessible_child = [](GtkAccessible* self) noexcept -> GtkAccessible* {
    return GTK_ACCESSIBLE(ui::canvas::first_accessible_child(MQL_CANVAS_OBJECT(self)).release());
  };
  iface->get_next_accessible_sibling = [](GtkAccessible* self) noexcept -> GtkAccessible* {
    return GTK_ACCESSIBLE(ui::canvas::next_accessible_sibling(MQL_CANVAS_OBJECT(self)).release());
  };
  iface->get_bounds = [](GtkAccessible* self, int* x, int* y, int* width,
                         int* height) noexcept -> gboolean {
    const auto b = ui::canvas::accessible_bounds(MQL_CANVAS_OBJECT(self));
    *x = b.x;
    *y = b.y;
    *width = b.width;
    *height = b.height;
    return true;
  };
#else
  (void)iface;
#endif
}

void set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) noexcept {
  if (id != kPropRole) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  MQL_CHECK(G_VALUE_HOLDS(value, GTK_TYPE_ACCESSIBLE_ROLE),
            "MqlCanvasObject: accessible-role needs a GtkAccessibleRole");
  private_of(MQL_CANVAS_OBJECT(object)).role =
      static_cast<GtkAccessibleRole>(g_value_get_enum(value));
}

void get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) noexcept {
  if (id != kPropRole) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    return;
  }
  g_value_set_enum(value, private_of(MQL_CANVAS_OBJECT(object)).role);
}

void mql_canvas_object_finalize(GObject* object) noexcept {
  private_of(MQL_CANVAS_OBJECT(object)).~CanvasObjectPrivate();
  G_OBJECT_CLASS(mql_canvas_object_parent_class)->finalize(object);
}

}  // namespace

static void mql_canvas_object_class_init(MqlCanvasObjectClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->finalize = mql_canvas_object_finalize;
  object_class->set_property = set_property;
  object_class->get_property = get_property;
  g_object_class_override_property(object_class, kPropRole, "accessible-role");
}

static void mql_canvas_object_init(MqlCanvasObject* self) {
  new (mql_canvas_object_get_instance_private(self)) MqlCanvasObjectPrivate();
}
