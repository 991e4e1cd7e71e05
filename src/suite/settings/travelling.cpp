#include "suite/settings/travelling.hpp"

#include <fmt/format.h>

namespace suite::settings {
namespace {

constexpr TravellingRow kRows[] = {
    {"keyboardIncrement", "Preferences", "Keyboard increment"},
    {"historyLimit", "Preferences", "History states"},
    {"layerNamingConvention", "Preferences", "Layer naming convention"},
    {"jpegExportQuality", "Preferences", "JPEG export quality"},
    {"agent/showTerminal", "Preferences", "Show the agent's terminal"},
    {"agent/timeoutSeconds", "Preferences", "Agent timeout (seconds)"},
    {"roast/heat", "Preferences", "Roast heat"},
    {"screenExport/scales", "Preferences", "Export for Screens scales"},
    {"screenExport/formats", "Preferences", "Export for Screens formats"},
    {"shareDeviceFormat", "Preferences", "Send to a device: format"},
    {"keyboardShortcuts.v1", "Shortcuts", "Remapped keys"},
    {"showsLayersPanel", "Workspace", "Layers panel shown"},
    {"showsPropertiesPanel", "Workspace", "Properties panel shown"},
    {"panelWidth", "Workspace", "Panel width"},
    {"panelSplitState", "Workspace", "Panel layout"},
    {"toolPreset", "Workspace", "Tool rail (Basic or Advanced)"},
    {"toolSlot/", "Workspace", "Tool on the rail", true},
    {"referencePoint", "Workspace", "Transform reference point"},
    {"view/contextualTaskBar", "Workspace", "Contextual task bar"},
    {"view/pageWorkspaces", "Workspace", "Pages as Workspaces"},
    {"view/taskBarOffset", "Workspace", "Task bar position"},
    {"view/taskBarPinned", "Workspace", "Task bar pinned"},
    {"view/taskBarPinnedAt", "Workspace", "Task bar pinned position"},
    {"properties/constrainProportions", "Workspace", "Constrain proportions"},
    {"properties/scaleStrokes", "Workspace", "Scale strokes"},
    {"properties/scaleCorners", "Workspace", "Scale corners"},
    {"properties/framePresetGroup", "Workspace", "Frame presets group"},
    {"properties/characterShowsMore", "Workspace", "Character section: more options"},
    {"properties/collapsed/", "Workspace", "Properties section folded", true},
    {"swatches", "Swatches", "Swatch library"},
};

}  // namespace

std::span<const TravellingRow> travelling_settings() {
  return kRows;
}

const TravellingRow* travelling_row(std::string_view key) {
  for (const TravellingRow& row : kRows) {
    if (row.prefix ? key.size() > row.key.size() && key.starts_with(row.key) : key == row.key)
      return &row;
  }
  return nullptr;
}

std::string label_for_key(std::string_view key) {
  const TravellingRow* row = travelling_row(key);
  if (row == nullptr) return std::string(key);
  if (!row->prefix) return std::string(row->label);
  return fmt::format("{}: {}", row->label, key.substr(row->key.size()));
}

}  // namespace suite::settings
