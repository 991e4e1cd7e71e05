#include "ui/canvas/overlay.hpp"

#include <cairo.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "base/check.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "render/gsk_compat.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/handles.hpp"
#include "ui/gobject.hpp"

namespace ui::canvas {
namespace {

constexpr GdkRGBA kGuide{1, 0.302f, 0.5529f, 0.95f};
constexpr GdkRGBA kMarqueeFill{0.4314f, 0.6078f, 1, 0.12f};
constexpr GdkRGBA kMarqueeBorder{0.4314f, 0.6078f, 1, 0.9f};
constexpr GdkRGBA kOutline{0.4314f, 0.6078f, 1, 0.85f};
constexpr GdkRGBA kHalo{0.0431f, 0.0588f, 0.098f, 0.28f};
constexpr GdkRGBA kBoxLine{1, 1, 1, 0.92f};
constexpr GdkRGBA kBoxPreview{0.6157f, 0.7255f, 1, 1};
constexpr GdkRGBA kHandleFill{0.9569f, 0.9647f, 0.9804f, 1};
constexpr GdkRGBA kHandleBorder{0.4314f, 0.6078f, 1, 1};
constexpr GdkRGBA kPill{0.0392f, 0.051f, 0.0745f, 0.82f};
constexpr GdkRGBA kPillText{0.9569f, 0.9647f, 0.9804f, 1};

std::string readout_or_name(const Canvas& canvas, bool previewing) {
  std::string text = canvas.gesture_readout();
  if (text.empty()) {
    const std::vector<model::NodeId> sel = canvas.selection();
    if (sel.size() == 1) {
      const model::Document doc = canvas.host().document();
      const model::NodeEntry* e = doc.node(sel.front());
      if (e != nullptr && e->node->browser_view == nullptr)
        text = std::string(e->node->name.view());
    } else if (sel.size() > 1) {
      text = fmt::format("{} objects", sel.size());
    }
  }
  if (!text.empty() && previewing) text += " · preview";
  return text;
}

graphene_rect_t g(const geom::Rect& r) {
  return GRAPHENE_RECT_INIT(static_cast<float>(r.x0), static_cast<float>(r.y0),
                            static_cast<float>(r.width()), static_cast<float>(r.height()));
}

void border(GtkSnapshot* snapshot, const geom::Rect& r, const GdkRGBA& colour) {
  GskRoundedRect outline;
  const graphene_rect_t bounds = g(r);
  gsk_rounded_rect_init_from_rect(&outline, &bounds, 0);
  const float widths[4] = {1, 1, 1, 1};
  const GdkRGBA colours[4] = {colour, colour, colour, colour};
  gtk_snapshot_append_border(snapshot, &outline, widths, colours);
}

// A rounded pill with the text at (+7, +2); `at` is its top-left corner,
// limited by `place` once the text's size is known.
template <class Place>
void pill(GtkWidget* widget, GtkSnapshot* snapshot, const std::string& text, Place place) {
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, "Manrope");
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_font_description_set_absolute_size(font, 11 * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  int tw = 0;
  int th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  const double w = tw + 14.0;
  const double h = th + 4.0;
  const geom::Point at = place(w, h);
  GskRoundedRect rounded;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(w),
                         static_cast<float>(h));
  gsk_rounded_rect_init_from_rect(&rounded, &bounds, 4);
  gtk_snapshot_push_rounded_clip(snapshot, &rounded);
  gtk_snapshot_append_color(snapshot, &kPill, &bounds);
  gtk_snapshot_pop(snapshot);
  gtk_snapshot_save(snapshot);
  const graphene_point_t origin =
      GRAPHENE_POINT_INIT(static_cast<float>(at.x + 7), static_cast<float>(at.y + 2));
  gtk_snapshot_translate(snapshot, &origin);
  gtk_snapshot_append_layout(snapshot, layout, &kPillText);
  gtk_snapshot_restore(snapshot);
  g_object_unref(layout);
}

}  // namespace

