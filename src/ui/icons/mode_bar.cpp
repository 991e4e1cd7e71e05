#include "ui/icons/mode_bar.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "render/gsk_compat.hpp"
#include "ui/canvas/viewport.hpp"

struct _MqlModeBar {
  GtkWidget parent_instance;
};

using MqlModeBarPrivate = ui::icons::ModeBarPrivate;

G_DEFINE_TYPE_WITH_CODE(MqlModeBar, mql_mode_bar, GTK_TYPE_WIDGET,
                        ui::gobject::require_registered(g_define_type_id, "MqlModeBar");
                        G_ADD_PRIVATE(MqlModeBar))

namespace ui::icons {

ModeBarPrivate& private_of(MqlModeBar* bar) {
  return *static_cast<ModeBarPrivate*>(mql_mode_bar_get_instance_private(bar));
}

GdkRGBA mode_accent(std::uint8_t mode, float alpha) {
  constexpr std::uint32_t kAccents[] = {0xFF9A5C, 0x6E9BFF, 0x9B7DFF, 0x5FD39A};
  const std::uint32_t rgb = kAccents[std::min<std::uint8_t>(mode, 3)];
  return GdkRGBA{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
                 static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                 static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
}

}  // namespace ui::icons

namespace {

namespace gsk = render::gsk_compat;
using ui::icons::private_of;

constexpr double kLabelX[] = {63, 170, 285, 395};
constexpr double kIconX[] = {33, 146, 261, 371};
constexpr std::array<double, 4> kSlide{0.22, 1.0, 0.36, 1.0};
constexpr std::array<double, 4> kEase{0.25, 0.1, 0.25, 1.0};

void sync_icons(MqlModeBar* bar) {
  auto& p = private_of(bar);
  std::vector<ui::gobject::Ref<GtkWidget>> icons = *p.icons.borrow();
  for (std::size_t i = 0; i < icons.size(); ++i) {
    GtkWidget* icon = icons[i].get();
    const bool selected = i == p.selected;
    gtk_accessible_update_state(GTK_ACCESSIBLE(icon), GTK_ACCESSIBLE_STATE_SELECTED, selected, -1);
    if (selected) {
      gtk_accessible_update_relation(GTK_ACCESSIBLE(bar), GTK_ACCESSIBLE_RELATION_ACTIVE_DESCENDANT,
                                     icon, -1);
    }
    ui::icons::set_colour(
        MQL_MODE_ICON(icon),
        selected ? ui::icons::mode_accent(static_cast<std::uint8_t>(i)) : ui::icons::kNeutral);
  }
}

gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer) noexcept {
  if (ui::icons::tick(MQL_MODE_BAR(widget), gdk_frame_clock_get_frame_time(clock))) {
    return G_SOURCE_CONTINUE;
  }
  private_of(MQL_MODE_BAR(widget)).tick.borrow_mut()->reset();
  return G_SOURCE_REMOVE;
}

double progress(ui::icons::ModeBarTween& tween, std::int64_t now) {
  if (tween.done) return 1;
  if (!tween.start) {
    tween.start = now;
    return 0;
  }
  const double p = std::min(static_cast<double>(now - *tween.start) / 1000.0 / tween.duration, 1.0);
  if (p >= 1) tween.done = true;
  return p;
}

void mql_mode_bar_constructed(GObject* object) noexcept {
  G_OBJECT_CLASS(mql_mode_bar_parent_class)->constructed(object);
  auto* bar = MQL_MODE_BAR(object);
  auto* widget = GTK_WIDGET(object);
  {
    auto icons = private_of(bar).icons.borrow_mut();
    for (std::uint8_t mode = 0; mode < ui::icons::kModeCount; ++mode) {
      GtkWidget* icon = ui::icons::new_mode_icon(mode);
      icons->push_back(ui::gobject::Ref<GtkWidget>::ref(icon));
      gtk_widget_set_parent(icon, widget);
    }
  }
  sync_icons(bar);

  GtkGesture* click = gtk_gesture_click_new();
  g_signal_connect(click, "pressed",
                   G_CALLBACK(+[](GtkGestureClick* g, int, double x, double y, gpointer) {
                     GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(g));
                     if (auto tab = ui::icons::tab_at(x, y)) {
                       ui::icons::select_mode(MQL_MODE_BAR(w), *tab);
                     }
                   }),
                   nullptr);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(click));
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect(motion, "motion",
                   G_CALLBACK(+[](GtkEventControllerMotion* m, double x, double y, gpointer) {
                     GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(m));
                     ui::icons::set_hover(MQL_MODE_BAR(w), ui::icons::tab_at(x, y));
                   }),
                   nullptr);
  g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion* m, gpointer) {
                     GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(m));
                     ui::icons::set_hover(MQL_MODE_BAR(w), std::nullopt);
                   }),
                   nullptr);
  gtk_widget_add_controller(widget, motion);
  gtk_widget_set_focusable(widget, true);
  gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, "Mode", -1);
  GtkEventController* keys = gtk_event_controller_key_new();
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey* k, guint keyval, guint, GdkModifierType,
                                  gpointer) -> gboolean {
                     GtkWidget* w = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(k));
                     return ui::icons::key_pressed(MQL_MODE_BAR(w), keyval);
                   }),
                   nullptr);
  gtk_widget_add_controller(widget, keys);
  GtkEventController* focus = gtk_event_controller_focus_new();
  const auto redraw = +[](GtkEventControllerFocus* f, gpointer) {
    gtk_widget_queue_draw(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(f)));
  };
  g_signal_connect(focus, "enter", G_CALLBACK(redraw), nullptr);
  g_signal_connect(focus, "leave", G_CALLBACK(redraw), nullptr);
  gtk_widget_add_controller(widget, focus);
}

