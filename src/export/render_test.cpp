#include "export/render.hpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <cmath>
#include <fstream>
#include <string>
#include <limits>

#include "render/test_support.hpp"
#include "render/paint.hpp"

namespace exporter::render {
namespace {

using ::render::testing::DocBuilder;
using ::render::testing::frame;

TEST(ExportRender, PixelSizesAndLimits) {
  struct Row {
    geom::Rect bounds;
    double scale;
    std::uint32_t w, h;  // 0: refused
    const char* error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const char* bad_scale = "The export scale must be above zero.";
  const Row rows[] = {
      {{0, 0, 1000, 800}, 2, 2000, 1600, nullptr},
      {{0, 0, 1000, 800}, 0.333, 333, 267, nullptr},
      {{0, 0, 30000, 6666}, 1, 30000, 6666, nullptr},
      {{5, 5, 5, 100}, 1, 1, 95, nullptr},  // no width still gives one pixel
      {{0, 0, 30001, 100}, 1, 0, 0,
       "30001 \u00d7 100 pixels is too large to export. Choose a smaller scale."},
      {{0, 0, 20000, 20000}, 1, 0, 0,
       "20000 \u00d7 20000 pixels is too large to export. Choose a smaller scale."},
      {{0, 0, 1000, 800}, 0, 0, 0, bad_scale},
      {{0, 0, 1000, 800}, -1, 0, 0, bad_scale},
      {{0, 0, 1000, 800}, inf, 0, 0, bad_scale},
      {{0, 0, 1000, 800}, nan, 0, 0, bad_scale},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bounds.x1);
    SCOPED_TRACE(row.scale);
    const auto got = pixel_size(row.bounds, row.scale);
    if (row.error) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().message, row.error);
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message;
      EXPECT_EQ(*got, (std::pair{row.w, row.h}));
    }
  }
}

TEST(ExportRender, ScaleIsCheckedBeforeAnythingElse) {
  // The frame is gone: the scale still speaks first.
  DocBuilder b;
  ExportContext context(b.doc);
  const ExportSubject gone{"x", FrameTarget{model::NodeId(123456)}, b.page};
  for (double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(render_subject(context, gone, false, scale).error().message,
              "The export scale must be above zero.");
  }
  EXPECT_EQ(render_subject(context, gone, false, 1).error().message,
            "That frame is no longer in the document.");
  // 40,000 × 40,000 pixels are refused before any pixel memory is taken:
  // the process's peak stays far below the 6.4 GB the picture would need.
  const model::NodeId big = b.add(frame(0, 0, 40000, 40000));
  ExportContext large(b.doc);
  std::ofstream("/proc/self/clear_refs") << "5";
  EXPECT_EQ(render_subject(large, *subject::frame_subject(b.doc, big), false, 1)
                .error()
                .message,
            "40000 \u00d7 40000 pixels is too large to export. Choose a smaller scale.");
  std::ifstream status("/proc/self/status");
  std::string line;
  double peak_mib = 0;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) peak_mib = std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  EXPECT_GT(peak_mib, 0);
  EXPECT_LT(peak_mib, 300);
}

TEST(ExportRender, UnpremultipliesToStraightAlpha) {
  // B, G, R, A premultiplied: half-transparent red, opaque blue, clear.
  std::vector<std::uint8_t> px{0, 0, 128, 128, 255, 0, 0, 255, 0, 0, 0, 0};
  unpremultiply_bgra(px);
  EXPECT_EQ(px, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255, 0, 0, 0, 0}));
}

