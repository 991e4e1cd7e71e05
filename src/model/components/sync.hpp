#pragma once

// Instance sync: the operations that bring the copies under every affected
// instance in step with its main component, keeping the user's overrides.
// Callers append them to their own transaction before committing it, so one
// edit and one undo step hold the cause and its consequences.
//
// Everything here is a pure function of documents: nothing is changed, work
// happens on constant-time copies, and the output is a list of operations.

#include <optional>
#include <span>
#include <vector>

#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace model::components {

// The operations that sync every instance `tx` affects, computed against
// the document `tx` produces from `before`; none when there is nothing to do
// or `tx` does not apply. Costs O(1) on a document without instances whose
// transaction carries none (see census_of).
[[nodiscard]] std::optional<tx::Tx> sync_for_tx(const Document& before, const tx::Tx& tx);

// Syncs, on a working copy of `after`, the instances affected by `changed`
// (every instance when absent), one after another, nested ones first.
// Labelled "Update Instances", no owner.
[[nodiscard]] std::optional<tx::Tx> sync_instances(const Document& after,
                                                   std::optional<std::span<const NodeId>> changed,
                                                   const Document& before);

// The operations for one instance against `working`; `before` (the working
// document when absent) is where the instance's former overrides and main
// component are read. A broken instance (no or missing main component, a
// main without a component part, or one that contains or is inside the
// instance) becomes a group.
// Main components that hold instances of each other, directly or through a
// chain (or of themselves), ascending. The copies inside their instances stop
// where the loop closes: the copy of a nested instance that would lead back
// to a component holding the instance is an empty group.
[[nodiscard]] std::vector<NodeId> components_in_loops(const Document& doc);

[[nodiscard]] std::optional<std::vector<tx::TxOp>> sync_instance(const Document& working,
                                                                 NodeId instance,
                                                                 const Document* before = nullptr);

}  // namespace model::components