void mql_mode_bar_dispose(GObject* object) noexcept {
  std::vector<ui::gobject::Ref<GtkWidget>> icons;
  std::swap(icons, *private_of(MQL_MODE_BAR(object)).icons.borrow_mut());
  for (auto& icon : icons) gtk_widget_unparent(icon.get());
  icons.clear();
  G_OBJECT_CLASS(mql_mode_bar_parent_class)->dispose(object);
}

void mql_mode_bar_finalize(GObject* object) noexcept {
  private_of(MQL_MODE_BAR(object)).~ModeBarPrivate();
  G_OBJECT_CLASS(mql_mode_bar_parent_class)->finalize(object);
}

void mql_mode_bar_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                          int* natural, int* minimum_baseline, int* natural_baseline) noexcept {
  *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL
                            ? 476
                            : 50 + private_of(MQL_MODE_BAR(widget)).extra_height;
  *minimum_baseline = *natural_baseline = -1;
}

void mql_mode_bar_size_allocate(GtkWidget* widget, int, int, int baseline) noexcept {
  std::vector<ui::gobject::Ref<GtkWidget>> icons = *private_of(MQL_MODE_BAR(widget)).icons.borrow();
  for (std::size_t i = 0; i < icons.size() && i < 4; ++i) {
    const bool narrow = private_of(MQL_MODE_ICON(icons[i].get())).mode != 0;
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(kIconX[i]), 17.0f);
    gtk_widget_allocate(icons[i].get(), narrow ? 16 : 22, 16, baseline,
                        gsk_transform_translate(nullptr, &at));
  }
}

GskRoundedRect rounded(float x, float y, float w, float h, float r) {
  GskRoundedRect out;
  const graphene_rect_t box = GRAPHENE_RECT_INIT(x, y, w, h);
  gsk_rounded_rect_init_from_rect(&out, &box, r);
  return out;
}

