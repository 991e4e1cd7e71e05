#pragma once

// Everything the canvas widget knows and decides, as a plain class: the
// state record, the viewport, the tick's decisions, selection, and the
// press, drag and release machine. The widget (MqlCanvas) owns one and
// forwards its signals here; what needs GTK (redraws, cursors, the frame
// clock, the tick callback) goes back through CanvasSurface, so tests run
// it without a display.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/checked_cell.hpp"
#include "geom/curve.hpp"
#include "model/ids.hpp"
#include "render/engine/engine.hpp"
#include "render/engine/stats.hpp"
#include "render/tiles/view.hpp"
#include "ui/canvas/canvas_host.hpp"
#include "ui/canvas/snap.hpp"
#include "ui/canvas/viewport.hpp"
#include "ui/gobject.hpp"

typedef struct _GtkWidget GtkWidget;

namespace ui::canvas {

class Canvas;

inline constexpr double kTouchTolerancePx = 3.0;
inline constexpr double kDragThresholdPx = 3.0;
inline constexpr double kSnapThresholdPx = 6.0;
inline constexpr std::size_t kMaxOutlines = 200;
inline constexpr std::size_t kFrameIntervalSamples = 8192;
// Snap candidates from ordinary objects stop at this many; boards always count.
inline constexpr std::size_t kMaxSnapObjects = 301;

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The widget's half: what only GTK can do.
class CanvasSurface {
 public:
  virtual ~CanvasSurface() = default;
  virtual void queue_draw() = 0;
  // Adds the frame-clock tick callback; the canvas calls it once per rest.
  virtual void add_tick() = 0;
  virtual void set_cursor(std::string_view name) = 0;
  // Frame-clock time, or the monotonic clock before there is one (µs).
  [[nodiscard]] virtual std::int64_t now_us() = 0;
  // The zoom animation's length: 0 when the desktop turned animations off.
  [[nodiscard]] virtual double animation_ms() = 0;
  [[nodiscard]] virtual std::int32_t scale_factor() = 0;
  virtual void grab_focus() = 0;
  virtual void set_description(const std::string& text) = 0;
  // The canvas widget, parent of the text editor; none without a display.
  [[nodiscard]] virtual GtkWidget* widget() { return nullptr; }
};

// The layer drawn over the document that sees input first (the guides and
// the vector tools).
class CanvasOverlay {
 public:
  virtual ~CanvasOverlay() = default;
  virtual void snapshot(Canvas& canvas, GtkSnapshot* snapshot) = 0;
  virtual bool pressed(Canvas& canvas, Modifiers mods, int n_press, double x, double y) = 0;
  virtual bool motion(Canvas& canvas, Modifiers mods, double x, double y) = 0;
  virtual bool released(Canvas& canvas, Modifiers mods, double x, double y) = 0;
  virtual bool cancel(Canvas& canvas) = 0;
  virtual bool key_pressed(Canvas& canvas, unsigned keyval, Modifiers mods) = 0;
  virtual void key_released(Canvas& canvas, unsigned keyval, Modifiers mods) = 0;
  virtual void set_tool(std::string_view tool) = 0;
  virtual void add_snap_targets(snap::SnapTargets& targets) = 0;
  // May adjust a move's delta (document units) given the start box's origin.
  [[nodiscard]] virtual geom::Point snap_point(geom::Point delta, geom::Point origin) = 0;
};

namespace gesture {

struct Pan {
  geom::Point press;
  geom::Point pan;
};
struct Sweep {
  std::vector<model::NodeId> base;
  geom::Point start;  // document units
};
struct Move {
  bool reselect = false;
  model::NodeId pressed;
  std::vector<model::NodeId> objects;
  snap::SnapTargets targets;
  geom::Point press_widget;
  geom::Point press_doc;
  geom::Rect start_bounds;
  bool started = false;
  bool duplicated = false;
};
struct Resize {
  std::vector<model::NodeId> objects;
  snap::SnapTargets targets;
  geom::Rect start_bounds;
  geom::Point press_doc;
  bool started = false;
  std::uint8_t handle = 0;
};
struct Rotate {
  std::vector<model::NodeId> objects;
  geom::Point centre;
  geom::Point press_doc;
  bool started = false;
};

}  // namespace gesture

using Interaction =
    std::variant<gesture::Pan, gesture::Sweep, gesture::Move, gesture::Resize, gesture::Rotate>;

struct PageView {
  geom::Point pan;
  double zoom = 1.0;
};

// The on-canvas text editing in progress: the editor widget is a child of
// the canvas while it lives.
struct TextEditState {
  gobject::Ref<GtkWidget> editor;
  model::NodeId node;
  std::string text;  // the plain text as last handed to the host
  // The editor's replacements not yet handed to the host.
  std::shared_ptr<base::CheckedCell<std::vector<text_edit::TextEdit>>> edits =
      std::make_shared<base::CheckedCell<std::vector<text_edit::TextEdit>>>();
};

// Where the text editor goes: the text's box in document units, grown by
// 10 pixels at the view, at least 24 pixels each way.
struct EditorPlace {
  int x = 0;
  int y = 0;
  int width = 24;
  int height = 24;
  friend bool operator==(const EditorPlace&, const EditorPlace&) = default;
};
[[nodiscard]] EditorPlace text_editor_place(const geom::Rect& bounds, geom::Point pan, double zoom);
// The box of a text that draws nothing: a guess from its font size `s`,
// (0, -s) to (0.1 s + 2, 0.3 s) in its own space, mapped by `world`.
[[nodiscard]] geom::Rect estimated_text_bounds(const geom::Affine& world, double s);

// The canvas's one record, kept in the widget's private data and borrowed
// only around field access: nothing calls out while it is borrowed.
struct CanvasState {
  std::optional<model::NodeId> entered_group;
  std::optional<geom::Rect> marquee;  // document units
  std::optional<std::int64_t> last_frame_time;
  std::optional<model::PageId> fitted_page;
  Viewport view;  // screen point = pan + zoom × document point
  std::optional<TextEditState> text_edit;
  std::optional<Interaction> interaction;
  std::vector<model::NodeId> selection;
  std::string tool;
  std::vector<snap::SnapGuide> snap_guides;
  std::vector<std::shared_ptr<const std::function<void()>>> view_listeners;
  render::stats::Series frame_intervals{kFrameIntervalSamples};  // ms between working ticks
  // Accessible objects of the page's objects, in order (MqlCanvasObject).
  std::vector<gobject::Ref<GObject>> a11y_children;
  geom::Point last_pointer;
  Modifiers last_modifiers;
  std::optional<bool> stretch_hint;
  std::map<model::PageId, PageView> page_views;
  std::function<void(std::optional<std::string>)> selection_listener;
  std::shared_ptr<CanvasOverlay> overlay;
  bool hover_rotate = false;
  bool space_pan = false;
  bool hand_tool = false;
  bool ticking = false;
  bool render_all_on_update = false;
  bool a11y_dirty = false;
  bool live_preview = false;  // a gesture's preview is open on the host
  std::uint8_t hover_handle = 255;
  double pinch_start_zoom = 1.0;
};

class Canvas {
 public:
  // Makes the engine for the host's document and page and takes the
  // host's selection into the record. The host's change listener is the
  // widget's to add.
  Canvas(std::shared_ptr<CanvasHost> host, CanvasSurface& surface,
         base::CheckedCell<CanvasState>& state);
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  [[nodiscard]] CanvasHost& host() const { return *host_; }
  [[nodiscard]] const std::shared_ptr<CanvasHost>& host_handle() const { return host_; }
  [[nodiscard]] render::engine::RenderEngine* engine() { return engine_ ? &*engine_ : nullptr; }
  [[nodiscard]] const render::engine::RenderEngine* engine() const {
    return engine_ ? &*engine_ : nullptr;
  }
  // A copy of the record, for readers that must not hold the borrow.
  [[nodiscard]] CanvasState snapshot_state() const;
  [[nodiscard]] const base::CheckedCell<CanvasState>& state() const { return state_; }