OverlayPlan plan_selection_overlay(const Canvas& canvas) {
  OverlayPlan plan;
  CanvasState st = canvas.snapshot_state();
  const Viewport& v = st.view;
  plan.view = v.visible_rect();
  for (const snap::SnapGuide& guide : st.snap_guides) {
    if (guide.vertical) {
      const double x = std::round(guide.position * v.zoom + v.pan.x);
      const double a = guide.start * v.zoom + v.pan.y;
      const double b = guide.end * v.zoom + v.pan.y;
      plan.guides.push_back({x, std::min(a, b), x + 1, std::max(a, b)});
    } else {
      const double y = std::round(guide.position * v.zoom + v.pan.y);
      const double a = guide.start * v.zoom + v.pan.x;
      const double b = guide.end * v.zoom + v.pan.x;
      plan.guides.push_back({std::min(a, b), y, std::max(a, b), y + 1});
    }
  }
  if (st.marquee) plan.marquee = v.doc_rect_to_screen(*st.marquee);
  if (st.stretch_hint == true) {
    plan.hint = st.last_modifiers.alt ? "Alt: the content stretches" : "Hold Alt to stretch";
    plan.hint_pointer = st.last_pointer;
  }
  plan.text_editing = st.text_edit.has_value();
  if (plan.text_editing) return plan;
  plan.box = canvas.selection_screen_bounds();
  if (!plan.box) return plan;
  plan.previewing = canvas.is_previewing();
  if (st.selection.size() <= kMaxOutlines) {
    for (const geom::Rect& r : canvas.selection_outlines()) {
      plan.outlines.push_back({r.x0 - 0.5, r.y0 - 0.5, r.x1 + 0.5, r.y1 + 0.5});
    }
  }
  const bool sweeping = st.interaction && std::holds_alternative<gesture::Sweep>(*st.interaction);
  if (!sweeping) {
    for (const std::uint8_t h : handle_set(canvas.selection_is_text_only())) {
      plan.handles.push_back(handle_point(*plan.box, h));
    }
  }
  plan.label = readout_or_name(canvas, plan.previewing);
  plan.label_at = {std::max(plan.box->x0, v.insets.left + 4),
                   std::max(plan.box->y0 - 22, v.insets.top + 4)};
  return plan;
}

