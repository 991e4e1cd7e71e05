#include "ui/pages/motion_box.hpp"

#include <new>
#include <utility>

struct _MqlPagesMotionBox {
  GtkWidget parent_instance;
};

using MqlPagesMotionBoxPrivate = ui::pages::MotionBoxPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlPagesMotionBox, mql_pages_motion_box, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlPagesMotionBox");
                        G_ADD_PRIVATE(MqlPagesMotionBox))

namespace ui::pages {

MotionBoxPrivate& private_of(MqlPagesMotionBox* box) {
  return *static_cast<MotionBoxPrivate*>(mql_pages_motion_box_get_instance_private(box));
}

}  // namespace ui::pages

namespace {

using ui::pages::private_of;

// Takes the child out of the box and unparents it.
void remove_child(MqlPagesMotionBox* box) {
  auto child = std::exchange(*private_of(box).child.borrow_mut(), {});
  if (child) gtk_widget_unparent(child.get());
}

void mql_pages_motion_box_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_pages_motion_box_parent_class)->constructed(object);
  auto& p = private_of(MQL_PAGES_MOTION_BOX(object));
  p.opacity = 1.0;
  p.scale = 1.0;
}

void mql_pages_motion_box_dispose(GObject* object) noexcept {
  remove_child(MQL_PAGES_MOTION_BOX(object));
  G_OBJECT_CLASS(mql_pages_motion_box_parent_class)->dispose(object);
}

void mql_pages_motion_box_finalize(GObject* object) noexcept {
  private_of(MQL_PAGES_MOTION_BOX(object)).~MotionBoxPrivate();
  G_OBJECT_CLASS(mql_pages_motion_box_parent_class)->finalize(object);
}

void mql_pages_motion_box_measure(GtkWidget* widget, GtkOrientation orientation, int for_size,
                                  int* minimum, int* natural, int* minimum_baseline,
                                  int* natural_baseline) noexcept {
  auto child = private_of(MQL_PAGES_MOTION_BOX(widget)).child.borrow();
  if (!*child) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    return;
  }
  gtk_widget_measure(child->get(), orientation, for_size, minimum, natural, minimum_baseline,
                     natural_baseline);
}

void mql_pages_motion_box_size_allocate(GtkWidget* widget, int width, int height,
                                        int baseline) noexcept {
  GtkWidget* child = private_of(MQL_PAGES_MOTION_BOX(widget)).child.borrow()->get();
  if (child != nullptr) gtk_widget_allocate(child, width, height, baseline, nullptr);
}

}  // namespace

static void mql_pages_motion_box_class_init(MqlPagesMotionBoxClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_pages_motion_box_constructed;
  object_class->dispose = mql_pages_motion_box_dispose;
  object_class->finalize = mql_pages_motion_box_finalize;

  ui::gobject::require_gtk_main_thread("MqlPagesMotionBox");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_pages_motion_box_measure;
  widget_class->size_allocate = mql_pages_motion_box_size_allocate;
}

static void mql_pages_motion_box_init(MqlPagesMotionBox* self) {
  new (mql_pages_motion_box_get_instance_private(self)) MqlPagesMotionBoxPrivate();
}

namespace ui::pages {

void set_child(MqlPagesMotionBox* box, GtkWidget* child) {
  remove_child(box);
  if (child == nullptr) return;
  *private_of(box).child.borrow_mut() = gobject::Ref<GtkWidget>::ref(child);
  gtk_widget_set_parent(child, GTK_WIDGET(box));
}

}  // namespace ui::pages
