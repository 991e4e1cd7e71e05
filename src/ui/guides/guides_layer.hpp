#pragma once

// The guides layer: the canvas's overlay for everything above the document
// that is not a tool gesture: the view flags, the page guides and their
// dragging, the rulers with their markers and menu, the pixel grid, frame
// names, the breadcrumb bar of the entered group, Direct Selection's
// corner-radius handles and the Alt measurements. The vector-tools layer
// wraps it and hands on what the tools do not take; the window's view
// commands keep a second reference.
//
// The window makes it and attaches it before wrapping it:
//   auto guides = GuidesLayer::create(guides_host);
//   GuidesLayer::attach(guides, canvas_widget);

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/checked_cell.hpp"
#include "commands/cmds/corners.hpp"
#include "commands/cmds/guides.hpp"
#include "model/document.hpp"
#include "model/frame_index.hpp"
#include "model/ids.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/canvas_link.hpp"
#include "ui/guides/guides_host.hpp"

namespace ui::guides {

namespace draw {
struct FrameRecord;
}

// Whether the page's frames (which, where, their names and colours) and
// its boards read the same in `newer` as in `older`: only leaves' contents
// changed. Costs what changed, not the page's size.
[[nodiscard]] bool frames_unchanged(const model::Document& older, const model::Document& newer,
                                    model::PageId page);

// Ruler bands are this many pixels deep.
inline constexpr double kRulerSize = 20.0;

struct Measurement {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // document units
  std::string label;
  friend bool operator==(const Measurement&, const Measurement&) = default;
};

struct CrumbHit {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // widget pixels
  // none: back one level; else the depth (0 = the page level).
  std::optional<std::size_t> depth;
  friend bool operator==(const CrumbHit&, const CrumbHit&) = default;
};

struct RulerMenuItem {
  std::string command;
  std::string label;
  bool checked = false;
  friend bool operator==(const RulerMenuItem&, const RulerMenuItem&) = default;
};

// A guide being dragged, with the way it runs.
struct ShownGuide {
  ::commands::guides::GuideDrag drag;
  std::uint8_t axis = ::commands::guides::kHorizontal;
};

struct CornerDrag {
  ::commands::cmds::corners::CornerHandle handle;  // in page units
  double start_radius = 0.0;
  bool moved = false;
  geom::Point start;  // document units
  std::shared_ptr<const model::Document> document;  // as at the press
};

using LayerDrag = std::variant<std::monostate, ShownGuide, CornerDrag>;

// The layer's state, borrowed only inside each operation.
struct GuidesState {
  std::optional<model::NodeId> current_frame;
  std::optional<geom::Point> ruler_marker;  // from the view area's corner
  std::optional<geom::Point> cached_origin;
  bool rulers_at_last_motion = false;
  std::optional<geom::Point> pointer;  // widget pixels
  std::optional<ShownGuide> shown_guide;
  std::vector<model::NodeId> entered_path;  // outermost first
  std::string tool = "select";
  std::vector<Measurement> measurements;
  std::vector<CrumbHit> crumbs;
  ::commands::guides::ViewFlags flags;
  LayerDrag drag;
  bool preview_open = false;
};

// A fresh layer's flags: rulers hidden and counting from the frame, guides
// shown and unlocked, no snapping, the pixel grid on.
[[nodiscard]] ::commands::guides::ViewFlags default_flags();
// The whole number nearest to v, halves away from zero.
[[nodiscard]] double nearest(double v);

class GuidesLayer final : public canvas::CanvasOverlay,
                          public std::enable_shared_from_this<GuidesLayer> {
 public:
  [[nodiscard]] static std::shared_ptr<GuidesLayer> create(std::shared_ptr<GuidesHost> host);
  // Becomes the canvas's overlay.
  static void attach(const std::shared_ptr<GuidesLayer>& layer, GtkWidget* canvas);
  static void attach(const std::shared_ptr<GuidesLayer>& layer, canvas::Canvas& canvas);

  explicit GuidesLayer(std::shared_ptr<GuidesHost> host);

  [[nodiscard]] GuidesHost& host() const { return *host_; }
  // The canvas while it lives.
  [[nodiscard]] canvas::CanvasLink::Lease canvas() const;
  void queue_draw() const;
  [[nodiscard]] ::commands::guides::ViewFlags flags() const;
  // A copy of the whole state, for readers between events.
  [[nodiscard]] GuidesState state() const;

  // The page's frame records (guides_draw), kept while only leaves change.
  [[nodiscard]] std::shared_ptr<const std::vector<draw::FrameRecord>> frames(
      const model::Document& doc, model::PageId page);

  // The page boxes of the page's top-level objects other than the outermost
  // entered group (what is dimmed around it), kept while the document is.
  [[nodiscard]] std::shared_ptr<const std::vector<geom::Rect>> dimmed_boxes(
      const model::Document& doc, model::PageId page, model::NodeId group);

  // The view commands' side (ui/commands/view_run).
  [[nodiscard]] std::optional<model::NodeId> current_frame();
  void remember_frame(std::optional<model::NodeId> frame);
  // What drawing leaves for input: the rulers' origin and the chips.
  void remember_origin(geom::Point origin);
  void set_crumbs(std::vector<CrumbHit> crumbs);
  // Flips the flag of a toggle command; false for any other id.
  bool toggle(std::string_view id);
  // The check mark of a menu item that depends on the document.
  [[nodiscard]] std::optional<bool> is_checked(std::string_view id);

  // Recomputes (on) or clears the Alt measurements at a widget point.
  void measure(canvas::Canvas& canvas, bool on, double x, double y);
  // The ruler units' menu over a ruler band; none elsewhere.
  [[nodiscard]] std::optional<std::vector<RulerMenuItem>> ruler_menu(double x, double y);
  // The "Guide position" window for the page's guide at `index`.
  void open_guide_position(std::size_t index);

  void snapshot(canvas::Canvas& canvas, GtkSnapshot* snapshot) override;
  bool pressed(canvas::Canvas& canvas, canvas::Modifiers mods, int n_press, double x,
               double y) override;
  bool motion(canvas::Canvas& canvas, canvas::Modifiers mods, double x, double y) override;
  bool released(canvas::Canvas& canvas, canvas::Modifiers mods, double x, double y) override;
  bool cancel(canvas::Canvas& canvas) override;
  bool key_pressed(canvas::Canvas& canvas, unsigned keyval, canvas::Modifiers mods) override;
  void key_released(canvas::Canvas& canvas, unsigned keyval, canvas::Modifiers mods) override;
  void set_tool(std::string_view tool) override;
  void add_snap_targets(canvas::snap::SnapTargets& targets) override;
  [[nodiscard]] geom::Point snap_point(geom::Point delta, geom::Point origin) override;

 private:
  void sync_entered_path(canvas::Canvas& canvas);
  [[nodiscard]] bool press_corner(canvas::Canvas& canvas, double x, double y);
  void corner_motion(canvas::Canvas& canvas, canvas::Modifiers mods, double x, double y);
  void end_corner(canvas::Canvas& canvas, CornerDrag drag, canvas::Modifiers mods, double x,
                  double y);

  // Kept while the page's frames, their order and what they hold stay the
  // same in the frame index.
  struct FramesMemo {
    model::FrameIndex::Places places;
    std::uint64_t order_serial = 0;
    model::PageId page;
    std::shared_ptr<const std::vector<draw::FrameRecord>> records;
  };
  struct CurrentFrameMemo {
    model::Document doc;
    model::PageId page;
    std::vector<model::NodeId> selection;
    std::optional<model::NodeId> remembered;
    std::optional<model::NodeId> frame;
  };

  struct DimMemo {
    model::Document doc;
    model::PageId page;
    model::NodeId group;
    std::shared_ptr<const std::vector<geom::Rect>> boxes;
  };

  std::shared_ptr<GuidesHost> host_;
  base::CheckedCell<GuidesState> state_;
  base::CheckedCell<std::optional<DimMemo>> dim_memo_;
  base::CheckedCell<std::optional<FramesMemo>> frames_memo_;
  base::CheckedCell<std::optional<CurrentFrameMemo>> current_memo_;
  base::CheckedCell<canvas::CanvasLink> canvas_;
};

}  // namespace ui::guides
