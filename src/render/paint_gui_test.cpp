// Pages rendered by the cairo renderer against rsvg-convert's rendering of
// the same scenes written as SVG (testdata/scenes). The documents are built
// here; the SVG files hold the same drawing.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>

#include "base/base64.hpp"
#include "base/process.hpp"
#include "model/image.hpp"
#include "render/paint.hpp"
#include "render/pixels_for_tests.hpp"
#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "render/text_nodes.hpp"
#include "text/layout.hpp"
#include "base/testing/test_paths.hpp"

namespace render::paint {
namespace {

using namespace render::testing;
namespace fs = std::filesystem;

const fs::path kScenes = fs::path(MQL_SOURCE_DIR) / "src/render/testdata/scenes";

model::Rgba hex(std::uint32_t rgb, float alpha = 1.0f) {
  return {float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
          float(rgb & 0xff) / 255.0f, alpha};
}

model::Paint linear(geom::Point start, geom::Point end,
                    std::vector<model::paint::GradientStop> stops) {
  model::paint::Linear l;
  l.start = start;
  l.end = end;
  l.stops = model::paint::make_stops(std::move(stops));
  model::Paint p;
  p.kind = l;
  return p;
}

Node blended(Node n, model::BlendMode mode) {
  n.blend_mode = mode;
  return n;
}

Node stroked_path(geom::BezPath p, model::Rgba colour, double width,
                  std::function<void(model::Stroke&)> edit = {}) {
  model::Stroke s = stroke(colour, width);
  s.miter_limit = 4;  // as SVG's default
  if (edit) edit(s);
  return with_stroke(path(std::move(p)), s);
}

geom::BezPath line(double x0, double y0, double x1, double y1) {
  return {geom::PathEl::move_to({x0, y0}), geom::PathEl::line_to({x1, y1})};
}

geom::BezPath vee(double x0, double y0, double x1, double y1, double x2, double y2) {
  return {geom::PathEl::move_to({x0, y0}), geom::PathEl::line_to({x1, y1}),
          geom::PathEl::line_to({x2, y2})};
}

std::shared_ptr<const std::vector<double>> dashes(std::vector<double> v) {
  return std::make_shared<const std::vector<double>>(std::move(v));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Scene {
  const char* name;
  int width = 160;
  int height = 160;
  std::function<void(DocBuilder&, text::layout::TextEngine&)> build;
  // Radius of a box blur applied to both images before comparing (0: none).
  int blur = 0;
  // The largest channel difference allowed at any pixel.
  int max_difference = 4;
};

const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all = {
      {"fills", 160, 160,
       [](DocBuilder& b, auto&) {
         b.add(filled_rect(10, 10, 70, 50, hex(0xd03030)));
         Node rounded = filled_rect(90, 10, 150, 50, hex(0x3060d0));
         rounded.kind.get_mut<NodeKind::Rect>()->radii = {10, 10, 10, 10};
         b.add(rounded);
         model::Paint green = model::Paint::solid(hex(0x30a040));
         green.opacity = 0.7f;
         b.add(with_paints(ellipse(10, 80, 70, 120), {green}));
         b.add(with_fill(
             path({geom::PathEl::move_to({90, 140}),
                   geom::PathEl::curve_to({90, 70}, {150, 70}, {150, 140}), geom::PathEl::close()}),
             hex(0xa030a0)));
       }},
      {"evenodd", 160, 160,
       [](DocBuilder& b, auto&) {
         auto rings = [](double x, double y, bool reverse_inner) {
           using geom::PathEl;
           geom::BezPath p = {PathEl::move_to({x, y}), PathEl::line_to({x + 60, y}),
                              PathEl::line_to({x + 60, y + 60}), PathEl::line_to({x, y + 60}),
                              PathEl::close()};
           if (reverse_inner) {
             p.insert(p.end(),
                      {PathEl::move_to({x + 15, y + 15}), PathEl::line_to({x + 15, y + 45}),
                       PathEl::line_to({x + 45, y + 45}), PathEl::line_to({x + 45, y + 15}),
                       PathEl::close()});
           } else {
             p.insert(p.end(),
                      {PathEl::move_to({x + 15, y + 15}), PathEl::line_to({x + 45, y + 15}),
                       PathEl::line_to({x + 45, y + 45}), PathEl::line_to({x + 15, y + 45}),
                       PathEl::close()});
           }
           return p;
         };
         b.add(with_fill(path(rings(10, 10, false), geom::FillRule::EvenOdd), hex(0x204080)));
         b.add(with_fill(path(rings(90, 10, false)), hex(0x802040)));
         b.add(with_fill(path(rings(10, 90, true)), hex(0x208040)));
         using geom::PathEl;
         b.add(with_fill(path({PathEl::move_to({120, 85}), PathEl::line_to({140, 145}),
                               PathEl::line_to({90, 108}), PathEl::line_to({150, 108}),
                               PathEl::line_to({100, 145}), PathEl::close()},
                              geom::FillRule::EvenOdd),
                         hex(0x806020)));
       }},
      {"gradients", 160, 160,
       [](DocBuilder& b, auto&) {
         b.add(with_paints(
             rect(10, 10, 150, 70),
             {linear({0, 0.5}, {1, 0.5},
                     {{0, hex(0xff0000)}, {0.5f, hex(0xffff00, 0.5f)}, {1, hex(0x0000ff)}})}));
         model::paint::Radial r;
         r.start = {0.5, 0.5};
         r.end = {1, 0.5};
         r.stops = model::paint::make_stops({{0, hex(0xffffff)}, {1, hex(0x008040)}});
         model::Paint radial;
         radial.kind = r;
         b.add(with_paints(rect(45, 85, 115, 155), {radial}));
       }},
      {"blend", 160, 160,
       [](DocBuilder& b, auto&) {
         b.add(filled_rect(0, 0, 160, 160, hex(0xffffff)));
         b.add(filled_rect(20, 20, 140, 140, hex(0xe04040)));
         b.add(blended(filled_rect(10, 10, 70, 70, hex(0xf0f040)), model::BlendMode::Multiply));
         b.add(blended(filled_rect(90, 10, 150, 70, hex(0x4040f0)), model::BlendMode::Screen));
         b.add(blended(filled_rect(10, 90, 70, 150, hex(0x40f040)), model::BlendMode::Difference));
         b.add(blended(filled_rect(90, 90, 150, 150, hex(0x808080)), model::BlendMode::Overlay));
       }},
      {"dashes", 160, 160,
       [](DocBuilder& b, auto&) {
         b.add(stroked_path(line(10, 20, 150, 20), hex(0x202060), 4, [](model::Stroke& s) {
           s.dashes = dashes({8, 4});
         }));
         b.add(stroked_path(line(10, 50, 150, 50), hex(0x602020), 6, [](model::Stroke& s) {
           s.dashes = dashes({0, 12});
           s.cap = model::paint::LineCap::Round;
         }));
         b.add(stroked_path(line(10, 80, 150, 80), hex(0x206020), 4,
                            [](model::Stroke& s) { s.dashes = dashes({10}); }));
         model::Stroke s = stroke(hex(0x000000), 3);
         s.miter_limit = 4;
         s.dashes = dashes({12, 6, 2, 6});
         b.add(with_stroke(rect(20, 100, 140, 145), s));
       }},
      {"caps_joins", 160, 160,
       [](DocBuilder& b, auto&) {
         using model::paint::LineCap;
         using model::paint::LineJoin;
         const LineCap caps[] = {LineCap::Butt, LineCap::Round, LineCap::Square};
         for (int i = 0; i < 3; ++i) {
           b.add(stroked_path(line(20, 15 + 25 * i, 60, 15 + 25 * i), hex(0x303090), 10,
                              [&](model::Stroke& s) { s.cap = caps[i]; }));
         }
         const LineJoin joins[] = {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel};
         for (int i = 0; i < 3; ++i) {
           const double y = 35 * i;
           b.add(stroked_path(vee(85, 40 + y, 110, 10 + y, 135, 40 + y), hex(0x903030), 8,
                              [&](model::Stroke& s) { s.join = joins[i]; }));
         }
         b.add(stroked_path(vee(20, 150, 45, 95, 70, 150), hex(0x309030), 6,
                            [](model::Stroke& s) { s.miter_limit = 2; }));
         b.add(stroked_path(vee(90, 150, 115, 125, 140, 150), hex(0x309030), 6,
                            [](model::Stroke& s) { s.miter_limit = 10; }));
       }},
      {"masks", 160, 160,
       [](DocBuilder& b, auto&) {
         Node g = group();
         g.kind.get_mut<NodeKind::Group>()->mask = model::Mask{};
         const NodeId gid = b.add(g);
         b.add(with_paints(rect(10, 10, 150, 150),
                           {linear({0, 0}, {1, 0}, {{0, hex(0xffffff)}, {1, hex(0x000000)}})}),
               gid);
         b.add(filled_rect(10, 10, 150, 80, hex(0xd02020)), gid);
         b.add(with_fill(ellipse(40, 70, 120, 150), hex(0x2040d0)), gid);
       }},
      {"clips", 160, 160,
       [](DocBuilder& b, auto&) {
         const NodeId f = b.add(frame(10, 10, 70, 70));
         b.add(with_fill(ellipse(25, 25, 115, 115), hex(0xc05020)), f);
         const NodeId turned =
             b.add(at(frame(0, 0, 40, 40), geom::Affine::translate(110, 10) *
                                               geom::Affine::rotate(std::numbers::pi / 6)));
         b.add(filled_rect(-30, -30, 70, 70, hex(0x2050c0)), turned);
         Node g = group();
         g.kind.get_mut<NodeKind::Group>()->clip = true;
         const NodeId gid = b.add(g);
         b.add(with_fill(ellipse(20, 90, 140, 150), hex(0x000000)), gid);
         b.add(filled_rect(10, 85, 150, 105, hex(0x20a060)), gid);
         b.add(filled_rect(10, 105, 150, 125, hex(0xa02060)), gid);
         b.add(filled_rect(10, 125, 150, 145, hex(0x6020a0)), gid);
       }},
      {"images", 160, 160,
       [](DocBuilder& b, auto&) {
         const std::string svg = read_file(kScenes / "images.svg");
         const std::size_t start = svg.find("base64,") + 7;
         const std::string data = svg.substr(start, svg.find('"', start) - start);
         const auto bytes = base::base64_decode(data);
         ASSERT_TRUE(bytes);
         auto asset = std::make_shared<const model::ImageAsset>(
             model::ImageAsset::make("image/png", *bytes));
         DocBuilder::must(b.doc, model::tx::Tx::make("img").with(
                                     model::tx::TxOp::SetImage{asset->key(), asset}));
         const std::string key(asset->key().view());
         b.add(at(image(key, 16, 16), geom::Affine::translate(10, 10)));
         Node faded = at(image(key, 16, 16), geom::Affine::translate(40, 10));
         faded.opacity = 0.5;
         b.add(faded);
         b.add(at(image(key, 64, 64), geom::Affine::translate(10, 50)));
       }},
      {"text", 200, 100,
       [](DocBuilder& b, text::layout::TextEngine& engine) {
         // Pen origin on the SVG's baseline start.
         auto place = [&](std::string_view s, double size, model::Rgba colour, double x, double y) {
           Node t = with_fill(text(s, size), colour);
           model::rich::TextRun& run = t.kind.get_mut<NodeKind::Text>()->run;
           run.family = model::SharedText("DejaVu Sans");
           run.style = model::SharedText("Book");
           const auto layout = engine.layout(engine::text_content(run));
           b.add(
               at(t, geom::Affine::translate(x - layout->x_at(0), y - layout->lines[0].baseline)));
         };
         place("Marquee", 28, hex(0x203060), 10, 40);
         place("fig. 12", 20, hex(0x802020), 10, 85);
       },
       // Glyph origins differ by up to half a pixel between the two layouts
       // (ours keeps unrounded positions, rsvg's Pango rounds them to whole
       // pixels), so edges are compared over a 5 × 5 neighbourhood.
       2, 48},
  };
  return all;
}

struct Comparison {
  int max_difference = 0;
  std::size_t over_2 = 0;
  std::size_t over_16 = 0;
  std::size_t over_64 = 0;
  std::size_t pixels = 0;
};

// A box blur of the radius, channel by channel.
Pixels blurred(const Pixels& p, int radius) {
  if (radius <= 0) return p;
  Pixels out = p;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      int sum[4] = {}, n = 0;
      for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
          const int qx = std::clamp(x + dx, 0, p.width - 1);
          const int qy = std::clamp(y + dy, 0, p.height - 1);
          const Pixel q = p.at(qx, qy);
          sum[0] += q.r;
          sum[1] += q.g;
          sum[2] += q.b;
          sum[3] += q.a;
          ++n;
        }
      }
      auto avg = [&](int v) { return std::uint32_t((v + n / 2) / n); };
      out.data[std::size_t(y) * std::size_t(p.width) + std::size_t(x)] =
          (avg(sum[3]) << 24) | (avg(sum[0]) << 16) | (avg(sum[1]) << 8) | avg(sum[2]);
    }
  }
  return out;
}

