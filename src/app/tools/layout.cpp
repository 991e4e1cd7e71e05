#include "app/tools/layout.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <variant>

#include <fmt/format.h>

#include "app/session/session.hpp"
#include "base/utf8.hpp"
#include "commands/geometry.hpp"
#include "commands/line.hpp"
#include "commands/registry.hpp"
#include "model/board.hpp"

namespace app::tools::layout {

namespace {

// The unlocked objects a structure tool acts on, from a copy of the target
// document.
Result<std::vector<NodeId>> chosen(const model::Document& doc, const session::Session& session,
                                   const Json& params, bool required) {
  auto targets = target_ids(doc, session, params, required);
  if (!targets) return std::unexpected(targets.error());
  return unlocked_ids(doc, *targets);
}

Result<session::CommandRun> run(session::Session& session, const EditOrigin& origin,
                                std::string_view id, std::vector<NodeId> selection,
                                std::span<const commands::value::CommandArg> args = {}) {
  auto done = session.run_command_with(id, origin.owner_name(), std::move(selection), args);
  if (!done) return std::unexpected(edit_error(session, origin, done.error()));
  return std::move(*done);
}

}  // namespace

ToolResult arrange(session::Session& session, const EditOrigin& origin, const Json& params) {
  static const std::vector<std::string_view> kOrders = {"bringToFront", "bringForward",
                                                        "sendBackward", "sendToBack"};
  static constexpr std::string_view kCommands[] = {"arrange.front", "arrange.forward",
                                                   "arrange.backward", "arrange.back"};
  auto order = param_choice(params, "order", kOrders, true);
  if (!order) return std::unexpected(order.error());
  const model::Document doc = target_document(session, origin);
  auto objects = chosen(doc, session, params, false);
  if (!objects) return std::unexpected(objects.error());
  if (auto done = run(session, origin, kCommands[**order], *objects); !done) {
    return std::unexpected(done.error());
  }
  return Json{{"ids", id_texts(target_document(session, origin), *objects)}};
}

ToolResult group(session::Session& session, const EditOrigin& origin, const Json& params) {
  const model::Document doc = target_document(session, origin);
  auto objects = chosen(doc, session, params, true);
  if (!objects) return std::unexpected(objects.error());
  auto name = optional_str(params, "name");
  if (!name) return std::unexpected(name.error());
  std::vector<commands::value::CommandArg> args;
  if (*name && !is_blank(**name)) {
    std::string escaped;
    for (char c : **name) {
      if (c == '"') escaped += '\\';
      escaped += c;
    }
    // Through the command's own typed phrase, so the name argument is the
    // one a person typing it would give; nothing of this run is applied.
    commands::CommandEnv env = session.command_env();
    env.owner = origin.owner;
    env.selection = *objects;
    const commands::CommandContext ctx(std::move(env), doc);
    auto parsed = commands::registry::run_line(session.command_table(),
                                               fmt::format("group as \"{}\"", escaped), ctx);
    if (auto* outcome = std::get_if<commands::registry::LineOutcome>(&parsed);
        outcome && !outcome->steps.empty()) {
      args = std::move(outcome->steps.front().args);
    }
  }
  auto done = run(session, origin, "object.group", *objects, args);
  if (!done) return std::unexpected(done.error());
  if (!done->selection || done->selection->empty()) return Json{{"id", nullptr}};
  return Json{{"id", id_text(target_document(session, origin), done->selection->front())}};
}

ToolResult ungroup(session::Session& session, const EditOrigin& origin, const Json& params) {
  const model::Document doc = target_document(session, origin);
  auto objects = chosen(doc, session, params, true);
  if (!objects) return std::unexpected(objects.error());
  std::vector<NodeId> groups;
  for (NodeId id : *objects) {
    const model::NodeEntry* e = doc.node(id);
    if (e && e->node->kind.tag() == model::NodeKind::Tag::Group) groups.push_back(id);
  }
  if (groups.empty()) return std::unexpected(bad_params("None of those objects is a group."));
  std::vector<NodeId> released;
  for (NodeId id : in_stacking_order(doc, *objects)) {
    const model::NodeEntry* e = doc.node(id);
    if (std::find(groups.begin(), groups.end(), id) != groups.end()) {
      for (std::size_t i = 0; i < e->children.size(); ++i) released.push_back(e->children[i]);
    } else {
      released.push_back(id);
    }
  }
  if (auto done = run(session, origin, "object.ungroup", groups); !done) {
    return std::unexpected(done.error());
  }
  const model::Document& after = target_document(session, origin);
  std::erase_if(released, [&](NodeId id) { return after.node(id) == nullptr; });
  return Json{{"ids", id_texts(after, released)}};
}

ToolResult delete_objects(session::Session& session, const EditOrigin& origin, const Json& params) {
  const model::Document doc = target_document(session, origin);
  auto objects = chosen(doc, session, params, true);
  if (!objects) return std::unexpected(objects.error());
  if (auto done = run(session, origin, "edit.delete", *objects); !done) {
    return std::unexpected(done.error());
  }
  return Json{{"deleted", id_texts(doc, *objects)}};
}

ToolResult rename(session::Session& session, const EditOrigin& origin, const Json& params) {
  const Json& names = member(params, "names");
  if (!names.is_object() || names.empty()) {
    return std::unexpected(bad_params("names maps object ids to their new names."));
  }
  const model::Document doc = target_document(session, origin);
  NodeEdits edits;
  std::size_t count = 0;
  for (const auto& [key, value] : names.items()) {
    const auto id = resolve_id(doc, key);
    if (!id) return std::unexpected(bad_params(fmt::format("No object has the id {}.", key)));
    const std::string name =
        collapse_whitespace(value.is_string() ? value.get_ref<const std::string&>() : "");
    if (name.empty()) {
      return std::unexpected(bad_params(fmt::format("{}'s new name is empty.", key)));
    }
    model::Node* node = edits.node_mut(doc, *id);
    node->name = model::SharedText(base::truncate_chars(name, 120));
    ++count;
  }
  model::tx::Tx tx = make_history_entry(origin, "Rename");
  std::move(edits).into_tx(tx);
  if (auto done = commit(session, origin, std::move(tx), "object.rename"); !done) {
    return std::unexpected(done.error());
  }
  return Json{{"renamed", count}};
}

// ---------------------------------------------------------------- align and distribute

std::optional<geom::Rect> align_frame_bounds(const model::Document& doc, model::PageId page,
                                             std::optional<NodeId> first) {
  if (first) {
    std::size_t steps = doc.nodes_iter().size() + 1;
    const model::NodeEntry* e = doc.node(*first);
    while (e && steps-- > 0) {
      const auto parent = e->parent.node_id();
      if (!parent) break;
      if (doc.is_board(*parent)) {
        if (const auto info = doc.board_info(*parent)) return info->bounds;
      }
      e = doc.node(*parent);
    }
  }
  for (NodeId board : doc.boards(page)) {
    if (first && board == *first) continue;
    if (const auto info = doc.board_info(board)) return info->bounds;
  }
  return std::nullopt;
}

std::vector<NodeId> centre_order(const model::Document& doc, const std::vector<NodeId>& ids,
                                 int axis) {
  std::vector<std::pair<double, NodeId>> keyed;
  keyed.reserve(ids.size());
  for (NodeId id : ids) {
    const geom::Rect b = commands::node_world_bounds(doc, id);
    keyed.emplace_back(axis == 0 ? (b.x0 + b.x1) / 2.0 : (b.y0 + b.y1) / 2.0, id);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::strong_order(a.first, b.first) < 0;
  });
  std::vector<NodeId> out;
  out.reserve(keyed.size());
  for (const auto& [c, id] : keyed) out.push_back(id);
  return out;
}

