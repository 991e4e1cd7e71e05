#pragma once

// Penpot exports (.penpot): a zip archive of a JSON manifest, one JSON
// document per page and per shape, and the bytes of embedded pictures,
// mapped into a file-model document with its pages, frames, shapes, text,
// pictures and components, plus a note for each thing left out.
//
// Only the manifest can fail an import; every page and shape after it
// degrades instead: unreadable members are skipped, walks are bounded in
// depth and take each shape once, and component expansion is bounded.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "io/import/runtime.hpp"
#include "io/penpot/context.hpp"

namespace io::penpot {

inline constexpr std::uint64_t kFileLimit = 268'435'456;

inline constexpr std::string_view kNotZip = "This is not a valid .penpot file (a zip archive).";
inline constexpr std::string_view kOlderExport =
    "This looks like an older Penpot export this app can't read. Re-export it from a current "
    "Penpot (File \u25b8 Download \u25b8 Penpot file).";
inline constexpr std::string_view kBadManifest =
    "This .penpot file's manifest.json is not valid JSON.";
inline constexpr std::string_view kNoFiles = "This .penpot file's manifest lists no files.";

inline constexpr std::string_view kLibrariesNote =
    "This file's linked libraries were left out; only the file itself was imported.";
inline constexpr std::string_view kDepthNote =
    "Some shapes were nested too deeply and were left out.";
inline constexpr std::string_view kCycleNote =
    "Some shapes listed themselves or appeared twice; each was imported once.";
inline constexpr std::string_view kTooLargeJsonNote =
    "Some pages or shapes were too large to read and were left out.";
inline constexpr std::string_view kNoEquivalentNote =
    "Some shapes had no equivalent and were left out.";
inline constexpr std::string_view kRawSvgNote = "Embedded raw SVG content was left out.";
inline constexpr std::string_view kMissingImageNote =
    "An embedded image could not be found and was left out.";
inline constexpr std::string_view kGridNote =
    "Grid layout was left out; its content kept its absolute position.";
inline constexpr std::string_view kImageFillNote = "Image and pattern fills were left out.";
inline constexpr std::string_view kShadowNote = "Shadows were left out.";
inline constexpr std::string_view kBlurNote = "Blur was left out.";
inline constexpr std::string_view kVerticalAlignNote =
    "Vertical text alignment (center/bottom in the box) was left out.";
inline constexpr std::string_view kMainMissingNote =
    "A component instance's original component wasn't found in this file; it stayed a plain group.";
inline constexpr std::string_view kResizedNote =
    "Some component copies were resized or rotated from their main component; they stayed plain "
    "groups.";
inline constexpr std::string_view kLayersDifferNote =
    "Some component copies had layers that differ from their main component; they follow the main "
    "component.";

// ---------------------------------------------------------------- the file

// Reads the file under the 256 MiB limit and maps it on the import thread;
// errors name the file.
[[nodiscard]] import::ImportResult import_file(const std::filesystem::path& path);
[[nodiscard]] import::ImportResult read_export(std::span<const std::uint8_t> bytes);
void map_file(PenpotImport& import);
void map_children(PenpotImport& import, const json& children, const PenpotShapeMap& shapes,
                  const mqli::Uuid& parent);

// Stable by ascending order key.
void sort_shapes_by_index(std::vector<json>& shapes);
// No "parentId" text, an empty one, or one that names no shape of the page.
[[nodiscard]] bool is_top_level_shape(const PenpotShapeMap& shapes, std::string_view id);

// ---------------------------------------------------------------- shapes

void map_shape(PenpotImport& import, const json& shape, const PenpotShapeMap& shapes,
               const mqli::Uuid& parent);
void map_text(PenpotImport& import, const json& shape, const mqli::Uuid& parent);
void read_common(const json& shape, mqli::MqliObject& object);
void place(PenpotImport& import, mqli::MqliObject object, const json& shape,
           const mqli::Uuid& parent);

// cos and sin of "rotation", exact at the quarter turns.
[[nodiscard]] std::pair<double, double> rotation_pair(double degrees);
// The local box 0..w by 0..h onto the shape's box turned about its centre.
[[nodiscard]] mqli::Matrix placement(double x, double y, double w, double h, double degrees);
// The turn about the box centre in page coordinates.
[[nodiscard]] mqli::Matrix centre_rotation(double x, double y, double w, double h, double degrees);
[[nodiscard]] mqli::BlendMode blend_mode(std::string_view penpot);

// ---------------------------------------------------------------- styles

struct Box {
  double x = 0, y = 0, width = 0, height = 0;
};
struct PaintKeys {
  std::string_view colour, opacity, gradient, picture;
};
inline constexpr PaintKeys kFillKeys{"fillColor", "fillOpacity", "fillColorGradient", "fillImage"};
inline constexpr PaintKeys kStrokeKeys{"strokeColor", "strokeOpacity", "strokeColorGradient",
                                       "strokeImage"};

// Red, green and blue from the text (black when it does not parse), alpha
// from the opacity.
[[nodiscard]] mqli::MqliColor colour(const json* text, double opacity);
[[nodiscard]] mqli::MqliPaint read_paint(PenpotImport& import, const json& entry,
                                         const PaintKeys& keys, const Box& box);
void read_styles(PenpotImport& import, const json& shape, mqli::MqliObject& object);
[[nodiscard]] mqli::MqliAutoLayout read_flex_layout(const json& frame);

// ---------------------------------------------------------------- components

void read_component_info(PenpotImport& import, const json& shape, mqli::MqliObject& object);
void link_copies(PenpotImport& import);

}  // namespace io::penpot
