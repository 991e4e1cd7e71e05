#include "ui/canvas/mql_canvas.hpp"

#include <new>
#include <utility>

#include "base/check.hpp"
#include "commands/text_measure.hpp"
#include "render/engine/stats.hpp"
#include "render/paint.hpp"
#include "render/tiles/cache.hpp"
#include "ui/canvas/a11y.hpp"
#include "ui/canvas/measure_text.hpp"
#include "ui/canvas/mql_canvas_object.hpp"
#include "ui/canvas/overlay.hpp"
#include "ui/tools_layer/cursors.hpp"

struct _MqlCanvas {
  GtkWidget parent_instance;
};

using MqlCanvasPrivate = ui::canvas::CanvasPrivate;

namespace {
void accessible_init(GtkAccessibleInterface* iface) noexcept;
}

G_DEFINE_TYPE_WITH_CODE(MqlCanvas, mql_canvas, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlCanvas");
                        G_ADD_PRIVATE(MqlCanvas)
                            G_IMPLEMENT_INTERFACE(GTK_TYPE_ACCESSIBLE, accessible_init))

namespace ui::canvas {

CanvasPrivate& private_of(MqlCanvas* canvas) {
  return *static_cast<CanvasPrivate*>(mql_canvas_get_instance_private(canvas));
}

Canvas* logic_of(MqlCanvas* canvas) {
  return private_of(canvas).logic.get();
}

}  // namespace ui::canvas

namespace {

using ui::canvas::private_of;

// GtkWidget's table, which answers everything the canvas leaves to it.
GtkAccessibleInterface* parent_accessible = nullptr;

void accessible_init(GtkAccessibleInterface* iface) noexcept {
  parent_accessible = static_cast<GtkAccessibleInterface*>(g_type_interface_peek_parent(iface));
  MQL_CHECK(parent_accessible != nullptr, "MqlCanvas: GtkWidget has no GtkAccessible table");
#if GTK_CHECK_VERSION(4, 10, 0)
  // The page's objects come first; the widget's own children follow the
  // last of them through its next-sibling link.
  iface->get_first_accessible_child = [](GtkAccessible* self) noexcept -> GtkAccessible* {
    MQL_CHECK(parent_accessible->get_first_accessible_child != nullptr,
              "MqlCanvas: GtkWidget has no first accessible child");
    GtkAccessible* widget_child = parent_accessible->get_first_accessible_child(self);
    const auto objects = ui::canvas::accessible_objects(MQL_CANVAS(self));
    if (objects.empty()) return widget_child;
    ui::canvas::set_next_sibling(MQL_CANVAS_OBJECT(objects.back().get()), G_OBJECT(widget_child));
    if (widget_child != nullptr) g_object_unref(widget_child);
    return GTK_ACCESSIBLE(g_object_ref(objects.front().get()));
  };
#else
  // GTK 4.8 keeps this table private: the widget's answers stay as they are,
  // and the accessible objects live in the canvas state for the canvas's own
  // code to read.
  (void)iface;
#endif
}

// What only GTK can do for the canvas's logic.
class WidgetSurface final : public ui::canvas::CanvasSurface {
 public:
  explicit WidgetSurface(GtkWidget* widget) : widget_(widget) {}

  void queue_draw() override { gtk_widget_queue_draw(widget_); }
  void add_tick() override { gtk_widget_add_tick_callback(widget_, &on_tick, nullptr, nullptr); }
  void set_cursor(std::string_view name) override {
    GdkCursor* cursor = ui::cursors::named_cursor(name);
    gtk_widget_set_cursor(widget_, cursor);
    g_object_unref(cursor);
  }
  std::int64_t now_us() override {
    if (GdkFrameClock* clock = gtk_widget_get_frame_clock(widget_)) {
      return gdk_frame_clock_get_frame_time(clock);
    }
    return g_get_monotonic_time();
  }
  double animation_ms() override {
    gboolean on = FALSE;
    g_object_get(gtk_settings_get_for_display(gtk_widget_get_display(widget_)),
                 "gtk-enable-animations", &on, nullptr);
    return on ? 180.0 : 0.0;
  }
  std::int32_t scale_factor() override { return std::max(gtk_widget_get_scale_factor(widget_), 1); }
  void grab_focus() override { gtk_widget_grab_focus(widget_); }
  GtkWidget* widget() override { return widget_; }
  void set_description(const std::string& text) override {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget_), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION,
                                   text.c_str(), -1);
  }

 private:
  static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) noexcept {
    ui::canvas::Canvas* logic = ui::canvas::logic_of(MQL_CANVAS(widget));
    if (logic == nullptr) return G_SOURCE_REMOVE;
    return logic->on_tick(gdk_frame_clock_get_frame_time(clock)) ? G_SOURCE_CONTINUE
                                                                 : G_SOURCE_REMOVE;
  }

  GtkWidget* widget_;
};