void draw_selection_overlay(const OverlayPlan& plan, GtkWidget* widget, GtkSnapshot* snapshot) {
  for (const geom::Rect& r : plan.guides) {
    const graphene_rect_t b = g(r);
    gtk_snapshot_append_color(snapshot, &kGuide, &b);
  }
  if (plan.marquee) {
    const graphene_rect_t b = g(*plan.marquee);
    gtk_snapshot_append_color(snapshot, &kMarqueeFill, &b);
    border(snapshot, *plan.marquee, kMarqueeBorder);
  }
  if (plan.hint) {
    const geom::Point p = plan.hint_pointer;
    const geom::Rect view = plan.view;
    pill(widget, snapshot, *plan.hint, [&](double w, double h) {
      double x = std::min(p.x + 18, view.x1 - 4 - w);
      double y = std::min(p.y + 20, view.y1 - 4 - h);
      x = std::max(x, view.x0 + 4);
      y = std::max(y, view.y0 + 4);
      return geom::Point{x, y};
    });
  }
  if (plan.text_editing || !plan.box) return;
  for (const geom::Rect& r : plan.outlines) border(snapshot, r, kOutline);
  const geom::Rect& box = *plan.box;
  border(snapshot, box.inflated(1, 1), kHalo);
  const geom::Rect line = box.inflated(0.5, 0.5);
  if (plan.previewing) {
    namespace gc = render::gsk_compat;
    auto* builder = gc::gsk_path_builder_new();
    gc::gsk_path_builder_move_to(builder, static_cast<float>(line.x0), static_cast<float>(line.y0));
    gc::gsk_path_builder_line_to(builder, static_cast<float>(line.x1), static_cast<float>(line.y0));
    gc::gsk_path_builder_line_to(builder, static_cast<float>(line.x1), static_cast<float>(line.y1));
    gc::gsk_path_builder_line_to(builder, static_cast<float>(line.x0), static_cast<float>(line.y1));
    gc::gsk_path_builder_close(builder);
    const gc::PathRef path = gc::PathRef::adopt(gc::gsk_path_builder_to_path(builder));
    gc::gsk_path_builder_unref(builder);
    const gc::StrokeRef stroke(1.5f);
    const float dash[2] = {5, 4};
    gc::gsk_stroke_set_dash(stroke.get(), dash, 2);
    gc::Snapshot wrapped = gc::Snapshot::wrap(snapshot);
    wrapped.append_stroke(path.get(), stroke.get(), kBoxPreview);
  } else {
    border(snapshot, line, kBoxLine);
  }
  for (const geom::Point& h : plan.handles) {
    const graphene_rect_t b =
        GRAPHENE_RECT_INIT(static_cast<float>(h.x - 4), static_cast<float>(h.y - 4), 8, 8);
    GskRoundedRect rounded;
    gsk_rounded_rect_init_from_rect(&rounded, &b, 1);
    gtk_snapshot_push_rounded_clip(snapshot, &rounded);
    gtk_snapshot_append_color(snapshot, &kHandleFill, &b);
    gtk_snapshot_pop(snapshot);
    const float widths[4] = {1, 1, 1, 1};
    const GdkRGBA colours[4] = {kHandleBorder, kHandleBorder, kHandleBorder, kHandleBorder};
    gtk_snapshot_append_border(snapshot, &rounded, widths, colours);
  }
  if (!plan.label.empty()) {
    const geom::Point at = plan.label_at;
    pill(widget, snapshot, plan.label, [&](double, double) { return at; });
  }
}

namespace {

// The gradient never changes with the view, only with the widget's size:
// drawn once per size, a frame copies its pixels instead of computing a
// gradient over every pixel.
cairo_surface_t* gradient_surface(int width, int height, std::int32_t scale) {
  struct Entry {
    int width = 0;
    int height = 0;
    std::int32_t scale = 0;
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface{
        nullptr, &cairo_surface_destroy};
  };
  thread_local Entry last;
  if (last.surface && last.width == width && last.height == height && last.scale == scale) {
    return last.surface.get();
  }
  const graphene_rect_t all =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  const graphene_point_t centre =
      GRAPHENE_POINT_INIT(static_cast<float>(0.5 * width), static_cast<float>(0.08 * height));
  const GskColorStop stops[3] = {{0.0f, {0.0902f, 0.1294f, 0.2275f, 1}},
                                 {0.48f, {0.0431f, 0.0588f, 0.098f, 1}},
                                 {1.0f, {0.0275f, 0.0353f, 0.051f, 1}}};
  GskRenderNode* node = gsk_radial_gradient_node_new(&all, &centre, 1400, 820, 0, 1, stops, 3);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) gsk_render_node_draw(node, cr);
  cairo_destroy(cr);
  gsk_render_node_unref(node);
  cairo_surface_flush(surface);
  last.width = width;
  last.height = height;
  last.scale = scale;
  last.surface.reset(surface);
  return surface;
}

}  // namespace

