#include "render/pool/pool.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/check.hpp"
#include "base/thread_name.hpp"

namespace render::pool {

struct PoolShared {
  std::shared_ptr<glup::Garbage> garbage = std::make_shared<glup::Garbage>();
  // The job lock guards jobs and stop; workers sleep on `wake`.
  std::mutex job_mutex;
  std::condition_variable wake;
  std::vector<TileJob> jobs;
  bool stop = false;
  std::mutex handles_mutex;
  std::vector<std::thread> handles;
};

namespace {

using Clock = std::chrono::steady_clock;

// Added to a worker thread's nice value.
constexpr int kWorkerNice = 10;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Live pools, for the exit hook. Never destroyed: the hook runs at exit.
std::mutex& registry_mutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<std::shared_ptr<PoolShared>>& registry() {
  static auto* v = new std::vector<std::shared_ptr<PoolShared>>;
  return *v;
}

void register_exit_hook() {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(stop_all); });
}

GskRenderer* make_cairo_renderer() {
  GskRenderer* r = gsk_cairo_renderer_new();
  GError* error = nullptr;
  if (!gsk_renderer_realize(r, nullptr, &error)) {
    g_clear_error(&error);
    g_object_unref(r);
    return nullptr;
  }
  return r;
}

TextureRef render_job(GskRenderer* renderer, const TileJob& job) {
  if (job.drawing) return job.drawing->draw(job.width, job.height);
  graphene_rect_t rect;
  graphene_rect_init(&rect, 0, 0, static_cast<float>(job.width), static_cast<float>(job.height));
  return TextureRef::adopt(gsk_renderer_render_texture(renderer, job.node.get(), &rect));
}

struct GlPair {
  glup::ContextRef own;
  glup::ContextRef texture_context;
};

void worker_main(std::shared_ptr<PoolShared> shared, base::Sender<RenderedTile> sender,
                 std::optional<GlPair> gl, bool gles, std::size_t index) {
  base::set_thread_name(fmt::format("mql-tile-{}", index));
  // Tiles fill in behind the frame: when the processors are busy, the GTK
  // thread of this process goes first.
  {
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, tid, std::min(nice + kWorkerNice, 19));
  }
  GskRenderer* renderer = make_cairo_renderer();
  if (renderer == nullptr) return;  // the other workers serve the queue

  std::optional<glup::UploadState> up;
  if (gl) {
    gdk_gl_context_make_current(gl->own.get());
    up.emplace();
    up->own = std::move(gl->own);
    up->texture_context = std::move(gl->texture_context);
    up->garbage = shared->garbage;
    up->gles = gles;
    std::weak_ptr<PoolShared> weak = shared;
    up->waker = [weak] {
      if (auto s = weak.lock()) {
        // Taking the lock orders this wake after a worker's garbage check.
        { std::lock_guard lock(s->job_mutex); }
        s->wake.notify_one();
      }
    };
  }

  for (;;) {
    std::unique_lock lock(shared->job_mutex);
    if (shared->stop) break;
    if (up) {
      bool dirty = false;
      {
        std::lock_guard g(shared->garbage->mutex);  // job lock, then garbage lock
        dirty = !shared->garbage->entries.empty();
      }
      if (dirty) {
        lock.unlock();
        glup::delete_garbage(*up);
        continue;
      }
    }
    if (shared->jobs.empty()) {
      shared->wake.wait(lock);
      continue;
    }
    TileJob job = take_best(shared->jobs);
    lock.unlock();

    const auto start = Clock::now();
    TextureRef texture = render_job(renderer, job);
    if (up && texture) {
      if (TextureRef gl_texture = glup::upload(*up, texture.get())) texture = std::move(gl_texture);
    }
    if (!sender.send(RenderedTile{job.id, std::move(texture), ms_since(start),
                                  std::move(job.node), std::move(job.drawing)})) {
      break;
    }
  }

  gsk_renderer_unrealize(renderer);
  g_object_unref(renderer);
  if (up) {
    glup::delete_garbage(*up);
    gdk_gl_context_clear_current();
  }
}

// Fonts whose box for unknown glyphs was made on the GTK thread, each held.
// Bounded: past the bound, such text stays on the GTK thread.
constexpr std::size_t kMaxBoxedFonts = 1024;

std::unordered_set<PangoFont*>& boxed_fonts() {
  static auto* fonts = new std::unordered_set<PangoFont*>();  // held to the end
  return *fonts;
}

// Pango draws a glyph the font lacks as a box with its code, from a small
// font it makes for `font` on first use without a lock. Drawing the text
// once here makes it; workers then only read it.
bool unknown_glyphs_ready(GskRenderNode* text, PangoFont* font) {
  std::unordered_set<PangoFont*>& fonts = boxed_fonts();
  if (fonts.contains(font)) return true;
  if (fonts.size() >= kMaxBoxedFonts) return false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  gsk_render_node_draw(text, cr);
  const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (!drawn) return false;
  fonts.insert(PANGO_FONT(g_object_ref(font)));
  return true;
}

