#pragma once

// The one ToolHost: the same host runs in the window and under the tests and
// mql-commands, so what they replay is what the window runs. Only where its
// edits go differs: the window's session (its one edit road, with the
// redraws it queues) or a bare edit history (HistoryRoad). Both record
// every step with its instance follow-ups.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/tools/tool_host.hpp"
#include "model/history/history.hpp"

namespace commands::tools {

// The operation id of the tools' live previews.
inline constexpr std::string_view kGestureOp = "tool.gesture";

// Where a host's edits go, and where its page and selection live. Every
// preview and step is built on the road's own selection and page.
class EditRoad {
 public:
  virtual ~EditRoad() = default;
  // The document as shown, an open live preview included.
  [[nodiscard]] virtual model::Document shown() const = 0;
  // The document an open live preview started from, else the current one.
  [[nodiscard]] virtual model::Document base() const = 0;
  [[nodiscard]] virtual bool preview_open() const = 0;
  [[nodiscard]] virtual model::PageId page() const = 0;
  [[nodiscard]] virtual std::vector<model::NodeId> selection() const = 0;
  // Keeps the ids that exist.
  virtual void select(std::vector<model::NodeId> ids) = 0;
  // Opens or replaces the live preview; a refusal leaves the previous state.
  virtual void preview(model::tx::Tx tx, std::string_view op) = 0;
  // Records the open preview, with its follow-ups, as one step under `label`.
  virtual std::expected<void, model::HistoryError> commit_preview(std::string_view label) = 0;
  virtual void cancel_preview() = 0;
  // Records `tx`, with its follow-ups, as one step under its own label.
  virtual std::expected<void, model::HistoryError> record(model::tx::Tx tx,
                                                          std::string_view op) = 0;
  virtual void note(std::string_view label, std::string_view text) = 0;
};

struct HostNote {
  std::string label;
  std::string text;  // the store's reason for a refused edit, else empty
  friend bool operator==(const HostNote&, const HostNote&) = default;
};

// A road over a bare edit history, holding its own page and selection; it
// logs the steps it records and the notes it is given.
class HistoryRoad final : public EditRoad {
 public:
  HistoryRoad(model::history::EditHistory& history, model::PageId page,
              std::vector<model::NodeId> selection)
      : history_(history), page_(page), selection_(std::move(selection)) {}

  [[nodiscard]] model::Document shown() const override { return history_.document(); }
  [[nodiscard]] model::Document base() const override { return history_.base(); }
  [[nodiscard]] bool preview_open() const override { return history_.preview_open(); }
  [[nodiscard]] model::PageId page() const override { return page_; }
  [[nodiscard]] std::vector<model::NodeId> selection() const override { return selection_; }
  void select(std::vector<model::NodeId> ids) override;
  void preview(model::tx::Tx tx, std::string_view op) override;
  std::expected<void, model::HistoryError> commit_preview(std::string_view label) override;
  void cancel_preview() override;
  std::expected<void, model::HistoryError> record(model::tx::Tx tx, std::string_view op) override;
  void note(std::string_view label, std::string_view text) override;

  [[nodiscard]] const std::vector<std::string>& recorded() const { return recorded_; }
  [[nodiscard]] const std::vector<HostNote>& notes() const { return notes_; }
  [[nodiscard]] const std::vector<std::string>& transcript() const { return transcript_; }
  [[nodiscard]] model::history::EditHistory& history() { return history_; }

 private:
  [[nodiscard]] model::history::EditMeta meta(std::string_view op) const;
  void log_step(std::string label);

  model::history::EditHistory& history_;
  model::PageId page_;
  std::vector<model::NodeId> selection_;
  std::vector<std::string> recorded_;
  std::vector<HostNote> notes_;
  std::vector<std::string> transcript_;
};

class HistoryToolHost final : public ToolHost {
 public:
  // Over a bare edit history: tests and mql-commands.
  HistoryToolHost(model::history::EditHistory& history, model::PageId page,
                  std::vector<model::NodeId> selection = {});
  // Over another road: the window's session.
  explicit HistoryToolHost(std::unique_ptr<EditRoad> road);

  [[nodiscard]] model::Document document() const override { return road_->shown(); }
  [[nodiscard]] model::Document base_document() const override { return road_->base(); }
  [[nodiscard]] model::PageId current_page() const override { return road_->page(); }
  [[nodiscard]] std::optional<model::SharedText> edit_owner() const override;
  [[nodiscard]] std::vector<model::NodeId> selection() const override {
    return road_->selection();
  }
  void select(std::vector<model::NodeId> ids) override { road_->select(std::move(ids)); }
  void preview(model::tx::Tx tx) override;
  void commit_preview(std::string_view label) override;
  void cancel_preview() override;
  [[nodiscard]] bool preview_open() const override { return road_->preview_open(); }
  void apply(model::tx::Tx tx, std::string_view op) override;
  void note(std::string_view message) override { road_->note(message, {}); }

  // Over a bare edit history only: the labels of the steps recorded, in
  // order; the notes; both in the order they happened ("step {label}",
  // "note {label}[: {text}]"); the history.
  [[nodiscard]] const std::vector<std::string>& recorded() const { return bare().recorded(); }
  [[nodiscard]] const std::vector<HostNote>& notes() const { return bare().notes(); }
  [[nodiscard]] const std::vector<std::string>& transcript() const { return bare().transcript(); }
  [[nodiscard]] model::history::EditHistory& history() { return bare().history(); }

 private:
  [[nodiscard]] HistoryRoad& bare() const;

  std::unique_ptr<EditRoad> road_;
  HistoryRoad* bare_ = nullptr;
};

}  // namespace commands::tools
