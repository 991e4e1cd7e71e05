#pragma once

// The page-level pieces of the agents' document answers: the object order of
// a page, page and frame entries, guides and the box of a node.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "geom/curve.hpp"
#include "model/ids.hpp"

namespace model {
struct BoardInfo;
struct Document;
class Guide;
struct Page;
}  // namespace model

namespace agent::encode {

// Each top-level node of the page, bottom to top, followed by its
// descendants depth first (a node before its children); ids the document
// does not hold are left out with their subtrees. O(listed · log n).
[[nodiscard]] std::vector<model::NodeId> page_object_ids(const model::Document& doc,
                                                         const model::Page& page);

// {"id", "name", "current"}.
[[nodiscard]] nlohmann::json encode_page_entry(const model::Page& page, model::PageId current);

// {"id", "name", "x", "y", "width", "height", "background", "page", "exported"}.
[[nodiscard]] nlohmann::json encode_frame_entry(const model::Document& doc,
                                                const model::BoardInfo& board);

// One {"axis", "position", "page"} per guide, in stored order.
[[nodiscard]] std::vector<nlohmann::json> encode_guides(const std::vector<model::Guide>& guides,
                                                        const model::Page& page);

// The node's box in its parent's coordinates: its own geometry and every
// descendant's, each mapped through the transforms on the way up as the box
// of its mapped corners. Clipping, strokes and hidden flags are ignored.
// None for an unknown node or a subtree without geometry. Iterative: O(subtree).
[[nodiscard]] std::optional<geom::Rect> node_box(const model::Document& doc, model::NodeId id);

}  // namespace agent::encode
