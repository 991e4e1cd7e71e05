#include "commands/tools/history_host.hpp"

#include <utility>

#include "base/check.hpp"
#include "model/components/follow_ups.hpp"

namespace commands::tools {

namespace {

constexpr std::string_view kRefusedEdit = "Could not change the path";

}  // namespace

// ---------------------------------------------------------------- the bare road

model::history::EditMeta HistoryRoad::meta(std::string_view op) const {
  model::history::EditMeta m =
      model::history::EditMeta::make(op).with_selection(selection_, selection_);
  m.page_before = page_;
  return m;
}

void HistoryRoad::select(std::vector<model::NodeId> ids) {
  const model::Document& doc = history_.document();
  std::erase_if(ids, [&](model::NodeId id) { return doc.node(id) == nullptr; });
  selection_ = std::move(ids);
}

void HistoryRoad::preview(model::tx::Tx tx, std::string_view op) {
  (void)history_.preview(std::move(tx), meta(op));
}

std::expected<void, model::HistoryError> HistoryRoad::commit_preview(std::string_view label) {
  model::components::add_follow_ups_to_preview(history_);
  if (auto done = history_.commit_preview(); !done) return done;
  history_.relabel_last(label);
  log_step(std::string(label));
  return {};
}

void HistoryRoad::cancel_preview() {
  if (history_.preview_open()) (void)history_.cancel_preview();
}

std::expected<void, model::HistoryError> HistoryRoad::record(model::tx::Tx tx,
                                                             std::string_view op) {
  model::components::append_follow_ups(history_.base(), tx);
  std::string label(tx.label.view());
  if (auto done = history_.apply_at(std::move(tx), meta(op)); !done) {
    return std::unexpected(done.error());
  }
  log_step(std::move(label));
  return {};
}

void HistoryRoad::note(std::string_view label, std::string_view text) {
  transcript_.push_back("note " + std::string(label) +
                        (text.empty() ? std::string() : ": " + std::string(text)));
  notes_.push_back({std::string(label), std::string(text)});
}

void HistoryRoad::log_step(std::string label) {
  transcript_.push_back("step " + label);
  recorded_.push_back(std::move(label));
}

// ---------------------------------------------------------------- the host

HistoryToolHost::HistoryToolHost(model::history::EditHistory& history, model::PageId page,
                                 std::vector<model::NodeId> selection) {
  auto road = std::make_unique<HistoryRoad>(history, page, std::move(selection));
  bare_ = road.get();
  road_ = std::move(road);
}

HistoryToolHost::HistoryToolHost(std::unique_ptr<EditRoad> road) : road_(std::move(road)) {
  MQL_CHECK(road_ != nullptr, "a tool host needs a road");
}

HistoryRoad& HistoryToolHost::bare() const {
  MQL_CHECK(bare_ != nullptr, "only a host over a bare history keeps a log");
  return *bare_;
}

std::optional<model::SharedText> HistoryToolHost::edit_owner() const {
  return std::nullopt;
}

void HistoryToolHost::preview(model::tx::Tx tx) {
  road_->preview(std::move(tx), kGestureOp);
}

void HistoryToolHost::commit_preview(std::string_view label) {
  if (road_->preview_open()) (void)road_->commit_preview(label);
}

void HistoryToolHost::cancel_preview() {
  if (road_->preview_open()) road_->cancel_preview();
}

void HistoryToolHost::apply(model::tx::Tx tx, std::string_view op) {
  cancel_preview();
  // The step reads as the transaction's own label; the id is only the
  // fallback for a transaction that brought none.
  if (tx.label.view().empty()) tx.label = model::SharedText(op);
  if (auto done = road_->record(std::move(tx), op); !done) {
    road_->note(kRefusedEdit, model::message(done.error()));
  }
}

}  // namespace commands::tools
