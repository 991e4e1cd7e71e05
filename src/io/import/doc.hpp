#pragma once

// Building and reshaping file-model documents: the object constructor every
// producer starts from, the toolkit importers assemble documents with, the
// tree and page queries, object bounds, the cuts of a document down to a
// frame, an artboard, some objects or its first page, and the conversion of
// artboards into frames that every opened document goes through.
//
// Nothing here fails: absent ids give empty results, upward walks stop after
// as many steps as there are objects, bounds recursion stops at 512 levels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/mqli/model.hpp"
#include "io/mqli/util.hpp"

namespace io::import::doc {

using mqli::Matrix;
using mqli::MqliArtboard;
using mqli::MqliDocument;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::MqliPage;
using mqli::Uuid;

// A new object of `kind` with a fresh version-4 id and every other field at
// its default: visible, unlocked, expanded, opacity 1, identity transform, the
// default text, an empty nonzero path, fill none, a black stroke of width 1.
[[nodiscard]] mqli::MqliObject new_object(mqli::MqliObjectKind kind);

// x, y, width, height; all four zero is the empty rectangle.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  [[nodiscard]] bool is_empty() const { return x == 0 && y == 0 && width == 0 && height == 0; }
  bool operator==(const Rect&) const = default;
};

// "Page 1" with the fixed id a document without pages behaves as if it had.
inline constexpr Uuid kDefaultPageId{{0x5b, 0x0e, 0x6d, 0x1c, 0x84, 0xf3, 0x4a, 0x27, 0xb9, 0xd2,
                                      0x3c, 0x7a, 0x91, 0xe0, 0xf5, 0xa4}};
// The implicit artboard of a document that lists none.
inline constexpr Uuid kImplicitArtboardId{{0xa6, 0x49, 0x44, 0xe6, 0x2b, 0x31, 0x4a, 0x97, 0x8a,
                                           0x97, 0x1b, 0x3f, 0x6e, 0x4c, 0x9c, 0x01}};
// Bounds recursion stops below this many levels.
inline constexpr std::size_t kMaxBoundsDepth = 512;

// ---------------------------------------------------------------- building

// A document of that size on opaque white holding one layer "Layer 1".
[[nodiscard]] MqliDocument new_document(double width, double height);
// A page with a fresh version-4 id.
[[nodiscard]] MqliPage new_page(std::string_view name);
// A layer whose colour cycles through six by |index| mod 6.
[[nodiscard]] MqliObject new_layer(std::string_view name, std::int64_t index);
// A frame over the rectangle (negative sizes folded), white fill, no stroke.
[[nodiscard]] MqliObject new_frame(double x, double y, double width, double height,
                                   std::string_view name);
[[nodiscard]] MqliArtboard new_artboard(std::string_view name, double x, double y, double width,
                                        double height, std::optional<Uuid> page);
// Places the object as the parent's last child, keeping every child after
// its parent; a parent that is not in the list gets the object appended.
MqliObject& insert_object(MqliDocument& doc, MqliObject object, const Uuid& parent);
// The shape, and the path as its outline.
void set_shape(MqliObject& object, const mqli::MqliShape& shape);
void set_fills(MqliObject& object, std::vector<mqli::MqliPaint> paints);
void set_strokes(MqliObject& object, std::vector<mqli::MqliStroke> strokes);
void set_artboards(MqliDocument& doc, std::vector<MqliArtboard> artboards);
void set_pages(MqliDocument& doc, std::vector<MqliPage> pages, std::vector<MqliArtboard> artboards);
// Takes the size and background of the first frame inside the current
// page's top-level objects.
void fit_to_first_frame(MqliDocument& doc);

// ---------------------------------------------------------------- tree and pages

[[nodiscard]] std::vector<Uuid> child_ids(const MqliDocument& doc,
                                          const std::optional<Uuid>& parent);
[[nodiscard]] std::vector<Uuid> page_top_level_ids(const MqliDocument& doc, const Uuid& page);
[[nodiscard]] std::vector<Uuid> page_root_ids(const MqliDocument& doc);
// Index just past the last descendant of the object at `index`.
[[nodiscard]] std::size_t subtree_end(const MqliDocument& doc, std::size_t index);
[[nodiscard]] std::vector<Uuid> descendant_ids(const MqliDocument& doc, const Uuid& id);
[[nodiscard]] std::vector<MqliPage> pages_or_default(const MqliDocument& doc);
[[nodiscard]] std::size_t page_count(const MqliDocument& doc);
[[nodiscard]] std::vector<Uuid> exportable_top_ids(const MqliDocument& doc);
[[nodiscard]] std::vector<MqliArtboard> artboards_of_page(const MqliDocument& doc,
                                                          const Uuid& page);
[[nodiscard]] std::size_t artboard_count(const MqliDocument& doc);
void normalise_page_names(MqliDocument& doc);
// The current page: `current_page` when it names a page, else the first
// page, else the default page.
[[nodiscard]] Uuid current_page_id(const MqliDocument& doc);
// An object's, guide's or artboard's page: its own when listed, else the
// first page (the default page without pages).
[[nodiscard]] Uuid resolve_page(const MqliDocument& doc, const std::optional<Uuid>& page);

// ---------------------------------------------------------------- geometry

[[nodiscard]] Rect object_bounds(const MqliDocument& doc, const Uuid& id, bool with_strokes,
                                 std::size_t depth);
[[nodiscard]] Rect union_bounds(const MqliDocument& doc, std::span<const Uuid> ids,
                                bool with_strokes, std::size_t depth);
