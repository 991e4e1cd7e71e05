#include "ui/tools_layer/cursors.hpp"

#include <gtk/gtk.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "geom/svg_path.hpp"
#include "ui/gobject.hpp"

namespace ui::cursors {
namespace {

using ::commands::tools::CursorKind;
using ::commands::tools::ToolKind;

struct Drawn {
  std::string_view name;
  std::string_view data;
  int hot_x;
  int hot_y;
  std::string_view fallback;
};

constexpr std::array<Drawn, 14> kDrawn{{
    {"pen", "M4 20 L6 12 L12 6 L18 12 L12 18 Z M4 20 L10 14 M12 6 L14 4 L20 10 L18 12", 4, 20,
     "crosshair"},
    {"pencil", "M4 20 L5 15 L15 5 L19 9 L9 19 Z M13 7 L17 11 M5 15 L9 19", 4, 20, "crosshair"},
    {"brush", "M4 20 C 4 16, 6 14, 9 15 L18 5 L20 7 L11 17 C 11 19, 8 20, 4 20 Z", 4, 20,
     "crosshair"},
    {"eraser", "M9 20 L4 15 L14 5 L20 11 L11 20 Z M9 10 L15 16 M11 20 H20", 6, 17, "crosshair"},
    {"eyedropper",
     "M4 20 L5 16 L13 8 L16 11 L8 19 Z M12 7 L17 12 M14 6 L16 4 C 17 3, 19 3, 20 4 C 21 5, 21 "
     "7, 20 8 L18 10",
     4, 20, "crosshair"},
    {"width", "M12 4 V20 M7 8 L3 12 L7 16 M17 8 L21 12 L17 16 M3 12 H9 M15 12 H21", 12, 12,
     "col-resize"},
    {"frame", "M9 2 V7 M9 11 V16 M2 9 H7 M11 9 H16 M16 14 V22 M20 14 V22 M14 16 H22 M14 20 H22", 9,
     9, "crosshair"},
    {"gradient", "M9 2 V7 M9 11 V16 M2 9 H7 M11 9 H16 M14 15 H22 V21 H14 Z M17 15 V21 M20 15 V21",
     9, 9, "crosshair"},
    {"rotate",
     "M6 13 C 6 17, 9 19, 12 19 C 16 19, 19 16, 19 12 C 19 8, 16 5, 12 5 C 10 5, 8 6, 7 7 M7 3 "
     "V7 H11",
     12, 12, "crosshair"},
    {"scissors",
     "M9 7 C 9 8, 8 9, 6.5 9 C 5 9, 4 8, 4 7 C 4 6, 5 5, 6.5 5 C 8 5, 9 6, 9 7 Z M9 17 C 9 18, 8 "
     "19, 6.5 19 C 5 19, 4 18, 4 17 C 4 16, 5 15, 6.5 15 C 8 15, 9 16, 9 17 Z M8 9 L20 16 M8 15 "
     "L20 8",
     14, 12, "crosshair"},
    {"direct-select", "M5 3 L5 18 L9 14 L12 20 L14 19 L11 13 L16 13 Z M16 17 H20 V21 H16 Z", 5, 3,
     "default"},
    {"shape-builder", "M4 3 L4 15 L7 12 L10 17 L12 16 L9 11 L13 11 Z M18 14 V22 M14 18 H22", 4, 3,
     "default"},
    {"zoom-in-drawn",
     "M15 10 C 15 13, 13 15, 10 15 C 7 15, 5 13, 5 10 C 5 7, 7 5, 10 5 C 13 5, 15 7, 15 10 Z M14 "
     "14 L20 20 M10 8 V12 M8 10 H12",
     10, 10, "crosshair"},
    {"zoom-out-drawn",
     "M15 10 C 15 13, 13 15, 10 15 C 7 15, 5 13, 5 10 C 5 7, 7 5, 10 5 C 13 5, 15 7, 15 10 Z M14 "
     "14 L20 20 M8 10 H12",
     10, 10, "crosshair"},
}};

constexpr int kSize = 24;
// Longer than any cursor's data: anything past it is refused unread.
constexpr std::size_t kMaxPathData = 4096;

const Drawn* find_drawn(std::string_view name) {
  for (const Drawn& d : kDrawn) {
    if (d.name == name) return &d;
  }
  return nullptr;
}

using Cache = std::unordered_map<std::string, gobject::Ref<GdkCursor>>;

Cache& cache() {
  // Cursors belong to the main thread's display; they live for the run.
  thread_local Cache c;
  return c;
}

std::size_t drawn_cursors = 0;

gobject::Ref<GdkCursor> theme_cursor(const char* name, GdkCursor* fallback) {
  return gobject::Ref<GdkCursor>::adopt(gdk_cursor_new_from_name(name, fallback));
}

gobject::Ref<GdkCursor> draw_cursor(const Drawn& d) {
  const gobject::Ref<GdkCursor> fallback = theme_cursor(std::string(d.fallback).c_str(), nullptr);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return fallback;
  }
  cairo_t* cr = cairo_create(surface);
  bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    ok = trace_path_data(cr, d.data);
  }
  if (ok) {
    cairo_set_source_rgba(cr, 0.04, 0.05, 0.08, 0.9);
    cairo_set_line_width(cr, 4.0);
    cairo_stroke(cr);
    (void)trace_path_data(cr, d.data);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
    cairo_set_line_width(cr, 2.0);
    cairo_stroke(cr);
    ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  }
  cairo_destroy(cr);
  if (!ok) {
    cairo_surface_destroy(surface);
    return fallback;
  }
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  GBytes* bytes = g_bytes_new(pixels, static_cast<gsize>(stride) * kSize);
  cairo_surface_destroy(surface);
  GdkTexture* texture = gdk_memory_texture_new(kSize, kSize, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED,
                                               bytes, static_cast<gsize>(stride));
  g_bytes_unref(bytes);
  auto cursor = gobject::Ref<GdkCursor>::adopt(
      gdk_cursor_new_from_texture(texture, d.hot_x, d.hot_y, fallback.get()));
  g_object_unref(texture);
  ++drawn_cursors;
  return cursor ? cursor : fallback;
}

