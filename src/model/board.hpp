#pragma once

// Boards (frames that serve as artboards) and layer paths. The queries are
// members of Document (document.hpp); this header holds their records.
//
// A board is a frame directly on a page, or a frame directly inside a layer
// (a container with a layer colour) that sits directly on a page.
//
// A layer path names a node below some ancestor by the names on the way down
// ("Card/label", "group#2/path"): a node's own name with "/" turned into
// "-", or the default name of its kind, numbered "#2", "#3", ... from the
// second sibling of the same name on. Components pair the layers of a main
// component with those of its instances by these paths.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "geom/curve.hpp"
#include "model/ids.hpp"
#include "model/paint.hpp"

namespace model {

struct Node;
struct Document;

// The bounding box of `r` under `m`; NaN corners are ignored.
[[nodiscard]] geom::Rect bounds_under(const geom::Affine& m, const geom::Rect& r);

struct BoardInfo {
  SharedText name;  // the frame's own name, possibly empty
  NodeId id;
  PageId page;
  geom::Rect bounds;  // axis-aligned, page coordinates
  // The colour of the first paint that is solid and visible.
  std::optional<paint::Rgba> fill;
  bool exported = true;

  friend bool operator==(const BoardInfo&, const BoardInfo&) = default;
};

// Levels below the starting node that a layer walk lists at most.
inline constexpr std::size_t kLayerPathLevels = 4097;

// The bytes of all layer path texts below `id` (what Document::layer_paths
// would build), counted without building them; once the count passes
// `stop_after` the walk stops and returns it. A path's text grows with its
// depth times its names, so a hostile file can ask for gigabytes.
[[nodiscard]] std::uint64_t layer_paths_bytes(const Document& doc, NodeId id,
                                              std::uint64_t stop_after);

// "layer" for a marked group or instance, "group", "path", "text", "image",
// "frame" by kind.
[[nodiscard]] std::string_view default_layer_name(const Node& node);

// A container whose layer colour is set.
[[nodiscard]] bool is_marked_layer(const Node& node);

}  // namespace model
