#pragma once

// Excalidraw drawings (a JSON scene): rectangles, ellipses, diamonds, lines,
// arrows, freehand strokes, text, embedded pictures, frames and groups, on
// one layer, shifted so the content starts at (40, 40) in a document 40
// larger on every side.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/import/runtime.hpp"

namespace io::excalidraw {

inline constexpr std::uint64_t kFileLimit = 67'108'864;

// Reads the file (64 MiB at most) and maps it on the import worker; an
// error begins with the file name.
[[nodiscard]] import::ImportResult import_file(const std::filesystem::path& path);

// The scene's bytes as a document; "This is not a valid Excalidraw file."
// or "This Excalidraw file has no elements to import." otherwise.
[[nodiscard]] import::ImportResult read_document(std::string_view bytes, std::string_view layer_name);

// Fills the file's document and notes from the elements and the "files"
// member (null when missing). Never fails.
void map_scene(import::ImportedFile& file, std::string_view layer_name, const nlohmann::json& elements,
               const nlohmann::json& files);

// The stroke arrow of an arrowhead name, with the note for a diamond.
[[nodiscard]] mqli::ArrowKind arrowhead_kind(std::string_view name, std::vector<std::string>& notes);

}  // namespace io::excalidraw