void mql_mode_bar_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) noexcept {
  auto& p = private_of(MQL_MODE_BAR(widget));
  const float height = static_cast<float>(50 + p.extra_height);
  const GskRoundedRect outline = rounded(0, 0, 476, height, 12);
  gtk_snapshot_push_rounded_clip(snapshot, &outline);
  const GdkRGBA background{16.0f / 255, 20.0f / 255, 28.0f / 255, 1};
  gtk_snapshot_append_color(snapshot, &background, &outline.bounds);
  gtk_snapshot_pop(snapshot);
  const GdkRGBA edge{1, 1, 1, 0.08f};
  const float widths[4] = {1, 1, 1, 1};
  const GdkRGBA edges[4] = {edge, edge, edge, edge};
  gtk_snapshot_append_border(snapshot, &outline, widths, edges);

  const GskRoundedRect pill = rounded(p.pill, 6, 116, 38, 10);
  gtk_snapshot_push_rounded_clip(snapshot, &pill);
  gtk_snapshot_append_color(snapshot, &p.pill_colour, &pill.bounds);
  if (gtk_widget_is_focus(widget) && gtk_widget_has_visible_focus(widget)) {
    const GdkRGBA focus{1, 1, 1, 0.10f};
    gtk_snapshot_append_color(snapshot, &focus, &pill.bounds);
  }
  gtk_snapshot_pop(snapshot);

  PangoContext* context = gtk_widget_get_pango_context(widget);
  const PangoFontDescription* base =
      context != nullptr ? pango_context_get_font_description(context) : nullptr;
  for (std::uint8_t i = 0; i < ui::icons::kModeCount; ++i) {
    const std::string label(ui::icons::mode_label(i));
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, label.c_str());
    PangoFontDescription* font =
        base != nullptr ? pango_font_description_copy(base) : pango_font_description_new();
    pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
    pango_font_description_set_weight(font,
                                      i == p.selected ? PANGO_WEIGHT_MEDIUM : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(266));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    const GdkRGBA accent = ui::icons::mode_accent(i);
    const float t = p.emphasis[i];
    const GdkRGBA colour{ui::icons::kNeutral.red + t * (accent.red - ui::icons::kNeutral.red),
                         ui::icons::kNeutral.green + t * (accent.green - ui::icons::kNeutral.green),
                         ui::icons::kNeutral.blue + t * (accent.blue - ui::icons::kNeutral.blue),
                         1};
    gtk_snapshot_save(snapshot);
    graphene_point_t at =
        GRAPHENE_POINT_INIT(static_cast<float>(kLabelX[i]), static_cast<float>((38 - h) / 2 + 6));
    gtk_snapshot_translate(snapshot, &at);
    gtk_snapshot_append_layout(snapshot, layout, &colour);
    gtk_snapshot_restore(snapshot);
    g_object_unref(layout);
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    gtk_widget_snapshot_child(widget, child, snapshot);
  }
}

}  // namespace

static void mql_mode_bar_class_init(MqlModeBarClass* klass) {
  auto* object_class = G_OBJECT_CLASS(klass);
  object_class->constructed = mql_mode_bar_constructed;
  object_class->dispose = mql_mode_bar_dispose;
  object_class->finalize = mql_mode_bar_finalize;

  ui::gobject::require_gtk_main_thread("MqlModeBar");
  auto* widget_class = GTK_WIDGET_CLASS(klass);
  widget_class->measure = mql_mode_bar_measure;
  widget_class->size_allocate = mql_mode_bar_size_allocate;
  widget_class->snapshot = mql_mode_bar_snapshot;
  gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_TAB_LIST);
}

static void mql_mode_bar_init(MqlModeBar* self) {
  new (mql_mode_bar_get_instance_private(self)) MqlModeBarPrivate();
}

