// mql-render [--page N] IN OUT.png: draws the first board of the file's current page
// (of page N, counted from 1, when given)
// at zoom 1 through the render engine's painter with cairo, and writes a PNG
// of the board's size. It is the reference the canvas's pixels are compared
// with. IN is any file the window opens (a .mqli document or an import),
// opened as the window opens it.
//
// Exit codes: 0 written; 1 anything else, with one sentence on standard
// error.

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/mqli_map/load.hpp"
#include "app/mqli_map/mqli_map.hpp"
#include "app/session/session.hpp"
#include "base/thread_name.hpp"
#include "model/board.hpp"
#include "render/engine/engine.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"

namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
// Cairo's own limit on an image surface's side.
constexpr double kMaxSide = 32767;

int fail(std::string_view sentence) {
  fmt::print(stderr, "mql-render: {}\n", sentence);
  return kFailed;
}

// Owns one cairo object through its destroy function.
template <class T, void (*Destroy)(T*)>
struct Held {
  T* p;
  ~Held() {
    if (p != nullptr) Destroy(p);
  }
};

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kUsage = "usage: mql-render [--page N] IN OUT.png";
  std::optional<std::size_t> page_number;
  int first = 1;
  if (argc == 5 && std::string_view(argv[1]) == "--page") {
    std::size_t n = 0;
    const std::string_view text = argv[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error != std::errc() || end != text.data() + text.size() || n < 1) return fail(kUsage);
    page_number = n;
    first = 3;
  } else if (argc != 3) {
    return fail(kUsage);
  }
  // Sets up GSK's node types; no display is needed, so its answer is not.
  (void)gtk_init_check();
  const std::string in = argv[first];
  const std::string out = argv[first + 1];

  // Never saved: each object's bulk goes once its node is made.
  auto opened = app::session::Session::prepare_open(in, app::mqli_map::load::KeepFile::No);
  if (!opened) return fail(opened.error());
  const model::Document& doc = opened->loaded.document;
  if (page_number && *page_number > doc.pages.size())
    return fail(fmt::format("This file has no page {}; its pages are 1 to {}.", *page_number,
                            doc.pages.size()));
  const model::PageId page = page_number ? doc.pages[*page_number - 1].id
                                         : app::mqli_map::initial_page(doc, *opened->loaded.base);
  // What the load freed was taken on the reading thread, whose free pages
  // no other thread reuses: they go back before the picture is drawn.
  opened->loaded.base.reset();
  malloc_trim(0);
  const std::vector<model::NodeId> boards = doc.boards(page);
  const std::optional<model::BoardInfo> board =
      boards.empty() ? std::nullopt : doc.board_info(boards.front());
  if (!board) return fail("The current page has no board to render.");
  const geom::Rect box = board->bounds;

  const double w = std::round(box.x1 - box.x0);
  const double h = std::round(box.y1 - box.y0);
  if (!(w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide))
    return fail(fmt::format("The board's size ({} x {}) cannot be rendered.", box.x1 - box.x0,
                            box.y1 - box.y0));

  render::engine::RenderEngine engine = render::engine::RenderEngine::make(doc, page);

  Held<cairo_surface_t, cairo_surface_destroy> surface{
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h))};
  if (cairo_surface_status(surface.p) != CAIRO_STATUS_SUCCESS)
    return fail("There is not enough memory for the board's picture.");
  // Drawn straight into the picture, as the canvas's tile workers draw: no
  // node is kept per item, and a long text only where the board shows. A
  // page without text is drawn in bands side by side, each by its own
  // thread into its own picture (text belongs to the thread of the text
  // engine).
  const render::scene::Scene& scene = engine.scene;
  const bool any_text = std::any_of(scene.items.begin(), scene.items.end(), [](const auto& item) {
    return render::paint::holds_text(item);
  });
  const int bands = any_text ? 1
                             : std::clamp(int(std::thread::hardware_concurrency()), 1,
                                          std::min(8, int(h) / 64 + 1));
  if (bands == 1) {
    Held<cairo_t, cairo_destroy> cr{cairo_create(surface.p)};
    cairo_translate(cr.p, -box.x0, -box.y0);
    render::paint::draw_items_onto(*engine.paint, cr.p, scene.items, 1.0, &box);
  } else {
    std::vector<cairo_surface_t*> pictures(std::size_t(bands), nullptr);
    auto band_top = [&](int b) { return int(h) * b / bands; };
    auto draw_band = [&](int b) {
      const int top = band_top(b), bottom = band_top(b + 1);
      cairo_surface_t* picture =
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), bottom - top);
      pictures[std::size_t(b)] = picture;
      if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) return;
      const geom::Rect band{box.x0, box.y0 + top, box.x1, box.y0 + bottom};
      std::vector<std::size_t> found;
      render::scene::Scene::items_in_rect(scene, {band.x0, band.y0}, {band.x1, band.y1}, found);
      render::paint::PaintContext context{render::paint::PaintContext::WithoutText{}};
      render::paint::PaintContext::set_document(context, doc);
      Held<cairo_t, cairo_destroy> cr{cairo_create(picture)};
      cairo_translate(cr.p, -band.x0, -band.y0);
      for (const std::size_t k : found) {
        render::paint::draw_items_onto(context, cr.p, std::span(&scene.items[k], 1), 1.0, &band);
      }
    };
    std::vector<std::thread> workers;
    for (int b = 1; b < bands; ++b) {
      workers.emplace_back([&, b] {
        base::set_thread_name("mql-render-band");
        draw_band(b);
      });
    }
    draw_band(0);
    for (std::thread& t : workers) t.join();
    bool drawn = true;
    cairo_surface_flush(surface.p);
    unsigned char* to = cairo_image_surface_get_data(surface.p);
    const int to_stride = cairo_image_surface_get_stride(surface.p);
    for (int b = 0; b < bands; ++b) {
      cairo_surface_t* picture = pictures[std::size_t(b)];
      if (cairo_surface_status(picture) != CAIRO_STATUS_SUCCESS) {
        drawn = false;
      } else {
        cairo_surface_flush(picture);
        const unsigned char* from = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        for (int y = 0; y < band_top(b + 1) - band_top(b); ++y) {
          std::memcpy(to + std::ptrdiff_t(band_top(b) + y) * to_stride,
                      from + std::ptrdiff_t(y) * stride, std::size_t(w) * 4);
        }
      }
      cairo_surface_destroy(picture);
    }
    cairo_surface_mark_dirty(surface.p);
    if (!drawn) return fail("There is not enough memory for the board's picture.");
  }
  cairo_surface_flush(surface.p);
  const cairo_status_t written = cairo_surface_write_to_png(surface.p, out.c_str());
  if (written != CAIRO_STATUS_SUCCESS)
    return fail(fmt::format("Could not write {}: {}.", out, cairo_status_to_string(written)));
  return kOk;
}
