#pragma once

// The texts agents name nodes and pages by. A node is named by its own UUID;
// a page (which has none) and a node the document no longer holds by the
// numeric form, which packs the 64-bit id into the same 36-character shape:
// "00000000-0000-0000-" then the top 16 bits as 4 hex digits, "-", and the
// low 48 bits as 12 hex digits, all lower case.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/ids.hpp"

namespace model {
struct Document;
}

namespace agent::encode {

// The node's UUID text (lower case, hyphenated) when the document holds the
// node, else the numeric form of the id. O(log n).
[[nodiscard]] std::string node_uuid_text(const model::Document& doc, model::NodeId id);

// The numeric form of any 64-bit id: every page id and absent nodes.
[[nodiscard]] std::string numeric_id_text(std::uint64_t id);

// Reads the numeric form back; none for any other text (hex digits of
// either case are taken).
[[nodiscard]] std::optional<std::uint64_t> parse_numeric_id(std::string_view text);

// The node an agent's id text names: a UUID in any of its standard textual
// forms (32 digits, hyphenated, in braces, as a urn:uuid name; either case)
// that some node carries, else the numeric form of a node the document
// holds. O(log n).
[[nodiscard]] std::optional<model::NodeId> resolve_node_ref(const model::Document& doc,
                                                            std::string_view text);

}  // namespace agent::encode
