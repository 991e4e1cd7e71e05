#pragma once

// The tile cache: rendered pictures of the current page cut into square
// tiles, at up to three render scales at once, filled by the tile worker
// pool and drawn instead of the vector content. While objects are dragged it
// splits the picture into floating layers (under, floating, over) so that a
// rigid move renders nothing until it ends.
//
// GTK main thread only; the pool's workers see nothing of it but the render
// nodes of their jobs.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geom/curve.hpp"
#include "render/glup/glup.hpp"
#include "render/gsk_compat.hpp"
#include "render/pool/pool.hpp"
#include "render/tiles/settings.hpp"
#include "render/tiles/view.hpp"

namespace render::scene {
struct Scene;
}
namespace render::paint {
struct PaintContext;
}

namespace render::tiles {

using gsk_compat::NodeRef;
using gsk_compat::TextureRef;

struct Cell {
  std::int32_t col = 0;
  std::int32_t row = 0;
  friend bool operator==(Cell, Cell) = default;
  friend auto operator<=>(Cell, Cell) = default;
};
struct CellHash {
  std::size_t operator()(Cell c) const noexcept;
};
using CellSet = std::unordered_set<Cell, CellHash>;

struct TileEntry {
  TextureRef texture;           // none: the render produced nothing
  std::uint64_t last_used = 0;  // frame counter when installed or last drawn
  bool stale = false;           // touched by a change; shown until replaced
  bool draft = false;           // coarse render, replaced once the view is still
};

struct TileLevel {
  std::unordered_map<Cell, TileEntry, CellHash> tiles;
  double scale = 1.0;  // device pixels per document unit
  std::uint64_t last_used = 0;
};

struct TileJobKind {
  enum class Kind : std::uint8_t { Normal, Under, Over, Settle, Overlay };
  Kind kind = Kind::Normal;
  // Normal: the draft flag (0 or 1); Under, Over, Overlay: the floating edit
  // id; Settle: 0.
  std::uint64_t payload = 0;

  [[nodiscard]] static TileJobKind normal(bool draft) { return {Kind::Normal, draft ? 1u : 0u}; }
  [[nodiscard]] static TileJobKind under(std::uint64_t id) { return {Kind::Under, id}; }
  [[nodiscard]] static TileJobKind over(std::uint64_t id) { return {Kind::Over, id}; }
  [[nodiscard]] static TileJobKind settle() { return {Kind::Settle, 0}; }
  [[nodiscard]] static TileJobKind overlay(std::uint64_t id) { return {Kind::Overlay, id}; }
  [[nodiscard]] bool draft() const { return kind == Kind::Normal && payload != 0; }
  friend bool operator==(TileJobKind, TileJobKind) = default;
};

// One tile is never rendered twice at once: jobs are keyed by these.
struct TileKey {
  std::uint64_t scale_bits = 0;  // the render scale's bit pattern
  std::int32_t col = 0;
  std::int32_t row = 0;
  TileJobKind kind;
  [[nodiscard]] static TileKey make(double scale, std::int32_t col, std::int32_t row,
                                    TileJobKind kind);
  friend bool operator==(const TileKey&, const TileKey&) = default;
};
struct TileKeyHash {
  std::size_t operator()(const TileKey& k) const noexcept;
};

struct TileJobRecord {
  TileJobKind kind;
  TileKey key;
  double scale = 1.0;
  std::int32_t col = 0;
  std::int32_t row = 0;
  std::uint64_t generation = 0;
  std::int32_t tile_px = 0;
  bool cancelled = false;  // a change touched the tile while it was in flight
};

struct TileResult {
  TileJobRecord record;
  std::uint64_t id = 0;
  TextureRef texture;
  double ms = 0.0;
};

// The render scale and the inclusive cell range of the viewport at it.
struct VisibleRange {
  double scale = 1.0;
  std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
  [[nodiscard]] bool contains(Cell c) const {
    return c.col >= c0 && c.col <= c1 && c.row >= r0 && c.row <= r1;
  }
};

// --- Floating edits

struct FloatingPlacement {
  geom::Affine transform;  // the object's item transform when requested
  std::uint64_t fingerprint = 0;
};

struct OverlayState {
  enum class State : std::uint8_t { NotRequested, Requested, Ready, Unavailable };
  State state = State::NotRequested;
  std::vector<FloatingPlacement> placements;
  double x0 = 0.0, y0 = 0.0;  // device pixels at the edit scale
  std::int32_t w = 0, h = 0;
  TextureRef texture;  // Ready only
};

struct OverEntry {
  bool inseparable = false;  // the cell cannot be split into layers
  TextureRef texture;        // the picture when separable (may be none)
};

struct FloatingEdit {
  std::vector<std::size_t> objects;  // item indices, ascending, unique
  std::shared_ptr<const std::unordered_set<std::size_t>> object_set;
  double scale = 1.0;
  std::uint64_t id = 0;
  bool ending = false;
  CellSet pending;  // cells whose level tile shows the under picture
  std::unordered_map<Cell, TextureRef, CellHash> under;
  std::unordered_map<Cell, OverEntry, CellHash> over;
  OverlayState overlay;

