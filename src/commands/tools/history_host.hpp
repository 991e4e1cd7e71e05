#pragma once

// A ToolHost over an edit history, as the window's is over its session:
// previews under "tool.gesture", commits relabelled, direct edits as one
// step each. mql-commands replays gestures through it and the tool tests
// use it; it logs the steps it records and the notes it adds.

#include <string>
#include <vector>

#include "commands/tools/tool_host.hpp"
#include "model/history/history.hpp"

namespace commands::tools {

struct HostNote {
  std::string label;
  std::string text;  // the store's reason for a refused edit, else empty
  friend bool operator==(const HostNote&, const HostNote&) = default;
};

class HistoryToolHost final : public ToolHost {
 public:
  HistoryToolHost(model::history::EditHistory& history, model::PageId page,
                  std::vector<model::NodeId> selection = {});

  [[nodiscard]] model::Document document() const override;
  [[nodiscard]] model::Document base_document() const override;
  [[nodiscard]] model::PageId current_page() const override;
  [[nodiscard]] std::optional<model::SharedText> edit_owner() const override;
  [[nodiscard]] std::vector<model::NodeId> selection() const override;
  void select(std::vector<model::NodeId> ids) override;
  void preview(model::tx::Tx tx) override;
  void commit_preview(std::string_view label) override;
  void cancel_preview() override;
  [[nodiscard]] bool preview_open() const override;
  void apply(model::tx::Tx tx, std::string_view op) override;
  void note(std::string_view message) override;

  // The labels of the undo steps recorded through this host, in order.
  [[nodiscard]] const std::vector<std::string>& recorded() const { return recorded_; }
  [[nodiscard]] const std::vector<HostNote>& notes() const { return notes_; }
  // Both in the order they happened: "step {label}", "note {label}[: {text}]".
  [[nodiscard]] const std::vector<std::string>& transcript() const { return transcript_; }
  [[nodiscard]] model::history::EditHistory& history() { return history_; }

 private:
  void record(std::string label);
  void add_note(HostNote n);

  model::history::EditHistory& history_;
  model::PageId page_;
  std::vector<model::NodeId> selection_;
  std::vector<std::string> recorded_;
  std::vector<HostNote> notes_;
  std::vector<std::string> transcript_;
};

}  // namespace commands::tools
