#pragma once

// The agents' read requests: document_get, selection_get and the common
// fields of the status answer. They read one document snapshot and the
// window's context and change nothing.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent/wire.hpp"
#include "model/ids.hpp"

namespace model {
struct Document;
}

namespace agent::read {

// What the window tells the reads about itself.
struct ReadContext {
  std::optional<model::PageId> current_page;
  std::vector<model::NodeId> selection;  // in selection order
  std::optional<model::NodeId> active_layer;
  std::optional<std::string> proposal_title;  // set while a proposal is open
};

// What the status answer is built from; the window adds its own entries
// (dirty, path, read-only, recoverable copies) through `extra`.
struct StatusSnapshot {
  bool document = false;
  std::string tool = "select";
  std::optional<std::string> proposal_title;
  nlohmann::json extra = nlohmann::json::object();
};

// Params "page" (a numeric page id text, a page name, "all") and
// "includeImages". Refuses a param of the wrong type and a page no rule
// finds. O(listed objects · log n).
[[nodiscard]] std::expected<nlohmann::json, ToolError> document_get(const ReadContext& context,
                                                                    const model::Document& doc,
                                                                    const nlohmann::json& params);

// The selected objects with their descendants and the selection's box.
// O(selected subtrees · log n).
[[nodiscard]] nlohmann::json selection_get(const ReadContext& context, const model::Document& doc);

// {"running": true, "document", "tool", "proposal"} and the snapshot's
// extra entries over them.
[[nodiscard]] nlohmann::json status_json(const std::optional<StatusSnapshot>& snapshot);

}  // namespace agent::read
