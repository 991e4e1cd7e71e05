// The selection, the current page with the selection each page last held,
// the page and selection undo and redo put back, the agent's focus point,
// and the timeline player's keys and clock.

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "app/session/session.hpp"
#include "app/shared/changes.hpp"
#include "base/uuid.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/geometry.hpp"
#include "model/motion/track.hpp"

namespace app::session {

namespace changes = shared::changes;

using model::NodeId;

void Session::queue_page_event() {
  if (agent_hears()) {
    queue_event("page_changed",
                nlohmann::json{{"page", std::to_string(current_page_.value)}}.dump());
  }
}

void Session::prune_key_selection() {
  const model::Document& doc = shown();
  std::erase_if(player_.selected_keyframes, [&](const KeyRef& key) {
    const model::NodeEntry* entry = doc.node(key.first);
    const model::motion::Motion* motion = entry != nullptr ? entry->node->motion.get() : nullptr;
    return motion == nullptr || !model::motion::Motion::key_near(*motion, key.second);
  });
}

void Session::set_selection(std::vector<NodeId> ids) {
  const model::Document& doc = shown();
  std::erase_if(ids, [&](NodeId id) { return doc.node(id) == nullptr; });
  if (ids == selection_) return;
  selection_ = std::move(ids);
  // Keys of objects no longer selected leave the timeline's selection.
  if (!player_.selected_keyframes.empty()) {
    const std::unordered_set<NodeId> kept(selection_.begin(), selection_.end());
    std::erase_if(player_.selected_keyframes,
                  [&](const auto& key) { return !kept.contains(key.first); });
  }
  changes::queue(*this, changes::kSelection);
  if (agent_hears()) {
    nlohmann::json uuids = nlohmann::json::array();
    for (NodeId id : selection_) {
      if (const auto uuid = doc.uuid_of(id)) uuids.push_back(base::to_string(*uuid));
    }
    queue_event("selection_changed", nlohmann::json{{"selection", uuids}}.dump());
  }
}

void Session::select_nodes(std::vector<NodeId> ids) {
  const model::Document& doc = shown();
  std::erase_if(ids, [&](NodeId id) { return doc.node(id) == nullptr; });
  std::vector<std::optional<model::PageId>> pages;
  pages.reserve(ids.size());
  std::vector<NodeId> here;
  for (NodeId id : ids) {
    pages.push_back(doc.page_of(id));
    if (pages.back() == current_page_) here.push_back(id);
  }
  if (!here.empty() || ids.empty()) {
    set_selection(std::move(here));
    return;
  }
  const std::optional<model::PageId> first = pages.front();
  const bool one_page =
      first && std::all_of(pages.begin(), pages.end(), [&](const auto& p) { return p == first; });
  if (!one_page) {
    set_selection({});
    return;
  }
  go_to_page(*first);
  set_selection(std::move(ids));
}

void Session::go_to_page(model::PageId page) {
  if (page == current_page_) return;
  if (editing_text_) {
    end_text_edit();
    if (page == current_page_) return;
  }
  if (!shown().page(page)) return;
  if (history_.preview_open()) (void)commit_preview(std::nullopt);
  page_selections_[current_page_] = std::exchange(selection_, {});
  if (const auto remembered = page_selections_.find(page); remembered != page_selections_.end()) {
    const model::Document& doc = shown();
    for (NodeId id : remembered->second) {
      if (doc.node(id)) selection_.push_back(id);
    }
  }
  current_page_ = page;
  changes::queue(*this, changes::kPageSwitch);
  queue_page_event();
}

void Session::apply_history_step(const model::history::UndoOutcome& outcome) {
  const model::Document& doc = shown();
  std::optional<model::PageId> target;
  if (outcome.page && doc.page(*outcome.page)) {
    target = outcome.page;
  } else if (!doc.page(current_page_)) {
    target = doc.pages[0].id;
  }
  // A page the step took away leaves nothing remembered behind.
  for (const model::KeyChange& change : outcome.diff.pages) {
    if (change.kind == model::DiffKind::Removed) forget_page(model::PageId{change.id});
  }
  if (target && *target != current_page_) {
    page_selections_.erase(*target);
    current_page_ = *target;
    changes::queue(*this, changes::kPageSwitch);
    queue_page_event();
  }
  if (outcome.selection != selection_) {
    changes::queue(*this, changes::kPageSwitch);
  }
  selection_ = outcome.selection;
  // The document differs from the file again (or once more), whatever the
  // step: undoing past a save must not let a close skip the question.
  if (!outcome.diff.empty()) ++revision_;
  check_fonts();
  prune_key_selection();
  changes::queue(*this, changes::kDocument);
  queue_autosave();
}

AgentFocus Session::agent_focus_point() const {
  if (!coop_on_ && !proposal_) return {};
  if (coop_.presence_point) return {AgentFocus::Kind::Point, *coop_.presence_point};
  const model::Document& doc = shown();
  std::optional<NodeId> target;
  if (coop_.presence_object) target = doc.node_by_uuid(*coop_.presence_object);
  if (!target && !selection_.empty() && doc.node(selection_.back())) target = selection_.back();
  if (!target) return {AgentFocus::Kind::None, {}};
  const geom::Rect box = commands::node_world_bounds(doc, *target);
  return {AgentFocus::Kind::Point, box.center()};
}

void Session::select_keyframes(std::vector<std::pair<NodeId, double>> keys) {
  if (!keys.empty()) {
    std::unordered_set<NodeId> selected(selection_.begin(), selection_.end());
    const bool all_in = std::all_of(keys.begin(), keys.end(),
                                    [&](const auto& key) { return selected.contains(key.first); });
    if (!all_in) {
      std::vector<NodeId> wanted = selection_;
      for (const auto& key : keys) {
        if (selected.insert(key.first).second) wanted.push_back(key.first);
      }
      select_nodes(std::move(wanted));
    }
  }
  player_.selected_keyframes = std::move(keys);
  changes::queue(*this, changes::kTimelineState);
}

void Session::set_playhead(double ms) {
  player_.playhead = ms;
  changes::queue(*this, changes::kTimelineState);
}

double Session::timeline_length_now() {
  const model::Document& doc = shown();
  // Playing ticks many times a second: a page of many objects is walked
  // once per change, not once per tick.
  if (!timeline_ || timeline_->page != current_page_ ||
      !model::Document::same_content(timeline_->document, doc)) {
    timeline_ = MeasuredTimeline{doc, current_page_,
                                 commands::cmds::motion::timeline_length(doc, current_page_)};
  }
  return timeline_->length;
}

bool Session::tick_playback(double elapsed) {
  using PlayMode = commands::TimelinePlayer::PlayMode;
  if (!player_.playing) {
    changes::queue(*this, changes::kTimeline);
    return false;
  }
  const double length = timeline_length_now();
  if (!(length > 0.0)) return false;
  double t = player_.playhead + elapsed * player_.speed;
  if (!std::isfinite(t)) return false;
  if (player_.play_mode == PlayMode::UntilStop && t >= player_.stop_time) {
    player_.playhead = player_.stop_time;
    player_.playing = false;
    player_.play_mode = PlayMode::Free;
    changes::queue(*this, changes::kTimeline);
    return true;
  }
  bool stopped = false;
  if (t >= length) {
    if (player_.loop) {
      t = std::fmod(t, length);
    } else {
      player_.playing = false;
      stopped = true;
      t = length;
    }
  }
  const bool moved = t != player_.playhead;
  player_.playhead = t;
  if (stopped) {
    changes::queue(*this, changes::kTimeline);
    return moved;
  }
  if (!moved) return false;
  changes::queue(*this, changes::kTimeline);
  return true;
}

}  // namespace app::session
