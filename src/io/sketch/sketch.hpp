#pragma once

// Sketch files (.sketch): a zip archive of a JSON document, one JSON file per
// page and the pictures bitmap layers show, mapped into a file-model
// document: pages, artboards as frames, layers with their styles, shape
// groups as combined paths, clipping masks as clip groups, pictures, styled
// text, symbols as components with their instances, and shared colours as
// colour tokens, plus a note for each thing left out.
//
// Only the archive and its document.json can fail an import; a page that
// cannot be read is skipped and every layer degrades instead of failing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/keyed_hash.hpp"
#include "io/import/runtime.hpp"
#include "io/mqli/model.hpp"
#include "io/penpot/context.hpp"

namespace io::sketch {

using json = nlohmann::json;
using penpot::TextMap;

inline constexpr std::uint64_t kFileLimit = 268'435'456;
// Lists and objects nested deeper than this fail to parse (the top level
// counts as the first).
inline constexpr std::size_t kMaxJsonDepth = 127;

// Objects symbol instances may add in all: half the shared component budget,
// since every copy carries its full path and paints, so that a file of a few
// hundred kilobytes whose symbols nest each other stays within a gigabyte.
inline constexpr std::uint64_t kMaxExpandedObjects = 1'000'000;

inline constexpr std::string_view kNotZip = "This is not a valid .sketch file (a zip archive).";
inline constexpr std::string_view kNoDocument = "This .sketch file is missing its document.json.";
inline constexpr std::string_view kBadDocument =
    "This .sketch file's document.json is not valid JSON.";
inline constexpr std::string_view kNoPages = "This .sketch file has no pages to import.";

inline constexpr std::string_view kNoEquivalentNote =
    "Some layers had no equivalent and were left out.";
inline constexpr std::string_view kSliceNote = "Slices were left out.";
inline constexpr std::string_view kImageNote = "An embedded image could not be read.";
inline constexpr std::string_view kMissingMasterNote =
    "A symbol instance's original symbol is missing; it was left empty.";
inline constexpr std::string_view kResizedNote =
    "Symbol instances resized from their master keep the master's own size.";
inline constexpr std::string_view kOverridesNote =
    "Some symbol overrides (fills, images, text styles) have no equivalent and were left out.";
inline constexpr std::string_view kRoundedNote =
    "Rounded corners on non-rectangle shapes were left out.";
inline constexpr std::string_view kPictureFillNote = "Image and pattern fills were left out.";
inline constexpr std::string_view kAngularNote = "Angular gradients became radial gradients.";
inline constexpr std::string_view kShadowNote = "Shadows were left out.";
inline constexpr std::string_view kBlurNote = "Blur was left out.";
inline constexpr std::string_view kTextPathNote = "Type on a Path was left out.";

// Sketch object id (a layer's "do_objectID") to the object made for it.
using LayerIds = TextMap<mqli::Uuid>;

// An artboard met while the pages are mapped.
struct PendingArtboard {
  std::uint64_t page = 0;
  std::uint64_t position = 0;
  mqli::MqliArtboard artboard;
};

// The state of one import.
struct SketchImport {
  std::vector<std::string> notes;
  mqli::MqliDocument document;
  std::vector<PendingArtboard> artboards;
  TextMap<std::vector<std::uint8_t>> images;
  TextMap<mqli::Uuid> symbol_masters;
  TextMap<TextMap<std::string>> symbol_keys;
  TextMap<std::pair<double, double>> symbol_sizes;
};

// ---------------------------------------------------------------- JSON reads

// The readers of the Penpot importer: a member of an object or null, a
// number or the fallback, a text, and only the JSON value true.
using penpot::is_true;
using penpot::member;
using penpot::number_or;
using penpot::text_of;
[[nodiscard]] std::string_view text_or_empty(const json& value, std::string_view key);
// A whole number within the signed 32-bit range (a fractional-form whole
// value included); anything else 0.
[[nodiscard]] std::int32_t whole_number(const json& value, std::string_view key);

// ---------------------------------------------------------------- the file

[[nodiscard]] import::ImportResult import_file(const std::filesystem::path& path);
// `expansion_steps`, when given, receives what expanding the instances cost.
[[nodiscard]] import::ImportResult map_document(std::span<const std::uint8_t> bytes,
                                                std::uint64_t* expansion_steps = nullptr);

struct Frame {
  double x = 0, y = 0, width = 0, height = 0;
};
// The union of the frames of the object's "layers".
[[nodiscard]] Frame layers_bounds(const json& object);

// ---------------------------------------------------------------- geometry

struct LayerFrame {
  Frame frame;
  mqli::Matrix matrix;
};
// The layer's rectangle and the matrix carrying its local box (turned about
// its centre) into the parent's parent coordinates.
[[nodiscard]] LayerFrame layer_frame(const json& layer, const mqli::Matrix& parent);
// "{x, y}": two numbers, else (0, 0); a part that is no number reads 0.
[[nodiscard]] mqli::Point parse_point(std::string_view text);
void apply_layer_basics(const json& layer, mqli::MqliObject& object);
[[nodiscard]] mqli::MqliShape rectangle_shape(const json& layer, double width, double height);
[[nodiscard]] mqli::MqliPath points_to_path(const json& layer, SketchImport& import, double width,
                                            double height);

// ---------------------------------------------------------------- styles

[[nodiscard]] mqli::MqliColor colour(const json* object);
[[nodiscard]] mqli::BlendMode blend_mode(const json& context_settings);
[[nodiscard]] mqli::MqliPaint read_fill(const json& fill, SketchImport& import);
[[nodiscard]] mqli::MqliStroke read_border(const json& border, const json& options,
                                           SketchImport& import);
void apply_style(const json* style, mqli::MqliObject& object, SketchImport& import);

// ---------------------------------------------------------------- layers

void map_layer_list(SketchImport& import, const json& layers, const mqli::Uuid& parent,
                    const mqli::Matrix& transform, LayerIds* layer_ids);
void map_layer(SketchImport& import, const json& layer, const mqli::Uuid& parent,
               const mqli::Matrix& transform, LayerIds* layer_ids);
void map_text(SketchImport& import, const json& layer, const mqli::Uuid& parent,
              const mqli::Matrix& transform, LayerIds* layer_ids);
// Family and style from a font's name.
[[nodiscard]] std::pair<std::string, std::string> font_family_style(std::string_view name);

}  // namespace io::sketch
