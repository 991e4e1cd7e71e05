// mql-render IN.mqli OUT.png: draws the first board of the file's current
// page at zoom 1 through the render engine's painter with cairo, and writes
// a PNG of the board's size. It is the reference the canvas's pixels are
// compared with.
//
// Exit codes: 0 written; 1 anything else, with one sentence on standard
// error.

#include <cairo.h>
#include <fmt/format.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/mqli_map/load.hpp"
#include "model/board.hpp"
#include "render/engine/engine.hpp"
#include "render/paint.hpp"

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
  if (argc != 3) return fail("usage: mql-render IN.mqli OUT.png");
  // Sets up GSK's node types; no display is needed, so its answer is not.
  (void)gtk_init_check();
  const std::string in = argv[1];
  const std::string out = argv[2];

  auto opened =
      app::mqli_map::load::open_document_file(in, "Untitled", app::mqli_map::load::auto_layout());
  if (!opened) return fail(opened.error());
  const model::Document& doc = opened->loaded.document;
  const model::PageId page = app::mqli_map::initial_page(doc, *opened->loaded.base);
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
  {
    // Drawn straight into the picture, as the canvas's tile workers draw:
    // no node is kept per item, and a long text only where the board shows.
    Held<cairo_t, cairo_destroy> cr{cairo_create(surface.p)};
    cairo_translate(cr.p, -box.x0, -box.y0);
    render::paint::draw_items_onto(*engine.paint, cr.p, engine.scene.items, 1.0, &box);
  }
  cairo_surface_flush(surface.p);
  const cairo_status_t written = cairo_surface_write_to_png(surface.p, out.c_str());
  if (written != CAIRO_STATUS_SUCCESS)
    return fail(fmt::format("Could not write {}: {}.", out, cairo_status_to_string(written)));
  return kOk;
}
