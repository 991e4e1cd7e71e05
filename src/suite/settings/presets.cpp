#include "suite/settings/presets.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "project/util.hpp"
#include "suite/util.hpp"

namespace suite::settings::presets {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kSections[] = {"documents", "frames"};

json section(const json& value) {
  json hidden = json::array();
  json saved = json::array();
  if (value.is_object()) {
    if (const auto h = value.find("hidden"); h != value.end() && h->is_array())
      for (const json& name : *h)
        if (name.is_string()) hidden.push_back(name);
    if (const auto s = value.find("saved"); s != value.end() && s->is_array()) {
      for (const json& entry : *s) {
        if (!entry.is_object()) continue;
        const auto name = entry.find("name");
        const auto width = entry.find("width");
        const auto height = entry.find("height");
        const auto unit = entry.find("unit");
        if (name == entry.end() || !name->is_string() || width == entry.end() ||
            !width->is_number() || height == entry.end() || !height->is_number() ||
            unit == entry.end() || !unit->is_string())
          continue;
        saved.push_back(json{{"name", *name}, {"width", *width}, {"height", *height}, {"unit", *unit}});
      }
    }
  }
  return json{{"hidden", std::move(hidden)}, {"saved", std::move(saved)}};
}

}  // namespace

json normalise(const json& presets) {
  json out = json::object();
  if (!presets.is_object()) return out;
  for (const char* name : kSections)
    if (const auto it = presets.find(name); it != presets.end()) out[name] = section(*it);
  return out;
}

std::vector<std::string> saved_names(const json& saved) {
  std::vector<std::string> out;
  if (!saved.is_array()) return out;
  for (const json& e : saved) {
    if (!e.is_object()) continue;
    if (const auto n = e.find("name"); n != e.end() && n->is_string()) out.push_back(n->get<std::string>());
  }
  return out;
}

std::expected<json, std::string> read(const fs::path& path) {
  auto file = util::read_json_object_file(path);
  if (!file) return std::unexpected(file.error());
  json out = *file ? normalise(**file) : json::object();
  for (const char* name : kSections)
    if (!out.contains(name)) out[name] = section(json());
  return out;
}

std::expected<void, std::string> write(const fs::path& path, const json& presets) {
  auto file = util::read_json_object_file(path);
  if (!file)
    return std::unexpected(fmt::format(
        "Could not save: {} exists but can't be read as presets. Fix or move it, then try again.",
        path.string()));
  json out = *file ? std::move(**file) : json::object();
  const json sections = normalise(presets);
  for (const auto& [name, value] : sections.items()) out[name] = value;
  out["version"] = 1;
  std::string text;
  project::util::write_pretty(out, text);
  if (auto written = base::atomic_write(path, text, project::util::state_file_options());
      !written) {
    return std::unexpected(fmt::format("Could not write {}: {}", path.string(),
                                       base::error_code(written.error()).message()));
  }
  return {};
}

}  // namespace suite::settings::presets
