#include "commands/registry.hpp"

#include <fmt/format.h>

#include "base/check.hpp"
#include "commands/cmds/cmds.hpp"
#include "commands/keys.hpp"

namespace commands::registry {

std::expected<Registry, std::string> Registry::build(std::vector<Command> commands) {
  Registry reg;
  reg.index_.reserve(commands.size());
  reg.patterns_.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& command = commands[i];
    if (!reg.index_.emplace(command.id, i).second) {
      return std::unexpected(fmt::format("duplicate command id {}", command.id));
    }
    std::vector<pattern::CommandPattern> patterns;
    patterns.reserve(command.phrases.size());
    for (std::string_view phrase : command.phrases) {
      auto parsed = pattern::CommandPattern::parse(phrase);
      if (!parsed) return std::unexpected(fmt::format("{}: {}", command.id, parsed.error()));
      patterns.push_back(std::move(*parsed));
    }
    for (const auto& list : {command.shortcuts, command.alt_shortcuts}) {
      for (std::string_view key : list) {
        if (!keys::KeyChord::parse(key)) {
          return std::unexpected(fmt::format("{}: bad key `{}`", command.id, key));
        }
      }
    }
    reg.patterns_.push_back(std::move(patterns));
  }
  reg.commands_ = std::move(commands);
  return reg;
}

const Command* Registry::find(std::string_view id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? nullptr : &commands_[it->second];
}

std::optional<std::size_t> Registry::index_of(std::string_view id) const {
  const auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

const Registry& registry() {
  // A function-local static: built once, concurrent first callers wait.
  static const Registry instance = [] {
    auto built = Registry::build(command_table());
    MQL_CHECK(built.has_value(),
              fmt::format("command table is valid: {}", built ? "" : built.error()).c_str());
    return std::move(*built);
  }();
  return instance;
}

bool is_waiting(const Command& command) { return command.handler == &cmds::not_available; }

}  // namespace commands::registry
