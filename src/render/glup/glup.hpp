#pragma once

// Uploading finished tiles into GL textures on the tile workers. The worker
// contexts share objects with GDK's own context for the display, so GTK can
// draw the textures without copying them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "render/gsk_compat.hpp"

namespace render::glup {

// Holds one reference to a GL context (or none).
class ContextRef {
 public:
  ContextRef() = default;
  static ContextRef adopt(GdkGLContext* c) {
    ContextRef r;
    r.c_ = c;
    return r;
  }
  static ContextRef share(GdkGLContext* c) {
    return adopt(c ? GDK_GL_CONTEXT(g_object_ref(c)) : nullptr);
  }
  ContextRef(const ContextRef& o) : ContextRef(share(o.c_)) {}
  ContextRef(ContextRef&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
  ContextRef& operator=(ContextRef o) noexcept {
    std::swap(c_, o.c_);
    return *this;
  }
  ~ContextRef() {
    if (c_) g_object_unref(c_);
  }
  [[nodiscard]] GdkGLContext* get() const { return c_; }
  explicit operator bool() const { return c_ != nullptr; }

 private:
  GdkGLContext* c_ = nullptr;
};

// A GL texture name and its upload fence (null once waited for) that GDK has
// released and that still has to be deleted in a context of its share group.
struct GarbageEntry {
  std::uint32_t name = 0;
  void* sync = nullptr;  // GLsync
};

// The garbage of one pool. `open` is cleared when the pool's last chance to
// delete has passed; later releases then take another road (see glup.cpp).
struct Garbage {
  std::mutex mutex;
  std::vector<GarbageEntry> entries;
  bool open = true;
};

// Wakes one worker of the pool that made a texture, if the pool still exists.
using Waker = std::function<void()>;

struct GlState {
  std::vector<ContextRef> worker_contexts;  // one per worker, in order
  ContextRef texture_context;               // named on every texture made
  bool gles = false;

  // max(threads, 1) worker contexts plus the texture context, all realized
  // from `display` and sharing objects; none when GL cannot be used. Leaves
  // no context current on the calling thread.
  [[nodiscard]] static std::optional<GlState> create(GdkDisplay* display, std::uint64_t threads);
};

// One GL worker's state; lives on the worker's thread.
struct UploadState {
  std::vector<std::uint8_t> scratch;  // reused for every download
  ContextRef own;                     // current on the worker for its life
  ContextRef texture_context;
  std::shared_ptr<Garbage> garbage;
  Waker waker;
  bool gles = false;
};

// Uploads a rendered tile into a new GL texture of the worker's (current)
// context; empty when GL refuses, and the caller keeps the memory texture.
[[nodiscard]] gsk_compat::TextureRef upload(UploadState& state, GdkTexture* texture);

// Deletes every queued texture and fence in the calling thread's current
// context: the pool's garbage and any left by pools that are gone.
void delete_garbage(UploadState& state);

// Deletes `entries` in `context`, made current for the call and the previous
// current context restored. For a pool's last garbage after its workers end.
void delete_in_context(GdkGLContext* context, const std::vector<GarbageEntry>& entries);

// Process-wide counts of GL tile textures, for diagnostics and tests.
struct GlCounts {
  std::uint64_t uploaded = 0;  // textures handed to GDK
  std::uint64_t released = 0;  // released by GDK
  std::uint64_t deleted = 0;   // names deleted in GL
};
[[nodiscard]] GlCounts counts();

}  // namespace render::glup