Comparison compare(const Pixels& a, const Pixels& b) {
  Comparison c;
  c.pixels = a.data.size();
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const int d = Pixels::difference(a.at(x, y), b.at(x, y));
      c.max_difference = std::max(c.max_difference, d);
      c.over_2 += d > 2;
      c.over_16 += d > 16;
      c.over_64 += d > 64;
    }
  }
  return c;
}

class SceneRender : public ::testing::TestWithParam<std::size_t> {
 protected:
  static void SetUpTestSuite() {
    g_setenv("GSK_RENDERER", "cairo", TRUE);
    ASSERT_TRUE(gtk_init_check()) << "no display";
    surface = gdk_surface_new_toplevel(gdk_display_get_default());
    renderer = gsk_cairo_renderer_new();
    GError* error = nullptr;
    ASSERT_TRUE(gsk_renderer_realize(renderer, surface, &error))
        << (error ? error->message : "realize failed");
  }
  static void TearDownTestSuite() {
    if (renderer) {
      gsk_renderer_unrealize(renderer);
      g_object_unref(renderer);
    }
    if (surface) gdk_surface_destroy(surface);
    renderer = nullptr;
    surface = nullptr;
  }

  // The page through render nodes and the renderer into a texture.
  static TextureRef render_page(const Scene& scene, PaintContext& context, DocBuilder& b) {
    scene::Scene s = scene::Scene::build(b.doc, b.page, *context.text);
    PaintContext::set_document(context, b.doc);
    PaintContext::end_frame(context);
    NodeRef node = render_items(context, s.items, 1.0);
    const graphene_rect_t viewport =
        GRAPHENE_RECT_INIT(0, 0, float(scene.width), float(scene.height));
    return TextureRef::adopt(gsk_renderer_render_texture(renderer, node.get(), &viewport));
  }

