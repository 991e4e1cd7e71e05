#pragma once

// The tile worker pool: renders self-contained render nodes into textures on
// worker threads ("mql-tile-N"), most urgent job first, and hands the
// textures back through a channel that the frame tick polls. A job either
// carries a node or a drawing the worker paints itself. Nodes that must not
// leave the GTK thread (shared cairo drawings, text pango cannot draw
// without making something first) wait in a queue of their own that the
// GTK thread works through within its frame budget.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/channel.hpp"
#include "render/glup/glup.hpp"
#include "render/gsk_compat.hpp"

namespace render::pool {

using gsk_compat::NodeRef;
using gsk_compat::TextureRef;

// A tile that the thread taking its job draws itself, straight into the
// pixels of its texture, instead of rendering a prepared node. Immutable
// once submitted; draw may run on any thread.
class TileDrawing {
 public:
  virtual ~TileDrawing() = default;
  [[nodiscard]] virtual TextureRef draw(std::int32_t width, std::int32_t height) const = 0;
};

struct TileJob {
  NodeRef node;  // rendered when there is no drawing
  std::uint64_t id = 0;             // the cache's job id; opaque here
  std::uint8_t priority_class = 0;  // smaller is more urgent
  float priority = 0.0f;            // within a class, smaller first; never NaN
  std::int32_t width = 1;           // texture size in device pixels, >= 1
  std::int32_t height = 1;
  // Nothing but this job holds the node or anything below it, so its cairo
  // drawings are replayed by one thread only and a worker may take them.
  bool exclusive = false;
  // Drawn by the thread that takes the job, in place of the node.
  std::shared_ptr<const TileDrawing> drawing = nullptr;
};

struct RenderedTile {
  std::uint64_t id = 0;
  TextureRef texture;  // none when the GTK thread's renderer could not be made
  double ms = 0.0;     // from taking the job to having the texture
  // The job's node and drawing, let go by whoever takes the result: text
  // in them may hold the last reference to its font, which only the GTK
  // thread may free.
  NodeRef node;
  std::shared_ptr<const TileDrawing> drawing;
};

struct PoolShared;

// How the jobs were split, for diagnostics.
struct PoolCounts {
  std::uint64_t local_jobs = 0;   // routed to the GTK thread
  std::uint64_t worker_jobs = 0;  // routed to the workers
};

class TilePool {
 public:
  // max(workers, 1) threads: one per thread without GL, one per worker
  // context of `gl` with it.
  [[nodiscard]] static std::unique_ptr<TilePool> make(std::uint64_t threads,
                                                      std::optional<glup::GlState> gl);
  TilePool(const TilePool&) = delete;
  TilePool& operator=(const TilePool&) = delete;
  // Drops queued jobs unrendered, stops and joins every worker.
  ~TilePool();

  void submit(TileJob job);
  // A finished result without blocking: GTK-thread results first.
  [[nodiscard]] std::optional<RenderedTile> try_result();
  // Renders one GTK-thread job; false when none was waiting.
  bool run_local();
  // Blocks for the next result, rendering GTK-thread jobs meanwhile; none
  // once no worker can send any more.
  [[nodiscard]] std::optional<RenderedTile> wait_result();

  // Offers every queued job (workers' queue first, then the GTK thread's) to
  // `keep`, which may change its class and priority; removes those it refuses
  // and returns their ids in removal order. Runs under the job lock.
  using KeepFn =
      std::function<bool(std::uint64_t id, std::uint8_t& priority_class, float& priority)>;
  std::vector<std::uint64_t> cancel(const KeepFn& keep);

  [[nodiscard]] bool gl() const { return gl_; }
  [[nodiscard]] std::size_t worker_count() const { return workers_; }
  [[nodiscard]] std::size_t local_waiting() const { return local_.size(); }
  [[nodiscard]] PoolCounts counts() const { return counts_; }

 private:
  TilePool() = default;

  std::optional<base::Receiver<RenderedTile>> results_;
  std::shared_ptr<PoolShared> shared_;
  std::vector<TileJob> local_;
  std::deque<RenderedTile> ready_;
  enum class RendererState : std::uint8_t { NotMade, Made, Failed };
  RendererState renderer_state_ = RendererState::NotMade;
  GskRenderer* renderer_ = nullptr;
  bool gl_ = false;
  std::size_t workers_ = 0;
  PoolCounts counts_;
  glup::ContextRef texture_context_;  // for the last garbage after the workers end
};

// Whether a node (or any node below it) must be rendered on the GTK thread:
// cairo drawings unless the job holds them alone (`exclusive`); text whose
// font has no cairo font. Text that may go has its font's cairo font made
// here, and for unknown glyphs the font's box for them (pango makes both on
// first use, unguarded), so that workers only read them: call it on the GTK
// thread.
[[nodiscard]] bool needs_gtk_thread(GskRenderNode* node, bool exclusive = false);

// Takes the best job (smallest class, then priority, first found on a tie)
// out of `jobs`, moving the last job into its place.
[[nodiscard]] TileJob take_best(std::vector<TileJob>& jobs);

// Sets stop, wakes every worker and joins them in start order.
void stop(PoolShared& shared);
// Stops every live pool; run once at process exit.
void stop_all();

}  // namespace render::pool