TEST(ExportRender, RemovingPaperTouchesOnlyTheFills) {
  DocBuilder b;
  model::Node f = ::render::testing::with_fill(frame(0, 0, 10, 10), {1, 1, 1, 1});
  f = ::render::testing::with_stroke(std::move(f), ::render::testing::stroke({0, 0, 0, 1}, 2));
  const model::NodeId id = b.add(f);
  const model::Document bare = document_without_paper(b.doc, id);
  const model::Node& after = *bare.node(id)->node;
  EXPECT_TRUE(after.paints->empty());
  EXPECT_EQ(*after.strokes, *f.strokes);
  EXPECT_EQ(after.kind, f.kind);
  EXPECT_EQ(b.doc.node(id)->node->paints->size(), 1u);  // the original is untouched
  const model::tx::Tx same =
      remove_paper_op(model::tx::Tx::make("No paper"), b.doc, model::NodeId(999999));
  EXPECT_TRUE(same.ops.empty());
}

namespace t = ::render::testing;
using model::NodeId;
using t::DocBuilder;

// Painting needs GSK's node types, not a display.
class ExportRenderDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)gtk_init_check(); }
};

std::array<int, 4> pixel(const RasterImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::vector<NodeId> item_ids(ExportContext& context, const ExportSubject& s) {
  auto items = context.subject_items(s);
  EXPECT_TRUE(items.has_value()) << items.error().message;
  std::vector<NodeId> out;
  if (!items) return out;
  const auto& scene = context.page_scene(s.page);
  for (std::size_t k : items->items) out.push_back(scene.items[k].id);
  return out;
}

TEST_F(ExportRenderDraw, PixelsComeBackWithStraightAlpha) {
  DocBuilder b;
  const NodeId f = b.add(t::frame(0, 0, 10, 10));
  b.add(t::filled_rect(0, 0, 10, 5, t::rgb(1, 0, 0, 0.5f)), f);
  ExportContext context(b.doc);
  const auto img = render_subject(context, *subject::frame_subject(b.doc, f), false,
                                  2);
  ASSERT_TRUE(img.has_value()) << img.error().message;
  EXPECT_EQ(img->width, 20u);
  EXPECT_EQ(img->height, 20u);
  const auto red = pixel(*img, 5, 3);
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(red[2], 0);
  EXPECT_NEAR(red[3], 128, 1);
  EXPECT_EQ(pixel(*img, 5, 15), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(ExportRenderDraw, TilesJoinWithoutSeams) {
  // 9,000 × 3,000 pixels, past a GPU texture's 4,096: the diagonal shapes
  // cross where tiles would meet.
  DocBuilder b;
  const NodeId f = b.add(t::with_fill(t::frame(0, 0, 4500, 1500), t::rgb(1, 1, 1)));
  b.add(t::with_fill(t::ellipse(100, 100, 4400, 1400), t::rgb(0.2f, 0.5f, 0.9f, 0.7f)), f);
  b.add(t::with_stroke(t::path({geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({4500, 1500})}),
                       t::stroke(t::rgb(0, 0, 0), 3.3)),
        f);
  b.add(t::filled_rect(2047.3, 0, 2048.7, 1500, t::rgb(0, 1, 0)), f);
  ExportContext context(b.doc);
  const ExportSubject s = *subject::frame_subject(b.doc, f);
  const auto img = render_subject(context, s, false, 2);
  ASSERT_TRUE(img.has_value()) << img.error().message;
  ASSERT_EQ(img->width, 9000u);
  ASSERT_EQ(img->height, 3000u);
  // The same items drawn onto one surface.
  auto items = context.subject_items(s);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 9000, 3000);
  ASSERT_EQ(cairo_image_surface_get_stride(surface), 9000 * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 2, 2);
  const auto& scene = context.page_scene(s.page);
  for (std::size_t k : items->items) {
    ::render::paint::draw_items_onto(context.paint(), cr, std::span(&scene.items[k], 1), 2, nullptr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  std::span<std::uint8_t> one(cairo_image_surface_get_data(surface), std::size_t{9000} * 3000 * 4);
  unpremultiply_bgra(one);
  int worst = 0;
  for (std::size_t i = 0; i < one.size(); ++i) worst = std::max(worst, std::abs(one[i] - img->pixels[i]));
  cairo_surface_destroy(surface);
  EXPECT_LE(worst, 1);
}

TEST_F(ExportRenderDraw, FramesTakeTheirContentAndOverlappingLooseObjects) {
  DocBuilder b;
  const NodeId f = b.add(t::with_fill(t::frame(0, 0, 100, 100), t::rgb(1, 1, 1)));
  const NodeId inside = b.add(t::filled_rect(10, 10, 20, 20), f);
  const NodeId overlapping = b.add(t::filled_rect(90, 90, 150, 150));
  b.add(t::filled_rect(100, 0, 150, 50));  // only touches the edge
  const NodeId other = b.add(t::frame(50, 50, 200, 200));
  b.add(t::filled_rect(50, 50, 80, 80), other);  // inside another frame
  const NodeId g = b.add(t::group());
  const NodeId far = b.add(t::filled_rect(300, 300, 310, 310), g);
  const NodeId near = b.add(t::filled_rect(95, 5, 99, 9), g);  // the group reaches in
  ExportContext context(b.doc);
  const ExportSubject s = *subject::frame_subject(b.doc, f);
  // The group reaches in through `near`; `far` lies outside the picture and
  // is never drawn.
  EXPECT_EQ(item_ids(context, s), (std::vector<NodeId>{f, inside, overlapping, near}));
  (void)far;
  EXPECT_EQ(context.subject_bounds(s).value(), (geom::Rect{0, 0, 100, 100}));
}

TEST_F(ExportRenderDraw, SelectionsDrawTheirItemsAndBoundTheirInk) {
  DocBuilder b;
  model::Node r = t::filled_rect(10, 10, 30, 20);
  r = t::with_stroke(std::move(r), t::stroke(t::rgb(0, 0, 0), 4));
  const NodeId shape = b.add(r);
  const NodeId translucent = b.add(t::group(0.5));
  const NodeId empty = b.add(t::group(), translucent);
  b.add(t::filled_rect(40, 40, 50, 60), translucent);
  ExportContext context(b.doc);
  const ExportSubject one{"", ObjectsTarget{{shape}}, b.page};
  // The centred stroke of 4 grows the box by 2 on every side.
  EXPECT_EQ(context.subject_bounds(one).value(), (geom::Rect{8, 8, 32, 22}));
  // An empty group draws its nearest ancestor's item.
  const ExportSubject lone{"", ObjectsTarget{{empty}}, b.page};
  EXPECT_EQ(item_ids(context, lone), (std::vector<NodeId>{translucent}));
  EXPECT_EQ(context.subject_bounds(lone).value(), (geom::Rect{40, 40, 50, 60}));
  // Nothing drawn at all.
  const NodeId bare = b.add(t::group());
  ExportContext again(b.doc);
  EXPECT_EQ(again.subject_bounds(ExportSubject{"", ObjectsTarget{{bare}}, b.page}).error().message,
            "Nothing to export. The selection draws nothing.");
}

TEST_F(ExportRenderDraw, DroppingPaperLeavesTheFrameTransparent) {
  DocBuilder b;
  const NodeId f = b.add(t::with_fill(t::frame(0, 0, 10, 10), t::rgb(1, 1, 1)));
  b.add(t::filled_rect(0, 0, 5, 10, t::rgb(0, 0, 1)), f);
  ExportContext context(b.doc);
  const ExportSubject s = *subject::frame_subject(b.doc, f);
  const auto with = render_subject(context, s, false, 1);
  const auto without = render_subject(context, s, true, 1);
  ASSERT_TRUE(with && without);
  EXPECT_EQ(pixel(*with, 8, 5), (std::array<int, 4>{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*without, 8, 5), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(*without, 2, 5), (std::array<int, 4>{0, 0, 255, 255}));
  // The user's document keeps its paper.
  EXPECT_EQ(context.document().node(f)->node->paints->size(), 1u);
}

}  // namespace
}  // namespace exporter::render
