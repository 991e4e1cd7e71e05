#include "ui/pages/controller.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "text/unicode.hpp"

namespace ui::pages::controller {

PageActivity activity_from_word(std::string_view word) {
  if (word == "working") return PageActivity::Working;
  if (word == "waiting") return PageActivity::Waiting;
  if (word == "done") return PageActivity::Done;
  return PageActivity::Idle;
}

PageStatus PageStatus::from_report(std::string_view word, std::optional<std::string> label) {
  return PageStatus{std::move(label), activity_from_word(word)};
}

PageEntry PageEntry::make(std::string key, std::string name) {
  PageEntry entry;
  entry.key = std::move(key);
  entry.name = std::move(name);
  return entry;
}

PageList PageList::with_current(std::vector<PageEntry> entries, std::size_t index) {
  const std::size_t last = entries.empty() ? 0 : entries.size() - 1;
  return PageList{std::move(entries), std::min(index, last)};
}

std::optional<std::size_t> PageList::find(std::string_view query) const {
  const auto first = [&](auto&& matches) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (matches(entries[i])) return i;
    }
    return std::nullopt;
  };
  if (auto at = first([&](const PageEntry& e) { return e.key == query; })) return at;
  if (auto at = first([&](const PageEntry& e) { return e.name == query; })) return at;
  if (entries.empty()) return std::nullopt;
  const std::string lower = text::unicode::to_lower(query);
  return first([&](const PageEntry& e) { return text::unicode::to_lower(e.name) == lower; });
}

void PageList::select(std::size_t index) {
  if (index >= entries.size()) return;
  current = index;
  PageStatus& status = entries[index].status;
  if (status.activity == PageActivity::Done) status = PageStatus{};
}

void PageList::set_status(std::size_t index, PageStatus status) {
  if (index >= entries.size()) return;
  entries[index].status = std::move(status);
  if (index == current && entries[index].status.activity == PageActivity::Done) {
    entries[index].status = PageStatus{};
  }
}

std::string no_page_text(std::string_view query) {
  return fmt::format("There is no page \u201c{}\u201d.", query);
}

double PictureQueue::touch(std::string_view key, double now) {
  const double due = now + kPauseMs;
  const auto at = std::find_if(queue_.begin(), queue_.end(),
                               [&](const auto& pair) { return pair.first == key; });
  if (at != queue_.end()) {
    at->second = due;
  } else {
    queue_.emplace_back(std::string(key), due);
  }
  return due;
}

std::vector<std::string> PictureQueue::take_due(double now) {
  std::vector<std::string> due;
  std::erase_if(queue_, [&](auto& pair) {
    if (pair.second > now) return false;
    due.push_back(std::move(pair.first));
    return true;
  });
  return due;
}

PagesController::PagesController(std::shared_ptr<PagesHost> host, Clock clock)
    : host_(std::move(host)), clock_(std::move(clock)) {
  refresh();
}

void PagesController::refresh() {
  const std::string key = host_->current_page_key();
  std::vector<PageEntry> entries = host_->page_rows();
  std::size_t current = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].key == key) {
      current = i;
      break;
    }
  }
  rows_ = PageList::with_current(std::move(entries), current);
  notify();
}

PageSwitch PagesController::next_page() {
  const std::size_t count = rows_.entries.size();
  if (count < 2) return {};
  return go_to((rows_.current + 1) % count);
}

PageSwitch PagesController::previous_page() {
  const std::size_t count = rows_.entries.size();
  if (count < 2) return {};
  return go_to((rows_.current + count - 1) % count);
}

PageSwitch PagesController::go_to(std::size_t index) {
  if (index >= rows_.entries.size() || index == rows_.current) return {};
  const double now = clock_();
  // A clock that went back counts as no time at all.
  const bool quick = last_switch_ && std::max(now - *last_switch_, 0.0) <= kQuickRepeatMs;
  last_switch_ = now;
  PageSwitch done;
  done.switched = true;
  done.direction = index > rows_.current ? 1 : -1;
  done.animated = !animations_off;
  done.slide = done.animated && !quick;
  host_->open_page(rows_.entries[index].key);
  rows_.select(index);
  notify();
  return done;
}

std::expected<PageSwitch, std::string> PagesController::go_to_name(std::string_view text) {
  const std::optional<std::size_t> at = rows_.find(text);
  if (!at) return std::unexpected(no_page_text(text));
  return go_to(*at);
}

std::expected<void, std::string> PagesController::set_agent_state(
    std::string_view page, PageActivity state, std::optional<std::string> message) {
  const std::optional<std::size_t> at = rows_.find(page);
  if (!at) return std::unexpected(no_page_text(page));
  rows_.set_status(*at, PageStatus{std::move(message), state});
  notify();
  return {};
}

void PagesController::bump(std::string_view key) {
  for (PageEntry& entry : rows_.entries) {
    if (entry.key == key) {
      ++entry.changes;
      break;
    }
  }
  notify();
}

void PagesController::note_page(std::string_view key) {
  for (PageEntry& entry : rows_.entries) {
    if (entry.key == key) entry.needs_draw = true;
  }
  (void)activity_.touch(key, clock_());
}

std::vector<std::string> PagesController::activity_now() {
  const double now = clock_();
  std::vector<std::string> due = activity_.take_due(now);
  std::vector<std::string> out;
  for (std::string& key : due) {
    auto [slot, fresh] = reported_.try_emplace(key, now);
    if (!fresh && now - slot->second < kReportGapMs) {
      // Reported a moment ago: it waits for the rest of the gap.
      (void)activity_.touch(key, slot->second + kReportGapMs - PictureQueue::kPauseMs);
      continue;
    }
    slot->second = now;
    out.push_back(std::move(key));
  }
  return out;
}

std::vector<std::size_t> PagesController::neighbours() const {
  const std::size_t count = rows_.entries.size();
  const std::size_t at = rows_.current;
  std::vector<std::size_t> out;
  if (at > 0) out.push_back(at - 1);
  if (at + 1 < count) out.push_back(at + 1);
  return out;
}

void PagesController::subscribe(std::function<void()> listener) {
  listeners_.push_back(std::move(listener));
}

void PagesController::notify() {
  // A copy: a listener may add listeners.
  const std::vector<std::function<void()>> listeners = listeners_;
  for (const auto& listener : listeners) listener();
}

}  // namespace ui::pages::controller
