#pragma once

// Builders that change one node of the context's document: each copies the
// node's content (sharing every part it does not change), changes one
// field and appends a SetNode to the transaction. An unknown id leaves the
// transaction as it was.

#include <string_view>

#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands {

struct CommandContext;

[[nodiscard]] model::tx::Tx push_transform_node(model::tx::Tx tx, const CommandContext& ctx,
                                                model::NodeId id, const geom::Affine& transform);
[[nodiscard]] model::tx::Tx push_name_node(model::tx::Tx tx, const CommandContext& ctx,
                                           model::NodeId id, std::string_view name);
[[nodiscard]] model::tx::Tx push_visible_node(model::tx::Tx tx, const CommandContext& ctx,
                                              model::NodeId id, bool visible);
[[nodiscard]] model::tx::Tx push_locked_node(model::tx::Tx tx, const CommandContext& ctx,
                                             model::NodeId id, bool locked);

}  // namespace commands
