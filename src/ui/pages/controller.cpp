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

}  // namespace ui::pages::controller