ui::canvas::Modifiers modifiers_of(GdkModifierType state) {
  return {(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
          (state & GDK_ALT_MASK) != 0};
}

ui::canvas::Modifiers modifiers_now(GtkEventController* controller) {
  return modifiers_of(gtk_event_controller_get_current_event_state(controller));
}

// Controllers belong to the canvas and go with it, so their handlers reach
// it through the controller's widget; a canvas without logic ignores input.
ui::canvas::Canvas* logic_from(GtkEventController* controller) {
  GtkWidget* widget = gtk_event_controller_get_widget(controller);
  return widget == nullptr ? nullptr : ui::canvas::logic_of(MQL_CANVAS(widget));
}

ui::canvas::CanvasPrivate& private_from(GtkEventController* controller) {
  return private_of(MQL_CANVAS(gtk_event_controller_get_widget(controller)));
}

void on_pressed(GtkGestureClick* gesture, int n_press, double x, double y, gpointer) noexcept {
  auto* controller = GTK_EVENT_CONTROLLER(gesture);
  auto& p = private_from(controller);
  p.pressed = true;
  p.pointer_x = x;
  p.pointer_y = y;
  if (auto* logic = logic_from(controller)) {
    logic->on_press(modifiers_now(controller), n_press,
                    gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)), x, y);
  }
}

void on_released(GtkGestureClick* gesture, int, double x, double y, gpointer) noexcept {
  auto* controller = GTK_EVENT_CONTROLLER(gesture);
  auto& p = private_from(controller);
  if (!std::exchange(p.pressed, false)) return;
  if (auto* logic = logic_from(controller)) logic->on_release(modifiers_now(controller), x, y);
}

void on_stopped(GtkGestureClick* gesture, gpointer) noexcept {
  auto* controller = GTK_EVENT_CONTROLLER(gesture);
  if (gtk_event_controller_get_current_event(controller) != nullptr) {
    const GdkModifierType state = gtk_event_controller_get_current_event_state(controller);
    if ((state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0) return;
  } else if (gtk_gesture_is_active(GTK_GESTURE(gesture))) {
    // The double-click time ran out on a held button: the gesture still
    // follows it, and its release is still to come.
    return;
  }
  auto& p = private_from(controller);
  if (!std::exchange(p.pressed, false)) return;
  // Where the gesture last saw the pointer; once it has let go of its
  // sequence (a popover took the pointer), where the canvas last saw it.
  double x = p.pointer_x;
  double y = p.pointer_y;
  GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
  (void)gtk_gesture_get_point(GTK_GESTURE(gesture), sequence, &x, &y);
  if (auto* logic = logic_from(controller)) logic->on_release({}, x, y);
}

// Another surface took the pointer (a popover's grab) while the button was
// down: the gesture lets go of its sequence and no release will reach the
// canvas, so this is the press's release, at the last pointer position.
void on_cancelled(GtkGesture* gesture, GdkEventSequence*, gpointer) noexcept {
  auto* controller = GTK_EVENT_CONTROLLER(gesture);
  auto& p = private_from(controller);
  if (!std::exchange(p.pressed, false)) return;
  if (auto* logic = logic_from(controller)) logic->on_release({}, p.pointer_x, p.pointer_y);
}

gboolean on_legacy_event(GtkEventControllerLegacy* legacy, GdkEvent* event, gpointer) noexcept {
  if (gdk_event_get_event_type(event) != GDK_BUTTON_RELEASE) return FALSE;
  auto* controller = GTK_EVENT_CONTROLLER(legacy);
  auto& p = private_from(controller);
  if (!std::exchange(p.pressed, false)) return FALSE;
  if (auto* logic = logic_from(controller)) {
    logic->on_release(modifiers_of(gdk_event_get_modifier_state(event)), p.pointer_x, p.pointer_y);
  }
  return FALSE;
}

void on_motion(GtkEventControllerMotion* motion, double x, double y, gpointer) noexcept {
  auto* controller = GTK_EVENT_CONTROLLER(motion);
  auto& p = private_from(controller);
  p.pointer_x = x;
  p.pointer_y = y;
  if (auto* logic = logic_from(controller)) logic->on_motion(modifiers_now(controller), x, y);
}

// The scroll event's position in the canvas, when it has one.
std::optional<geom::Point> event_point(GtkEventController* controller) {
  GdkEvent* event = gtk_event_controller_get_current_event(controller);
  GtkWidget* widget = gtk_event_controller_get_widget(controller);
  double x = 0.0;
  double y = 0.0;
  if (event == nullptr || !gdk_event_get_position(event, &x, &y)) return std::nullopt;
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr) return std::nullopt;
  double sx = 0.0;
  double sy = 0.0;
  gtk_native_get_surface_transform(native, &sx, &sy);
  double wx = 0.0;
  double wy = 0.0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(native), widget, x - sx, y - sy, &wx, &wy)) {
    return std::nullopt;
  }
  return geom::Point{wx, wy};
}