// Pango makes a font's cairo font on first use without a lock; made here,
// a worker drawing the text only reads it (cairo guards its own caches).
bool text_ready_for_workers(GskRenderNode* text) {
  PangoFont* font = gsk_text_node_get_font(text);
  if (font == nullptr || !PANGO_IS_CAIRO_FONT(font)) return false;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  if (scaled == nullptr || cairo_scaled_font_status(scaled) != CAIRO_STATUS_SUCCESS) return false;
  const guint count = gsk_text_node_get_num_glyphs(text);
  const PangoGlyphInfo* glyphs = gsk_text_node_get_glyphs(text, nullptr);
  for (guint i = 0; i < count; ++i) {
    if ((glyphs[i].glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0) return unknown_glyphs_ready(text, font);
  }
  return true;
}

// Iterative, so that deeply nested groups cannot exhaust the stack.
bool needs_gtk_thread_impl(GskRenderNode* root, bool exclusive) {
  std::vector<GskRenderNode*> todo{root};
  while (!todo.empty()) {
    GskRenderNode* n = todo.back();
    todo.pop_back();
    // Children are pushed in reverse so they are looked at in order.
    auto push = [&](std::initializer_list<GskRenderNode*> children) {
      for (auto it = std::rbegin(children); it != std::rend(children); ++it) todo.push_back(*it);
    };
    switch (gsk_render_node_get_node_type(n)) {
      case GSK_COLOR_NODE:
      case GSK_LINEAR_GRADIENT_NODE:
      case GSK_REPEATING_LINEAR_GRADIENT_NODE:
      case GSK_RADIAL_GRADIENT_NODE:
      case GSK_REPEATING_RADIAL_GRADIENT_NODE:
      case GSK_CONIC_GRADIENT_NODE:
      case GSK_BORDER_NODE:
      case GSK_TEXTURE_NODE:
      case GSK_INSET_SHADOW_NODE:
      case GSK_OUTSET_SHADOW_NODE:
#if GTK_CHECK_VERSION(4, 10, 0)
      case GSK_TEXTURE_SCALE_NODE:
#endif
        break;
      case GSK_CAIRO_NODE:
        // A recorded drawing is not safe to replay on two threads at once.
        if (!exclusive) return true;
        break;
      case GSK_TEXT_NODE:
        if (!text_ready_for_workers(n)) return true;
        break;
      case GSK_CONTAINER_NODE: {
        const guint count = gsk_container_node_get_n_children(n);
        for (guint i = count; i > 0; --i) todo.push_back(gsk_container_node_get_child(n, i - 1));
        break;
      }
      case GSK_TRANSFORM_NODE:
        push({gsk_transform_node_get_child(n)});
        break;
      case GSK_OPACITY_NODE:
        push({gsk_opacity_node_get_child(n)});
        break;
      case GSK_COLOR_MATRIX_NODE:
        push({gsk_color_matrix_node_get_child(n)});
        break;
      case GSK_REPEAT_NODE:
        push({gsk_repeat_node_get_child(n)});
        break;
      case GSK_CLIP_NODE:
        push({gsk_clip_node_get_child(n)});
        break;
      case GSK_ROUNDED_CLIP_NODE:
        push({gsk_rounded_clip_node_get_child(n)});
        break;
      case GSK_SHADOW_NODE:
        push({gsk_shadow_node_get_child(n)});
        break;
      case GSK_BLEND_NODE:
        push({gsk_blend_node_get_bottom_child(n), gsk_blend_node_get_top_child(n)});
        break;
      case GSK_CROSS_FADE_NODE:
        push({gsk_cross_fade_node_get_start_child(n), gsk_cross_fade_node_get_end_child(n)});
        break;
      case GSK_BLUR_NODE:
        push({gsk_blur_node_get_child(n)});
        break;
      case GSK_DEBUG_NODE:
        push({gsk_debug_node_get_child(n)});
        break;
#if GTK_CHECK_VERSION(4, 10, 0)
      case GSK_MASK_NODE:
        push({gsk_mask_node_get_mask(n), gsk_mask_node_get_source(n)});
        break;
#endif
#if GTK_CHECK_VERSION(4, 14, 0)
      case GSK_FILL_NODE:
        push({gsk_fill_node_get_child(n)});
        break;
      case GSK_STROKE_NODE:
        push({gsk_stroke_node_get_child(n)});
        break;
#endif
      default:
        // GL shaders and anything newer.
        return true;
    }
  }
  return false;
}

}  // namespace

bool needs_gtk_thread(GskRenderNode* node, bool exclusive) {
  return node && needs_gtk_thread_impl(node, exclusive);
}

TileJob take_best(std::vector<TileJob>& jobs) {
  MQL_CHECK(!jobs.empty(), "take_best on an empty queue");
  std::size_t best = 0;
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    const TileJob& a = jobs[i];
    const TileJob& b = jobs[best];
    if (a.priority_class < b.priority_class ||
        (a.priority_class == b.priority_class && a.priority < b.priority)) {
      best = i;
    }
  }
  TileJob out = std::move(jobs[best]);
  if (best + 1 != jobs.size()) jobs[best] = std::move(jobs.back());
  jobs.pop_back();
  return out;
}

