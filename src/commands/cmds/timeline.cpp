// The page timeline: its length, its animated objects, the Browser View it
// plays, the player's requests and the commands that steer them.

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "commands/cmds/motion.hpp"
#include "commands/cmds/motion_args.hpp"
#include "commands/geometry.hpp"
#include "model/census.hpp"
#include "model/frame_index.hpp"
#include "model/motion/length_setting.hpp"
#include "model/node.hpp"

namespace commands::cmds::motion {
namespace {

using model::NodeId;
using model::tx::Tx;

constexpr double kDefaultLengthMs = 2400.0;
constexpr double kShortestMs = 1000.0;
constexpr double kMinSpeed = 0.05;
constexpr double kMaxSpeed = 8.0;

std::optional<double> stored_length(const model::Document& doc) {
  if (!model::motion::has_length_setting(doc)) return std::nullopt;
  return doc.attrs.get("motion")->at("length").get<double>();
}

bool animated(const model::Node& node) {
  return node.motion && (!node.motion->tracks.empty() || node.motion->path);
}

bool browser_view_frame(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry != nullptr && entry->node->browser_view &&
         model::BrowserView::in_use(*entry->node->browser_view);
}

// The page's nodes that carry motion, in page order: from the document's
// index of such nodes, so the cost is theirs, not the page's.
std::vector<NodeId> with_motion_on(const model::Document& doc, model::PageId page) {
  // Each node's place is found once, not once per comparison: the timeline
  // asks for this on every frame it draws.
  std::vector<std::pair<std::vector<std::size_t>, NodeId>> placed;
  for (const NodeId id : *model::animated_node_ids(doc)) {
    if (doc.page_of(id) == page) placed.emplace_back(model::page_order_path(doc, id), id);
  }
  std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    if (a.first.empty() || b.first.empty()) return a.second < b.second;
    return a.first < b.first;
  });
  std::vector<NodeId> out;
  out.reserve(placed.size());
  for (const auto& p : placed) out.push_back(p.second);
  return out;
}

}  // namespace

double timeline_length(const model::Document& doc, model::PageId page) {
  double latest = 0.0;
  for (NodeId id : with_motion_on(doc, page)) {
    latest = std::max(latest, Motion::duration(*doc.node(id)->node->motion));
  }
  const double rounded = std::ceil(latest / 100.0) * 100.0;
  const double floor = stored_length(doc).value_or(kDefaultLengthMs);
  return std::max({floor, rounded, kShortestMs});
}

std::vector<NodeId> animated_descendants(const model::Document& doc, model::PageId page) {
  std::vector<NodeId> out = with_motion_on(doc, page);
  std::erase_if(out, [&](NodeId id) { return !animated(*doc.node(id)->node); });
  return out;
}

std::expected<NodeId, std::string> timeline_browser_view(const model::Document& doc,
                                                         model::PageId page,
                                                         std::span<const NodeId> selection,
                                                         std::optional<NodeId> given) {
  if (given) return *given;
  for (NodeId id : selection) {
    if (browser_view_frame(doc, id)) return id;
  }
  std::optional<NodeId> found;
  for (NodeId id : descendant_ids(doc, page)) {
    if (!browser_view_frame(doc, id)) continue;
    if (found) return std::unexpected(std::string("Select a Browser View first."));
    found = id;
  }
  if (!found) {
    return std::unexpected(
        std::string("There is no Browser View on this page. Add one, then open the timeline."));
  }
  return *found;
}

void apply(TimelinePlayer& player, const Playback& request, double length) {
  const auto play = [&] {
    // At the end, or within half a millisecond of it, playing starts over.
    if (player.playhead >= length - 0.5) player.playhead = 0.0;
    player.playing = true;
  };
  std::visit(
      [&]<class R>(const R& r) {
        if constexpr (std::is_same_v<R, Playback::Seek>) {
          player.playing = false;
          player.clock_mark = 0;
          player.playhead = std::min(std::max(length, 0.0), std::max(r.ms, 0.0));
        } else if constexpr (std::is_same_v<R, Playback::Play>) {
          play();
        } else if constexpr (std::is_same_v<R, Playback::Pause>) {
          player.playing = false;
          player.clock_mark = 0;
        } else if constexpr (std::is_same_v<R, Playback::PlayPause>) {
          if (player.playing) {
            player.playing = false;
          } else {
            play();
          }
        } else if constexpr (std::is_same_v<R, Playback::ToggleLoop>) {
          player.loop = !player.loop;
        } else if constexpr (std::is_same_v<R, Playback::ToggleAutoKey>) {
          player.auto_key = !player.auto_key;
        } else if constexpr (std::is_same_v<R, Playback::ToggleMotionPaths>) {
          player.motion_paths_shown = !player.motion_paths_shown;
        } else if constexpr (std::is_same_v<R, Playback::ToggleOnionSkin>) {
          player.onion_skin = !player.onion_skin;
        } else {
          static_assert(std::is_same_v<R, Playback::Speed>);
          player.speed = std::min(kMaxSpeed, std::max(kMinSpeed, r.rate));
        }
      },
      request.request);
}

HandlerResult scrub(const CommandContext&, std::span<const value::CommandArg> args) {
  const auto typed = number_arg(args, "t");
  if (!typed) return refuse("go to when?");
  // The typed operator is not applied: "+500ms" and "-500ms" both go to 500.
  const double time = typed->value > 0.0 ? typed->value : 0.0;
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{Playback{Playback::Seek{time}}}}};
}

HandlerResult speed(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto typed = number_arg(args, "n");
  if (!typed) return refuse("how fast?");
  const double rate = related(ctx.player.speed, *typed);
  if (!(rate >= kMinSpeed && rate <= kMaxSpeed)) return refuse("speed is 0.05 to 8");
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{Playback{Playback::Speed{rate}}}}};
}

HandlerResult length(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto typed = number_arg(args, "t");
  if (!typed) return refuse("how long?");
  const double current = timeline_length(ctx.document, ctx.page);
  const double wanted = related(current, *typed);
  if (!(wanted >= 300.0 && wanted <= 10000.0)) return refuse("the length is 0.3 to 10 seconds");
  Tx tx = begin_edit(ctx, "Animation length");
  tx.push(model::motion::set_length_setting(ctx.document, wanted));
  const double factor = wanted / current;
  for (NodeId id : animated_descendants(ctx.document, ctx.page)) {
    tx = push_set_motion(std::move(tx), id,
                         Motion::scale_times(*ctx.document.node(id)->node->motion, factor));
  }
  return edit(std::move(tx));
}

}  // namespace commands::cmds::motion