  // --- Viewport
  [[nodiscard]] geom::Point screen_to_doc(double x, double y) const;
  [[nodiscard]] geom::Point doc_to_screen(double x, double y) const;
  [[nodiscard]] double zoom() const;
  [[nodiscard]] geom::Point pan() const;
  [[nodiscard]] geom::Affine view_transform() const;
  [[nodiscard]] render::tiles::TileView view_params() const;
  [[nodiscard]] geom::Rect visible_rect() const;
  void set_insets(const Insets& insets);
  [[nodiscard]] Insets insets() const;
  void set_pan_zoom(geom::Point pan, double zoom);
  void zoom_to(geom::Point anchor, double zoom);
  void zoom_step(std::optional<geom::Point> anchor, double n);
  void zoom_to_centre(double zoom);
  void fit_rect(const geom::Rect& rect, double max_zoom);
  void zoom_to_fit_content();
  void zoom_to_selection();
  void on_scroll(Modifiers mods, bool wheel, double dx, double dy, std::optional<geom::Point> at);
  void pinch_begin();
  void pinch_scale(double scale, std::optional<geom::Point> centre);
  // A size allocation or a page switch: the first fit of a page, then the
  // tick and the listeners.
  void on_resized(double width, double height);
  void view_changed();
  void add_view_listener(std::function<void()> listener);

