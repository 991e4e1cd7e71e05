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
#include <cstdint>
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
#include "base/atomic_write.hpp"
#include "base/thread_name.hpp"
#include "io/picture.hpp"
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
  // Few heaps: what the file's readers free is taken again by the reading
  // thread, where a heap per thread would keep each one's leftovers
  // resident; two keep the readers from waiting on one lock.
  mallopt(M_ARENA_MAX, 2);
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
  // The painters share one heap: what one frees the next takes, where a
  // heap per thread would keep each one's leftovers resident. (The readers
  // had their own, for speed.)
  mallopt(M_ARENA_MAX, 1);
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
    // Each band draws straight into its rows of the picture.
    cairo_surface_flush(surface.p);
    unsigned char* const data = cairo_image_surface_get_data(surface.p);
    const int stride = cairo_image_surface_get_stride(surface.p);
    auto band_top = [&](int b) { return int(h) * b / bands; };
    std::vector<char> drawn(std::size_t(bands), 0);
    auto draw_band = [&](int b) {
      const int top = band_top(b), bottom = band_top(b + 1);
      Held<cairo_surface_t, cairo_surface_destroy> rows{cairo_image_surface_create_for_data(
          data + std::ptrdiff_t(top) * stride, CAIRO_FORMAT_ARGB32, static_cast<int>(w),
          bottom - top, stride)};
      if (cairo_surface_status(rows.p) != CAIRO_STATUS_SUCCESS) return;
      const geom::Rect band{box.x0, box.y0 + top, box.x1, box.y0 + bottom};
      std::vector<std::size_t> found;
      render::scene::Scene::items_in_rect(scene, {band.x0, band.y0}, {band.x1, band.y1}, found);
      render::paint::PaintContext context{render::paint::PaintContext::WithoutText{}};
      render::paint::PaintContext::set_document(context, doc);
      {
        Held<cairo_t, cairo_destroy> cr{cairo_create(rows.p)};
        cairo_translate(cr.p, -band.x0, -band.y0);
        for (const std::size_t k : found) {
          render::paint::draw_items_onto(context, cr.p, std::span(&scene.items[k], 1), 1.0,
                                         &band);
        }
        if (cairo_status(cr.p) != CAIRO_STATUS_SUCCESS) return;
      }
      cairo_surface_flush(rows.p);
      drawn[std::size_t(b)] = 1;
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
    cairo_surface_mark_dirty(surface.p);
    if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end())
      return fail("There is not enough memory for the board's picture.");
  }
  cairo_surface_flush(surface.p);
  // Premultiplied native-endian ARGB to straight RGB(A), rounded as cairo's
  // own PNG writer rounds, a row at a time; as it does, an opaque picture
  // is written without alpha.
  const unsigned char* const pixels = cairo_image_surface_get_data(surface.p);
  const int stride = cairo_image_surface_get_stride(surface.p);
  const auto width = static_cast<std::uint32_t>(w);
  const auto height = static_cast<std::uint32_t>(h);
  const auto argb_at = [&](std::uint32_t x, std::uint32_t y) {
    std::uint32_t argb = 0;
    std::memcpy(&argb, pixels + std::ptrdiff_t(y) * stride + 4 * x, 4);
    return argb;
  };
  bool opaque = true;
  for (std::uint32_t y = 0; y < height && opaque; ++y)
    for (std::uint32_t x = 0; x < width && opaque; ++x) opaque = argb_at(x, y) >> 24 == 255;
  auto png = io::import::encode_png_rows(
      width, height, !opaque,
      [&](std::uint32_t y, std::span<std::uint8_t> row) {
        std::uint8_t* to = row.data();
        for (std::uint32_t x = 0; x < width; ++x) {
          const std::uint32_t argb = argb_at(x, y);
          const std::uint32_t a = argb >> 24;
          const auto straight = [a](std::uint32_t c) {
            return static_cast<std::uint8_t>(a == 255 ? c : a == 0 ? 0 : (c * 255 + a / 2) / a);
          };
          *to++ = straight((argb >> 16) & 0xff);
          *to++ = straight((argb >> 8) & 0xff);
          *to++ = straight(argb & 0xff);
          if (!opaque) *to++ = static_cast<std::uint8_t>(a);
        }
      },
      io::import::PngEffort::Quick);
  if (!png) return fail(fmt::format("Could not write {}: {}.", out, png.error()));
  const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
  // Readable by others, as any file written without the atomic write's
  // private default.
  base::AtomicWriteOptions options;
  options.mode = 0644;
  if (auto written = base::atomic_write(out, bytes, options); !written)
    return fail(fmt::format("Could not write {}: {}.", out, base::message(written.error())));
  return kOk;
}
