#pragma once

// What the pen and the pencil share when they draw a new path: where it
// goes, and the transaction that inserts it (under "Draw Path") so that
// its anchors, given in page coordinates, show where they were drawn.

#include <optional>

#include "geom/path.hpp"
#include "model/document.hpp"
#include "model/tx/tx.hpp"

namespace commands::tools {

inline constexpr std::string_view kDrawPath = "Draw Path";

// The frame under the page point, else the page's topmost visible unlocked
// layer, else the page.
[[nodiscard]] model::Parent drawing_parent(const model::Document& doc, model::PageId page,
                                           geom::Point p);

// A new path record "Path" (fresh id and uuid) holding `path`.
[[nodiscard]] model::NodeEntry new_path_entry(const geom::path::VectorPath& path);

// Inserts `entry`, its content given `path` and the inverse of the parent's
// page transform, as the last child of `parent` in `base`.
[[nodiscard]] model::tx::Tx insert_path_tx(const model::Document& base, const model::Parent& parent,
                                           const model::NodeEntry& entry,
                                           const geom::path::VectorPath& path,
                                           std::optional<model::SharedText> owner);

}  // namespace commands::tools