  // --- Frames
  void ensure_ticking();
  // One frame-clock tick; false when the tick removes itself.
  bool on_tick(std::int64_t now);
  // The host's change listener.
  void on_document_changed(bool selection_only);
  void begin_live(std::span<const model::NodeId> ids);
  void prepare_live(std::span<const model::NodeId> ids);
  void set_overlay(std::shared_ptr<CanvasOverlay> overlay);
  // For the overlay layers: a redraw, a cursor by name (the tools' drawn
  // ones or the theme's), and leaving or re-entering groups.
  void queue_draw();
  void show_cursor(std::string_view name);
  void set_entered_group(std::optional<model::NodeId> group);
  [[nodiscard]] std::shared_ptr<CanvasOverlay> overlay() const;
  // True when the outline mode changed.
  bool set_outline(bool on);
  [[nodiscard]] bool outline() const;
  // A gesture's or the command bar's preview is open on the host.
  [[nodiscard]] bool is_previewing() const;
  // Where notes go (the window's note list); until set, notes are dropped.
  // --- Text editing on the canvas
  // Opens the editor over a text object; with a point (document units) the
  // caret goes there, and with `word` the word there is selected.
  void begin_text_edit(model::NodeId id, std::optional<geom::Point> caret = std::nullopt,
                       bool word = false);
  void end_text_edit();
  // Lays the editor out over its object at the current view.
  void place_text_editor();
  // Commits a changed text as one undo step, else reports the caret.
  void sync_text_edit();
  [[nodiscard]] GtkWidget* text_editor() const;

  // --- Selection
  [[nodiscard]] std::vector<model::NodeId> pick_at(bool include_locked, double x, double y) const;
  [[nodiscard]] std::optional<geom::Rect> selection_bounds() const;
  [[nodiscard]] std::optional<geom::Rect> selection_screen_bounds() const;
  // Widget rectangles of the selected objects the engine draws.
  [[nodiscard]] std::vector<geom::Rect> selection_outlines() const;
  void set_selection(std::vector<model::NodeId> ids);
  void sync_from_host();
  [[nodiscard]] std::vector<model::NodeId> selection() const;
  [[nodiscard]] bool selection_is_text_only() const;
  [[nodiscard]] bool selection_has_locked() const;
  [[nodiscard]] std::optional<geom::Rect> board_rect_at_selection() const;
  [[nodiscard]] std::string description() const;
  void set_selection_listener(std::function<void(std::optional<std::string>)> listener);
  [[nodiscard]] std::optional<model::NodeId> entered_group() const;

  // --- Pointer and keys
  [[nodiscard]] static bool is_creation_tool(std::string_view tool);
  void on_press(Modifiers mods, int n_press, unsigned button, double x, double y);
  void on_motion(Modifiers mods, double x, double y);
  void on_release(Modifiers mods, double x, double y);
  // keyval is GDK's; true when handled.
  bool on_key_pressed(unsigned keyval, Modifiers mods);
  void on_key_released(unsigned keyval, Modifiers mods);
  // Escape; false when there was nothing to cancel (the key goes on).
  bool cancel();
  void set_tool(std::string_view tool);
  void set_space_pan(bool held);
  [[nodiscard]] bool is_panning() const;
  [[nodiscard]] bool is_busy() const;
  void restore_tool_cursor();
  void commit_gesture(std::string_view label);
  [[nodiscard]] snap::SnapTargets snap_targets_for(std::span<const model::NodeId> objects,
                                                   const geom::Rect& bounds) const;
  // The readout of a started move or resize, else empty.
  [[nodiscard]] std::string gesture_readout() const;

 private:
  void start_pan(double x, double y);
  void begin_sweep(std::vector<model::NodeId> base, geom::Point start);
  void begin_move(std::vector<model::NodeId> objects, bool reselect, model::NodeId pressed,
                  double x, double y);
  void begin_resize(std::uint8_t handle, double x, double y);
  void begin_rotate(double x, double y);
  void move_step(Modifiers mods, double x, double y);
  void resize_update(Modifiers mods, double x, double y);
  void rotate_update(Modifiers mods, double x, double y);
  void hover(double x, double y);
  void sweep_end(const gesture::Sweep& sweep, Modifiers mods, double x, double y);
  void double_click(double x, double y);
  bool enter_key();
  // The document changed while editing: follow the object, or close.
  void refresh_text_edit();
  [[nodiscard]] bool frame_flag(std::span<const model::NodeId> objects) const;
  void apply_page_memory();
  void initial_fit();

  // What the selection's box and kinds were found to be, kept while the
  // selection, the host's document and the scene stay the same: a frame
  // and a hover ask several times, and a selection may hold every object.
  struct SelectionMemo {
    std::uint64_t serial = 0;
    model::Document doc;
    model::Document scene_doc;
    std::optional<std::optional<geom::Rect>> bounds;
    std::optional<bool> text_only;
  };
  // The memo for the current selection and documents, emptied when stale.
  SelectionMemo& selection_memo() const;

  std::shared_ptr<CanvasHost> host_;
  CanvasSurface& surface_;
  std::optional<render::engine::RenderEngine> engine_;
  base::CheckedCell<CanvasState>& state_;
  mutable std::optional<SelectionMemo> selection_memo_;
  std::uint64_t selection_serial_ = 0;  // rises with every change of the selection
};

}  // namespace ui::canvas