Result<void> commit_moves(session::Session& session, const EditOrigin& origin,
                          const model::Document& doc, const std::vector<Move>& moves,
                          std::string_view label) {
  NodeEdits edits;
  for (const Move& m : moves) {
    if (m.dx * m.dx + m.dy * m.dy == 0.0) continue;
    model::Node* node = edits.node_mut(doc, m.id);
    if (!node) continue;
    const geom::Vec2 d = commands::page_offset_to_parent(doc, m.id, m.dx, m.dy);
    node->transform.e += d.x;
    node->transform.f += d.y;
  }
  if (edits.empty()) return {};
  model::tx::Tx tx = make_history_entry(origin, label);
  std::move(edits).into_tx(tx);
  return commit(session, origin, std::move(tx), "arrange.align");
}

namespace {

// Steps 2 to 4 of both tools: the unlocked targets, outermost only.
Result<std::vector<NodeId>> movable(const model::Document& doc, const session::Session& session,
                                    const Json& params) {
  auto objects = chosen(doc, session, params, false);
  if (!objects) return std::unexpected(objects.error());
  return outermost(doc, *objects);
}

}  // namespace

ToolResult align(session::Session& session, const EditOrigin& origin, const Json& params) {
  static const std::vector<std::string_view> kEdges = {"left", "horizontalCenter", "right",
                                                       "top",  "verticalCenter",   "bottom"};
  auto edge = param_choice(params, "edge", kEdges, true);
  if (!edge) return std::unexpected(edge.error());
  auto target = param_choice(params, "target", {"selection", "frame"}, false);
  if (!target) return std::unexpected(target.error());
  const model::Document doc = target_document(session, origin);
  auto objects = movable(doc, session, params);
  if (!objects) return std::unexpected(objects.error());
  auto page_text = optional_str(params, "page");
  if (!page_text) return std::unexpected(page_text.error());
  auto page = resolve_page(
      doc, session, *page_text ? std::optional<std::string_view>(**page_text) : std::nullopt);
  if (!page) return std::unexpected(page.error());

  const auto frame = align_frame_bounds(doc, *page, objects->front());
  const bool to_frame = (*target && **target == 1) || objects->size() == 1;
  geom::Rect r;
  if (to_frame && frame) {
    r = *frame;
  } else if (objects->size() == 1) {
    return std::unexpected(bad_params(
        "This page has no frame. Select two or more objects to align them to each other."));
  } else {
    r = *union_bounds(doc, *objects);
  }
  std::vector<Move> moves;
  for (NodeId id : *objects) {
    const geom::Rect b = commands::node_world_bounds(doc, id);
    Move m{id, 0.0, 0.0};
    switch (**edge) {
      case 0:
        m.dx = r.x0 - b.x0;
        break;
      case 1:
        m.dx = (r.x0 + r.x1) / 2.0 - (b.x0 + b.x1) / 2.0;
        break;
      case 2:
        m.dx = r.x1 - b.x1;
        break;
      case 3:
        m.dy = r.y0 - b.y0;
        break;
      case 4:
        m.dy = (r.y0 + r.y1) / 2.0 - (b.y0 + b.y1) / 2.0;
        break;
      default:
        m.dy = r.y1 - b.y1;
        break;
    }
    moves.push_back(m);
  }
  if (auto done = commit_moves(session, origin, doc, moves, "Align"); !done) {
    return std::unexpected(done.error());
  }
  const model::Document& after = target_document(session, origin);
  return Json{{"ids", id_texts(after, *objects)}, {"bounds", bounds_json(after, *objects)}};
}