  static inline GdkSurface* surface = nullptr;
  static inline GskRenderer* renderer = nullptr;
};

// Per pixel, the largest channel difference (premultiplied, 0 to 255). Both
// sides draw with cairo, mostly through the same operations, so shapes,
// gradients, blends, dashes, masks, clips and images agree to within 4
// levels at every pixel. Text is laid out apart (see the text scene): it is
// compared after a 5 × 5 box blur, within 48 levels, with at most 1% of the
// pixels past 16.
constexpr double kEdgeShare = 0.01;

// rsvg-convert's rendering of the scene's SVG file.
TextureRef rsvg_render(const Scene& scene) {
  const std::optional<fs::path> rsvg =
      base::process::find_program("MARQUELINE_RSVG_CONVERT", "rsvg-convert");
  if (!rsvg) {
    ADD_FAILURE() << "rsvg-convert is not installed (librsvg2-bin)";
    return {};
  }
  base::process::Command command;
  command.program = rsvg->string();
  command.args = {"--format",
                  "png",
                  "--width",
                  std::to_string(scene.width),
                  "--height",
                  std::to_string(scene.height),
                  (kScenes / (std::string(scene.name) + ".svg")).string()};
  command.time_limit = std::chrono::seconds(60);
  const auto outcome = base::process::run(command);
  if (!outcome || !outcome->success()) {
    ADD_FAILURE() << (outcome ? outcome->err : base::process::message(outcome.error()));
    return {};
  }
  GBytes* png = g_bytes_new(outcome->out.data(), outcome->out.size());
  TextureRef out = TextureRef::adopt(gdk_texture_new_from_bytes(png, nullptr));
  g_bytes_unref(png);
  return out;
}

