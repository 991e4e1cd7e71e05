#pragma once

// The frame and document size presets in presets.json: per section
// ("documents", "frames") the hidden built-in names and the saved sizes.

#include <expected>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace suite::settings::presets {

// The presets, always with both sections; a missing or blank file reads as
// empty presets. The error is the file reader's sentence.
[[nodiscard]] std::expected<nlohmann::json, std::string> read(const std::filesystem::path& path);

// Only the sections present, each as {"hidden": [texts], "saved": [{"name",
// "width", "height", "unit"}]}: entries of another shape are left out.
[[nodiscard]] nlohmann::json normalise(const nlohmann::json& presets);

// The "name" texts of a section's "saved" array, in order; elements
// without one are skipped.
[[nodiscard]] std::vector<std::string> saved_names(const nlohmann::json& saved);

// Puts the sections present over those of the file, keeping every other
// member of it, and writes it with "version" 1.
[[nodiscard]] std::expected<void, std::string> write(const std::filesystem::path& path,
                                                     const nlohmann::json& presets);

}  // namespace suite::settings::presets
