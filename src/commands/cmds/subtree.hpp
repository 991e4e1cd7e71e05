#pragma once

// Copies of a node with everything below it, under new identities.

#include <string>
#include <variant>
#include <vector>

#include "model/document.hpp"

namespace commands {
struct CommandContext;
}

namespace commands::cmds {

struct KeepName {};
struct CopyName {};  // "{name} copy"
struct NameSuffix {
  std::string suffix;  // "{name}{suffix}"
};
using RootNaming = std::variant<KeepName, CopyName, NameSuffix>;

// New entries for `root` and its subtree, root first then in subtree
// order: fresh ids and uuids, children and parents mapped to the copies
// (the root keeps its source's parent), thread links kept only when the
// next box is copied too. A main component at the root becomes an instance
// of its source; one further down becomes a plain node. The caller inserts
// the entries.
[[nodiscard]] std::vector<model::NodeEntry> copy_subtree(const CommandContext& ctx,
                                                         model::NodeId root,
                                                         const RootNaming& naming);

}  // namespace commands::cmds
