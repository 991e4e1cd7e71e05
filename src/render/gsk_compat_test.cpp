#include "render/gsk_compat.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "render/pixels_for_tests.hpp"

namespace render::gsk_compat {
namespace {

using testing::draw_node;
using testing::Pixel;
using testing::Pixels;

PathRef vee() {
  GskPathBuilder* b = gsk_path_builder_new();
  gsk_path_builder_move_to(b, 10, 90);
  gsk_path_builder_line_to(b, 50, 20);
  gsk_path_builder_line_to(b, 90, 90);
  PathRef p = PathRef::adopt(gsk_path_builder_to_path(b));
  gsk_path_builder_unref(b);
  return p;
}

PathRef square(float x0, float y0, float x1, float y1, bool reverse = false) {
  GskPathBuilder* b = gsk_path_builder_new();
  gsk_path_builder_move_to(b, x0, y0);
  if (reverse) {
    gsk_path_builder_line_to(b, x0, y1);
    gsk_path_builder_line_to(b, x1, y1);
    gsk_path_builder_line_to(b, x1, y0);
  } else {
    gsk_path_builder_line_to(b, x1, y0);
    gsk_path_builder_line_to(b, x1, y1);
    gsk_path_builder_line_to(b, x0, y1);
  }
  gsk_path_builder_close(b);
  PathRef p = PathRef::adopt(gsk_path_builder_to_path(b));
  gsk_path_builder_unref(b);
  return p;
}

const GdkRGBA kRed{1, 0, 0, 1};
const GdkRGBA kBlue{0, 0, 1, 1};

TEST(GskCompat, StrokeBoundsKeepMiterTips) {
  // The miter of a 53 degree turn reaches about 11 units above the corner.
  StrokeRef stroke(10.0f);
  gsk_stroke_set_miter_limit(stroke.get(), 10.0f);
  Snapshot s;
  s.append_stroke(vee().get(), stroke.get(), kRed);
  NodeRef node = s.free_to_node();
  graphene_rect_t bounds;
  gsk_render_node_get_bounds(node.get(), &bounds);
  EXPECT_LT(bounds.origin.y, 20 - 10);
  const Pixels px = draw_node(node.get(), 100, 100);
  EXPECT_EQ(px.at(50, 12).a, 255);
  // Bevelled below the limit: the tip is gone.
  StrokeRef bevel(10.0f);
  gsk_stroke_set_line_join(bevel.get(), GSK_LINE_JOIN_BEVEL);
  Snapshot t;
  t.append_stroke(vee().get(), bevel.get(), kRed);
  EXPECT_EQ(draw_node(t.free_to_node().get(), 100, 100).at(50, 12).a, 0);
}

TEST(GskCompat, FillRulesAndPathClips) {
  // Two squares turning the same way: a hole under the even-odd rule only.
  GskPathBuilder* b = gsk_path_builder_new();
  gsk_path_builder_move_to(b, 10, 10);
  gsk_path_builder_line_to(b, 90, 10);
  gsk_path_builder_line_to(b, 90, 90);
  gsk_path_builder_line_to(b, 10, 90);
  gsk_path_builder_close(b);
  gsk_path_builder_move_to(b, 30, 30);
  gsk_path_builder_line_to(b, 70, 30);
  gsk_path_builder_line_to(b, 70, 70);
  gsk_path_builder_line_to(b, 30, 70);
  gsk_path_builder_close(b);
  const PathRef rings = PathRef::adopt(gsk_path_builder_to_path(b));
  gsk_path_builder_unref(b);

  Snapshot s;
  s.push_fill(rings.get(), GSK_FILL_RULE_EVEN_ODD);
  s.append_color(kBlue, GRAPHENE_RECT_INIT(0, 0, 100, 100));
  s.pop();
  s.append_fill(rings.get(), GSK_FILL_RULE_WINDING, GdkRGBA{0, 1, 0, 0.5});
  const Pixels px = draw_node(s.free_to_node().get(), 100, 100);
  EXPECT_NEAR(px.at(20, 20).b, 128, 1);  // blue under half green
  EXPECT_EQ(px.at(50, 50).b, 0);         // the even-odd hole: green only
  EXPECT_NEAR(px.at(50, 50).g, 128, 1);
  EXPECT_EQ(px.at(5, 5).a, 0);
}

TEST(GskCompat, StrokeClipsTakeGradients) {
  StrokeRef stroke(8.0f);
  Snapshot s;
  s.push_stroke(vee().get(), stroke.get());
  const GskColorStop stops[2] = {{0, kRed}, {1, kBlue}};
  s.append_linear_gradient(GRAPHENE_RECT_INIT(0, 0, 100, 100), GRAPHENE_POINT_INIT(0, 0),
                           GRAPHENE_POINT_INIT(100, 0), stops);
  s.pop();
  const Pixels px = draw_node(s.free_to_node().get(), 100, 100);
  EXPECT_GT(px.at(12, 87).r, 200);
  EXPECT_GT(px.at(88, 87).b, 200);
  EXPECT_EQ(px.at(50, 60).a, 0);  // inside the vee, off the stroke
}

TEST(GskCompat, MaskModes) {
  struct Case {
    GskMaskMode mode;
    int left, right, outside;  // alpha of the masked red square at three places
  };
  // The mask: white on the left half of the square, half-transparent black
  // on the right half; nothing outside.
  const std::vector<Case> cases = {
      {GSK_MASK_MODE_ALPHA, 255, 128, 0},
      {GSK_MASK_MODE_INVERTED_ALPHA, 0, 127, 255},
      {GSK_MASK_MODE_LUMINANCE, 255, 0, 0},
      {GSK_MASK_MODE_INVERTED_LUMINANCE, 0, 128, 0},
  };
  for (const Case& c : cases) {
    Snapshot s(2.0);
    s.push_mask(c.mode);
    s.append_color(GdkRGBA{1, 1, 1, 1}, GRAPHENE_RECT_INIT(10, 10, 40, 80));
    s.append_color(GdkRGBA{0, 0, 0, 0.5}, GRAPHENE_RECT_INIT(50, 10, 40, 80));
    s.pop();
    s.append_color(kRed, GRAPHENE_RECT_INIT(0, 0, 100, 100));
    s.pop();
    const Pixels px = draw_node(s.free_to_node().get(), 100, 100);
    EXPECT_NEAR(px.at(30, 50).a, c.left, 2) << c.mode;
    EXPECT_NEAR(px.at(70, 50).a, c.right, 2) << c.mode;
    EXPECT_NEAR(px.at(95, 95).a, c.outside, 2) << c.mode;
  }
}

TEST(GskCompat, NearestScalingKeepsHardEdges) {
  const guchar pixels[16] = {255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255};
  GBytes* bytes = g_bytes_new(pixels, sizeof pixels);
  TextureRef texture =
      TextureRef::adopt(gdk_memory_texture_new(2, 2, GDK_MEMORY_R8G8B8A8, bytes, 8));
  g_bytes_unref(bytes);
  Snapshot s;
  s.append_scaled_texture(texture.get(), GSK_SCALING_FILTER_NEAREST,
                          GRAPHENE_RECT_INIT(0, 0, 40, 40));
  const Pixels px = draw_node(s.free_to_node().get(), 40, 40);
  EXPECT_EQ(px.at(19, 5).r, 255);
  EXPECT_EQ(px.at(19, 5).b, 0);
  EXPECT_EQ(px.at(21, 5).b, 255);
}

TEST(GskCompat, EmptyDrawingAndNesting) {
  Snapshot s;
  EXPECT_FALSE(s.free_to_node_or_null());
  NodeRef empty = s.free_to_node();
  EXPECT_EQ(gsk_render_node_get_node_type(empty.get()), GSK_CONTAINER_NODE);
  // An emulated clip inside a real opacity inside another emulated clip.
  Snapshot n;
  n.push_fill(square(0, 0, 50, 100).get(), GSK_FILL_RULE_WINDING);
  n.push_opacity(0.5);
  n.push_fill(square(0, 0, 100, 50).get(), GSK_FILL_RULE_WINDING);
  n.append_color(kRed, GRAPHENE_RECT_INIT(0, 0, 100, 100));
  n.pop();
  n.pop();
  n.pop();
  const Pixels px = draw_node(n.free_to_node().get(), 100, 100);
  EXPECT_NEAR(px.at(25, 25).a, 128, 1);
  EXPECT_EQ(px.at(75, 25).a, 0);
  EXPECT_EQ(px.at(25, 75).a, 0);
}

// The same drawing calls, once built into a node and once drawn straight
// onto cairo, give the same pixels: plain fills and strokes, transforms,
// pushes (real and emulated, nested) and appended nodes.
TEST(GskCompat, DrawingOntoCairoMatchesTheBuiltNode) {
  // At whole device pixels per unit: at fractional scales cairo replays a
  // recorded drawing with antialiasing rounded slightly differently.
  constexpr double kRaster = 2.0;
  struct Case {
    const char* name;
    std::function<void(Snapshot&)> draw;
    int x, y;  // a pixel the drawing covers
  };
  const Case cases[] = {
      {"fill", [](Snapshot& s) { s.append_fill(vee().get(), GSK_FILL_RULE_WINDING, kBlue); }, 100,
       150},
      {"stroke under a transform",
       [](Snapshot& s) {
         s.save();
         s.translate(10.5f, 4.0f);
         s.scale(1.5f, 1.5f);
         StrokeRef stroke(6.0f);
         gsk_stroke_set_line_join(stroke.get(), GSK_LINE_JOIN_ROUND);
         s.append_stroke(vee().get(), stroke.get(), kRed);
         s.restore();
       },
       171, 70},
      {"opacity around a path clip",
       [](Snapshot& s) {
         s.push_opacity(0.5);
         s.push_fill(square(20, 20, 70, 70).get(), GSK_FILL_RULE_WINDING);
         s.append_color(kRed, GRAPHENE_RECT_INIT(0, 0, 100, 100));
         s.pop();
         s.pop();
       },
       80, 80},
      {"luminance mask",
       [](Snapshot& s) {
         s.push_mask(GSK_MASK_MODE_LUMINANCE);
         s.append_color(GdkRGBA{1, 1, 1, 0.5f}, GRAPHENE_RECT_INIT(0, 50, 100, 50));
         s.pop();
         s.append_color(kBlue, GRAPHENE_RECT_INIT(0, 0, 100, 100));
         s.pop();
       },
       100, 150},
      {"a node", [](Snapshot& s) { s.append_node(empty_node().get()); }, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Snapshot built(kRaster);
    c.draw(built);
    const NodeRef node = built.free_to_node();
    const Pixels want = draw_node(node.get(), 200, 200, kRaster);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kRaster, kRaster);
    {
      Snapshot onto = Snapshot::onto(cr, kRaster);
      c.draw(onto);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const auto* data =
        reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface));
    const int stride = cairo_image_surface_get_stride(surface) / 4;
    int worst = 0, differing = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        const std::uint32_t p = data[y * stride + x];
        const Pixel got{int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff), int(p >> 24)};
        const int d = Pixels::difference(got, want.at(x, y));
        worst = std::max(worst, d);
        differing += d > 0;
      }
    }
    cairo_surface_destroy(surface);
    if (c.x >= 0) {
      EXPECT_GT(want.at(c.x, c.y).a, 0) << "the drawing shows";
    }
    EXPECT_EQ(worst, 0) << differing << " pixels differ";
  }
}

}  // namespace
}  // namespace render::gsk_compat