bool within_tolerance(const Scene& scene, const Comparison& c) {
  return c.max_difference <= scene.max_difference &&
         double(c.over_16) <= kEdgeShare * double(c.pixels);
}

TEST_P(SceneRender, MatchesRsvgConvert) {
  const Scene& scene = scenes()[GetParam()];
  SCOPED_TRACE(scene.name);
  DocBuilder b;
  PaintContext context = PaintContext::make();
  scene.build(b, *context.text);
  const TextureRef ours = render_page(scene, context, b);
  ASSERT_TRUE(ours);
  const TextureRef theirs = rsvg_render(scene);
  ASSERT_TRUE(theirs);

  const Pixels a = texture_pixels(ours.get());
  const Pixels r = texture_pixels(theirs.get());
  ASSERT_EQ(a.width, r.width);
  ASSERT_EQ(a.height, r.height);
  const Comparison c = compare(blurred(a, scene.blur), blurred(r, scene.blur));

  const fs::path out = fs::path(MQL_BINARY_DIR) / "render_scenes";
  fs::create_directories(out);
  gdk_texture_save_to_png(ours.get(), (out / (std::string(scene.name) + ".ours.png")).c_str());
  gdk_texture_save_to_png(theirs.get(), (out / (std::string(scene.name) + ".rsvg.png")).c_str());
  std::printf("scene %-10s max %3d  >2 %5zu  >16 %4zu  >64 %3zu  of %zu\n", scene.name,
              c.max_difference, c.over_2, c.over_16, c.over_64, c.pixels);

  // Something was drawn, or a match would prove nothing.
  std::size_t drawn = 0;
  for (std::uint32_t px : a.data) drawn += (px >> 24) != 0;
  EXPECT_GT(drawn, a.data.size() / 20);
  EXPECT_LE(c.max_difference, scene.max_difference);
  EXPECT_LE(double(c.over_16), kEdgeShare * double(c.pixels));
}

