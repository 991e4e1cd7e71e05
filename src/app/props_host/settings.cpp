#include "app/props_host/settings.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/app_dirs.hpp"
#include "base/atomic_write.hpp"
#include "base/json.hpp"

namespace app::props_host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both files are a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// A FIFO or device named like the file never blocks the reader.
std::optional<std::string> read_small_file(const fs::path& path) {
  auto text = base::read_regular_file(path, kMaxFileBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<json> read_json(const fs::path& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  auto parsed = base::json::parse(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

void take_bool(const json& obj, const char* key, bool& field) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_boolean()) field = it->get<bool>();
}

std::optional<std::uint32_t> panel_width(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(it->get<std::uint64_t>(), kPanelMinWidth, kPanelMaxWidth));
  }
  if (it->is_number_integer()) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(it->get<std::int64_t>(), kPanelMinWidth, kPanelMaxWidth));
  }
  return std::nullopt;
}

void take_flags(const json& obj, const char* key, std::map<std::string, bool, std::less<>>& out) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_object()) return;
  for (const auto& [name, value] : it->items()) {
    if (value.is_boolean()) out[name] = value.get<bool>();
  }
}

json flags_json(const std::map<std::string, bool, std::less<>>& flags) {
  json out = json::object();
  for (const auto& [name, on] : flags) out[name] = on;
  return out;
}

}  // namespace

std::vector<RecentColour> load_recent_colours(const fs::path& folder) {
  auto doc = read_json(folder / "recent-colours.json");
  if (!doc || !doc->is_array()) return {};
  std::vector<RecentColour> out;
  for (const json& entry : *doc) {
    if (out.size() == kMaxRecentColours) break;
    if (!entry.is_array() || entry.size() != 4) return {};
    RecentColour colour{};
    for (std::size_t i = 0; i < 4; ++i) {
      const json& c = entry[i];
      if (!c.is_number_unsigned() || c.get<std::uint64_t>() > 255) return {};
      colour[i] = static_cast<float>(c.get<std::uint64_t>()) / 255.0f;
    }
    out.push_back(colour);
  }
  return out;
}

PropsSettings load_props_settings(const fs::path& folder) {
  PropsSettings s;
  s.path = folder / "properties.json";
  s.recent_colours = load_recent_colours(folder);
  auto doc = read_json(s.path);
  if (!doc || !doc->is_object()) return s;
  const json& obj = *doc;

  if (auto it = obj.find("reference"); it != obj.end() && it->is_number_unsigned()) {
    if (const auto r = it->get<std::uint64_t>(); r <= 8) s.reference = r;
  }
  take_bool(obj, "link", s.link);
  take_bool(obj, "scaleStrokes", s.scale_strokes);
  take_bool(obj, "scaleCorners", s.scale_corners);
  take_bool(obj, "paddingSides", s.padding_sides);
  take_bool(obj, "cornersLinked", s.corners_linked);
  if (auto it = obj.find("alignTarget"); it != obj.end() && it->is_number_unsigned()) {
    s.align_target = it->get<std::uint64_t>() != 0 ? 1 : 0;
  }
  take_flags(obj, "view", s.view);
  s.panel_left = panel_width(obj, "panelLeft");
  s.panel_right = panel_width(obj, "panelRight");
  if (auto it = obj.find("recentFonts"); it != obj.end() && it->is_array()) {
    for (const json& font : *it) {
      if (s.recent_fonts.size() == kMaxRecentFonts) break;
      if (font.is_string()) s.recent_fonts.push_back(font.get<std::string>());
    }
  }
  take_flags(obj, "folded", s.folded);
  return s;
}

std::string props_settings_json(const PropsSettings& s) {
  json out = json::object();
  out["reference"] = s.reference;
  out["link"] = s.link;
  out["scaleStrokes"] = s.scale_strokes;
  out["scaleCorners"] = s.scale_corners;
  out["paddingSides"] = s.padding_sides;
  out["cornersLinked"] = s.corners_linked;
  out["alignTarget"] = s.align_target;
  out["view"] = flags_json(s.view);
  if (s.panel_left) out["panelLeft"] = *s.panel_left;
  if (s.panel_right) out["panelRight"] = *s.panel_right;
  const std::size_t fonts = std::min(s.recent_fonts.size(), kMaxRecentFonts);
  out["recentFonts"] = std::vector<std::string>(s.recent_fonts.begin(),
                                                s.recent_fonts.begin() +
                                                    static_cast<std::ptrdiff_t>(fonts));
  out["folded"] = flags_json(s.folded);
  return out.dump(2) + "\n";
}

std::expected<void, std::string> save_props_settings(const PropsSettings& settings) {
  if (settings.path.empty()) return std::unexpected("The Properties settings have no file.");
  if (auto made = base::create_private_dirs(settings.path.parent_path()); !made) {
    return std::unexpected(base::message(made.error()));
  }
  if (auto written = base::atomic_write(settings.path, props_settings_json(settings)); !written) {
    return std::unexpected(base::message(written.error()));
  }
  return {};
}

}  // namespace app::props_host