ToolResult distribute(session::Session& session, const EditOrigin& origin, const Json& params) {
  auto axis = param_choice(params, "axis", {"horizontal", "vertical"}, true);
  if (!axis) return std::unexpected(axis.error());
  const model::Document doc = target_document(session, origin);
  auto objects = movable(doc, session, params);
  if (!objects) return std::unexpected(objects.error());
  if (objects->size() < 3) {
    return std::unexpected(bad_params("Distribute needs three or more objects."));
  }
  const int a = static_cast<int>(**axis);
  const std::vector<NodeId> sorted = centre_order(doc, *objects, a);
  const auto centre = [&](NodeId id) {
    const geom::Rect b = commands::node_world_bounds(doc, id);
    return a == 0 ? (b.x0 + b.x1) / 2.0 : (b.y0 + b.y1) / 2.0;
  };
  const std::size_t n = sorted.size();
  const double c0 = centre(sorted.front());
  const double step = (centre(sorted.back()) - c0) / static_cast<double>(n - 1);
  std::vector<Move> moves;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double d = c0 + static_cast<double>(i) * step - centre(sorted[i]);
    moves.push_back(a == 0 ? Move{sorted[i], d, 0.0} : Move{sorted[i], 0.0, d});
  }
  if (auto done = commit_moves(session, origin, doc, moves, "Distribute"); !done) {
    return std::unexpected(done.error());
  }
  return Json{{"ids", id_texts(target_document(session, origin), *objects)}};
}

}  // namespace app::tools::layout