  [[nodiscard]] std::size_t lowest() const { return objects.front(); }
  [[nodiscard]] std::size_t highest() const { return objects.back(); }
};

struct ParkedEdit {
  std::vector<std::size_t> objects;
  std::unordered_map<Cell, TextureRef, CellHash> under;
  std::unordered_map<Cell, OverEntry, CellHash> over;
  double scale = 1.0;
  std::uint64_t id = 0;
  std::uint64_t frame = 0;  // the frame counter at preparation
};

// Diagnostics only: nothing in the program reads them back.
struct TileStats {
  std::uint64_t results = 0;  // results taken into levels or dropped by install
  double render_ms_sum = 0.0;
  double render_ms_max = 0.0;
  std::uint64_t painted = 0;  // items painted on the GTK thread
  // Items the workers drew into their tiles.
  std::shared_ptr<std::atomic<std::uint64_t>> worker_painted =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // The processor time the workers spent drawing them, in nanoseconds.
  std::shared_ptr<std::atomic<std::uint64_t>> worker_cpu_ns =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  double build_ms_max = 0.0;  // the longest a frame spent building one tile's node
};

// What one tile job carries: a node built here (tiles holding text), or a
// drawing of the tile's items that a worker makes; neither for an empty tile.
struct TileWork {
  std::optional<NodeRef> node;
  std::shared_ptr<const pool::TileDrawing> drawing;
  // The tile's texts were not all made by the frame's deadline: the tile
  // goes on where it stopped when asked for again.
  bool unfinished = false;
  [[nodiscard]] bool empty() const { return !node && !drawing && !unfinished; }
};

class TileCache {
 public:
  // Reads the settings; `base` is the base tile edge (MQL_TILE_BASE),
  // clamped to a sane range.
  [[nodiscard]] static TileCache make(std::int32_t base);
  // As make with the settings given (tests, benchmarks).
  [[nodiscard]] static TileCache make(std::int32_t base, const TileSettings& settings);
  TileCache(TileCache&&) noexcept;
  TileCache& operator=(TileCache&&) = delete;
  // Releases every texture before the pool stops, so that GL textures are
  // deleted by its workers.
  ~TileCache();

  // --- Store (the level and job bookkeeping)

  // The level of this scale (within 1e-4 relative), made when missing; at
  // most three levels remain, the least recently used others going first.
  std::size_t level_for(double scale);
  // Marks tiles under the rectangles stale and cancels their jobs; a
  // rectangle wider than 1e12 clears everything.
  void invalidate(std::span<const geom::Rect> rects);
  // Forgets every tile and job; the floating edits stay.
  void clear();
  // Ends both floating edits unsettled and advances the generation.
  void drop_floating();
  void set_hidden_items(std::span<const std::size_t> items);
  // Switches tile rendering to GL textures when possible.
  bool enable_gl(GdkDisplay* display);

  void take_results();
  // Installs queued results within the byte budget (visible memory textures
  // only; at least one per call); returns how many visible ones were stored.
  std::uint64_t install_results(std::uint64_t budget_bytes, const VisibleRange& visible);
  // Stores one result; true when it became a tile of a level.
  bool install(TileResult result);
  void retain_window(const geom::Rect& viewport);
  void evict_to_budget(const VisibleRange& visible);
  void drop_empty_levels(double render_scale);

  // --- One frame

  [[nodiscard]] ScheduleReport schedule(const scene::Scene& scene, paint::PaintContext& paint,
                                        const TileView& view, bool synchronous, double budget_ms);
  // The view plus one tile of margin is covered by final tiles.
  [[nodiscard]] bool settled(const TileView& view) const;
  // The picture of one tile, `tile_px` square with the cell's corner at the
  // origin; none for an empty tile.
  [[nodiscard]] std::optional<NodeRef> render_tile(const scene::Scene& scene,
                                                   paint::PaintContext& paint, std::int32_t col,
                                                   std::int32_t row, double scale,
                                                   const std::unordered_set<std::size_t>* exclusion,
                                                   std::optional<std::size_t> index_limit,
                                                   bool draft);
  // As render_tile, but tiles become drawings that a worker makes, their
  // texts laid out here and drawn there, so that nothing of them is painted
  // here.
  [[nodiscard]] TileWork render_work(const scene::Scene& scene, paint::PaintContext& paint,
                                     std::int32_t col, std::int32_t row, double scale,
                                     const std::unordered_set<std::size_t>* exclusion,
                                     std::optional<std::size_t> index_limit, bool draft);
  void submit(TileWork work, std::int32_t col, std::int32_t row, TileJobKind kind, double scale,
              std::uint8_t priority_class, float priority, std::int32_t width,
              std::int32_t height);
  // Records and sends one job; no node installs an empty result at once.
  void submit(std::optional<NodeRef> node, std::int32_t col, std::int32_t row, TileJobKind kind,
              double scale, std::uint8_t priority_class, float priority, std::int32_t width,
              std::int32_t height);

  // --- Drawing

