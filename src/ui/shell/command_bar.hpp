#pragma once

// The window's typed command line: a dock button and a small floating bar
// with the entry and a badge that says what Enter will do. The bar asks its
// host about every line, steps the number at the caret with Up and Down,
// runs the line on Enter, hands it to the agent on Ctrl+Enter, and opens
// and closes with the pointer and the keys. GTK main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace ui::shell {

// What the host says about the line as typed. `kind`: 0 nothing to run,
// 1 a command that runs (previewed when `status` starts "Preview"), 2 no
// command as it stands.
struct BarLine {
  std::uint8_t kind = 0;
  std::string status;
  bool needs_selection = false;  // kind 2: a command waiting for a selection
};

// The window's side of the bar.
class CommandBarHost {
 public:
  virtual ~CommandBarHost() = default;
  // Starts or updates the live preview of the line (closes it for a line
  // that is no command).
  virtual BarLine preview_line(std::string_view line) = 0;
  virtual void end_preview() = 0;
  // Each answers the message to show; an empty one shows nothing.
  virtual std::string run_line(std::string_view line) = 0;
  virtual std::string ask_agent(std::string_view line) = 0;
  virtual std::string run_action(std::string_view id) = 0;  // "edit.undo", "edit.redo"
  virtual std::string agent_name() = 0;
  virtual void bar_escape() = 0;
  // Lines to try in the situation at hand, shown while the line is empty.
  virtual std::vector<std::string> example_phrases() = 0;
};

// A line after Up (`up`) or Down on the number at the caret, and the caret
// after it; none when no number changed. Characters, not bytes.
struct SteppedLine {
  std::string line;
  std::size_t caret = 0;
  friend bool operator==(const SteppedLine&, const SteppedLine&) = default;
};
[[nodiscard]] std::optional<SteppedLine> step_number(std::string_view line, std::size_t caret,
                                                     bool up, bool shift);

inline constexpr int kBarWidth = 300;
inline constexpr unsigned kLeaveDelayMs = 180;
// How long the pointer rests over the bar or its button before it opens.
inline constexpr unsigned kHoverRestMs = 350;
inline constexpr double kRevealMs = 160.0;
inline constexpr std::string_view kSelectFirst =
    "Select something first, or start with “select …”";

class CommandBar {
 public:
  struct Hooks {
    std::function<void(const std::string&)> on_outcome;  // an empty text shows nothing
    std::function<void()> on_focus_canvas;
    // True while another text field owns the keys: hovering then leaves the
    // focus where it is.
    std::function<bool()> text_focus_test;
    // The user typed, hovered or summoned the bar: the chrome stays awake.
    std::function<void()> on_activity;
  };

  [[nodiscard]] static std::shared_ptr<CommandBar> create(std::shared_ptr<CommandBarHost> host,
                                                          Hooks hooks);
  ~CommandBar();
  CommandBar(const CommandBar&) = delete;
  CommandBar& operator=(const CommandBar&) = delete;

  // The floating bar, and the button that summons it.
  [[nodiscard]] GtkWidget* column() const;
  [[nodiscard]] GtkWidget* dock_button() const;
  [[nodiscard]] GtkWidget* entry() const;
  [[nodiscard]] GtkWidget* badge() const;

  // Opens the bar and gives the entry the keys, remembering who had them.
  void summon();
  // Closes the bar and gives the keys back (or to the canvas).
  void dismiss();
  // Asks the host about the line again (after document changes).
  void refresh_line();
  // Ends a live preview and puts `text` in the line, the caret at its end.
  void replace_line(const std::string& text);

  [[nodiscard]] bool is_open() const;
  [[nodiscard]] bool line_empty() const;
  // The widest the bar may be in its window (the window's rules set it);
  // whether it changed, in which case the bar is laid out again.
  bool set_width_limit(std::int32_t width);
  [[nodiscard]] std::optional<std::int32_t> width_limit() const;
  [[nodiscard]] double reveal() const;
  // The pointer entered or left the bar (`over_column`) or its dock button;
  // the motion controllers call this.
  void set_pointer_inside(bool over_column, bool inside);
  // The pointer moved somewhere away from the bar and its button, as the
  // window that holds them sees it. Only this ends the hold Escape puts on
  // hovering: the closing bar moves its button under a resting pointer,
  // which is no leaving and coming back.
  void pointer_moved_away();

  struct State;

 private:
  explicit CommandBar(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace ui::shell
