// Exported pictures against two other drawings of the same frame: mql-render
// (the canvas's painter) within 1 per channel, and librsvg's drawing of the
// frame's SVG export within the pixel bar of the SVG checks.

#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/export/job.hpp"
#include "app/mqli_map/load.hpp"
#include "app/mqli_map/mqli_map.hpp"
#include "app/session/session.hpp"
#include "export/encode.hpp"
#include "export/export_testing.hpp"
#include "export/fixtures_testing.hpp"
#include "export/svg.hpp"
#include "io/mqli/decode.hpp"
#include "io/svg/drawing_compare_testing.hpp"
#include "render/paint.hpp"
#include "text/layout.hpp"

namespace app::exporting {
namespace {

namespace fs = std::filesystem;
namespace cmp = io::svg::testing;

int worst_channel(const cmp::Picture& a, const cmp::Picture& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      worst = std::max(worst, std::abs(int((a.pixels[i] >> shift) & 0xff) - int((b.pixels[i] >> shift) & 0xff)));
    }
  }
  return worst;
}

// The fixture opened as the window opens it, its current page's export.
struct Opened {
  ExportSnapshot snapshot;
};

Opened open(const fs::path& file) {
  auto opened = session::Session::prepare_open(file, mqli_map::load::KeepFile::No);
  EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error());
  Opened out;
  if (!opened) return out;
  out.snapshot.document = opened->loaded.document;
  out.snapshot.page = mqli_map::initial_page(opened->loaded.document, *opened->loaded.base);
  out.snapshot.title = "fixture";
  return out;
}

fs::path export_png(const Opened& o, double scale, const fs::path& to) {
  ExportOptions options;
  options.scale = scale;
  auto image = export_raster(o.snapshot, options);
  EXPECT_TRUE(image.has_value()) << (image ? "" : image.error().message);
  if (image) {
    EXPECT_TRUE(exporter::encode::save_image(*image, ExportFormat::Png, 90, to).has_value());
  }
  return to;
}

// The page's first board drawn at `zoom` by the painter onto one surface,
// as mql-render draws it.
cmp::Picture painter_drawing(const Opened& o, double zoom) {
  exporter::render::ExportContext context(o.snapshot.document);
  const auto subject = exporter::subject::page_subject(o.snapshot.document, o.snapshot.page);
  const auto items = context.subject_items(*subject);
  const geom::Rect b = items->bounds;
  const int w = int(std::ceil((b.x1 - b.x0) * zoom)), h = int(std::ceil((b.y1 - b.y0) * zoom));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, zoom, zoom);
  cairo_translate(cr, -b.x0, -b.y0);
  const auto& scene = context.page_scene(o.snapshot.page);
  ::render::paint::draw_items_onto(context.paint(), cr, scene.items, zoom, nullptr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  cmp::Picture p{w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h))};
  for (int y = 0; y < h; ++y) {
    std::memcpy(&p.pixels[std::size_t(y) * std::size_t(w)],
                cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s), std::size_t(w) * 4);
  }
  cairo_surface_destroy(s);
  return p;
}

TEST(ExportMatch, PicturesMatchTwoRenderers) {
  (void)gtk_init_check();
  exporter::testing::TempDir dir;
  text::layout::TextEngine engine;
  for (const auto& [name, d] : exporter::testing::fixtures()) {
    SCOPED_TRACE(name);
    // Its frames sit beside the page's own board, and a board's export
    // leaves out what other boards hold, which the page's drawing shows.
    if (name == "frames") continue;
    const fs::path file = dir.path / (name + ".mqli");
    std::ofstream(file, std::ios::binary) << io::mqli::encode_document(d);
    const Opened o = open(file);
    // Scale 1 against mql-render.
    const fs::path ours = export_png(o, 1, dir.path / (name + "-ours.png"));
    const fs::path reference = dir.path / (name + "-mql-render.png");
    std::string err;
    ASSERT_TRUE(cmp::run(std::string(MQL_BINARY_DIR) + "/mql-render", {file.string(), reference.string()}, err))
        << err;
    const auto a = cmp::read_png(ours), b = cmp::read_png(reference);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    EXPECT_LE(worst_channel(*a, *b), 1);
    // Scale 2 against the painter's drawing at zoom 2.
    const auto twice = cmp::read_png(export_png(o, 2, dir.path / (name + "-2x.png")));
    const cmp::Picture painted = painter_drawing(o, 2);
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->width, painted.width);
    EXPECT_LE(worst_channel(*twice, painted), 1);
    // Against librsvg's drawing of the SVG export.
    auto svg = exporter::svg_document(d, {.outline_text = name == "text-outlines", .background = false}, engine);
    ASSERT_TRUE(svg.has_value());
    const fs::path svg_file = dir.path / (name + ".svg"), librsvg = dir.path / (name + "-librsvg.png");
    std::ofstream(svg_file, std::ios::binary) << *svg;
    ASSERT_TRUE(cmp::run("rsvg-convert", {"-o", librsvg.string(), "--", svg_file.string()}, err)) << err;
    const auto c = cmp::read_png(librsvg);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->width, a->width);
    const double share = cmp::differing_share(*a, *c);
    std::printf("%-22s %6.3f%% of pixels differ from librsvg\n", name.c_str(), share * 100);
    // Glyph outlines come out a shade heavier in librsvg (as in the SVG
    // checks).
    EXPECT_LE(share, name == "text-outlines" ? 0.03 : 0.01);
  }
  // The control: our picture against librsvg's drawing of a reversed
  // gradient must fail the bar.
  const auto all = exporter::testing::fixtures();
  const auto& [name, d] = all[1];
  auto svg = exporter::svg_document(d, {}, engine);
  ASSERT_TRUE(svg.has_value());
  const std::string from = "stop-color=\"#ff0000\"", to = "stop-color=\"#0000ff\"";
  const auto x = svg->find(from), y = svg->find(to);
  ASSERT_NE(x, std::string::npos);
  ASSERT_NE(y, std::string::npos);
  svg->replace(y, to.size(), from);
  svg->replace(x, from.size(), to);
  std::ofstream(dir.path / "control.svg", std::ios::binary) << *svg;
  std::string err;
  ASSERT_TRUE(cmp::run("rsvg-convert", {"-o", (dir.path / "control.png").string(), "--",
                                        (dir.path / "control.svg").string()},
                       err));
  const double control =
      cmp::differing_share(*cmp::read_png(dir.path / (name + "-ours.png")), *cmp::read_png(dir.path / "control.png"));
  std::printf("%-22s %6.3f%% of pixels differ (must fail)\n", "control", control * 100);
  EXPECT_GT(control, 0.01);
}

}  // namespace
}  // namespace app::exporting
