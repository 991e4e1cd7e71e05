// The path, compound, mask, boolean and export-collection commands: their
// phrases and handlers, which complete the command table.

#include <algorithm>
#include <string_view>

#include "commands/cmds/cmds.hpp"
#include "commands/cmds/pathops.hpp"
#include "commands/editable_path.hpp"
#include "commands/match.hpp"
#include "commands/node_edits.hpp"
#include "commands/select_ops.hpp"
#include "commands/tool_lookups.hpp"
#include "model/node.hpp"
#include "commands/cmds/args.hpp"

namespace commands::cmds {
namespace {

namespace ops = cmds::pathops;
using model::NodeId;

HandlerResult refuse(std::string_view text) {
  return std::unexpected(CommandError::message(std::string(text)));
}

HandlerResult edit_outcome(std::optional<ops::PathEdit> body, std::string_view refusal) {
  if (!body) return refuse(refusal);
  return CommandOutcome{CommandOutcome::Edit{std::move(body->tx), std::move(body->selection)}};
}

HandlerResult edit_outcome(ops::PathResult body) {
  if (!body) return refuse(body.error());
  return CommandOutcome{CommandOutcome::Edit{std::move(body->tx), std::move(body->selection)}};
}

HandlerResult setting_outcome(std::optional<model::tx::Tx> tx, std::string_view refusal) {
  if (!tx) return refuse(refusal);
  return CommandOutcome{CommandOutcome::Edit{std::move(*tx), std::nullopt}};
}

constexpr std::string_view kTwoShapes = ops::kSelectTwoShapes;
constexpr std::string_view kTwoObjects = "select two or more objects";
constexpr std::string_view kCompound = "select a compound path";
constexpr std::string_view kOpacityMask = "select an opacity mask";

template <ops::BooleanOp Op>
HandlerResult combine(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::combine_paths(ctx, Op));
}

// The offset distance: the first `d` that carries a plain number; 10
// otherwise. "-4" is typed as "subtract 4".
double offset_distance(std::span<const value::CommandArg> args) {
  const std::optional<NumberArg> d = number_arg(args, "d");
  return d ? signed_value(*d) : 10.0;
}

ops::AverageAxis average_axis(std::span<const value::CommandArg> args) {
  for (const value::CommandArg& arg : args) {
    if (arg.name != "axis") continue;
    std::optional<std::string> text = arg.value.text();
    if (const auto* c = std::get_if<value::ArgValue::Colour>(&arg.value.value)) {
      if (const auto* ref = std::get_if<value::ColourValue::TokenRef>(&c->colour.value)) {
        text = ref->text;
      }
    }
    if (!text) continue;
    if (pattern::folds_to(*text, "horizontal")) return ops::AverageAxis::Horizontal;
    if (pattern::folds_to(*text, "vertical")) return ops::AverageAxis::Vertical;
    return ops::AverageAxis::Both;
  }
  return ops::AverageAxis::Both;
}

HandlerResult outline_stroke(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::outline_stroke(ctx));
}
HandlerResult offset_path(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return edit_outcome(ops::offset_path(ctx, offset_distance(args)), "select a shape to offset");
}
HandlerResult simplify(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::simplify_paths(ctx, 1.0), "select a path to simplify");
}
HandlerResult join(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::join_paths(ctx));
}
HandlerResult average(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  return edit_outcome(ops::average_points(ctx, average_axis(args)),
                      "select a path with two or more anchors");
}
HandlerResult reverse(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::reverse_paths(ctx), "select a path to reverse");
}
HandlerResult pixel_perfect(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::make_pixel_perfect(ctx), "select a shape to snap");
}
HandlerResult compound_make(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::make_compound_path(ctx), kTwoShapes);
}
HandlerResult compound_release(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return edit_outcome(ops::release_compound_path(ctx), kCompound);
}
HandlerResult even_odd(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return setting_outcome(ops::set_even_odd(ctx, geom::FillRule::EvenOdd), kCompound);
}

