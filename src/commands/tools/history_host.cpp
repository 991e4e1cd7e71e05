#include "commands/tools/history_host.hpp"

#include <utility>

namespace commands::tools {

namespace {

constexpr std::string_view kGestureOp = "tool.gesture";
constexpr std::string_view kRefusedEdit = "Could not change the path";

}  // namespace

HistoryToolHost::HistoryToolHost(model::history::EditHistory& history, model::PageId page,
                                 std::vector<model::NodeId> selection)
    : history_(history), page_(page), selection_(std::move(selection)) {}

model::Document HistoryToolHost::document() const {
  return history_.document();
}

model::Document HistoryToolHost::base_document() const {
  return history_.base();
}

model::PageId HistoryToolHost::current_page() const {
  return page_;
}

std::optional<model::SharedText> HistoryToolHost::edit_owner() const {
  return std::nullopt;
}

std::vector<model::NodeId> HistoryToolHost::selection() const {
  return selection_;
}

void HistoryToolHost::select(std::vector<model::NodeId> ids) {
  const model::Document& doc = history_.document();
  std::erase_if(ids, [&](model::NodeId id) { return doc.node(id) == nullptr; });
  selection_ = std::move(ids);
}

void HistoryToolHost::preview(model::tx::Tx tx) {
  model::history::EditMeta meta =
      model::history::EditMeta::make(kGestureOp).with_selection(selection_, selection_);
  meta.page_before = page_;
  // A refused preview leaves the previous state, without a note.
  (void)history_.preview(std::move(tx), std::move(meta));
}

void HistoryToolHost::commit_preview(std::string_view label) {
  if (!history_.commit_preview()) return;
  history_.relabel_last(label);
  record(std::string(label));
}

void HistoryToolHost::cancel_preview() {
  if (history_.preview_open()) (void)history_.cancel_preview();
}

bool HistoryToolHost::preview_open() const {
  return history_.preview_open();
}

void HistoryToolHost::apply(model::tx::Tx tx, std::string_view op) {
  cancel_preview();
  const std::string label(tx.label.view());
  model::history::EditMeta meta =
      model::history::EditMeta::make(op).with_selection(selection_, selection_);
  meta.page_before = page_;
  if (auto done = history_.apply_at(std::move(tx), std::move(meta)); !done) {
    add_note({std::string(kRefusedEdit), model::message(done.error())});
    return;
  }
  record(label);
}

void HistoryToolHost::record(std::string label) {
  transcript_.push_back("step " + label);
  recorded_.push_back(std::move(label));
}

void HistoryToolHost::add_note(HostNote n) {
  transcript_.push_back("note " + n.label + (n.text.empty() ? std::string() : ": " + n.text));
  notes_.push_back(std::move(n));
}

void HistoryToolHost::note(std::string_view message) {
  add_note({std::string(message), {}});
}

}  // namespace commands::tools
