#pragma once

// The pages window's list of pages, each with what an agent last reported
// doing on it, and the queue of changed pages whose pictures are due. Plain
// values the window's controller holds and hands in.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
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

// What the controller reaches the application by, one per window.
class PagesHost {
 public:
  virtual ~PagesHost() = default;
  // The key of the page the window shows.
  [[nodiscard]] virtual std::string current_page_key() = 0;
  // The pages in order, statuses included.
  [[nodiscard]] virtual std::vector<PageEntry> page_rows() = 0;
  virtual void open_page(std::string_view key) = 0;
};

// A page switch: none, or one with its direction (+1 to a later page, -1
// to an earlier one), whether it is animated and whether the stage slides.
struct PageSwitch {
  bool switched = false;
  int direction = 0;
  bool animated = false;
  bool slide = false;
  friend bool operator==(const PageSwitch&, const PageSwitch&) = default;
};

// The window's list of pages: which is current, moving between them, the
// agent's statuses and the pages whose edits have gone quiet. Listeners are
// called after every change. GTK thread only.
class PagesController {
 public:
  // Wall-clock milliseconds.
  using Clock = std::function<double()>;
  // A second switch this soon after the last does not slide.
  inline static constexpr double kQuickRepeatMs = 300.0;
  // A page reported less than this long ago waits.
  inline static constexpr double kReportGapMs = 500.0;

  PagesController(std::shared_ptr<PagesHost> host, Clock clock);

  // Reads the pages and the current key again; without that key the first
  // page is current.
  void refresh();
  PageSwitch next_page();
  PageSwitch previous_page();
  PageSwitch go_to(std::size_t index);
  std::expected<PageSwitch, std::string> go_to_name(std::string_view text);
  std::expected<void, std::string> set_agent_state(std::string_view page, PageActivity state,
                                                   std::optional<std::string> message);
  // One more change on the page with that key.
  void bump(std::string_view key);
  // The page changed: its picture is due once it has been quiet for a second.
  void note_page(std::string_view key);
  // The pages whose changes went quiet, each reported at most every 500 ms.
  [[nodiscard]] std::vector<std::string> activity_now();
  [[nodiscard]] const PageList& snapshot() const { return rows_; }
  // The pages next to the current one, which the stage prepares.
  [[nodiscard]] std::vector<std::size_t> neighbours() const;
  void subscribe(std::function<void()> listener);

  bool animations_off = false;

 private:
  void notify();

  std::shared_ptr<PagesHost> host_;
  Clock clock_;
  PageList rows_;
  std::optional<double> last_switch_;
  PictureQueue activity_;
  std::unordered_map<std::string, double> reported_;
  std::vector<std::function<void()>> listeners_;
};

}  // namespace ui::pages::controller
