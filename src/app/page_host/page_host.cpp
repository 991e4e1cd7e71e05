#include "app/page_host/page_host.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "app/session/session.hpp"
#include "app/shared/pages.hpp"
#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/thread_name.hpp"
#include "io/picture.hpp"
#include "model/board.hpp"
#include "render/paint.hpp"
#include "render/scene.hpp"

namespace app::page_host {

namespace {

using model::PageId;

// The largest side a thumbnail is drawn at.
constexpr std::uint32_t kMaxSide = 4096;

// FNV-1a over 64-bit words: stable, and the same on every run.
struct Hasher {
  std::uint64_t value = 0xcbf29ce484222325ULL;
  void add(std::uint64_t word) {
    for (int i = 0; i < 8; ++i) {
      value ^= (word >> (8 * i)) & 0xff;
      value *= 0x100000001b3ULL;
    }
  }
  void add(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    add(bits);
  }
};

std::uint8_t unpremultiply(std::uint32_t c, std::uint32_t a) {
  return a == 0 ? 0
                : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
}

}  // namespace

// Scenes kept, one per page: a check after an edit then costs the change,
// not a rebuild of every page. Past this many the cache starts over.
constexpr std::size_t kScenesKept = 64;

struct PageHost::RenderState {
  render::paint::PaintContext paint = render::paint::PaintContext::make();
  std::unordered_map<PageId, render::scene::Scene> scenes;
};

PixelSize thumbnail_size(const geom::Rect& page, std::uint32_t width) {
  const double w = std::max(page.x1 - page.x0, 1.0);
  const double h = std::max(page.y1 - page.y0, 1.0);
  const double tall = std::round(static_cast<double>(width) * h / w);
  const double clamped = std::isfinite(tall) ? std::clamp(tall, 1.0, double(kMaxSide)) : 1.0;
  return {width, static_cast<std::uint32_t>(clamped)};
}

ThumbnailWrite::~ThumbnailWrite() {
  if (thread_.joinable()) thread_.join();
}

std::optional<std::string> ThumbnailWrite::wait() {
  if (thread_.joinable()) thread_.join();
  return *error_;
}

PageHost::PageHost(std::shared_ptr<shared::SharedHandle> handle)
    : handle_(std::move(handle)), render_(std::make_unique<base::CheckedCell<RenderState>>()) {}

PageHost::~PageHost() = default;

namespace {

// The page's scene brought up to date with `doc`: changes cost what changed.
const render::scene::Scene& scene_of(render::paint::PaintContext& paint,
                                     std::unordered_map<PageId, render::scene::Scene>& scenes,
                                     const model::Document& doc, PageId page) {
  render::paint::PaintContext::set_document(paint, doc);
  auto it = scenes.find(page);
  if (it == scenes.end()) {
    if (scenes.size() >= kScenesKept) scenes.clear();
    return scenes.emplace(page, render::scene::Scene::build(doc, page, *paint.text)).first->second;
  }
  (void)render::scene::Scene::update(it->second, doc, page, *paint.text, {});
  return it->second;
}

geom::Rect bounds_of(const model::Document& doc, PageId page, const render::scene::Scene& scene) {
  const std::vector<model::NodeId> boards = doc.boards(page);
  if (!boards.empty()) {
    if (const std::optional<model::BoardInfo> board = doc.board_info(boards.front())) {
      return board->bounds;
    }
  }
  if (const std::optional<geom::Rect> content = render::scene::Scene::content_bounds(scene)) {
    return {content->x0 - kMargin, content->y0 - kMargin, content->x1 + kMargin,
            content->y1 + kMargin};
  }
  return kDefaultPage;
}

}  // namespace

geom::Rect PageHost::page_bounds(std::string_view key) {
  const model::Document doc = handle_->read([](const session::Session& s) { return s.shown(); });
  const std::optional<PageId> page = shared::page_by_id_text(doc, key);
  if (!page) return kDefaultPage;
  auto state = render_->borrow_mut();
  return bounds_of(doc, *page, scene_of(state->paint, state->scenes, doc, *page));
}

geom::Point PageHost::board_size(std::string_view key) {
  const geom::Rect r = page_bounds(key);
  return {static_cast<float>(std::max(r.x1 - r.x0, 1.0)),
          static_cast<float>(std::max(r.y1 - r.y0, 1.0))};
}

geom::Point PageHost::board_origin(std::string_view key) {
  const geom::Rect r = page_bounds(key);
  return {static_cast<float>(r.x0), static_cast<float>(r.y0)};
}

std::uint64_t PageHost::page_fingerprint(std::string_view key) {
  const model::Document doc = handle_->read([](const session::Session& s) { return s.shown(); });
  const std::optional<PageId> page = shared::page_by_id_text(doc, key);
  if (!page) return 0;
  auto state = render_->borrow_mut();
  const render::scene::Scene& scene = scene_of(state->paint, state->scenes, doc, *page);
  Hasher h;
  std::uint64_t count = 0;
  // Isolated groups carry their items inside: walked with a stack.
  std::vector<const std::vector<render::scene::SceneItem>*> pending{&scene.items};
  while (!pending.empty()) {
    const std::vector<render::scene::SceneItem>* items = pending.back();
    pending.pop_back();
    for (const render::scene::SceneItem& item : *items) {
      h.add(item.id.value);
      h.add(item.fingerprint);
      for (double v : {item.transform.a, item.transform.b, item.transform.c, item.transform.d,
                       item.transform.e, item.transform.f}) {
        h.add(v);
      }
      ++count;
      if (item.sub_items) pending.push_back(item.sub_items.get());
    }
  }
  h.add(count);
  return h.value;
}

std::unique_ptr<ThumbnailWrite> PageHost::write_thumbnail(std::string_view key,
                                                          const std::filesystem::path& path,
                                                          std::uint32_t width) {
  const model::Document doc = handle_->read([](const session::Session& s) { return s.shown(); });
  const std::optional<PageId> page = shared::page_by_id_text(doc, key);
  if (!page || width == 0 || width > kMaxSide) return nullptr;
  auto state = render_->borrow_mut();
  const render::scene::Scene& scene = scene_of(state->paint, state->scenes, doc, *page);
  const geom::Rect box = bounds_of(doc, *page, scene);
  const PixelSize size = thumbnail_size(box, width);
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  const double scale = double(size.width) / std::max(box.x1 - box.x0, 1.0);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -box.x0, -box.y0);
  render::paint::draw_items_onto(state->paint, cr, scene.items, scale, &box);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Unpremultiplied RGBA for the encoder; cairo's pixels are native-endian ARGB.
  std::vector<std::uint8_t> rgba(std::size_t(size.width) * size.height * 4);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (std::uint32_t y = 0; y < size.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
    std::uint8_t* out = rgba.data() + std::size_t(y) * size.width * 4;
    for (std::uint32_t x = 0; x < size.width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t a = p >> 24;
      out[4 * x] = unpremultiply((p >> 16) & 0xff, a);
      out[4 * x + 1] = unpremultiply((p >> 8) & 0xff, a);
      out[4 * x + 2] = unpremultiply(p & 0xff, a);
      out[4 * x + 3] = static_cast<std::uint8_t>(a);
    }
  }
  cairo_surface_destroy(surface);

  auto write = std::make_unique<ThumbnailWrite>();
  write->thread_ =
      std::thread([rgba = std::move(rgba), size, path, done = write->done_, error = write->error_] {
        base::set_thread_name("mql-thumb");
        auto png = io::import::encode_png(rgba, size.width, size.height);
        if (!png) {
          *error = png.error();
        } else if (auto folder = base::create_private_dirs(path.parent_path()); !folder) {
          *error = base::message(folder.error());
        } else {
          base::AtomicWriteOptions options;
          options.mode = 0600;
          const std::string_view bytes(reinterpret_cast<const char*>(png->data()), png->size());
          if (auto written = base::atomic_write(path, bytes, options); !written) {
            *error = base::message(written.error());
          }
        }
        done->store(true);
      });
  return write;
}

}  // namespace app::page_host
