// The agent's proposal: opening it over the committed document, denying it,
// ending it when something else wins, finishing and accepting it.

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/coop/activity.hpp"
#include "app/session/session.hpp"
#include "app/shared/changes.hpp"

namespace app::session {

namespace changes = shared::changes;

using model::HistoryError;
using model::NodeId;

namespace {

constexpr std::string_view kAskForAlternatives =
    "Offer alternatives: call tray_add with kind \"alternative\" for each idea.";

std::string trimmed(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::string Session::agent_status() const {
  return fmt::format("{} is working", coop_.agent_name);
}

void Session::reset_proposal_coop() {
  coop_.progress.reset();
  coop_.edited.clear();
  coop_.presence_point.reset();
  coop_.presence_object.reset();
  coop_.proposal_objects.clear();
  coop_.proposal_placed_nanos = 0;
}

std::expected<void, HistoryError> Session::begin_proposal(std::string_view title) {
  if (committed().locked) return std::unexpected(HistoryError(HistoryError::Locked{}));
  const std::string clean = trimmed(title);
  if (proposal_) {
    if (!clean.empty()) proposal_->title = clean;
    return {};
  }
  const std::string name = clean.empty() ? fmt::format("{} edit", coop_.agent_name) : clean;
  proposal_.emplace(Proposal{
      model::history::DocFork::make(committed(), name, model::SharedText(coop_.agent_name)), name,
      {}, false, false});
  coop_.status_line = agent_status();
  check_fonts();
  changes::queue(*this, changes::kProposal);
  return {};
}

bool Session::deny_proposal() {
  if (!proposal_) return false;
  Proposal taken = std::move(*proposal_);
  proposal_.reset();
  reset_proposal_coop();
  coop_.status_line = fmt::format("Asked {} for alternatives", coop_.agent_name);
  nlohmann::ordered_json payload;
  payload["title"] = taken.title;
  payload["summary"] = taken.summary;
  payload["ask"] = kAskForAlternatives;
  queue_event("proposal_denied", payload.dump());
  check_fonts();
  changes::queue(*this, changes::kProposalEnded);
  return true;
}

void Session::end_proposal(std::string_view reason) {
  if (!proposal_) return;
  const std::string title = std::move(proposal_->title);
  proposal_.reset();
  coop_.status_line = reason == "edit" ? "Your edit wins" : "";
  reset_proposal_coop();
  nlohmann::ordered_json payload;
  payload["title"] = title;
  payload["reason"] = reason;
  queue_event("proposal_superseded", payload.dump());
  check_fonts();
  changes::queue(*this, changes::kProposalEnded);
  // Objects the agent made exist only in the dropped working copy.
  const model::Document& doc = committed();
  std::erase_if(selection_, [&](NodeId id) { return doc.node(id) == nullptr; });
}

std::expected<void, std::string> Session::finish_proposal(std::optional<std::string_view> title,
                                                          std::optional<std::string_view> summary) {
  if (!proposal_) return std::unexpected(std::string("No proposal is open. Make an edit first."));
  if (title && !trimmed(*title).empty()) proposal_->title = trimmed(*title);
  if (summary) proposal_->summary = trimmed(*summary);
  proposal_->ready = true;
  proposal_->show_base = false;
  coop_.status_line = "Waiting for your review";
  changes::queue(*this, changes::kPresence);
  check_fonts();
  changes::queue(*this, changes::kProposal);
  return {};
}

std::expected<void, std::string> Session::accept_proposal() {
  if (!proposal_) return std::unexpected(std::string("No proposal to accept."));
  if (!proposal_->ready) {
    return std::unexpected(fmt::format("{} is still working.", coop_.agent_name));
  }
  // Refused before the proposal is taken: the agent's work stays for later.
  if (committed().locked) return std::unexpected(model::message(HistoryError::Locked{}));
  if (history_.preview_open()) (void)history_.cancel_preview();
  Proposal taken = std::move(*proposal_);
  proposal_.reset();
  const std::string counts = change_counts(taken.fork.base(), taken.fork.working());
  auto merged = history_.merge_fork(std::move(taken.fork));
  if (!merged) {
    const std::string text = model::message(merged.error());
    queue_event("proposal_superseded",
                nlohmann::json{{"title", taken.title}, {"reason", "conflict"}}.dump());
    check_fonts();
    changes::queue(*this, changes::kProposal);
    add_plain_note("Accept", fmt::format("Could not apply the proposal: {}", text));
    return std::unexpected(text);
  }
  history_.relabel_last(fmt::format("AI: {}", taken.title));
  coop_.status_line.clear();
  reset_proposal_coop();
  std::vector<NodeId> kept = selection_;
  std::erase_if(kept, [&](NodeId id) { return committed().node(id) == nullptr; });
  selection_ = std::move(kept);
  ++revision_;
  check_fonts();
  changes::queue(*this, changes::kDocument);
  queue_autosave();
  changes::queue(*this, changes::kProposalSelection);
  nlohmann::ordered_json payload;
  payload["title"] = taken.title;
  payload["summary"] = taken.summary;
  payload["changes"] = nlohmann::ordered_json::parse(counts);
  queue_event("proposal_accepted", payload.dump());
  return {};
}

void Session::set_show_base(bool show_base) {
  if (!proposal_ || proposal_->show_base == show_base) return;
  proposal_->show_base = show_base;
  check_fonts();
  changes::queue(*this, changes::kProposal);
}

bool Session::cancel_agent_work() {
  // One set of rules, the co-op's.
  return coop::cancel_agent_work(*this);
}

// ---------------------------------------------------------------- co-op state

void Session::set_agent_activity(std::string label) {
  if (label == coop_.activity) return;
  coop_.activity = std::move(label);
  // While the agent works, the status line says what it is doing.
  if ((proposal_ && !proposal_->ready) || coop_.direct) {
    coop_.status_line = coop_.activity.empty()
                            ? fmt::format("{} is working", coop_.agent_name)
                            : fmt::format("{}: {}\u2026", coop_.agent_name, coop_.activity);
  }
  changes::queue(*this, changes::kStatus);
}

void Session::set_agent_progress(std::optional<AgentProgress> progress) {
  coop_.progress = std::move(progress);
  changes::queue(*this, changes::kPresence);
}

void Session::point_agent_at(std::optional<base::Uuid> object, std::optional<geom::Point> point) {
  coop_.presence_object = object;
  coop_.presence_point = point;
  changes::queue(*this, changes::kPresence);
}

void Session::add_sent_message(std::string_view text) {
  coop_.status_line = fmt::format("Sent to {}", coop_.agent_name);
  coop_.tray.push_back(TrayCard{coop_.next_card_id++, 3, "You", std::string(text)});
  while (coop_.tray.size() > kMaxTrayCards) coop_.tray.pop_front();
  changes::queue(*this, changes::kTrayStatus);
}

void Session::clear_agent_run(std::string status_line) {
  coop_.direct = false;
  coop_.progress.reset();
  coop_.edited.clear();
  coop_.presence_object.reset();
  coop_.presence_point.reset();
  coop_.activity.clear();
  coop_.status_line = std::move(status_line);
  changes::queue(*this, changes::kAgentCancelled);
}

}  // namespace app::session
