#pragma once

// The command table, validated once per process: ids indexed, phrases
// parsed, shortcuts checked. Menus, the palette, shortcuts, the typed line
// and the application all read the one instance `registry()`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commands/command.hpp"
#include "commands/pattern.hpp"

namespace commands::registry {

class Registry {
 public:
  // Refuses the table at its first duplicate id ("duplicate command id
  // {id}"), bad phrase ("{id}: {parser error}") or bad shortcut ("{id}: bad
  // key `{text}`"). The ids must outlive the registry (the table's are
  // constants of the program).
  [[nodiscard]] static std::expected<Registry, std::string> build(std::vector<Command> commands);

  // Exact, case-sensitive lookup; nullptr for an unknown id.
  [[nodiscard]] const Command* find(std::string_view id) const;
  [[nodiscard]] std::optional<std::size_t> index_of(std::string_view id) const;

  // In table order; the position is the command's index.
  [[nodiscard]] const std::vector<Command>& commands() const { return commands_; }
  // The parsed phrases of the command at `index`, in phrase order.
  [[nodiscard]] const std::vector<pattern::CommandPattern>& patterns(std::size_t index) const {
    return patterns_[index];
  }

  struct PhraseRef {
    std::uint32_t command = 0;
    std::uint32_t phrase = 0;
  };
  // The phrases of commands that are not hidden that a step beginning with
  // the token `first` can fit, in table order: those that may begin with
  // `first` lower-cased as a word (none when it was quoted) and those that
  // may begin with a slot. Every other phrase fails at the first token.
  [[nodiscard]] std::vector<PhraseRef> candidates(std::string_view first, bool quoted) const;

  // The commands that are not hidden which `text` names as a whole, in
  // table order: by label (without its ellipsis), by id, by the id's last
  // part with "_" read as a space, or by an alias ("help"). Case and runs of
  // white space do not count.
  [[nodiscard]] std::span<const std::uint32_t> named(std::string_view text) const;
  // The form names are compared in: lower-cased, "…" and "_" dropped or
  // read as a space, one space between words.
  [[nodiscard]] static std::string name_key(std::string_view text);

 private:
  std::vector<Command> commands_;
  std::vector<std::vector<pattern::CommandPattern>> patterns_;
  std::unordered_map<std::string_view, std::size_t> index_;
  std::unordered_map<std::string, std::vector<PhraseRef>> by_first_word_;
  std::vector<PhraseRef> any_first_;
  std::size_t longest_first_word_ = 0;
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_name_;
  std::size_t longest_name_ = 0;
};

// The 329 entries in table order, menu orders numbered, the path commands'
// phrases and handlers in place and the hidden entries marked. The same
// list on every call.
[[nodiscard]] std::vector<Command> command_table();

// The process-wide registry, built from command_table() on first use (a
// second thread asking meanwhile waits). A table that does not build is a
// defect of the program: the process stops.
[[nodiscard]] const Registry& registry();

// Whether the command's handler is the placeholder of a handler still to be
// built ("{id} is not available in this build").
[[nodiscard]] bool is_waiting(const Command& command);

}  // namespace commands::registry
