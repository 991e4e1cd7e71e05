#pragma once

// The canvas, tool and guides hosts of one window: each holds the window's
// shared handle and runs every operation through its read or edit wrapper,
// so a page window's hosts see its own page and selection.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/canvas_host/edit.hpp"
#include "app/shared/shared.hpp"
#include "base/checked_cell.hpp"
#include "commands/tools/history_host.hpp"
#include "ui/canvas/canvas_host.hpp"
#include "ui/guides/guides_host.hpp"

namespace app::canvas_host {

using shared::SharedHandle;

// Opens or replaces the live preview with `tx` under the operation id, on
// the session's selection and page; kinds 7, 2, 11 when it opened.
bool preview_edit(session::Session& s, model::tx::Tx tx, std::string_view op);
// Records the open preview as one step under `label`; false without one.
bool commit_preview_edit(session::Session& s, std::string_view label);
// Restores the preview base; false without an open preview.
bool cancel_preview_edit(session::Session& s);
// One step keeping the selection; a refusal becomes a note under `failure`
// with the reason, which comes back too.
std::expected<void, std::string> apply_or_note(session::Session& s, model::tx::Tx tx,
                                               std::string_view op, std::string_view failure);

class CanvasHostImpl final : public ui::canvas::CanvasHost {
 public:
  explicit CanvasHostImpl(std::shared_ptr<SharedHandle> handle) : handle_(std::move(handle)) {}
  // A host whose change callbacks hear kinds 0, 1, 2, 7 and 11 of every edit
  // (the flag set for 0 and 1), through a listener that holds it weakly.
  [[nodiscard]] static std::shared_ptr<CanvasHostImpl> make(std::shared_ptr<SharedHandle> handle);

  [[nodiscard]] model::Document document() const override;
  [[nodiscard]] bool typed_line_previewing() const override;
  [[nodiscard]] model::PageId current_page() const override;
  [[nodiscard]] std::vector<model::NodeId> selection() const override;
  void select(std::vector<model::NodeId> ids) override;
  void preview_transform_keyed(std::span<const model::NodeId> ids, const geom::Affine& m) override;
  void preview_transform(std::span<const model::NodeId> ids, const geom::Affine& m) override;
  void preview_move(std::span<const model::NodeId> ids, const geom::Affine& m, double x,
                    double y) override;
  std::vector<model::NodeId> preview_copy(std::span<const model::NodeId> ids,
                                          const geom::Affine& m) override;
  bool draw_shape(std::string_view kind, double x0, double y0, double x1, double y1) override;
  [[nodiscard]] std::pair<double, double> default_frame_size() const override;
  std::optional<model::NodeId> new_text(std::string text, double x, double y) override;
  void end_text_edit(model::NodeId node) override;
  void commit_preview(std::string_view label) override;
  void cancel_preview() override;
  void edit_text(model::NodeId node, std::span<const ui::text_edit::TextEdit> edits,
                 std::string text) override;
  void apply_text_format(model::tx::Tx tx, std::optional<std::string> label) override;
  bool adjust_text(model::NodeId node, std::string_view command, std::size_t start,
                   std::size_t end) override;
  void set_text_range(model::NodeId node, std::size_t a, std::size_t b) override;
  void on_change(std::function<void(bool)> callback) override;
  // The remembered text range (offsets on character boundaries).
  [[nodiscard]] std::optional<std::pair<model::NodeId, std::pair<std::size_t, std::size_t>>>
  text_range() const;

 private:
  struct CopyDrag {
    std::vector<model::NodeId> top_level;
    std::vector<edit::CopyEntry> copies;
  };
  struct TextRange {
    model::NodeId node;
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
  };

  std::shared_ptr<SharedHandle> handle_;
  base::CheckedCell<std::vector<std::function<void(bool)>>> callbacks_;
  base::CheckedCell<std::optional<CopyDrag>> copy_drag_;
  std::optional<TextRange> text_range_;
};

// The window's tool host: the one tool host over the session's edit road.
[[nodiscard]] std::shared_ptr<commands::tools::HistoryToolHost> make_tool_host(
    std::shared_ptr<SharedHandle> handle);

class GuidesHostImpl final : public ui::guides::GuidesHost {
 public:
  explicit GuidesHostImpl(std::shared_ptr<SharedHandle> handle) : handle_(std::move(handle)) {}

  [[nodiscard]] model::Document document() const override;
  [[nodiscard]] model::PageId current_page() const override;
  [[nodiscard]] bool fixed_answer() const override { return false; }
  std::expected<void, std::string> apply(model::tx::Tx tx, std::string_view op) override;
  void preview(model::tx::Tx tx) override;
  void cancel_preview() override;
  [[nodiscard]] std::vector<model::NodeId> selection() const override;
  void select(std::vector<model::NodeId> ids) override;
  [[nodiscard]] std::string page_name() const override;
  void note(std::string_view message) override;
  void idle() override {}

 private:
  std::shared_ptr<SharedHandle> handle_;
};

}  // namespace app::canvas_host