gboolean on_scroll(GtkEventControllerScroll* scroll, double dx, double dy, gpointer) noexcept {
  auto* controller = GTK_EVENT_CONTROLLER(scroll);
  if (auto* logic = logic_from(controller)) {
    const bool wheel = gtk_event_controller_scroll_get_unit(scroll) == GDK_SCROLL_UNIT_WHEEL;
    logic->on_scroll(modifiers_now(controller), wheel, dx, dy, event_point(controller));
  }
  return TRUE;
}

void on_pinch_begin(GtkGesture* gesture, GdkEventSequence*, gpointer) noexcept {
  if (auto* logic = logic_from(GTK_EVENT_CONTROLLER(gesture))) logic->pinch_begin();
}

void on_pinch_scale(GtkGestureZoom* gesture, double scale, gpointer) noexcept {
  auto* logic = logic_from(GTK_EVENT_CONTROLLER(gesture));
  if (logic == nullptr) return;
  double x = 0.0;
  double y = 0.0;
  std::optional<geom::Point> centre;
  if (gtk_gesture_get_bounding_box_center(GTK_GESTURE(gesture), &x, &y)) centre = {x, y};
  logic->pinch_scale(scale, centre);
}

gboolean on_key_pressed(GtkEventControllerKey* key, guint keyval, guint, GdkModifierType state,
                        gpointer) noexcept {
  auto* logic = logic_from(GTK_EVENT_CONTROLLER(key));
  return logic != nullptr && logic->on_key_pressed(keyval, modifiers_of(state));
}

void on_key_released(GtkEventControllerKey* key, guint keyval, guint, GdkModifierType state,
                     gpointer) noexcept {
  if (auto* logic = logic_from(GTK_EVENT_CONTROLLER(key))) {
    logic->on_key_released(keyval, modifiers_of(state));
  }
}

void add_controllers(GtkWidget* widget) {
  GtkGesture* click = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  g_signal_connect(click, "pressed", G_CALLBACK(on_pressed), nullptr);
  g_signal_connect(click, "released", G_CALLBACK(on_released), nullptr);
  g_signal_connect(click, "stopped", G_CALLBACK(on_stopped), nullptr);
  g_signal_connect(click, "cancel", G_CALLBACK(on_cancelled), nullptr);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));

  GtkEventController* legacy = gtk_event_controller_legacy_new();
  g_signal_connect(legacy, "event", G_CALLBACK(on_legacy_event), nullptr);
  gtk_widget_add_controller(widget, legacy);

  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion", G_CALLBACK(on_motion), nullptr);
  gtk_widget_add_controller(widget, motion);

  GtkEventController* scroll =
      gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
  g_signal_connect(scroll, "scroll", G_CALLBACK(on_scroll), nullptr);
  gtk_widget_add_controller(widget, scroll);

  GtkGesture* zoom = gtk_gesture_zoom_new();
  g_signal_connect(zoom, "begin", G_CALLBACK(on_pinch_begin), nullptr);
  g_signal_connect(zoom, "scale-changed", G_CALLBACK(on_pinch_scale), nullptr);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(zoom));

  GtkEventController* key = gtk_event_controller_key_new();
  g_signal_connect(key, "key-pressed", G_CALLBACK(on_key_pressed), nullptr);
  g_signal_connect(key, "key-released", G_CALLBACK(on_key_released), nullptr);
  gtk_widget_add_controller(widget, key);
}

