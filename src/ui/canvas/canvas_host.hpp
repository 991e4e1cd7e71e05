#pragma once

// The one way the canvas reaches the application: what to draw and show as
// selected, and every edit made directly on the canvas. The window
// implements it over its shared handle, once per window.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/ids.hpp"
#include "model/tx/tx.hpp"
#include "ui/text_edit/controller.hpp"

namespace ui::canvas {

class CanvasHost {
 public:
  virtual ~CanvasHost() = default;

  // The document to draw (posed at the playhead in Motion mode).
  [[nodiscard]] virtual model::Document document() const = 0;
  // The command bar's typed line shows a live preview of its edit.
  [[nodiscard]] virtual bool typed_line_previewing() const = 0;
  [[nodiscard]] virtual model::PageId current_page() const = 0;
  // The selection to show; empty in Draw mode.
  [[nodiscard]] virtual std::vector<model::NodeId> selection() const = 0;
  virtual void select(std::vector<model::NodeId> ids) = 0;
  // Drag previews: `m` is the whole transform since the drag started; each
  // call replaces the open preview.
  virtual void preview_transform_keyed(std::span<const model::NodeId> ids,
                                       const geom::Affine& m) = 0;
  virtual void preview_transform(std::span<const model::NodeId> ids, const geom::Affine& m) = 0;
  // The pointer point (page units) decides a drop into the frame under it.
  virtual void preview_move(std::span<const model::NodeId> ids, const geom::Affine& m, double x,
                            double y) = 0;
  // The copies' ids, the same through one drag; empty when nothing shows.
  virtual std::vector<model::NodeId> preview_copy(std::span<const model::NodeId> ids,
                                                  const geom::Affine& m) = 0;
  // True when the new object was recorded.
  virtual bool draw_shape(std::string_view kind, double x0, double y0, double x1, double y1) = 0;
  [[nodiscard]] virtual std::pair<double, double> default_frame_size() const = 0;
  virtual std::optional<model::NodeId> new_text(std::string text, double x, double y) = 0;
  virtual void end_text_edit(model::NodeId node) = 0;
  virtual void commit_preview(std::string_view label) = 0;
  virtual void cancel_preview() = 0;
  // The editor's replacements since the last call, each kept where its
  // removed text still stands (so the text keeps its formats); then the
  // whole text set to `text` if it still differs.
  virtual void edit_text(model::NodeId node, std::span<const text_edit::TextEdit> edits,
                         std::string text) = 0;
  virtual void apply_text_format(model::tx::Tx tx, std::optional<std::string> label) = 0;
  // Offsets are bytes; true when the adjustment was applied.
  virtual bool adjust_text(model::NodeId node, std::string_view command, std::size_t start,
                           std::size_t end) = 0;
  virtual void set_text_range(model::NodeId node, std::size_t a, std::size_t b) = 0;
  virtual void on_change(std::function<void(bool)> callback) = 0;
};

}  // namespace ui::canvas
