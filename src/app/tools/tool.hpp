#pragma once

// What every agent document tool shares: the error answer and its codes,
// who asks (the call's origin), the readers of parameters with their exact
// refusal texts, id and selection resolution, the document a call changes,
// the container new objects go into, the JSON shapes of bounds and colours,
// and the node edit set through which tools change existing objects.
//
// A handler takes (session, origin, params), works on a copy of the target
// document, builds one transaction and commits it through the session; a
// refusal leaves the session untouched.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/wire.hpp"
#include "geom/curve.hpp"
#include "model/document.hpp"
#include "model/node.hpp"
#include "model/paint.hpp"
#include "model/tx/tx.hpp"

namespace app::session {
class Session;
}

namespace app::tools {

using Json = nlohmann::json;
using model::NodeId;

// JSON-RPC codes of the document tools: the wire's own.
inline constexpr std::int64_t kBadParams = agent::kInvalidParams;
inline constexpr std::int64_t kEditFailed = agent::kInternalError;
inline constexpr std::int64_t kLocked = agent::kLocked;
inline constexpr std::int64_t kNotWritten = agent::kFileError;
inline constexpr std::int64_t kNotAvailable = agent::kMissing;

inline constexpr std::string_view kLockedText =
    "The document is locked, so it can't be changed. Ask the user to unlock it (File ▸ Unlock "
    "Document).";
inline constexpr std::string_view kLockedObjects =
    "Those objects are locked. The user can unlock them in the Layers panel.";

// The error answer of a tool call is the wire's: an English sentence that
// tells the agent what to do next, and the JSON-RPC code it goes back with.
using agent::ToolError;

[[nodiscard]] inline ToolError bad_params(std::string message) {
  return ToolError{std::move(message), kBadParams};
}

template <class T>
using Result = std::expected<T, ToolError>;
using ToolResult = Result<Json>;

// Who asks for an edit: the agent's display name (stamped on what the edit
// makes and owning its transaction) and whether a connection that said it
// is an agent made the call.
struct EditOrigin {
  std::optional<model::SharedText> owner;
  bool agent = false;

