#pragma once

// The pages window's list of pages, each with what an agent last reported
// doing on it, and the queue of changed pages whose pictures are due. Plain
// values the window's controller holds and hands in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::pages::controller {

enum class PageActivity : std::uint8_t { Idle = 0, Working = 1, Waiting = 2, Done = 3 };

// "working", "waiting" and "done" as the agent reports them; any other word
// is Idle.
[[nodiscard]] PageActivity activity_from_word(std::string_view word);

struct PageStatus {
  std::optional<std::string> note;
  PageActivity activity = PageActivity::Idle;
  // The agent's word, with its label (if any) as the note.
  [[nodiscard]] static PageStatus from_report(std::string_view word,
                                              std::optional<std::string> label);
  friend bool operator==(const PageStatus&, const PageStatus&) = default;
};

struct PageEntry {
  std::string key;  // the page id in decimal
  std::string name;
  PageStatus status;
  std::uint64_t changes = 0;
  // Kept for the window: whether the page's picture was written, whether it
  // still needs drawing.
  bool pictured = false;
  bool needs_draw = true;

  [[nodiscard]] static PageEntry make(std::string key, std::string name);
  friend bool operator==(const PageEntry&, const PageEntry&) = default;
};

struct PageList {
  std::vector<PageEntry> entries;
  std::size_t current = 0;

  // `current` at `index`, or the last entry when past the end; 0 when empty.
  [[nodiscard]] static PageList with_current(std::vector<PageEntry> entries, std::size_t index);
  // By key, else by name, else by name in lower case; the first match wins.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view query) const;
  // Looking at a finished page acknowledges it; an index past the end does
  // nothing.
  void select(std::size_t index);
  void set_status(std::size_t index, PageStatus status);
};

// "There is no page “{}”."
[[nodiscard]] std::string no_page_text(std::string_view query);

// Changed pages whose pictures are written once their changes paused for a
// second. Times are milliseconds on the window's monotonic clock.
class PictureQueue {
 public:
  inline static constexpr double kPauseMs = 1000.0;

  // The page's new due time.
  double touch(std::string_view key, double now);
  // The keys due at `now`, in queue order; they leave the queue.
  [[nodiscard]] std::vector<std::string> take_due(double now);
  [[nodiscard]] const std::vector<std::pair<std::string, double>>& pending() const {
    return queue_;
  }

 private:
  std::vector<std::pair<std::string, double>> queue_;
};

}  // namespace ui::pages::controller
