#pragma once

// The one entry from the canvas to the drawing tools: the tool kinds and
// their names, modifiers, keys and cursors, the gesture-in-progress rule and
// the clean-up on a tool change. The canvas's tools layer owns one
// ToolStates and calls the seven operations below; each tool is a Tool
// object that ToolStates holds for the life of the canvas.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "geom/curve.hpp"
#include "model/ids.hpp"

namespace commands::tools {

class ToolHost;

enum class ToolKind : std::uint8_t {
  Select = 0,
  DirectSelect = 1,
  Pen = 2,
  Pencil = 3,
  Scissors = 4,
  ShapeBuilder = 5,
  Width = 6,
  Gradient = 7,
  Eyedropper = 8,
  Other = 9,
  Unset = 255,  // no tool chosen yet; behaves as Select
};
inline constexpr std::size_t kToolKindCount = 10;

// The modifiers held at a pointer event. The canvas's own record orders
// them shift, ctrl, alt; its tools layer reorders them.
struct ToolModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  friend bool operator==(const ToolModifiers&, const ToolModifiers&) = default;
};

enum class ToolKey : std::uint8_t { Enter = 0, Escape = 1, Delete = 2, Backspace = 3 };

enum class CursorKind : std::uint8_t {
  Default = 0,      // the active tool's own cursor
  PenPlace = 1,     // a click places an anchor
  PenContinue = 2,  // an open end a click continues
  PenAdd = 3,       // a segment a click adds an anchor to
  PenDelete = 4,    // an anchor a click deletes
  PenConvert = 5,   // an anchor an Alt-click converts
  PenClose = 6,     // the first anchor: a click closes the path
  PenJoin = 7,      // another path's end: a click joins it
  ToolDrag = 8,     // a tool with a drag of its own
  Scissors = 9,
  Eyedropper = 10,
};

// A pointer event in document units; `zoom` is widget pixels per unit, so a
// tolerance of n screen pixels is n / zoom units.
struct Pointer {
  geom::Point at;
  double zoom = 1.0;
  ToolModifiers mods;
  std::uint32_t clicks = 1;
  // On a press: the leaves whose drawn boxes come within a few pixels of
  // the point, top-most first, when the caller keeps a spatial index of the
  // page (the canvas's scene); null: the tools look over the whole page.
  std::shared_ptr<const std::vector<model::NodeId>> near;
};

// One tool's controller and its state. Every operation but the press and
// the hover is reached only while gesture_in_progress() holds for some tool
// or while the tool is active; the defaults do nothing and use nothing.
class Tool {
 public:
  virtual ~Tool() = default;

  // Whether this tool's gesture runs. Any tool's gesture captures the
  // pointer moves and releases, whichever tool is active.
  [[nodiscard]] virtual bool gesture_in_progress() const { return false; }
  // A primary-button press; whether it was used.
  virtual bool press(ToolHost& host, const Pointer& p) = 0;
  // A move with no gesture running: the cursor to show.
  virtual CursorKind hover(ToolHost& host, const Pointer& p);
  // A move while a gesture runs.
  virtual void drag(ToolHost& host, const Pointer& p);
  // A release while a gesture runs (no modifiers are reported).
  virtual void release(ToolHost& host, const Pointer& p);
  // A key command; whether it was used.
  virtual bool key(ToolHost& host, ToolKey key);
  // Another tool is being chosen: end any gesture (called on every tool,
  // active or not).
  virtual void end_for_tool_change(ToolHost& host);
  // This tool was active and another one is now chosen.
  virtual void left();
};

using ToolFactory = std::function<std::unique_ptr<Tool>(ToolKind)>;

// The built-in tools (tool_set.cpp); null for kinds no tool handles.
[[nodiscard]] std::unique_ptr<Tool> make_tool(ToolKind kind);

// The tools of one canvas, each built once, and the active kind.
class ToolStates {
 public:
  // Every built-in tool, the kind Unset.
  ToolStates();
  // Tools from `factory` (tests plug their own).
  explicit ToolStates(const ToolFactory& factory);
  ToolStates(ToolStates&&) noexcept;
  ToolStates& operator=(ToolStates&&) noexcept;
  ~ToolStates();

  [[nodiscard]] ToolKind kind() const { return kind_; }
  // The tool of a kind; null for Select, Other, Unset and unbuilt tools.
  [[nodiscard]] Tool* tool(ToolKind kind) const;
  // The tool of a kind as its own type; null when it is not one.
  template <class T>
  [[nodiscard]] T* tool_as(ToolKind kind) const {
    return dynamic_cast<T*>(tool(kind));
  }
  // Any tool's gesture runs, whatever tool is active.
  [[nodiscard]] bool gesture_in_progress() const;

 private:
  friend void set_tool(ToolStates&, ToolHost&, ToolKind);
  std::array<std::unique_ptr<Tool>, kToolKindCount> tools_;
  ToolKind kind_ = ToolKind::Unset;
};

// The seven operations the canvas calls.

// The kind for a tool name, compared byte for byte ("Pen" is Other).
[[nodiscard]] ToolKind tool_kind(std::string_view name);
// Chooses a tool. Choosing the current one (Unset counting as Select) only
// stores it; otherwise every gesture ends first: the pen finishes its path,
// then the pencil, the shape builder, width, gradient and direct selection
// drop theirs, then the tool left is told, then the kind is stored.
void set_tool(ToolStates& states, ToolHost& host, ToolKind kind);
// Whether the key was used (an unused key goes on to the canvas).
bool key_command(ToolStates& states, ToolHost& host, ToolKey key);
// A primary-button press; whether it was used.
bool press(ToolStates& states, ToolHost& host, ToolModifiers mods, std::uint32_t clicks, double x,
           double y, double zoom,
           std::shared_ptr<const std::vector<model::NodeId>> near = nullptr);
// A move while no gesture runs: the cursor to show.
CursorKind hover(ToolStates& states, ToolHost& host, ToolModifiers mods, double x, double y,
                 double zoom);
// A move while a gesture runs.
void continue_gesture(ToolStates& states, ToolHost& host, ToolModifiers mods, double x, double y,
                      double zoom);
// A release while a gesture runs.
void end_gesture(ToolStates& states, ToolHost& host, double x, double y, double zoom);

// The cursor a hover asks for by itself, or nothing for the kinds that
// leave the choice to the active tool (Default, ToolDrag).
[[nodiscard]] std::optional<std::string_view> hover_cursor_name(CursorKind cursor);

// The cursor name for a cursor kind under the active tool.
[[nodiscard]] std::string_view cursor_name(CursorKind cursor, ToolKind active);

}  // namespace commands::tools