  void draw(const scene::Scene& scene, paint::PaintContext& paint, const TileView& view,
            GtkSnapshot* snapshot);
  // Every visible cell at the render scale is stored, fresh and final.
  [[nodiscard]] bool covered(const TileView& view) const;

  // --- Floating edits

  void prepare_floating(const scene::Scene& scene, paint::PaintContext& paint,
                        std::span<const std::size_t> objects, const TileView& view);
  void begin_floating(const scene::Scene& scene, std::span<const std::size_t> objects,
                      const TileView& view);
  void end_floating(const scene::Scene& scene, paint::PaintContext& paint);
  void split_cell(Cell cell);
  void floating_frame(const scene::Scene& scene, paint::PaintContext& paint);
  void draw_floating(const scene::Scene& scene, paint::PaintContext& paint, const TileView& view,
                     GtkSnapshot* snapshot);

  // --- Derived views of the state

  // The render scale this frame uses (no history changes).
  [[nodiscard]] double render_scale(const TileView& view) const;
  [[nodiscard]] static geom::Rect viewport(const TileView& view);
  [[nodiscard]] VisibleRange visible_range(const TileView& view, double scale) const;
  // The level within 1e-4 relative of the scale, if any.
  [[nodiscard]] std::optional<std::size_t> find_level(double scale) const;
  [[nodiscard]] bool has_live_edit() const { return floating.has_value(); }

  // --- State (read by tests and diagnostics)

  std::unique_ptr<pool::TilePool> pool;
  std::vector<TileLevel> levels;
  std::deque<TileResult> results;
  std::optional<FloatingEdit> floating;
  std::optional<ParkedEdit> parked;
  std::optional<glup::GlState> gl_state;
  std::unordered_set<std::size_t> hidden;
  std::unordered_map<std::uint64_t, TileJobRecord> in_flight;
  std::unordered_map<TileKey, std::uint64_t, TileKeyHash> by_key;
  std::uint64_t frame = 0;
  double last_zoom = 0.0;
  double last_pan_x = 0.0, last_pan_y = 0.0;
  bool has_last_pan = false;
  double pan_velocity_x = 0.0, pan_velocity_y = 0.0;
  std::uint32_t zoom_still = 0;
  std::uint32_t pan_still = 0;
  std::uint64_t next_job_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t next_edit_id = 0;
  TileSettings settings;
  TileStats stats;
  std::int32_t base = kDefaultBase;
  std::int32_t tile_px = kDefaultBase;
  bool draft = false;

 private:
  TileCache() = default;
  // Forgets everything rendered at another tile edge.
  void set_tile_px(std::int32_t px);
  bool install_normal(TileResult& result);
  // The tile picture of the given items (ascending), under the detail rule.
  std::optional<NodeRef> tile_node(const scene::Scene& scene, paint::PaintContext& paint,
                                   std::int32_t col, std::int32_t row, double scale,
                                   std::span<const std::size_t> items, bool draft);
  // The tile's work for the given items (ascending): a drawing unless the
  // node of a text among them must be drawn on the GTK thread.
  TileWork tile_work(const scene::Scene& scene, paint::PaintContext& paint, std::int32_t col,
                     std::int32_t row, double scale, std::span<const std::size_t> items,
                     bool draft);
  // The items of the tile's rectangle that are drawn (exclusions applied).
  void pick_items(const scene::Scene& scene, std::int32_t col, std::int32_t row, double scale,
                  const std::unordered_set<std::size_t>* exclusion,
                  std::optional<std::size_t> index_limit, std::vector<std::size_t>& picked);
  bool install_floating(TileResult& result);
  void drop_level(std::size_t index);
  // The union of the objects' bounds (those in range); none when none is.
  [[nodiscard]] std::optional<geom::Rect> object_bounds(const scene::Scene& scene,
                                                        std::span<const std::size_t> objects) const;
  void destroy_live_edit();
  std::vector<std::size_t> scratch_;  // item positions of one query
  // While a frame schedules: when the texts of a tile must stop being made
  // (one is always made), the rest left for the next frame.
  std::optional<std::chrono::steady_clock::time_point> text_deadline_;
  // A tile whose texts stopped at the deadline, with those made so far
  // (render/tiles/drawing.cpp).
  struct PartialTile;
  std::shared_ptr<PartialTile> partial_;
};

// Whether a texture lives on the GPU already (a GL texture).
[[nodiscard]] bool is_gl_texture(GdkTexture* texture);
// floor(v) as a 32-bit cell index, saturated; not-a-number gives 0.
[[nodiscard]] std::int32_t cell_index(double v);
// A cell index moved by `by`, saturated.
[[nodiscard]] std::int32_t grown(std::int32_t v, std::int32_t by);
// Cells in an inclusive range; 0 when empty.
[[nodiscard]] std::int64_t span_cells(std::int32_t c0, std::int32_t c1, std::int32_t r0,
                                      std::int32_t r1);
// A range larger than this is never walked cell by cell: only a broken view
// (an absurd animation target) gets there.
inline constexpr std::int64_t kMaxCells = 1 << 20;
// Scales equal within 1e-4 of `reference`.
[[nodiscard]] bool same_scale(double scale, double reference);

}  // namespace render::tiles