HandlerResult wrap(const CommandContext& ctx, std::string_view label, std::string_view name,
                   model::NodeKind::Group kind) {
  auto made = select_ops::wrap_in_container(ctx.document, ctx.selection, label, name,
                                                   std::move(kind), ctx.owner);
  if (!made) return refuse(kTwoObjects);
  return CommandOutcome{CommandOutcome::Edit{std::move(made->tx), std::move(made->new_selection)}};
}
HandlerResult clip_make(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return wrap(ctx, "Make Clipping Mask", "Clip Group", model::NodeKind::Group{true, std::nullopt});
}
HandlerResult mask_make(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return wrap(ctx, "Make Mask", "Mask Group",
              model::NodeKind::Group{false, model::Mask{.clip = true, .inverted = false}});
}
HandlerResult clip_release(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return setting_outcome(ops::release_clipping_mask(ctx), "select a clipping mask");
}
HandlerResult mask_release(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return setting_outcome(ops::release_opacity_mask(ctx), kOpacityMask);
}
HandlerResult mask_invert(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return setting_outcome(ops::set_mask_inverted(ctx, true), kOpacityMask);
}
// The first selected mask group's clip setting, turned over, for all.
HandlerResult mask_clip(const CommandContext& ctx, std::span<const value::CommandArg>) {
  bool flag = true;
  for (NodeId id : ctx.selection) {
    const model::NodeEntry* e = ctx.document.node(id);
    const auto* g = e ? e->node->kind.get<model::NodeKind::Group>() : nullptr;
    if (g == nullptr || !g->mask) continue;
    flag = !g->mask->clip;
    break;
  }
  return setting_outcome(ops::set_mask_clip(ctx, flag), kOpacityMask);
}
HandlerResult export_collect(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return set_export_collected(ctx, true);
}
HandlerResult export_remove(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return set_export_collected(ctx, false);
}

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
    {"path.outline_stroke", kPathOutlineStrokePhrases, outline_stroke},
    {"path.offset", kPathOffsetPhrases, offset_path},
    {"path.simplify", kPathSimplifyPhrases, simplify},
    {"path.join", kPathJoinPhrases, join},
    {"path.average", kPathAveragePhrases, average},
    {"path.reverse", kPathReversePhrases, reverse},
    {"path.pixel_perfect", kPathPixelPerfectPhrases, pixel_perfect},
    {"compound.make", kCompoundMakePhrases, compound_make},
    {"compound.release", kCompoundReleasePhrases, compound_release},
    {"compound.even_odd", kCompoundEvenOddPhrases, even_odd},
    {"clip.release", kClipReleasePhrases, clip_release},
    {"mask.make", kMaskMakePhrases, mask_make},
    {"mask.release", kMaskReleasePhrases, mask_release},
    {"mask.clip", kMaskClipPhrases, mask_clip},
    {"mask.invert", kMaskInvertPhrases, mask_invert},
    {"export.collect", kExportCollectPhrases, export_collect},
    {"export.remove", kExportRemovePhrases, export_remove},
    {"clip.make", kClipMakePhrases, clip_make},
};

constexpr Command kAppended[] = {
    {.id = "path.unite", .label = "Unite", .phrases = kPathUnitePhrases, .group = "Menus", .handler = combine<ops::BooleanOp::Unite>, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.intersect", .label = "Intersect", .phrases = kPathIntersectPhrases, .group = "Menus", .handler = combine<ops::BooleanOp::Intersect>, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.minus_front", .label = "Minus Front", .phrases = kPathMinusFrontPhrases, .group = "Menus", .handler = combine<ops::BooleanOp::MinusFront>, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
    {.id = "path.exclude", .label = "Exclude", .phrases = kPathExcludePhrases, .group = "Menus", .handler = combine<ops::BooleanOp::Exclude>, .menu = 2, .section = 3, .modes = 11, .needs = CommandNeeds::Several, .kind = CommandKind::Edit, .edits_document = true},
};
// clang-format on

}  // namespace

HandlerResult set_export_collected(const CommandContext& ctx, bool value) {
  model::tx::Tx tx = begin_edit(ctx, value ? "Collect for Export" : "Remove from Export");
  bool changed = false;
  for (NodeId id : ctx.selection) {
    const model::NodeEntry* e = ctx.document.node(id);
    if (e == nullptr || e->node->export_asset == value) continue;
    tx = push_exported_node(std::move(tx), ctx, id, value);
    changed = true;
  }
  if (!changed) {
    return refuse(value ? "select what to collect for export"
                        : "select something collected for export");
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(tx), std::nullopt}};
}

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
  std::uint16_t last = 0;
  for (const Command& entry : table) {
    if (entry.menu == kAppended[0].menu) last = std::max(last, entry.order);
  }
  // Each boolean keeps its own slot after the menu's end, appended or not.
  for (std::uint16_t k = 0; k < std::size(kAppended); ++k) {
    Command entry = kAppended[k];
    const bool present =
        std::any_of(table.begin(), table.end(), [&](const Command& c) { return c.id == entry.id; });
    if (present) continue;
    entry.order = static_cast<std::uint16_t>(last + 1 + k);
    table.push_back(entry);
  }
}

}  // namespace commands::cmds
