// One throwaway render holding every kind of node the painter and the tile
// drawing emit, so that the renderer's first real frame does not pay for
// its set-up (shader compiles, glyph caches).

#include <array>
#include <cstdint>

#include "render/paint.hpp"

namespace render::paint {

void warm_up(GskRenderer* renderer, PangoLayout* layout) {
  using namespace gsk_compat;
  Snapshot s;
  const graphene_rect_t square = graphene_rect(0, 0, 64, 64);
  s.push_clip(square);

  s.append_color(GdkRGBA{0.9f, 0.9f, 0.9f, 1.0f}, square);

  GskPathBuilder* builder = gsk_path_builder_new();
  const graphene_point_t centre = GRAPHENE_POINT_INIT(32.0f, 32.0f);
  gsk_path_builder_add_circle(builder, &centre, 20.0f);
  const PathRef circle = PathRef::adopt(gsk_path_builder_to_path(builder));
  gsk_path_builder_unref(builder);
  s.append_fill(circle.get(), GSK_FILL_RULE_WINDING, GdkRGBA{0.2f, 0.4f, 0.8f, 1.0f});
  {
    StrokeRef stroke(2.0f);
    s.append_stroke(circle.get(), stroke.get(), GdkRGBA{0.1f, 0.1f, 0.1f, 1.0f});
  }

  const std::array<GskColorStop, 2> stops = {GskColorStop{0.0f, GdkRGBA{1.0f, 0.0f, 0.0f, 1.0f}},
                                             GskColorStop{1.0f, GdkRGBA{0.0f, 0.0f, 1.0f, 1.0f}}};
  s.push_fill(circle.get(), GSK_FILL_RULE_EVEN_ODD);
  s.append_linear_gradient(square, GRAPHENE_POINT_INIT(0.0f, 0.0f),
                           GRAPHENE_POINT_INIT(64.0f, 64.0f), stops);
  s.pop();
  s.push_fill(circle.get(), GSK_FILL_RULE_WINDING);
  s.append_radial_gradient(square, centre, 20.0f, 20.0f, 0.0f, 1.0f, stops);
  s.pop();

  const std::array<std::uint8_t, 16> pixels = {255, 0, 0,   255, 0,   255, 0,   255,
                                               0,   0, 255, 255, 255, 255, 255, 255};
  GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
  TextureRef texture =
      TextureRef::adopt(gdk_memory_texture_new(2, 2, GDK_MEMORY_R8G8B8A8, bytes, 8));
  g_bytes_unref(bytes);
  const graphene_rect_t texture_rect = graphene_rect(4, 4, 24, 24);
  s.append_scaled_texture(texture.get(), GSK_SCALING_FILTER_NEAREST, texture_rect);
  s.append_scaled_texture(texture.get(), GSK_SCALING_FILTER_LINEAR, texture_rect);

  GskRoundedRect rounded;
  const graphene_rect_t clip_rect = graphene_rect(8, 8, 40, 40);
  gsk_rounded_rect_init_from_rect(&rounded, &clip_rect, 6.0f);
  s.push_rounded_clip(rounded);
  s.append_color(GdkRGBA{0.0f, 0.6f, 0.3f, 1.0f}, graphene_rect(8, 8, 40, 40));
  s.pop();

  s.push_opacity(0.5);
  s.append_color(GdkRGBA{0.5f, 0.0f, 0.5f, 1.0f}, graphene_rect(10, 10, 30, 30));
  s.pop();

  s.push_blend(GSK_BLEND_MODE_MULTIPLY);
  s.append_color(GdkRGBA{1.0f, 1.0f, 0.0f, 1.0f}, graphene_rect(0, 0, 40, 40));
  s.pop();
  s.append_color(GdkRGBA{0.0f, 1.0f, 1.0f, 1.0f}, graphene_rect(20, 20, 40, 40));
  s.pop();

  const float widths[4] = {1, 1, 1, 1};
  const GdkRGBA border = {0.0f, 0.0f, 0.0f, 1.0f};
  const GdkRGBA colours[4] = {border, border, border, border};
  GskRoundedRect box;
  const graphene_rect_t border_rect = graphene_rect(6, 6, 30, 30);
  gsk_rounded_rect_init_from_rect(&box, &border_rect, 0.0f);
  s.append_border(box, widths, colours);
  gsk_rounded_rect_init_from_rect(&box, &border_rect, 3.0f);
  s.append_border(box, widths, colours);

  const graphene_rect_t tile = graphene_rect(0, 0, 8, 8);
  s.push_repeat(square, &tile);
  s.append_color(GdkRGBA{0.3f, 0.3f, 0.3f, 1.0f}, graphene_rect(0, 0, 2, 2));
  s.pop();

  if (layout) s.append_layout(layout, GdkRGBA{0.0f, 0.0f, 0.0f, 1.0f});
  s.pop();

  NodeRef node = s.free_to_node();
  GdkTexture* result = gsk_renderer_render_texture(renderer, node.get(), &square);
  if (result) g_object_unref(result);
}

}  // namespace render::paint