[[nodiscard]] Rect own_bounds(const MqliObject& object);
[[nodiscard]] Rect stroke_inflated_bounds(const MqliObject& object, const Rect& rect);
[[nodiscard]] Rect transform_rect_bounds(const Matrix& m, const Rect& rect);
// The union rule of bounds: empty rectangles skipped, zero-sized ones
// replaced, NaN comparisons lost.
[[nodiscard]] Rect unite(const Rect& collected, const Rect& next);
// The extent of the drawn curves of a path (not its control points).
[[nodiscard]] Rect path_bounds(const mqli::MqliPath& path);

// Children of every object by parent id, positions in list order.
using ChildIndex = std::unordered_map<Uuid, std::vector<std::size_t>, mqli::util::UuidHash>;
[[nodiscard]] ChildIndex child_index(const MqliDocument& doc);
// object_bounds for the object at `position`, children from the index.
[[nodiscard]] Rect object_bounds_at(std::span<const MqliObject> objects, const ChildIndex& children,
                                    std::size_t position, std::size_t depth, bool with_strokes);

void transform_subtree(MqliDocument& doc, const Uuid& id, const Matrix& m);
// Moves the object at i to target[i] in place (target a permutation of the
// positions, or kNoTarget for objects dropped at the end): no second list.
inline constexpr std::size_t kNoTarget = static_cast<std::size_t>(-1);
void move_objects_to(std::vector<MqliObject>& objects, std::vector<std::size_t>& target);
// What transform_subtree does to each object of the subtree.
void transform_object(MqliObject& object, const Matrix& m);
void remove_objects(MqliDocument& doc, std::span<const Uuid> ids);

// ---------------------------------------------------------------- filters and cuts

void keep_current_page_guides(MqliDocument& doc);
void keep_objects(MqliDocument& doc, const std::unordered_set<Uuid, mqli::util::UuidHash>& ids);
void drop_objects(MqliDocument& doc,
                  const std::unordered_map<Uuid, Uuid, mqli::util::UuidHash>& ids);
void keep_artboards_of_page(MqliDocument& doc, const Uuid& page);

[[nodiscard]] MqliDocument cut_to_objects(const MqliDocument& doc, std::span<const Uuid> ids);
[[nodiscard]] MqliDocument cut_to_frame(const MqliDocument& doc, const Uuid& frame);
[[nodiscard]] MqliDocument cut_to_artboard(const MqliDocument& doc, std::size_t index);
[[nodiscard]] MqliDocument first_page_only(const MqliDocument& doc);
// Frames directly inside top-level objects give their children to their
// parent and disappear.
void dissolve_top_frames(MqliDocument& doc);

// ---------------------------------------------------------------- artboards as frames

// Turns every artboard (or the implicit one) into a frame and moves the
// objects lying wholly inside an artboard into its frame where stacking
// allows; afterwards `artboards` is empty and `artboards_listed` true.
void list_artboards_as_frames(MqliDocument& doc);
[[nodiscard]] MqliObject artboard_to_frame(const MqliArtboard& artboard, const Uuid& id);
// The stable id of the implicit artboard of a document.
[[nodiscard]] Uuid implicit_artboard_id(const MqliDocument& doc);

}  // namespace io::import::doc

namespace io::import {

// Brings a file model into the form the document loader expects: artboards
// (or the implicit one) become frames on pages inside layers.
void assemble_document(mqli::MqliDocument& doc);

// (key, id) of every descendant of the master: the key is the path of names
// below the master ("/" in a name becomes "-", an unnamed object counts by
// its kind's word, the n-th sibling of one name gets "#n").
[[nodiscard]] std::vector<std::pair<std::string, mqli::Uuid>> master_descendants(
    const mqli::MqliDocument& doc, const mqli::Uuid& master);

// The walk behind the paths over any child lists: `kids(position)` gives the
// positions of the children of the object there (or null), `object(position)`
// the object. Lists (key, position) into `out`, or with no `out` counts the
// key bytes and stops once past `stop_after`. Levels past 4096 are left out.
using ChildrenAt = std::function<const std::vector<std::size_t>*(std::size_t)>;
using ObjectAt = std::function<const mqli::MqliObject&(std::size_t)>;
std::uint64_t walk_descendant_paths(std::size_t root, const ChildrenAt& kids, const ObjectAt& object,
                                    std::vector<std::pair<std::string, std::size_t>>* out,
                                    std::uint64_t stop_after);

// The same paths for many masters of one file, with one index of it. The
// file must outlive this.
class MasterPaths {
 public:
  explicit MasterPaths(const mqli::MqliDocument& doc);
  [[nodiscard]] std::vector<std::pair<std::string, mqli::Uuid>> paths(
      const mqli::Uuid& master) const;
  // The bytes of all keys paths() would build, counted without building them;
  // once past `stop_after` the count stops and is returned. Keys grow with
  // depth times name length, so a hostile file can ask for gigabytes.
  [[nodiscard]] std::uint64_t bytes(const mqli::Uuid& master, std::uint64_t stop_after) const;

 private:
  std::uint64_t walk(const mqli::Uuid& master,
                     std::vector<std::pair<std::string, std::size_t>>* out,
                     std::uint64_t stop_after) const;

  const mqli::MqliDocument& doc_;
  doc::ChildIndex children_;
  std::unordered_map<mqli::Uuid, std::size_t, mqli::util::UuidHash> first_;  // first object of an id
};

}  // namespace io::import
