#pragma once

// The frame every command handler runs in: the session's state as a
// `CommandEnv`, the context a handler reads (that state and a document
// snapshot), the requirement test, what handlers give back (an edit or one
// side effect) and the errors they refuse with, plus the targets of a
// command: a typed node reference or the selection, reduced to the topmost
// nodes in document order.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command.hpp"
#include "commands/value.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands {

// The window's working mode; mode.next and mode.previous cycle in this
// order, wrapping.
enum class AppMode : std::uint8_t { Draw = 0, Design = 1, Motion = 2, Optimize = 3 };

// The bit of a ModeMask that must be set for a command to be offered.
[[nodiscard]] ModeMask mode_bit(AppMode mode, bool browser_view);

struct TimelinePlayer {
  enum class PlayMode : std::uint8_t { Free = 0, UntilStop = 1 };
  PlayMode play_mode = PlayMode::Free;
  double stop_time = 0.0;  // ms; where UntilStop ends playing
  std::uint64_t clock_mark = 0;
  std::vector<std::pair<model::NodeId, double>> selected_keyframes;  // (node, ms)
  double playhead = 0.0;                                             // ms
  double speed = 1.0;
  bool playing = false;
  bool loop = true;
  bool auto_key = true;
  bool motion_paths_shown = true;
  bool onion_skin = false;
};

struct Playback {
  struct Seek {
    double ms = 0.0;
  };
  struct Play {};
  struct Pause {};
  struct PlayPause {};
  struct ToggleLoop {};
  struct ToggleAutoKey {};
  struct Speed {
    double rate = 1.0;
  };
  struct ToggleMotionPaths {};
  struct ToggleOnionSkin {};
  std::variant<Seek, Play, Pause, PlayPause, ToggleLoop, ToggleAutoKey, Speed, ToggleMotionPaths,
               ToggleOnionSkin>
      request;
};

struct DrawSettings {
  value::Rgba colour{0.11f, 0.11f, 0.12f, 1.0f};
  // The id of the design token the colour came from (it survives renaming).
  std::optional<std::uint64_t> colour_token;
  std::string shape = "rect";
  double size = 12.0;
  double smoothing = 40.0;
};

// What the application knows of its session for one run; a value.
struct CommandEnv {
  TimelinePlayer player;
  DrawSettings draw;
  std::vector<model::NodeId> selection;
  model::PageId page;
  double length_scale = 1.0;               // a length typed without a unit, in document units
  double nudge = 1.0;                      // keyboard increment, document units
  std::optional<model::SharedText> owner;  // written into every Tx a command builds
  bool browser_view = false;
  AppMode mode = AppMode::Design;

  // The defaults on `page`, for callers without a session.
  [[nodiscard]] static CommandEnv make(model::PageId page);
};

// What a handler reads: the environment and the document it acts on.
struct CommandContext : CommandEnv {
  model::Document document;

  // A selection that names an object twice holds it once, first place kept.
  CommandContext(CommandEnv env, model::Document doc);
};

// --- What handlers give back ------------------------------------------------

struct DrawSetting {
  struct Size {
    double value = 0.0;  // applied clamped to 1..200
  };
  struct Smoothing {
    double value = 0.0;  // applied clamped to 0..100
  };
  struct Colour {
    value::Rgba rgba{};
    std::optional<std::uint64_t> token;  // the design token's id
  };
  struct Shape {
    std::string name;  // also makes the shape tool current
  };
  struct Tool {
    std::string name;  // "brush", "eraser", "pencil", "eyedropper"
  };
  std::variant<Size, Smoothing, Colour, Shape, Tool> setting;
};

// A side effect the application performs.
struct CommandEffect {
  struct Select {
    std::vector<model::NodeId> ids;
  };
  struct SetMode {
    AppMode mode = AppMode::Design;
  };
  struct SetTool {
    std::string name;
  };
  struct GoToPage {
    model::PageId page;
  };
  struct ToggleView {
    std::string command_id;
  };
  struct CanvasStep {
    std::string command_id;
  };
  std::variant<DrawSetting, Select, SetMode, SetTool, GoToPage, ToggleView, CanvasStep, Playback>
      effect;
};

struct CommandOutcome {
  struct Edit {
    model::tx::Tx tx;
    std::optional<std::vector<model::NodeId>> selection;  // none: the selection stays
  };
  struct Effect {
    CommandEffect effect;
  };
  // Asks for a dialog the caller must show before anything can run.
  struct Dialog {};
  std::variant<Edit, Effect, Dialog> outcome;
};

struct CommandError {
  struct NoObject {
    std::string text;
  };
  struct Ambiguous {
    std::string text;
    std::size_t count = 0;
  };
  struct NoToken {
    std::string text;
  };
  struct NoMode {
    std::string text;
  };
  struct Message {
    std::string text;
  };
  struct NotBuiltIn {
    std::string feature;
  };
  struct TxFailed {
    model::TxError error;
  };
  std::variant<NoObject, Ambiguous, NoToken, NoMode, Message, NotBuiltIn, TxFailed> error;

  [[nodiscard]] static CommandError message(std::string text) {
    return CommandError{Message{std::move(text)}};
  }
};

// "no object named footer", "2 objects match log", a message as it is, ...
[[nodiscard]] std::string message(const CommandError& error);

// --- The frame --------------------------------------------------------------

// Whether `needs` holds in the context (deleted ids in the selection count
// for nothing; repeats count each time).
[[nodiscard]] bool needs_met(const CommandContext& ctx, CommandNeeds needs);

// The empty transaction every editing handler starts from: the undo label
// and the context's owner.
[[nodiscard]] model::tx::Tx begin_edit(const CommandContext& ctx, std::string_view label);

// Calls the command's handler. A command still waiting for its handler
// answers "{id} is not available in this build". The command must have a
// handler: one without is run by the application by id.
[[nodiscard]] HandlerResult run_handler(const Command& command, const CommandContext& ctx,
                                        std::span<const value::CommandArg> args);

// The ids of `ids` without those below another of them, in document order
// (each page numbered from 0; unknown ids last, in their order); repeats
// removed. Numbers no page when all the ids sit on one page.
[[nodiscard]] std::vector<model::NodeId> top_level_in_order(const CommandContext& ctx,
                                                            std::span<const model::NodeId> ids);

namespace cmds {

// The node a typed `node` argument names, else the selection; "nothing is
// selected" when neither gives a node.
[[nodiscard]] std::expected<std::vector<model::NodeId>, CommandError> target_nodes(
    const CommandContext& ctx, std::span<const value::CommandArg> args);

// A uuid in any of its four textual forms (on any page), else a node name
// of the current page: equal, then prefix, then containment, ignoring case.
[[nodiscard]] std::expected<model::NodeId, CommandError> resolve_node_ref(const CommandContext& ctx,
                                                                          std::string_view text);

// A uuid written hyphenated, as 32 hex digits, in braces or as a
// "urn:uuid:" name; hex digits in either case.
[[nodiscard]] std::optional<base::Uuid> parse_uuid_text(std::string_view text);

}  // namespace cmds

namespace tools {

// As top_level_in_order for the canvas tools: unknown ids dropped, and
// positions only on the page of the first kept id (the first page when it
// has none); ids on other pages go last.
[[nodiscard]] std::vector<model::NodeId> top_level_in_page_order(
    const model::Document& doc, std::span<const model::NodeId> ids);

}  // namespace tools

}  // namespace commands