namespace ui::icons {

MqlModeBar* new_mode_bar() {
  return MQL_MODE_BAR(g_object_new(MQL_TYPE_MODE_BAR, nullptr));
}

void set_extra_height(MqlModeBar* bar, std::int32_t extra) {
  private_of(bar).extra_height = extra;
  gtk_widget_queue_resize(GTK_WIDGET(bar));
}

void set_mode_change_callback(MqlModeBar* bar, std::function<void(std::uint8_t)> callback) {
  *private_of(bar).listener.borrow_mut() =
      std::make_shared<const std::function<void(std::uint8_t)>>(std::move(callback));
}

void select_mode(MqlModeBar* bar, std::uint8_t mode) {
  auto& p = private_of(bar);
  if (mode >= kModeCount || mode == p.selected) return;
  const std::uint8_t previous = p.selected;
  p.selected = mode;
  const bool animate = animations_enabled(GTK_WIDGET(bar));
  const double scale = animate ? 1.0 : 0.0;
  auto length = [&](double ms) { return animate ? ms * scale : 0.001; };
  p.position =
      ModeBarTween{std::nullopt, length(380), p.pill, static_cast<float>(pill_x(mode)), false};
  p.colour_from = p.pill_colour;
  p.colour_to = mode_accent(mode, 0.16f);
  p.colour = ModeBarTween{std::nullopt, length(300), 0, 1, false};
  {
    auto tabs = p.tabs.borrow_mut();
    (*tabs)[previous] = ModeBarTween{std::nullopt, length(240), p.emphasis[previous], 0, false};
    (*tabs)[mode] = ModeBarTween{std::nullopt, length(240), p.emphasis[mode], 1, false};
  }
  sync_icons(bar);
  {
    std::vector<gobject::Ref<GtkWidget>> icons = *p.icons.borrow();
    if (mode < icons.size()) restart_intro(MQL_MODE_ICON(icons[mode].get()));
  }
  if (!animate) {
    tick(bar, 0);
    tick(bar, 1'000'000);
  } else if (!*p.tick.borrow()) {
    const guint id = gtk_widget_add_tick_callback(GTK_WIDGET(bar), on_tick, nullptr, nullptr);
    *p.tick.borrow_mut() = TickRegistration{gobject::WeakRef(bar), id};
  }
  gtk_widget_queue_draw(GTK_WIDGET(bar));
  // Copied out so the listener may set a new one.
  std::shared_ptr<const std::function<void(std::uint8_t)>> listener = *p.listener.borrow();
  if (listener && *listener) (*listener)(mode);
}

void set_mode_instant(MqlModeBar* bar, std::uint8_t mode) {
  auto& p = private_of(bar);
  if (mode >= kModeCount) return;
  p.selected = mode;
  p.pill = static_cast<float>(pill_x(mode));
  p.position = ModeBarTween{std::nullopt, 1, p.pill, p.pill, true};
  p.pill_colour = p.colour_from = p.colour_to = mode_accent(mode, 0.16f);
  p.colour = ModeBarTween{std::nullopt, 1, 1, 1, true};
  {
    auto tabs = p.tabs.borrow_mut();
    for (std::uint8_t i = 0; i < kModeCount; ++i) {
      const float e = i == mode ? 1.0f : 0.0f;
      (*tabs)[i] = ModeBarTween{std::nullopt, 1, e, e, true};
      p.emphasis[i] = e;
    }
  }
  sync_icons(bar);
  gtk_widget_queue_draw(GTK_WIDGET(bar));
}

bool tick(MqlModeBar* bar, std::int64_t now) {
  auto& p = private_of(bar);
  const auto lerp = [](float a, float b, double t) { return static_cast<float>(a + (b - a) * t); };
  const double pos = progress(p.position, now);
  p.pill = lerp(p.position.from, p.position.to, cubic_bezier_ease(kSlide, pos));
  const double col = cubic_bezier_ease(kEase, progress(p.colour, now));
  p.pill_colour = GdkRGBA{lerp(p.colour_from.red, p.colour_to.red, col),
                          lerp(p.colour_from.green, p.colour_to.green, col),
                          lerp(p.colour_from.blue, p.colour_to.blue, col),
                          lerp(p.colour_from.alpha, p.colour_to.alpha, col)};
  bool running = !p.position.done || !p.colour.done;
  {
    auto tabs = p.tabs.borrow_mut();
    for (std::size_t i = 0; i < tabs->size(); ++i) {
      ModeBarTween& tab = (*tabs)[i];
      p.emphasis[i] = lerp(tab.from, tab.to, cubic_bezier_ease(kEase, progress(tab, now)));
      running = running || !tab.done;
    }
  }
  gtk_widget_queue_draw(GTK_WIDGET(bar));
  return running;
}

std::optional<std::uint8_t> tab_at(double x, double y) {
  if (!(x >= 6) || !(y >= 6 && y < 44)) return std::nullopt;
  const double tab = std::floor((x - 6) / kTabPitch);
  if (tab > 3) return std::nullopt;
  return static_cast<std::uint8_t>(tab);
}

void set_hover(MqlModeBar* bar, std::optional<std::uint8_t> tab) {
  auto& p = private_of(bar);
  if (tab == p.hovered) return;
  std::vector<gobject::Ref<GtkWidget>> icons = *p.icons.borrow();
  if (p.hovered && *p.hovered < icons.size()) {
    set_hover_target(MQL_MODE_ICON(icons[*p.hovered].get()), 0);
  }
  p.hovered = tab;
  if (tab && *tab < icons.size()) set_hover_target(MQL_MODE_ICON(icons[*tab].get()), 1);
}

bool key_pressed(MqlModeBar* bar, guint keyval) {
  const std::uint8_t selected = private_of(bar).selected;
  switch (keyval) {
    case GDK_KEY_Home:
      select_mode(bar, 0);
      return true;
    case GDK_KEY_Left:
      select_mode(bar, selected == 0 ? 0 : static_cast<std::uint8_t>(selected - 1));
      return true;
    case GDK_KEY_Right:
      select_mode(bar, std::min<std::uint8_t>(static_cast<std::uint8_t>(selected + 1), 3));
      return true;
    case GDK_KEY_End:
      select_mode(bar, 3);
      return true;
    default:
      return false;
  }
}

}  // namespace ui::icons