// The tolerances see a drawing moved by a little: a pixel for shapes, two
// for text.
TEST_F(SceneRender, ToleranceCatchesSmallShifts) {
  for (const auto& [index, shift] : {std::pair<std::size_t, double>{0, 0.25}, {4, 1.0}, {9, 2.0}}) {
    const Scene& scene = scenes()[index];
    SCOPED_TRACE(scene.name);
    DocBuilder b;
    PaintContext context = PaintContext::make();
    scene.build(b, *context.text);
    for (const NodeId top :
         std::vector<NodeId>(b.doc.pages[0].children.begin(), b.doc.pages[0].children.end())) {
      b.set(top, at(b.node(top), geom::Affine::translate(shift, 0) * b.node(top).transform));
    }
    const TextureRef ours = render_page(scene, context, b);
    const TextureRef theirs = rsvg_render(scene);
    ASSERT_TRUE(ours && theirs);
    const Pixels a = texture_pixels(ours.get());
    const Pixels r = texture_pixels(theirs.get());
    EXPECT_FALSE(within_tolerance(scene, compare(blurred(a, scene.blur), blurred(r, scene.blur))));
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneRender, ::testing::Range<std::size_t>(0, 10),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(scenes()[info.param].name);
                         });

TEST_F(SceneRender, WarmUpRendersWithARealizedRenderer) {
  PangoContext* pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
  PangoLayout* layout = pango_layout_new(pango);
  pango_layout_set_text(layout, "warm", -1);
  warm_up(renderer, layout);
  warm_up(renderer, nullptr);
  g_object_unref(layout);
  g_object_unref(pango);
}

}  // namespace
}  // namespace render::paint