void Backdrop::draw(GtkSnapshot* snapshot, std::int32_t scale, double width, double height,
                    geom::Point pan) {
  const std::int32_t s = std::max<std::int32_t>(scale, 1);
  const int w = static_cast<int>(std::ceil(width));
  const int h = static_cast<int>(std::ceil(height));
  if (w <= 0 || h <= 0) return;
  const auto origin = [&](double p) {
    const double m =
        std::fmod(std::fmod(p, overlay::kDotPitch) + overlay::kDotPitch, overlay::kDotPitch);
    return std::round(m * s) / s - overlay::kDotPitch;
  };
  const Key key{s, w, h, origin(pan.x), origin(pan.y)};
  if (!node_ || !(key == key_)) {
    GtkSnapshot* made = gtk_snapshot_new();
    const graphene_rect_t all =
        GRAPHENE_RECT_INIT(0, 0, static_cast<float>(w), static_cast<float>(h));
    cairo_t* cr = gtk_snapshot_append_cairo(made, &all);
    cairo_set_source_surface(cr, gradient_surface(w, h, s), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);

    GdkTexture* tile = overlay::dot_grid_tile(s);
    // One repeated tile from (ox, oy) over the widget: a copy every 280
    // pixels each way, drawn as one pattern.
    const graphene_rect_t cover = GRAPHENE_RECT_INIT(
        static_cast<float>(key.ox), static_cast<float>(key.oy),
        static_cast<float>(width - key.ox), static_cast<float>(height - key.oy));
    const graphene_rect_t one =
        GRAPHENE_RECT_INIT(static_cast<float>(key.ox), static_cast<float>(key.oy),
                           overlay::kTileSize, overlay::kTileSize);
    gtk_snapshot_push_repeat(made, &cover, &one);
    gtk_snapshot_append_texture(made, tile, &one);
    gtk_snapshot_pop(made);
    g_object_unref(tile);
    node_ = render::gsk_compat::NodeRef::adopt(gtk_snapshot_free_to_node(made));
    key_ = key;
  }
  if (node_) gtk_snapshot_append_node(snapshot, node_.get());
}

}  // namespace ui::canvas

namespace ui::canvas::overlay {
namespace {

GdkTexture* render_tile(std::int32_t scale) {
  const int s = scale >= 2 ? scale : 1;
  const int n = kTileSize * s;
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gtk_snapshot_scale(snapshot, static_cast<float>(s), static_cast<float>(s));
  const GdkRGBA dot{1, 1, 1, 0.06f};
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const graphene_rect_t r = GRAPHENE_RECT_INIT(
          12.7f + 28.0f * static_cast<float>(j), 12.7f + 28.0f * static_cast<float>(i), 2.6f, 2.6f);
      GskRoundedRect rounded;
      gsk_rounded_rect_init_from_rect(&rounded, &r, 1.3f);
      gtk_snapshot_push_rounded_clip(snapshot, &rounded);
      gtk_snapshot_append_color(snapshot, &dot, &r);
      gtk_snapshot_pop(snapshot);
    }
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, n, n);
  const cairo_status_t status = cairo_surface_status(surface);
  MQL_CHECK(status == CAIRO_STATUS_SUCCESS,
            fmt::format("dot grid surface {}", cairo_status_to_string(status)).c_str());
  if (GskRenderNode* node = gtk_snapshot_free_to_node(snapshot)) {
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) == CAIRO_STATUS_SUCCESS) gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    gsk_render_node_unref(node);
  }
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  GBytes* bytes = g_bytes_new(cairo_image_surface_get_data(surface),
                              static_cast<gsize>(stride) * static_cast<gsize>(n));
  GdkTexture* texture =
      gdk_memory_texture_new(n, n, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, bytes, stride);
  g_bytes_unref(bytes);
  cairo_surface_destroy(surface);
  return texture;
}

}  // namespace

GdkTexture* dot_grid_tile(std::int32_t scale) {
  thread_local std::vector<std::pair<std::int32_t, gobject::Ref<GdkTexture>>> cache;
  for (const auto& [key, texture] : cache) {
    if (key == scale) return GDK_TEXTURE(g_object_ref(texture.get()));
  }
  GdkTexture* texture = render_tile(scale);
  cache.emplace_back(scale, gobject::Ref<GdkTexture>::adopt(texture));
  return GDK_TEXTURE(g_object_ref(texture));
}

}  // namespace ui::canvas::overlay