void mql_canvas_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_canvas_parent_class)->constructed(object);
  GtkWidget* widget = GTK_WIDGET(object);
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_vexpand(widget, TRUE);
  gtk_widget_set_focusable(widget, TRUE);
  gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
  gtk_widget_add_css_class(widget, "canvas");
  (void)commands::set_text_measure(&ui::canvas::measure_text);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, "Canvas",
                                 GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "Design canvas.", -1);
  add_controllers(widget);
}

void mql_canvas_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
  const double started = render::stats::now_ms();
  auto& p = private_of(MQL_CANVAS(widget));
  ui::canvas::Canvas* logic = p.logic.get();
  const double width = gtk_widget_get_width(widget);
  const double height = gtk_widget_get_height(widget);
  const geom::Point pan = logic != nullptr ? logic->pan() : geom::Point{};
  p.backdrop.draw(snapshot, gtk_widget_get_scale_factor(widget), width, height, pan);
  if (logic == nullptr) return;
  const geom::Rect view = logic->visible_rect();
  const graphene_rect_t clip =
      GRAPHENE_RECT_INIT(static_cast<float>(view.x0), static_cast<float>(view.y0),
                         static_cast<float>(view.width()), static_cast<float>(view.height()));
  gtk_snapshot_push_clip(snapshot, &clip);
  render::engine::RenderEngine* engine = logic->engine();
  if (engine != nullptr) engine->draw(logic->view_params(), snapshot);
  ui::canvas::draw_selection_overlay(ui::canvas::plan_selection_overlay(*logic), widget, snapshot);
  if (const auto overlay = logic->overlay()) overlay->snapshot(*logic, snapshot);
  gtk_snapshot_pop(snapshot);
  if (engine != nullptr) engine->note_draw_time(render::stats::now_ms() - started);
  GtkWidget* editor = nullptr;
  {
    auto state = p.state.borrow();
    if (state->text_edit) editor = state->text_edit->editor.get();
  }
  if (editor != nullptr) gtk_widget_snapshot_child(widget, editor, snapshot);
}

void mql_canvas_dispose(GObject* object) noexcept {
  auto& p = private_of(MQL_CANVAS(object));
  std::optional<ui::canvas::TextEditState> editing;
  {
    auto state = p.state.borrow_mut();
    editing = std::exchange(state->text_edit, std::nullopt);
  }
  if (editing && editing->editor &&
      gtk_widget_get_parent(editing->editor.get()) == GTK_WIDGET(object))
    gtk_widget_unparent(editing->editor.get());
  editing.reset();
  G_OBJECT_CLASS(mql_canvas_parent_class)->dispose(object);
}

void mql_canvas_finalize(GObject* object) noexcept {
  private_of(MQL_CANVAS(object)).~CanvasPrivate();
  G_OBJECT_CLASS(mql_canvas_parent_class)->finalize(object);
}

void mql_canvas_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                        int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = 200;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_canvas_size_allocate(GtkWidget* widget, int width, int height, int baseline) noexcept {
  if (auto* parent = GTK_WIDGET_CLASS(mql_canvas_parent_class)->size_allocate)
    parent(widget, width, height, baseline);
  auto& p = private_of(MQL_CANVAS(widget));
  p.allocated_width = width;
  p.allocated_height = height;
  if (p.logic) p.logic->on_resized(width, height);
}

}  // namespace

static void mql_canvas_class_init(MqlCanvasClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->dispose = mql_canvas_dispose;
  object_class->finalize = mql_canvas_finalize;
  object_class->constructed = mql_canvas_constructed;

  ui::gobject::require_gtk_main_thread("MqlCanvas");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_canvas_measure;
  widget_class->size_allocate = mql_canvas_size_allocate;
  widget_class->snapshot = mql_canvas_snapshot;
}

static void mql_canvas_init(MqlCanvas* self) {
  new (mql_canvas_get_instance_private(self)) MqlCanvasPrivate();
}

namespace ui::canvas {

bool want_gl_tiles(const char* tile_gl, std::string_view renderer_type) {
  if (tile_gl != nullptr && std::string_view(tile_gl) == "1") return true;
  return renderer_type.find("GL") != std::string_view::npos;
}

void on_realize(GtkWidget* widget, gpointer) noexcept {
  // Once per realize, at idle, so that realizing stays short.
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, prepare_renderer, new gobject::WeakRef(widget),
                  [](gpointer data) { delete static_cast<gobject::WeakRef*>(data); });
}

