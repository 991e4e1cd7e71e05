#pragma once

// The Eyedropper: one click copies fill, stroke, opacity and blend mode from
// the object under the pointer to the selected shapes, or with Alt from the
// first selected shape to the clicked object, as one undo step
// "Eyedropper". Between two texts the text formatting comes along.

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "commands/tools/dispatch.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools {

struct PaintStyle {
  model::PaintList paints;  // shared, not copied
  model::StrokeList strokes;
  double opacity = 1.0;
  model::paint::BlendMode blend = model::paint::BlendMode::Normal;
};

[[nodiscard]] PaintStyle paint_style(const model::Node& node);
// Writes the style into `target`; when both are texts the target also takes
// the source's text formatting, keeping its characters.
void apply_paint_style(model::Node& target, const PaintStyle& style, const model::Node& source);
// The target text takes the source's formatting (the format of its first
// formatted run, else its base) over all its characters; its words, box,
// path and thread stay.
void copy_text_format(model::rich::TextRun& target, const model::rich::TextRun& source);

// The click's edit and the ids to select (the selection as given); none
// when nothing lies under the point or nothing would change.
[[nodiscard]] std::optional<std::pair<model::tx::Tx, std::vector<model::NodeId>>> eyedropper(
    const model::Document& doc, model::PageId page, std::span<const model::NodeId> selected,
    bool alt, geom::Point p, double zoom, std::optional<model::SharedText> owner);

class EyedropperTool final : public Tool {
 public:
  bool press(ToolHost& host, const Pointer& p) override;
  CursorKind hover(ToolHost& host, const Pointer& p) override;
};

}  // namespace commands::tools