std::string_view kind_tool_name(ToolKind kind) {
  switch (kind) {
    case ToolKind::Select:
    case ToolKind::Unset:
      return "select";
    case ToolKind::DirectSelect:
      return "direct_select";
    case ToolKind::Pen:
      return "pen";
    case ToolKind::Pencil:
      return "pencil";
    case ToolKind::Scissors:
      return "scissors";
    case ToolKind::ShapeBuilder:
      return "shape_builder";
    case ToolKind::Width:
      return "width";
    case ToolKind::Gradient:
      return "gradient";
    case ToolKind::Eyedropper:
      return "eyedropper";
    case ToolKind::Other:
      break;
  }
  return "other";
}

}  // namespace

std::string_view drawn_path_data(std::string_view name) {
  const Drawn* d = find_drawn(name);
  return d ? d->data : std::string_view{};
}

bool trace_path_data(cairo_t* cr, std::string_view data) {
  if (data.size() > kMaxPathData) return false;
  const auto path = geom::read_svg_path(data);
  if (!path) return false;
  cairo_new_path(cr);
  geom::Point current;
  geom::Point start;
  for (const geom::PathEl& el : *path) {
    switch (el.kind) {
      case geom::ElKind::MoveTo:
        cairo_move_to(cr, el.p[0].x, el.p[0].y);
        start = el.p[0];
        break;
      case geom::ElKind::LineTo:
        cairo_line_to(cr, el.p[0].x, el.p[0].y);
        break;
      case geom::ElKind::QuadTo: {
        const geom::Point c1 = current + (el.p[0] - current) * (2.0 / 3.0);
        const geom::Point c2 = el.p[1] + (el.p[0] - el.p[1]) * (2.0 / 3.0);
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, el.p[1].x, el.p[1].y);
        break;
      }
      case geom::ElKind::CurveTo:
        cairo_curve_to(cr, el.p[0].x, el.p[0].y, el.p[1].x, el.p[1].y, el.p[2].x, el.p[2].y);
        break;
      case geom::ElKind::ClosePath:
        cairo_close_path(cr);
        current = start;
        break;
    }
    if (const auto end = el.end_point()) current = *end;
  }
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

std::size_t drawn_count() {
  return drawn_cursors;
}

GdkCursor* named_cursor(std::string_view name) {
  Cache& c = cache();
  const std::string key(name);
  if (auto it = c.find(key); it != c.end()) return GDK_CURSOR(g_object_ref(it->second.get()));
  gobject::Ref<GdkCursor> cursor;
  if (name == "zoom-in" || name == "zoom-out") {
    GdkCursor* drawn = named_cursor(key + "-drawn");
    cursor = theme_cursor(key.c_str(), drawn);
    if (!cursor) cursor = gobject::Ref<GdkCursor>::adopt(GDK_CURSOR(g_object_ref(drawn)));
    g_object_unref(drawn);
  } else if (const Drawn* d = find_drawn(name)) {
    cursor = draw_cursor(*d);
  } else {
    cursor = theme_cursor(key.c_str(), nullptr);
    if (!cursor) cursor = theme_cursor("default", nullptr);
  }
  GdkCursor* out = GDK_CURSOR(g_object_ref(cursor.get()));
  c.insert_or_assign(key, std::move(cursor));
  return out;
}

std::string_view cursor_for_tool(std::string_view tool) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kTable{{
      {"pen", "pen"},
      {"pencil", "pencil"},
      {"brush", "brush"},
      {"eraser", "eraser"},
      {"eyedropper", "eyedropper"},
      {"width", "width"},
      {"frame", "frame"},
      {"browser", "frame"},
      {"scissors", "scissors"},
      {"gradient", "gradient"},
      {"path", "direct-select"},
      {"directSelect", "direct-select"},
      {"direct_select", "direct-select"},
      {"shapeBuilder", "shape-builder"},
      {"shape_builder", "shape-builder"},
      {"text", "text"},
      {"type", "text"},
      {"type_on_path", "text"},
      {"hand", "grab"},
      {"zoom", "zoom-in"},
      {"line", "crosshair"},
      {"star", "crosshair"},
      {"shape", "crosshair"},
      {"ellipse", "crosshair"},
      {"polygon", "crosshair"},
      {"rectangle", "crosshair"},
      {"rounded_rectangle", "crosshair"},
      {"select", "default"},
      {"easing", "default"},
  }};
  for (const auto& [t, cursor] : kTable) {
    if (t == tool) return cursor;
  }
  return "default";
}

std::string_view cursor_for_hover(CursorKind cursor, ToolKind kind) {
  if (const auto own = ::commands::tools::hover_cursor_name(cursor)) return *own;
  return cursor_for_tool(kind_tool_name(kind));
}

}  // namespace ui::cursors