  [[nodiscard]] static EditOrigin person() { return {}; }
  [[nodiscard]] static EditOrigin agent_named(std::string_view name) {
    return EditOrigin{model::SharedText(name), true};
  }
  [[nodiscard]] std::optional<std::string_view> owner_name() const {
    if (!owner) return std::nullopt;
    return owner->view();
  }
};

// The document a call computes on: the agent's working copy while its
// proposal takes agent edits, else the committed document.
[[nodiscard]] const model::Document& target_document(const session::Session& session,
                                                     const EditOrigin& origin);

// An empty transaction under `label`, owned by the call's owner.
[[nodiscard]] model::tx::Tx make_history_entry(const EditOrigin& origin, std::string_view label);

// Commits `tx` under the command id, keeping its undo label; a failure
// comes back through edit_error.
[[nodiscard]] Result<void> commit(session::Session& session, const EditOrigin& origin,
                                  model::tx::Tx tx, std::string_view command_id,
                                  std::optional<std::vector<NodeId>> selection = std::nullopt);

// --- Object ids -------------------------------------------------------------

// The id text agents know an object by.
[[nodiscard]] std::string id_text(const model::Document& doc, NodeId id);
[[nodiscard]] std::optional<NodeId> resolve_id(const model::Document& doc, std::string_view text);
[[nodiscard]] Json id_texts(const model::Document& doc, const std::vector<NodeId>& ids);
[[nodiscard]] std::string no_object_text(std::string_view id);

// --- Scalar readers (absent and null are the same for optional ones) -------

[[nodiscard]] Result<std::string> required_str(const Json& params, std::string_view key);
[[nodiscard]] Result<std::optional<std::string>> optional_str(const Json& params,
                                                              std::string_view key);
[[nodiscard]] Result<std::optional<double>> optional_number(const Json& params,
                                                            std::string_view key);
[[nodiscard]] Result<bool> optional_bool(const Json& params, std::string_view key, bool fallback);
[[nodiscard]] Result<std::optional<std::vector<double>>> optional_numbers(const Json& params,
                                                                          std::string_view key,
                                                                          std::size_t count);
[[nodiscard]] Result<std::optional<std::size_t>> param_choice(
    const Json& params, std::string_view key, const std::vector<std::string_view>& words,
    bool required);
struct WordValue {
  std::string_view word;
  int value;
};
[[nodiscard]] Result<int> value_choice(const Json& value, std::string_view key,
                                       const std::array<WordValue, 3>& words);

// The member, or null when absent.
[[nodiscard]] const Json& member(const Json& params, std::string_view key);
[[nodiscard]] bool present(const Json& params, std::string_view key);

// --- Ids and the selection --------------------------------------------------

[[nodiscard]] Result<std::optional<std::vector<NodeId>>> optional_ids(const model::Document& doc,
                                                                      const Json& params,
                                                                      std::string_view key);
[[nodiscard]] Result<std::vector<NodeId>> target_ids(const model::Document& doc,
                                                     const session::Session& session,
                                                     const Json& params, bool required);
[[nodiscard]] Result<std::vector<NodeId>> unlocked_ids(const model::Document& doc,
                                                       const std::vector<NodeId>& ids);
// Whether the node or anything above it is locked (a missing node is not).
[[nodiscard]] bool locked_or_inside_locked(const model::Document& doc, NodeId id);
// The ids without those that have another listed id above them; order kept.
[[nodiscard]] std::vector<NodeId> outermost(const model::Document& doc,
                                            const std::vector<NodeId>& ids);

// --- Object lists -----------------------------------------------------------

[[nodiscard]] std::vector<NodeId> in_stacking_order(const model::Document& doc,
                                                    const std::vector<NodeId>& ids);
// Groups stand for all their descendants; groups, images and instances and
// objects that no longer exist are left out; each once, first seen first.
[[nodiscard]] std::vector<NodeId> styleable_ids(const model::Document& doc,
                                                const std::vector<NodeId>& ids);

// --- Geometry and answer shapes ---------------------------------------------

[[nodiscard]] std::optional<geom::Rect> union_bounds(const model::Document& doc,
                                                     const std::vector<NodeId>& ids);
// A number as agents read it: whole numbers below 9e15 as integers, other
// finite ones as floats, the rest as null.
[[nodiscard]] Json json_number(double v);
[[nodiscard]] Json rect_json(const geom::Rect& rect);
[[nodiscard]] Json bounds_json(const model::Document& doc, const std::vector<NodeId>& ids);
[[nodiscard]] std::string color_hex(const model::paint::Rgba& color);

// --- Document, page and lock ------------------------------------------------

[[nodiscard]] Result<void> check_unlocked(const session::Session& session,
                                          const EditOrigin& origin);
[[nodiscard]] ToolError edit_error(const session::Session& session, const EditOrigin& origin,
                                   std::string_view message);
[[nodiscard]] model::Parent page_frame(const model::Document& doc, model::PageId page);
[[nodiscard]] model::Parent layer_named(const model::Document& doc, model::PageId page,
                                        std::optional<std::string_view> name);
// Absent: the session's current page; else a page id text, a page number
// (from 1) or a page name, exact first, then ignoring case.
[[nodiscard]] Result<model::PageId> resolve_page(const model::Document& doc,
                                                 const session::Session& session,
                                                 std::optional<std::string_view> page);

// --- Helpers shared with page operations ------------------------------------

[[nodiscard]] std::string collapse_whitespace(std::string_view text);
[[nodiscard]] std::string next_page_name(const model::Document& doc);
[[nodiscard]] bool is_blank(std::string_view text);

// --- The node edit set ------------------------------------------------------

// Private copies of the nodes a tool changes, one per node however many of
// its fields change; into_tx appends one replace per node in first-touch
// order.
class NodeEdits {
 public:
  NodeEdits() = default;
  // The copy to edit; none (and nothing recorded) for an unknown id.
  [[nodiscard]] model::Node* node_mut(const model::Document& doc, NodeId id);
  [[nodiscard]] bool empty() const { return order_.empty(); }
  [[nodiscard]] const std::vector<NodeId>& touched() const { return order_; }
  void into_tx(model::tx::Tx& tx) &&;

 private:
  std::vector<NodeId> order_;
  std::unordered_map<NodeId, model::Node> copies_;
};

}  // namespace app::tools
