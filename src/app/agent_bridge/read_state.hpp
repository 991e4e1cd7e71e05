#pragma once

// What the agents' reads (document_get, selection_get, status_get) are
// answered from: one snapshot of the session, taken on the GTK thread inside
// a read of the shared state. The document is a structurally shared copy,
// so taking it costs a few reference counts.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/read/read.hpp"
#include "model/document.hpp"

namespace app::session {
class Session;
}
namespace app::tools {
struct EditOrigin;
}

namespace app::dispatch {

struct AgentReadState {
  // "dirty"; "path" when the document has one; "readOnly" only when set;
  // "recoverable": the recovery copies the session last counted.
  nlohmann::json meta = nlohmann::json::object();
  model::Document document;  // the call's target document
  model::PageId current_page;
  std::vector<model::NodeId> selection;
  std::optional<model::NodeId> active_layer;
  std::string tool;
  std::optional<std::string> proposal_name;  // while a proposal is open
};

// Reads no folder: the recovery count is the one the session keeps. Reads
// that answer no status leave `meta` empty (it is most of the cost).
[[nodiscard]] AgentReadState read_state(const session::Session& session,
                                        const tools::EditOrigin& origin, bool with_meta = true);

[[nodiscard]] agent::read::ReadContext read_context(const AgentReadState& state);

// The status snapshot of a window that holds a document, with the meta
// entries as its extra fields.
[[nodiscard]] agent::read::StatusSnapshot status_snapshot(const AgentReadState& state);

}  // namespace app::dispatch
