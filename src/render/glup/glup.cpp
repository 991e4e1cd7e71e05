#include "render/glup/glup.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace render::glup {

namespace {

std::atomic<std::uint64_t> g_uploaded{0};
std::atomic<std::uint64_t> g_released{0};
std::atomic<std::uint64_t> g_deleted{0};

// Textures released after their pool could no longer delete them, with the
// texture context that tells which share group they belong to.
struct Orphan {
  ContextRef context;
  GarbageEntry entry;
};
std::mutex& orphan_mutex() {
  static auto* m = new std::mutex;  // never destroyed: releases may come at exit
  return *m;
}
std::vector<Orphan>& orphans() {
  static auto* v = new std::vector<Orphan>;
  return *v;
}

// Only with a context of the entry's share group current on this thread.
void delete_entry(const GarbageEntry& e) {
  GLuint name = e.name;
  glDeleteTextures(1, &name);
  if (e.sync) glDeleteSync(static_cast<GLsync>(e.sync));
  g_deleted.fetch_add(1, std::memory_order_relaxed);
}

struct ReleaseData {
  std::shared_ptr<Garbage> garbage;
  Waker waker;
  GarbageEntry entry;
  ContextRef texture_context;
};

// Runs on whatever thread drops the texture's last reference. It never calls
// GL while the pool lives: a worker deletes the texture in its own context.
void release_texture(gpointer p) {
  std::unique_ptr<ReleaseData> d(static_cast<ReleaseData*>(p));
  g_released.fetch_add(1, std::memory_order_relaxed);
  bool queued = false;
  {
    std::lock_guard lock(d->garbage->mutex);
    if (d->garbage->open) {
      d->garbage->entries.push_back(d->entry);
      queued = true;
    }
  }
  if (queued) {
    if (d->waker) d->waker();
    return;
  }
  // The pool is gone. A context of the same share group that is current here
  // (GTK's own, while it renders) can delete the name at once; otherwise the
  // next GL pool's workers will.
  GdkGLContext* current = gdk_gl_context_get_current();
  if (current && d->texture_context &&
      gdk_gl_context_is_shared(current, d->texture_context.get())) {
    delete_entry(d->entry);
    return;
  }
  std::lock_guard lock(orphan_mutex());
  orphans().push_back(Orphan{std::move(d->texture_context), d->entry});
}

#if !GTK_CHECK_VERSION(4, 12, 0)
// Without a texture builder GDK cannot wait for the upload itself, so the
// worker does before handing the texture over.
void wait_for(GLsync sync) {
  constexpr GLuint64 kSliceNs = 100'000'000;  // 0.1 s
  for (int i = 0; i < 50; ++i) {
    const GLenum r = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, kSliceNs);
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED) return;
    if (r == GL_WAIT_FAILED) break;
  }
  glFinish();
}
#endif

}  // namespace

std::optional<GlState> GlState::create(GdkDisplay* display, std::uint64_t threads) {
  if (display == nullptr) return std::nullopt;
  const std::uint64_t n = std::max<std::uint64_t>(threads, 1) + 1;
  std::vector<ContextRef> made;
  made.reserve(n);
  auto fail = [] {
    gdk_gl_context_clear_current();
    return std::nullopt;
  };
  for (std::uint64_t i = 0; i < n; ++i) {
    GError* error = nullptr;
    GdkGLContext* ctx = gdk_display_create_gl_context(display, &error);
    if (ctx == nullptr) {
      g_clear_error(&error);
      return fail();
    }
    if (!gdk_gl_context_realize(ctx, &error)) {
      g_clear_error(&error);
      g_object_unref(ctx);
      return fail();
    }
    made.push_back(ContextRef::adopt(ctx));
  }
  if (!gdk_gl_context_is_shared(made[0].get(), made[1].get())) return fail();
  const GdkGLAPI api = gdk_gl_context_get_api(made[0].get());
  gdk_gl_context_clear_current();
  GlState state;
  state.texture_context = std::move(made.back());
  made.pop_back();
  state.worker_contexts = std::move(made);
  state.gles = (static_cast<unsigned>(api) & 3u) == 2u;
  return state;
}

gsk_compat::TextureRef upload(UploadState& state, GdkTexture* texture) {
  const int w = gdk_texture_get_width(texture);
  const int h = gdk_texture_get_height(texture);
  if (w <= 0 || h <= 0) return {};
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  state.scratch.resize(stride * static_cast<std::size_t>(h));
  // Premultiplied B, G, R, A bytes: GDK's default memory layout.
  gdk_texture_download(texture, state.scratch.data(), stride);

  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return {};
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexImage2D(GL_TEXTURE_2D, 0, state.gles ? GL_BGRA : GL_RGBA8, w, h, 0, GL_BGRA,
               GL_UNSIGNED_BYTE, state.scratch.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();

  auto* data =
      new ReleaseData{state.garbage, state.waker, GarbageEntry{name, sync}, state.texture_context};
  GdkTexture* made = nullptr;
#if GTK_CHECK_VERSION(4, 12, 0)
  GdkGLTextureBuilder* b = gdk_gl_texture_builder_new();
  gdk_gl_texture_builder_set_context(b, state.texture_context.get());
  gdk_gl_texture_builder_set_id(b, name);
  gdk_gl_texture_builder_set_width(b, w);
  gdk_gl_texture_builder_set_height(b, h);
  // The B, G, R, A bytes land in the texture's R, G, B, A channels in order.
  gdk_gl_texture_builder_set_format(b, GDK_MEMORY_R8G8B8A8_PREMULTIPLIED);
  gdk_gl_texture_builder_set_sync(b, sync);
  made = gdk_gl_texture_builder_build(b, release_texture, data);
  g_object_unref(b);
#else
  if (sync) {
    wait_for(sync);
    glDeleteSync(sync);
    data->entry.sync = nullptr;
  }
  made = gdk_gl_texture_new(state.texture_context.get(), name, w, h, release_texture, data);
#endif
  g_uploaded.fetch_add(1, std::memory_order_relaxed);
  return gsk_compat::TextureRef::adopt(made);
}

void delete_garbage(UploadState& state) {
  std::vector<GarbageEntry> taken;
  if (state.garbage) {
    std::lock_guard lock(state.garbage->mutex);
    taken.swap(state.garbage->entries);
  }
  for (const GarbageEntry& e : taken) delete_entry(e);

  std::vector<Orphan> mine;
  {
    std::lock_guard lock(orphan_mutex());
    auto& all = orphans();
    if (all.empty()) return;
    auto split = std::stable_partition(all.begin(), all.end(), [&](const Orphan& o) {
      return !(o.context && gdk_gl_context_is_shared(state.own.get(), o.context.get()));
    });
    std::move(split, all.end(), std::back_inserter(mine));
    all.erase(split, all.end());
  }
  for (const Orphan& o : mine) delete_entry(o.entry);
}

void delete_in_context(GdkGLContext* context, const std::vector<GarbageEntry>& entries) {
  if (entries.empty() || context == nullptr) return;
  GdkGLContext* previous = gdk_gl_context_get_current();
  ContextRef keep = previous ? ContextRef::share(previous) : ContextRef();
  gdk_gl_context_make_current(context);
  for (const GarbageEntry& e : entries) delete_entry(e);
  if (keep) {
    gdk_gl_context_make_current(keep.get());
  } else {
    gdk_gl_context_clear_current();
  }
}

GlCounts counts() {
  return GlCounts{g_uploaded.load(), g_released.load(), g_deleted.load()};
}

}  // namespace render::glup