gboolean prepare_renderer(gpointer data) noexcept {
  const gobject::Ref<GtkWidget> widget = static_cast<gobject::WeakRef*>(data)->get<GtkWidget>();
  if (!widget) return G_SOURCE_REMOVE;
  GtkNative* native = gtk_widget_get_native(widget.get());
  GskRenderer* renderer = native != nullptr ? gtk_native_get_renderer(native) : nullptr;
  if (renderer == nullptr) return G_SOURCE_REMOVE;
  auto& p = private_of(MQL_CANVAS(widget.get()));
  ++p.renderer_preparations;
  const auto layout =
      gobject::Ref<PangoLayout>::adopt(gtk_widget_create_pango_layout(widget.get(), "Ag 12 x 34"));
  render::paint::warm_up(renderer, layout.get());
  if (want_gl_tiles(g_getenv("MQL_TILE_GL"), G_OBJECT_TYPE_NAME(renderer))) {
    if (Canvas* logic = p.logic.get()) {
      if (auto* engine = logic->engine()) (void)engine->enable_gl_tiles(gtk_widget_get_display(widget.get()));
    }
  }
  return G_SOURCE_REMOVE;
}

std::vector<gobject::Ref<GObject>> accessible_objects(MqlCanvas* canvas) {
  auto& p = private_of(canvas);
  bool dirty = false;
  {
    auto state = p.state.borrow();
    dirty = state->a11y_dirty;
  }
  if (dirty && p.logic) {
    std::vector<gobject::Ref<GObject>> objects;
    for (const A11yEntry& e : a11y_entries(*p.logic)) {
      auto object = gobject::Ref<GObject>::adopt(
          G_OBJECT(g_object_new(MQL_TYPE_CANVAS_OBJECT, "accessible-role", e.role, nullptr)));
      auto* o = MQL_CANVAS_OBJECT(object.get());
      set_accessible_parent(o, G_OBJECT(canvas));
      set_bounds(o, e.bounds);
#if GTK_CHECK_VERSION(4, 10, 0)
      GtkAccessibleProperty props[] = {GTK_ACCESSIBLE_PROPERTY_LABEL,
                                       GTK_ACCESSIBLE_PROPERTY_DESCRIPTION};
      GValue values[2] = {G_VALUE_INIT, G_VALUE_INIT};
      g_value_init(&values[0], G_TYPE_STRING);
      g_value_set_string(&values[0], e.label.c_str());
      g_value_init(&values[1], G_TYPE_STRING);
      g_value_set_string(&values[1], e.description.c_str());
      gtk_accessible_update_property_value(GTK_ACCESSIBLE(o), 2, props, values);
      g_value_unset(&values[0]);
      g_value_unset(&values[1]);
#endif
      if (!objects.empty()) set_next_sibling(MQL_CANVAS_OBJECT(objects.back().get()), object.get());
      objects.push_back(std::move(object));
    }
    std::vector<gobject::Ref<GObject>> old;
    {
      auto state = p.state.borrow_mut();
      old = std::exchange(state->a11y_children, std::move(objects));
      state->a11y_dirty = false;
    }
  }
  return p.state.borrow()->a11y_children;
}

GtkWidget* new_canvas(std::shared_ptr<CanvasHost> host) {
  MQL_CHECK(host != nullptr, "a canvas needs its host");
  GtkWidget* widget = GTK_WIDGET(
      g_object_new(MQL_TYPE_CANVAS, "accessible-role", GTK_ACCESSIBLE_ROLE_IMG, nullptr));
  auto& p = private_of(MQL_CANVAS(widget));
  p.surface = std::make_unique<WidgetSurface>(widget);
  p.logic = std::make_unique<Canvas>(host, *p.surface, p.state);
  g_signal_connect(widget, "realize", G_CALLBACK(on_realize), nullptr);
  auto weak = std::make_shared<gobject::WeakRef>(widget);
  host->on_change([weak](bool selection_only) {
    const gobject::Ref<GtkWidget> canvas = weak->get<GtkWidget>();
    if (!canvas) return;
    if (Canvas* logic = logic_of(MQL_CANVAS(canvas.get())))
      logic->on_document_changed(selection_only);
  });
  return widget;
}

}  // namespace ui::canvas
