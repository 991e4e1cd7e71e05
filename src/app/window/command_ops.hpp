#pragma once

// What the window's command bar and mode bar ask of the session: a typed
// line's hint while it is typed and its run on Enter, the prompt an AI
// action opened, the message to the agent, the working mode and the tool
// of each mode, the project's name and the timeline's keys in the
// Properties panel. Each runs through the handle's edit wrapper; the
// facade only turns their answers into replies.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/props_host/props_host.hpp"
#include "base/checked_cell.hpp"
#include "commands/frame.hpp"

namespace app::shared {
class SharedHandle;
}

namespace app::window {

// Where the next submitted text goes.
inline constexpr std::uint8_t kPromptGenerate = 0;
inline constexpr std::uint8_t kPromptEdit = 1;
inline constexpr std::uint8_t kNoPrompt = 255;

inline constexpr std::string_view kTypedDetail = "You · typed";

// The text the window shows, and 1 when the line or message went through.
using Reply = props_host::ActionReply;

// What the bar shows while a line is typed. `kind`: 0 nothing to run, 1 a
// command that runs (previewed when `text` starts "Preview"), 2 a line that
// is no command as it stands.
struct LineHint {
  std::uint8_t kind = 0;
  std::string text;
  bool needs_selection = false;  // kind 2: a command that waits for a selection
  friend bool operator==(const LineHint&, const LineHint&) = default;
};

// Runs one view command the canvas performs itself (zoom, guides, rulers).
using ViewRunner = std::function<void(const commands::CommandEffect&)>;
// Runs a window action by command id and answers its message.
using ActionRunner = std::function<std::string(std::string_view)>;

// The line as notes and replies show it: trimmed, leading "/" dropped,
// trimmed again.
[[nodiscard]] std::string display_line(std::string_view text);

// --- The typed line
// The hint for `text`: previews it (a line with an edit shows as the live
// preview, any other closes one) and queues the document's redraw.
[[nodiscard]] LineHint command_hint(shared::SharedHandle& handle, std::string_view text);
// Enter: answers a pending prompt, else runs the line (the preview the hint
// built for this very text, without parsing again), hands the view commands
// it asked for to `run_view` and a line that names a command the window
// runs by id ("undo", "zoom in") to `run_action`, sends a line that is no
// command to the agent, and notes the line with the reply.
Reply submit_line(shared::SharedHandle& handle, std::string_view text, const ViewRunner& run_view,
                  const ActionRunner& run_action = {});
// The id of the command the line names when it is one the window runs by
// id (it has no handler of its own) and is offered in the current mode.
[[nodiscard]] std::optional<std::string> line_action(shared::SharedHandle& handle,
                                                     std::string_view text);
// Sends the text as a message: to a pending prompt, else to the agent. The
// answer to a prompt the window asked for goes the same way.
Reply send_message(shared::SharedHandle& handle, std::string_view text);
// Keeps the live preview of the typed line as one step.
void accept_command_preview(shared::SharedHandle& handle);

// A dry run of the line on the committed document, nothing shown: "Preview:
// {}" for an edit that previews, "Enter runs it" for a command without one,
// "For Claude: {}" with the line for a request, "" for nothing. `visible`
// when there is a text.
struct Preview {
  std::string text;
  bool visible = false;
  friend bool operator==(const Preview&, const Preview&) = default;
};
[[nodiscard]] Preview command_preview(shared::SharedHandle& handle, std::string_view text);
// Whether the line asks for the window's own view (zoom, rulers, guides,
// frames), which only a canvas performs.
[[nodiscard]] bool line_needs_canvas(shared::SharedHandle& handle, std::string_view text);
// Three lines to show as examples for the mode, the selection and co-op.
[[nodiscard]] std::array<std::string_view, 3> example_phrases(shared::SharedHandle& handle);
// The line was emptied or given up: its preview goes, nothing is recorded.
void clear_line(shared::SharedHandle& handle);
// After the AI action `id` opened its prompt.
void set_prompt_target(shared::SharedHandle& handle, std::string_view id);
void clear_prompt_request(shared::SharedHandle& handle);

// --- Modes, tools, the project, the timeline's keys
using ToolMemory = base::CheckedCell<std::unordered_map<std::uint8_t, std::string>>;

// A new mode empties both selections and stops playback; the same mode
// does nothing.
void set_mode(shared::SharedHandle& handle, commands::AppMode mode);
// In Motion, "easing" selects the easing key of the selected object and
// "keyframe" adds a key; any other choice is remembered for its mode and
// becomes the session's tool.
void choose_tool(shared::SharedHandle& handle, ToolMemory& memory, commands::AppMode mode,
                 std::string_view name);
// One "Rename project" step; white space alone does nothing, a refusal is
// noted under "Rename project".
void rename_project(shared::SharedHandle& handle, std::string_view name);

// A Properties value of a motion key ("m.*").
struct Choice {
  unsigned index = 0;
};
using MotionValue = std::variant<double, std::string, bool, Choice>;
void edit_motion_property(shared::SharedHandle& handle, std::string_view key,
                          const MotionValue& value);

// The keyboard handler's notes about motion keys.
inline constexpr std::string_view kKeyAddedHint =
    "Key added. Move the playhead and change a value to animate.";
void note_key_hint(shared::SharedHandle& handle);
void note_select_to_animate(shared::SharedHandle& handle);

}  // namespace app::window
