#pragma once

// The SVG importer: bytes of an SVG or SVGZ document to a file model with
// its notes. A well-formed document keeps its layers, groups and clip
// groups; a damaged one still gives its shapes, in one layer, with a note.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/import/runtime.hpp"
#include "io/import/doc.hpp"
#include "io/svg/nano.hpp"

namespace io::svg {

// Inflated SVGZ text is refused past this many bytes.
inline constexpr std::uint64_t kMaxInflatedBytes = 67'108'864;
// Neither side of a drawing may be larger.
inline constexpr double kMaxSide = 1'000'000;

inline constexpr std::string_view kNotSvg = "This is not an SVG file.";
inline constexpr std::string_view kSvgzDamaged = "This .svgz could not be decompressed.";
inline constexpr std::string_view kSvgzTooLarge = "This .svgz is too large to import.";
inline constexpr std::string_view kNoSize =
    "The SVG has no size: give it a viewBox, or width and height.";
inline constexpr std::string_view kTooLarge =
    "The SVG is larger than Marqueline\u2019s tested maximum of 1,000,000 points a side.";
inline constexpr std::string_view kFlatNote =
    "The SVG\u2019s structure couldn\u2019t be read, so its shapes are in one layer and its text "
    "and images were left out.";

// `import_name` names the layer that takes top-level content outside
// layers. `base_folder` is where linked pictures would be looked up.
[[nodiscard]] import::ImportResult import_svg(std::span<const std::uint8_t> bytes,
                                              const std::optional<std::filesystem::path>& base_folder,
                                              std::string_view import_name);

// The file read under the import limit, imported on the import thread;
// errors name the file.
[[nodiscard]] import::ImportResult import_svg_file(const std::filesystem::path& path);

// SVG that arrived as text (paste, agents), imported on the import thread
// into the layer "Layer 1"; errors name no file, and no linked file is read.
[[nodiscard]] import::ImportResult import_svg_text(std::string_view text);

}  // namespace io::svg

namespace io::svg::build {

// A path object of the geometry, its paints placed against its own bounds.
// Takes the geometry's path over.
[[nodiscard]] mqli::MqliObject path_object(nano::SvgNodeGeometry geometry);
void apply_paints(mqli::MqliObject& object, const nano::SvgNodeGeometry& geometry,
                  const import::doc::Rect& box, const mqli::Matrix& matrix, double scale);
[[nodiscard]] mqli::MqliPaint convert_paint(const nano::SvgPaint& paint,
                                           const import::doc::Rect& box, const mqli::Matrix& matrix);

}  // namespace io::svg::build
