#pragma once

// Rasterising render nodes in tests: GSK's own cairo drawing of a node into
// an image, read back as 8-bit premultiplied channels.

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace render::testing {

struct Pixel {
  int r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0..255
};

struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> data;  // ARGB32 premultiplied, row by row

  [[nodiscard]] Pixel at(int x, int y) const {
    const std::uint32_t p = data[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    return {int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff), int(p >> 24)};
  }
  // The largest channel difference at the pixel.
  [[nodiscard]] static int difference(const Pixel& a, const Pixel& b) {
    return std::max(
        {std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
  }
};

// The node drawn over (0, 0)..(width, height), scaled by `scale`.
inline Pixels draw_node(GskRenderNode* node, int width, int height, double scale = 1.0) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  if (node) gsk_render_node_draw(node, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Pixels out;
  out.width = width;
  out.height = height;
  out.data.resize(std::size_t(width) * std::size_t(height));
  const unsigned char* bytes = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(bytes + std::ptrdiff_t(y) * stride);
    std::copy(row, row + width, out.data.begin() + std::ptrdiff_t(y) * width);
  }
  cairo_surface_destroy(surface);
  return out;
}

// Pixels of a texture (GDK hands them out as premultiplied ARGB32).
inline Pixels texture_pixels(GdkTexture* texture) {
  Pixels out;
  out.width = gdk_texture_get_width(texture);
  out.height = gdk_texture_get_height(texture);
  out.data.resize(std::size_t(out.width) * std::size_t(out.height));
  gdk_texture_download(texture, reinterpret_cast<guchar*>(out.data.data()),
                       std::size_t(out.width) * 4);
  return out;
}

// The first node of `type` in the tree, depth first through the node kinds
// that hold children.
inline GskRenderNode* find_node(GskRenderNode* node, GskRenderNodeType type) {
  if (!node) return nullptr;
  if (gsk_render_node_get_node_type(node) == type) return node;
  switch (gsk_render_node_get_node_type(node)) {
    case GSK_CONTAINER_NODE:
      for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
        if (GskRenderNode* found = find_node(gsk_container_node_get_child(node, i), type)) {
          return found;
        }
      }
      return nullptr;
    case GSK_OPACITY_NODE:
      return find_node(gsk_opacity_node_get_child(node), type);
    case GSK_TRANSFORM_NODE:
      return find_node(gsk_transform_node_get_child(node), type);
    case GSK_CLIP_NODE:
      return find_node(gsk_clip_node_get_child(node), type);
    case GSK_ROUNDED_CLIP_NODE:
      return find_node(gsk_rounded_clip_node_get_child(node), type);
    case GSK_BLEND_NODE:
      if (GskRenderNode* found = find_node(gsk_blend_node_get_bottom_child(node), type)) {
        return found;
      }
      return find_node(gsk_blend_node_get_top_child(node), type);
    default:
      return nullptr;
  }
}

// A PNG of the size whose pixel (x, y) is colour(x, y) as straight RGBA.
template <class F>
std::vector<std::uint8_t> png_bytes(int width, int height, F colour) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* bytes = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(bytes + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);  // 0xRRGGBBAA
      const std::uint32_t a = c & 0xff;
      auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
      row[x] = (a << 24) | (pm((c >> 24) & 0xff) << 16) | (pm((c >> 16) & 0xff) << 8) |
               pm((c >> 8) & 0xff);
    }
  }
  cairo_surface_mark_dirty(surface);
  std::vector<std::uint8_t> out;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(closure);
        v->insert(v->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(surface);
  return out;
}

// An 8 × 8 recorded cairo drawing of a 4 × 4 square at the origin (a new
// reference): what a tile job shares with the scene, so only the GTK thread
// replays it.
inline GskRenderNode* cairo_square_node() {
  const graphene_rect_t rect = GRAPHENE_RECT_INIT(0, 0, 8, 8);
  GskRenderNode* n = gsk_cairo_node_new(&rect);
  cairo_t* cr = gsk_cairo_node_get_draw_context(n);
  cairo_rectangle(cr, 0, 0, 4, 4);
  cairo_fill(cr);
  cairo_destroy(cr);
  return n;
}

}  // namespace render::testing
