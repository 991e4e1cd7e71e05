#pragma once

// What the Properties panel remembers between runs, kept in properties.json
// beside recent-colours.json in the session's settings folder. The reader
// never fails and never writes: every problem leaves a field at its
// default. The Properties host is the file's one writer.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app::props_host {

// Straight red, green, blue, alpha, each 0 to 1.
using RecentColour = std::array<float, 4>;

struct PropsSettings {
  std::uint64_t reference = 0;  // 0 to 8: the transform fields' reference point
  std::uint8_t align_target = 0;
  std::optional<std::uint32_t> panel_left;  // 180 to 480 pixels
  std::optional<std::uint32_t> panel_right;
  std::vector<std::string> recent_fonts;  // at most 8
  std::map<std::string, bool, std::less<>> view;
  std::map<std::string, bool, std::less<>> folded;
  bool link = false;
  bool scale_strokes = false;
  bool scale_corners = true;
  bool corners_linked = true;
  bool padding_sides = false;
  std::vector<RecentColour> recent_colours;  // at most 12, newest first
  std::filesystem::path path;                // properties.json, where the writer saves
  // Used by the panel while it runs; never read from or written to the file.
  std::optional<std::string> pending_font;
  std::optional<std::string> pending_section;
  std::uint32_t active_stroke = 0;  // the stroke list's panel position
  std::uint64_t counter = 0;

  friend bool operator==(const PropsSettings&, const PropsSettings&) = default;
};

inline constexpr std::uint32_t kPanelMinWidth = 180;
inline constexpr std::uint32_t kPanelMaxWidth = 480;
inline constexpr std::size_t kMaxRecentFonts = 8;
inline constexpr std::size_t kMaxRecentColours = 12;

// The settings of properties.json in `folder`; defaults for whatever is
// missing, unreadable or of the wrong type.
[[nodiscard]] PropsSettings load_props_settings(const std::filesystem::path& folder);
// recent-colours.json in `folder`: at most the first 12 entries; empty when
// the file is missing, unreadable or malformed.
[[nodiscard]] std::vector<RecentColour> load_recent_colours(const std::filesystem::path& folder);

// The file's text for `settings`, with the keys the reader takes.
[[nodiscard]] std::string props_settings_json(const PropsSettings& settings);
// Writes properties.json at `settings.path` (its folder made 0700 when
// missing, the file 0600); the sentence that says why it failed.
[[nodiscard]] std::expected<void, std::string> save_props_settings(const PropsSettings& settings);

}  // namespace app::props_host
