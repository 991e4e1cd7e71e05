#pragma once

// The one object through which the canvas draws a page: it keeps its own
// copy of the document with everything derived from it (the painter's state,
// the page's scene, the tile cache with its workers), decides the order in
// which they hear of a change, and records timing samples.
//
// GTK main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"
#include "render/engine/stats.hpp"
#include "render/scene.hpp"
#include "render/tiles/view.hpp"

typedef struct _GdkSnapshot GdkSnapshot;
typedef GdkSnapshot GtkSnapshot;
typedef struct _GdkDisplay GdkDisplay;

namespace render::paint {
struct PaintContext;
}
namespace render::tiles {
class TileCache;
}

namespace render::engine {

class RenderEngine {
 public:
  // The engine of one page; reads the tile settings (MQL_TILE_*).
  [[nodiscard]] static RenderEngine make(const model::Document& document, model::PageId page);
  RenderEngine(RenderEngine&&) noexcept;
  RenderEngine& operator=(RenderEngine&&) = delete;
  // Drops the tiles (every texture) before the workers stop.
  ~RenderEngine();

  // After every change of the document or of the current page.
  scene::SceneUpdate update(const model::Document& document, model::PageId page);
  // Once per frame-clock tick: takes in finished tiles and schedules more
  // within the frame's budgets.
  tiles::ScheduleReport tick(const tiles::TileView& view);
  // Renders and installs every tile the view needs before returning.
  tiles::ScheduleReport render_complete(const tiles::TileView& view);
  // Appends the tiles and the floating edit to the canvas's snapshot.
  void draw(const tiles::TileView& view, GtkSnapshot* snapshot);
  void note_draw_time(double ms);
  // Whether the view plus a tile of margin shows final tiles only.
  [[nodiscard]] bool settled(const tiles::TileView& view) const;

  [[nodiscard]] std::vector<model::NodeId> hit_test(double x, double y, double tolerance) const;
  // The drawn bounds of the node and its descendants; a node that draws
  // nothing reports its nearest drawn ancestor's.
  [[nodiscard]] std::optional<geom::Rect> node_bounds(model::NodeId id) const;
  // The node edited in place: its first item is left out of the tiles.
  void set_hidden_node(std::optional<model::NodeId> id);
  // True when the mode changed.
  bool set_outline_mode(bool on);
  bool enable_gl_tiles(GdkDisplay* display);

  void begin_floating(std::span<const model::NodeId> ids, const tiles::TileView& view);
  void prepare_floating(std::span<const model::NodeId> ids, const tiles::TileView& view);
  void end_floating();
  // Every drawn item of the nodes and their descendants, ascending, once.
  [[nodiscard]] std::vector<std::size_t> floating_items(std::span<const model::NodeId> ids) const;

  // State, in the order it is declared and built; tiles go first on drop.
  std::unique_ptr<paint::PaintContext> paint;
  std::optional<model::NodeId> hidden;
  scene::Scene scene;
  std::unique_ptr<tiles::TileCache> tiles;
  stats::Series tick_ms{4096};
  stats::Series update_ms{4096};
  stats::Series draw_ms{4096};
  stats::Series installed{4096};
  std::vector<model::NodeId> floating_ids;

 private:
  RenderEngine();
  // The union of a node's first and second item bounds, if it has either.
  [[nodiscard]] std::optional<geom::Rect> item_union(model::NodeId id) const;
};

}  // namespace render::engine
