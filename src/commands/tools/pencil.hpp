#pragma once

// The Pencil: press, drag and release draw a freehand path. Every move
// refits the whole track and previews it from the press-time document; the
// release commits one step "Draw Path" and selects the path. A track that
// ends near its start closes.

#include <optional>
#include <vector>

#include "commands/tools/dispatch.hpp"
#include "geom/path.hpp"
#include "model/document.hpp"

namespace commands::tools {

struct PencilStroke {
  model::Parent parent;
  // Made once the track first yields two anchors; the same id and uuid
  // serve every preview and the commit.
  std::optional<model::NodeEntry> node;
  std::vector<geom::Point> points;  // page coordinates, never empty
  bool moved = false;               // the pointer went 3 screen pixels from the first point
};

// The track's path at `zoom`: closed when it has four or more samples and
// ends within 10.5 screen pixels of its start; fitted within 2 pixels.
[[nodiscard]] geom::path::VectorPath pencil_path(const std::vector<geom::Point>& points,
                                                 double zoom);

class PencilTool final : public Tool {
 public:
  [[nodiscard]] bool gesture_in_progress() const override { return stroke_.has_value(); }
  bool press(ToolHost& host, const Pointer& p) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;
  void drag(ToolHost& host, const Pointer& p) override;
  void release(ToolHost& host, const Pointer& p) override;
  bool key(ToolHost& host, ToolKey key) override;
  void end_for_tool_change(ToolHost& host) override;

  [[nodiscard]] const std::optional<PencilStroke>& stroke() const { return stroke_; }

 private:
  // Drops the stroke; whether there was one.
  bool drop(ToolHost& host);

  std::optional<PencilStroke> stroke_;
};

}  // namespace commands::tools
