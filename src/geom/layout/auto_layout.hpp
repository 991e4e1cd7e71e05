#pragma once

// Placing the children of a frame: auto layout in a row, a column or wrapped
// rows, and resize constraints for frames without auto layout. Pure
// functions; positions and sizes are returned exactly as computed, never
// rounded.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geom/curve.hpp"

namespace geom::auto_layout {

enum class Direction : std::uint8_t { Horizontal = 0, Vertical = 1 };
enum class Sizing : std::uint8_t { Fixed = 0, Hug = 1, Fill = 2 };
enum class Alignment : std::uint8_t { Start = 0, Center = 1, End = 2 };

struct Padding {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// The frame's layout settings and its current bounds.
struct LayoutSettings {
  // Frame width under which a horizontal layout becomes a column.
  std::optional<double> stackBelow;
  double gap = 0.0;
  Padding padding;
  double counterGap = 0.0;  // between wrapped rows
  Direction direction = Direction::Horizontal;
  bool spaceBetween = false;
  bool wrap = false;  // horizontal only
  Alignment primary = Alignment::Start;
  Alignment counter = Alignment::Start;
  // Limits of the frame's own width when it hugs.
  std::optional<double> minWidth;
  std::optional<double> maxWidth;
  // The frame's current bounds; the corners may come in any order.
  Rect frame;
  Sizing width = Sizing::Fixed;
  Sizing height = Sizing::Fixed;
};

// One child, in stacking order.
struct LayoutItem {
  std::optional<double> minWidth;
  std::optional<double> maxWidth;
  // The height the item takes when it hugs its content.
  std::optional<double> hugHeight;
  double item_width = 0.0;
  double item_height = 0.0;
  Sizing width = Sizing::Fixed;
  Sizing height = Sizing::Fixed;
};

struct LayoutResult {
  std::vector<Rect> rects;  // one per item, in item order
  double width = 0.0;       // the frame's new size
  double height = 0.0;
  bool changed = false;  // the frame's size changed
};

LayoutResult layout(const LayoutSettings& settings, std::span<const LayoutItem> items);

// How a child follows its frame's resize on one axis. Any value outside the
// list acts as ConstraintStart.
enum Constraint : std::uint8_t {
  ConstraintStart = 0,
  ConstraintEnd = 1,
  ConstraintBoth = 2,
  ConstraintCenter = 3,
  ConstraintScale = 4,
};

Rect constrain_child(const Rect& child, const Rect& old_frame, const Rect& new_frame,
                     Constraint horizontal, Constraint vertical);

}  // namespace geom::auto_layout
