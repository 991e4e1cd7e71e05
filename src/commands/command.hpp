#pragma once

// One entry of the command table: what every menu item, shortcut, palette
// row, typed line and agent action names. Plain constant data; the table
// (commands/registry) owns the entries.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace commands {

struct CommandContext;
struct CommandOutcome;
struct CommandError;
namespace value {
struct CommandArg;
}

// Bits of the modes a command is offered in.
using ModeMask = std::uint8_t;
namespace mode_bits {
inline constexpr ModeMask kDesign = 1;
inline constexpr ModeMask kBrowserView = 2;
inline constexpr ModeMask kDraw = 4;
inline constexpr ModeMask kMotion = 8;
inline constexpr ModeMask kOptimize = 16;
inline constexpr ModeMask kAll = 31;
}  // namespace mode_bits

// What must hold before a command runs (CommandNeeds::is_met in commands/frame).
enum class CommandNeeds : std::uint8_t {
  Nothing = 0,
  Selection = 1,
  Several = 2,
  Group = 3,
  TextSelection = 4,
  BrowserView = 5,
  Instance = 6,
  TwoPages = 7,
};

enum class CommandKind : std::uint8_t { Edit = 0, Interface = 1, App = 2 };

using HandlerResult = std::expected<CommandOutcome, CommandError>;
// Every handler: the context and the typed arguments (empty when none).
using Handler = HandlerResult (*)(const CommandContext&, std::span<const value::CommandArg>);

// Menu number of an entry in no menu.
inline constexpr std::uint8_t kNoMenu = 255;

struct Command {
  std::string_view id{};
  std::string_view label{};
  std::span<const std::string_view> phrases{};
  std::span<const std::string_view> shortcuts{};
  std::span<const std::string_view> alt_shortcuts{};
  std::string_view group{};
  Handler handler = nullptr;  // none: the application runs it by id
  std::uint8_t menu = kNoMenu;
  std::uint8_t section = 0;
  std::uint16_t order = 0;
  ModeMask modes = 0;
  CommandNeeds needs = CommandNeeds::Nothing;
  CommandKind kind = CommandKind::Interface;
  bool edits_document = false;
  bool live_preview = false;
  bool checkable = false;
  bool hidden = false;
};

}  // namespace commands
