#pragma once

// Saving: a document becomes a file model, written against the file it was
// loaded from (its baseline). Unchanged objects, pages, tokens, text styles
// and guides are copies of the baseline's records; changed ones start from
// the record they were read as and replace only what the document holds;
// objects keep the baseline file's order wherever the tree allows.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/mqli_map/convert.hpp"
#include "app/mqli_map/mqli_map.hpp"
#include "io/mqli/model.hpp"
#include "model/document.hpp"

namespace app::mqli_map::save {

struct SaveOptions {
  // The page recorded as the file's current page.
  std::optional<model::PageId> shown_page;
  // Opened read-only (a newer file): the file's own `locked` is kept.
  bool read_only = false;
};

// Everything one save call looks things up in.
struct SaveContext {
  const model::Document& document;
  const LoadedRecord& base;
  convert::TokenTable tokens;
  std::unordered_map<Uuid, const io::mqli::MqliObject*, UuidHash> base_objects;
  std::unordered_map<model::PageId, Uuid> page_uuids;
  // Text style ids and UUIDs, with the styles made since the load.
  StyleIds style_ids;
  StyleUuids style_uuids;
  bool write_pages = true;
  // Main component to its descendants' UUID texts and layer paths, made once
  // for all of its instances.
  mutable std::unordered_map<model::NodeId, std::unordered_map<std::string, std::string>>
      main_paths;
  // The baseline's unchanged objects move into the file rather than being
  // copied (document_to_file_taking).
  bool take_unchanged = false;
};

// Never fails; changes neither input.
[[nodiscard]] io::mqli::MqliDocument document_to_file(const model::Document& doc,
                                                      const LoadedRecord& base,
                                                      const SaveOptions& options);

// As document_to_file, for a caller that saves once and keeps nothing of
// the load: held by no one else, the baseline's unchanged objects move into
// the file instead of being copied, so that the save holds each once.
[[nodiscard]] io::mqli::MqliDocument document_to_file_taking(
    const model::Document& doc, std::shared_ptr<const LoadedRecord> base,
    const SaveOptions& options);

// Appends the node and its descendants, parents first.
void write_subtree(const SaveContext& context, model::NodeId id, const std::optional<Uuid>& parent,
                   const geom::Affine& parent_world, model::PageId page,
                   std::vector<io::mqli::MqliObject>& objects);

// One node as one object, starting from the object it was read as.
[[nodiscard]] io::mqli::MqliObject write_node(const Uuid& uuid, const model::Node& node,
                                              const geom::Affine& world,
                                              const io::mqli::MqliObject* previous,
                                              const SaveContext& context);

// The text part of a text node (a step of write_node).
[[nodiscard]] io::mqli::MqliText write_text(const model::rich::TextRun& run,
                                            std::optional<model::TextStyleId> applied,
                                            const io::mqli::MqliText* previous, bool kept,
                                            const SaveContext& context);

// The name-based UUID of a page, layer or text style the baseline has no
// UUID for: "page", "layer" or "textstyle" and a decimal id.
[[nodiscard]] Uuid derived_uuid(std::string_view kind, std::uint64_t id);

// Puts the written objects into the baseline file's order where the tree
// leaves a choice: parents first, siblings in document order.
[[nodiscard]] std::vector<io::mqli::MqliObject> keep_file_order(
    std::vector<io::mqli::MqliObject> written, const std::vector<io::mqli::MqliObject>& baseline);

// The working modes of the layers panel, as bits.
inline constexpr std::uint8_t kModeDraw = 1;
inline constexpr std::uint8_t kModeDesign = 2;
inline constexpr std::uint8_t kModeMotion = 4;
inline constexpr std::uint8_t kModeOptimize = 8;
inline constexpr std::uint8_t kAllModes = 15;

// The mode set a file records in `layersModes`: its known names; all four
// when the member is missing, not a list or names none.
[[nodiscard]] std::uint8_t layers_modes_of(const io::mqli::MqliDocument& file);
// Records the set in `layersModes` ("draw", "design", "motion", "optimize"
// in that order), or removes the member when the set holds all four.
void set_layers_modes(io::mqli::MqliDocument& file, std::uint8_t modes);

// Turns every brush stroke object into its filled outline, for SVG export.
void bake_brush_strokes(io::mqli::MqliDocument& file);

// The "defaultFrame" entry when it is two numbers of at least 1, else the
// fallback.
[[nodiscard]] std::pair<double, double> default_frame_size(const io::mqli::Extras& settings,
                                                           double width, double height);

}  // namespace app::mqli_map::save
