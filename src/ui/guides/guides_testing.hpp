#pragma once

// A guides host over an edit history, for the guides layer's and the view
// commands' tests and benchmarks: it records each step's command id and
// every note, as the window's host records steps and notes.

#include <string>
#include <utility>
#include <vector>

#include "model/history/history.hpp"
#include "ui/guides/guides_host.hpp"

namespace ui::guides::testing {

class HistoryGuidesHost final : public GuidesHost {
 public:
  HistoryGuidesHost(model::history::EditHistory& history, model::PageId page)
      : history(history), page(page) {}

  model::history::EditHistory& history;
  model::PageId page;
  std::vector<model::NodeId> sel;
  std::vector<std::string> steps;  // command ids of recorded steps
  std::vector<std::string> notes;
  int previews = 0;

  model::Document document() const override { return history.document(); }
  model::PageId current_page() const override { return page; }
  bool fixed_answer() const override { return false; }
  std::expected<void, std::string> apply(model::tx::Tx tx, std::string_view op) override {
    if (history.preview_open()) (void)history.cancel_preview();
    auto done = history.apply_at(std::move(tx), model::history::EditMeta::make(op));
    if (!done) {
      std::string reason = model::message(done.error());
      notes.push_back("Could not change the guide: " + reason);
      return std::unexpected(std::move(reason));
    }
    steps.emplace_back(op);
    return {};
  }
  void preview(model::tx::Tx tx) override {
    ++previews;
    (void)history.preview(std::move(tx), model::history::EditMeta::make("guides.drag"));
  }
  void cancel_preview() override {
    if (history.preview_open()) (void)history.cancel_preview();
  }
  std::vector<model::NodeId> selection() const override { return sel; }
  void select(std::vector<model::NodeId> ids) override { sel = std::move(ids); }
  std::string page_name() const override {
    const model::Page* p = history.document().page(page);
    return p ? std::string(p->name.view()) : std::string();
  }
  void note(std::string_view message) override { notes.emplace_back(message); }
  void idle() override {}
};

}  // namespace ui::guides::testing
