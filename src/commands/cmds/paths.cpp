// The path, compound, mask, boolean and export-collection commands: their
// phrases and handlers, which complete the command table.

#include <algorithm>
#include <string_view>

#include "commands/cmds/cmds.hpp"

namespace commands::cmds {
namespace {

// clang-format off
constexpr std::string_view kPathOutlineStrokePhrases[] = {"outline stroke"};
constexpr std::string_view kPathOffsetPhrases[] = {"offset path <d:length>"};
constexpr std::string_view kPathSimplifyPhrases[] = {"simplify", "simplify path"};
constexpr std::string_view kPathJoinPhrases[] = {"join", "join paths"};
constexpr std::string_view kPathAveragePhrases[] = {"average points"};
constexpr std::string_view kPathReversePhrases[] = {"reverse path", "reverse path direction"};
constexpr std::string_view kPathPixelPerfectPhrases[] = {"pixel perfect"};
constexpr std::string_view kCompoundMakePhrases[] = {"compound path"};
constexpr std::string_view kCompoundReleasePhrases[] = {"release compound path"};
constexpr std::string_view kCompoundEvenOddPhrases[] = {"even odd"};
constexpr std::string_view kClipReleasePhrases[] = {"release clipping mask"};
constexpr std::string_view kMaskMakePhrases[] = {"opacity mask"};
constexpr std::string_view kMaskReleasePhrases[] = {"release opacity mask"};
constexpr std::string_view kMaskClipPhrases[] = {"opacity mask clip"};
constexpr std::string_view kMaskInvertPhrases[] = {"invert opacity mask"};
constexpr std::string_view kExportCollectPhrases[] = {"collect for export"};
constexpr std::string_view kExportRemovePhrases[] = {"remove from export"};
constexpr std::string_view kClipMakePhrases[] = {"clipping mask"};
constexpr std::string_view kPathUnitePhrases[] = {"unite"};
constexpr std::string_view kPathIntersectPhrases[] = {"intersect"};
constexpr std::string_view kPathMinusFrontPhrases[] = {"minus front", "subtract"};
constexpr std::string_view kPathExcludePhrases[] = {"exclude"};

struct PathEntry {
  std::string_view id;
  std::span<const std::string_view> phrases;
  Handler handler;
};

constexpr PathEntry kCompleted[] = {
    {"path.outline_stroke", kPathOutlineStrokePhrases, not_available},
    {"path.offset", kPathOffsetPhrases, not_available},
    {"path.simplify", kPathSimplifyPhrases, not_available},
    {"path.join", kPathJoinPhrases, not_available},
    {"path.average", kPathAveragePhrases, not_available},
    {"path.reverse", kPathReversePhrases, not_available},
    {"path.pixel_perfect", kPathPixelPerfectPhrases, not_available},
    {"compound.make", kCompoundMakePhrases, not_available},
    {"compound.release", kCompoundReleasePhrases, not_available},
    {"compound.even_odd", kCompoundEvenOddPhrases, not_available},
    {"clip.release", kClipReleasePhrases, not_available},
    {"mask.make", kMaskMakePhrases, not_available},
    {"mask.release", kMaskReleasePhrases, not_available},
    {"mask.clip", kMaskClipPhrases, not_available},
    {"mask.invert", kMaskInvertPhrases, not_available},
    {"export.collect", kExportCollectPhrases, not_available},
    {"export.remove", kExportRemovePhrases, not_available},
    {"clip.make", kClipMakePhrases, not_available},
};

constexpr Command kAppended[] = {
    {.id = "path.unite", .label = "Unite", .phrases = kPathUnitePhrases, .group = "Menus", .handler = not_available, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.intersect", .label = "Intersect", .phrases = kPathIntersectPhrases, .group = "Menus", .handler = not_available, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.minus_front", .label = "Minus Front", .phrases = kPathMinusFrontPhrases, .group = "Menus", .handler = not_available, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.exclude", .label = "Exclude", .phrases = kPathExcludePhrases, .group = "Menus", .handler = not_available, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
};
// clang-format on

}  // namespace

void complete_path_commands(std::vector<Command>& table) {
  for (Command& entry : table) {
    for (const PathEntry& path : kCompleted) {
      if (entry.id != path.id) continue;
      entry.phrases = path.phrases;
      entry.handler = path.handler;
      entry.kind = CommandKind::Edit;
      entry.edits_document = true;
      entry.live_preview = false;
    }
  }
  std::uint16_t order = 0;
  for (const Command& entry : table) {
    if (entry.menu == kAppended[0].menu) order = std::max(order, entry.order);
  }
  for (Command entry : kAppended) {
    const bool present =
        std::any_of(table.begin(), table.end(), [&](const Command& c) { return c.id == entry.id; });
    if (present) continue;
    entry.order = ++order;
    table.push_back(entry);
  }
}

}  // namespace commands::cmds