std::unique_ptr<TilePool> TilePool::make(std::uint64_t threads, std::optional<glup::GlState> gl) {
  std::unique_ptr<TilePool> pool(new TilePool);
  const std::size_t wanted = gl ? gl->worker_contexts.size() : static_cast<std::size_t>(threads);
  const std::size_t count = std::max<std::size_t>(wanted, 1);
  pool->shared_ = std::make_shared<PoolShared>();
  auto [tx, rx] = base::channel<RenderedTile>();
  pool->results_.emplace(std::move(rx));
  pool->gl_ = gl.has_value();
  pool->workers_ = count;
  if (gl) pool->texture_context_ = gl->texture_context;
  register_exit_hook();

  std::vector<std::thread> handles;
  handles.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<GlPair> pair;
    if (gl && i < gl->worker_contexts.size() && gl->texture_context) {
      pair = GlPair{std::move(gl->worker_contexts[i]), gl->texture_context};
    }
    try {
      handles.emplace_back(worker_main, pool->shared_, tx, std::move(pair), gl ? gl->gles : false,
                           i);
    } catch (const std::system_error&) {
      MQL_CHECK(false, "tile worker");
    }
  }
  {
    std::lock_guard lock(pool->shared_->handles_mutex);
    pool->shared_->handles = std::move(handles);
  }
  std::lock_guard lock(registry_mutex());
  registry().push_back(pool->shared_);
  return pool;
}

TilePool::~TilePool() {
  if (renderer_) {
    gsk_renderer_unrealize(renderer_);
    g_object_unref(renderer_);
    renderer_ = nullptr;
  }
  stop(*shared_);
  // Whatever is still queued goes now, while GL names released by it can
  // still be deleted below.
  {
    std::lock_guard lock(shared_->job_mutex);
    shared_->jobs.clear();
  }
  local_.clear();
  ready_.clear();
  if (results_) {
    while (results_->try_receive()) {
    }
  }
  std::vector<glup::GarbageEntry> last;
  {
    std::lock_guard lock(shared_->garbage->mutex);
    shared_->garbage->open = false;
    last.swap(shared_->garbage->entries);
  }
  glup::delete_in_context(texture_context_.get(), last);

  std::lock_guard lock(registry_mutex());
  auto& all = registry();
  std::erase(all, shared_);
}

void TilePool::submit(TileJob job) {
  if (!job.drawing && needs_gtk_thread(job.node.get(), job.exclusive)) {
    ++counts_.local_jobs;
    local_.push_back(std::move(job));
    return;
  }
  ++counts_.worker_jobs;
  {
    std::lock_guard lock(shared_->job_mutex);
    shared_->jobs.push_back(std::move(job));
  }
  shared_->wake.notify_one();
}

std::optional<RenderedTile> TilePool::try_result() {
  if (!ready_.empty()) {
    RenderedTile r = std::move(ready_.front());
    ready_.pop_front();
    return r;
  }
  return results_->try_receive();
}

bool TilePool::run_local() {
  if (local_.empty()) return false;
  TileJob job = take_best(local_);
  const auto start = Clock::now();
  if (renderer_state_ == RendererState::NotMade) {
    renderer_ = make_cairo_renderer();
    renderer_state_ = renderer_ ? RendererState::Made : RendererState::Failed;
  }
  TextureRef texture;
  if (renderer_) texture = render_job(renderer_, job);
  ready_.push_back(RenderedTile{job.id, std::move(texture), ms_since(start), {}, {}});
  return true;
}

std::optional<RenderedTile> TilePool::wait_result() {
  for (;;) {
    if (auto r = try_result()) return r;
    if (!run_local()) break;
  }
  return results_->receive();
}

std::vector<std::uint64_t> TilePool::cancel(const KeepFn& keep) {
  std::vector<std::uint64_t> removed;
  std::vector<TileJob> dropped;  // released outside the lock
  auto sweep = [&](std::vector<TileJob>& jobs) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      TileJob& j = jobs[i];
      if (keep(j.id, j.priority_class, j.priority)) {
        if (out != i) jobs[out] = std::move(j);
        ++out;
      } else {
        removed.push_back(j.id);
        dropped.push_back(std::move(j));
      }
    }
    jobs.resize(out);
  };
  {
    std::lock_guard lock(shared_->job_mutex);
    sweep(shared_->jobs);
  }
  sweep(local_);
  return removed;
}

void stop(PoolShared& shared) {
  {
    std::lock_guard lock(shared.job_mutex);
    shared.stop = true;
  }
  shared.wake.notify_all();
  std::vector<std::thread> handles;
  {
    std::lock_guard lock(shared.handles_mutex);
    handles.swap(shared.handles);
  }
  for (std::thread& t : handles) {
    if (t.joinable()) t.join();
  }
}

void stop_all() {
  std::vector<std::shared_ptr<PoolShared>> live;
  {
    std::lock_guard lock(registry_mutex());
    live = registry();
  }
  for (const auto& s : live) stop(*s);
}

}  // namespace render::pool
