#include "commands/cmds/boards.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <compare>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "base/release_later.hpp"
#include "commands/cmds/transform.hpp"
#include "commands/editable_path.hpp"
#include "commands/entry_steps.hpp"
#include "commands/filters.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/node_edits.hpp"
#include "commands/transform_edit.hpp"
#include "model/board.hpp"
#include "model/frame_index.hpp"
#include "text/unicode.hpp"
namespace commands::cmds::boards {

std::optional<model::NodeId> adjacent_board(const model::Document& doc, model::PageId page,
                                            std::optional<model::NodeId> current, bool forward) {
  const std::vector<model::NodeId> boards = doc.boards(page);
  const auto n = static_cast<std::ptrdiff_t>(boards.size());
  if (n < 2) return std::nullopt;
  std::ptrdiff_t i = 0;
  if (current) {
    const auto it = std::ranges::find(boards, *current);
    if (it != boards.end()) i = it - boards.begin();
  }
  const std::ptrdiff_t j = ((forward ? i + 1 : i - 1) % n + n) % n;
  return boards[static_cast<std::size_t>(j)];
}

std::vector<model::NodeId> page_top_level_ids(const model::Document& doc, model::PageId page) {
  const model::ChildList* list = doc.children(model::Parent::page(page));
  if (list == nullptr) return {};
  return {list->begin(), list->end()};
}

namespace {

// The page's artwork as the content box counts it: each visible top-level
// object, and for a layer its visible children, each with its stroked box;
// with the box's sides kept in order so that the union is read off their
// ends. Made from the record of an earlier version by the node maps' diff.
struct ContentRecord {
  using Side = persist::Map<std::pair<double, model::NodeId>, bool>;
  decltype(model::Document::nodes) nodes;
  model::PageList pages;
  model::PageId page;
  persist::Map<model::NodeId, geom::Rect> boxes;
  Side x0, y0, x1, y1;  // x1 and y1 negated: each side's extreme first
};

using ContentPtr = std::shared_ptr<const ContentRecord>;

// The content target that `id` counts towards in `doc`, if any: its
// top-level ancestor, or below a top-level layer the layer's child.
std::optional<model::NodeId> target_of(const model::Document& doc, model::NodeId id,
                                       model::PageId page) {
  std::optional<model::NodeId> below;
  const model::NodeEntry* e = doc.node(id);
  for (std::size_t steps = 0; e != nullptr && steps <= doc.nodes.size(); ++steps) {
    if (const auto p = e->parent.page_id()) {
      if (*p != page) return std::nullopt;
      if (e->node->is_layer()) return below;
      return e->id;
    }
    below = e->id;
    e = doc.node(*e->parent.node_id());
  }
  return std::nullopt;
}

// Whether `id` is a target of the page in `doc`: visible itself, on the
// page or directly in a top-level layer.
bool is_target(const model::Document& doc, model::NodeId id, model::PageId page) {
  const model::NodeEntry* e = doc.node(id);
  if (e == nullptr || !e->node->visible) return false;
  if (const auto p = e->parent.page_id()) return *p == page && !e->node->is_layer();
  const model::NodeEntry* up = doc.node(*e->parent.node_id());
  return up != nullptr && up->node->is_layer() && up->parent.page_id() == page;
}

void put_box(ContentRecord& r, model::NodeId id, std::optional<geom::Rect> box) {
  if (const geom::Rect* old = r.boxes.find(id)) {
    r.x0 = r.x0.erase({old->x0, id});
    r.y0 = r.y0.erase({old->y0, id});
    r.x1 = r.x1.erase({-old->x1, id});
    r.y1 = r.y1.erase({-old->y1, id});
    r.boxes = r.boxes.erase(id);
  }
  if (!box) return;
  r.boxes = r.boxes.insert(id, *box);
  // A side with no number loses to every side with one.
  if (!std::isnan(box->x0)) r.x0 = r.x0.insert({box->x0, id}, true);
  if (!std::isnan(box->y0)) r.y0 = r.y0.insert({box->y0, id}, true);
  if (!std::isnan(box->x1)) r.x1 = r.x1.insert({-box->x1, id}, true);
  if (!std::isnan(box->y1)) r.y1 = r.y1.insert({-box->y1, id}, true);
}

std::optional<geom::Rect> target_box(const model::Document& doc, model::NodeId id,
                                     model::PageId page) {
  if (!is_target(doc, id, page)) return std::nullopt;
  const double nan = std::nan("");
  const model::NodeId one[] = {id};
  return stroked_bounds(doc, {nan, nan, nan, nan}, one);
}

ContentPtr content_record(const model::Document& doc, model::PageId page) {
  struct Recent {
    std::mutex mutex;
    std::array<ContentPtr, 4> records;
  };
  static Recent recent;
  ContentPtr base;
  {
    const std::lock_guard lock(recent.mutex);
    for (const ContentPtr& r : recent.records) {
      if (r && r->page == page && decltype(doc.nodes)::same(r->nodes, doc.nodes) &&
          model::PageList::same(r->pages, doc.pages)) {
        return r;
      }
    }
    for (const ContentPtr& r : recent.records) {
      if (r && r->page == page) {
        base = r;
        break;
      }
    }
  }
  auto made = std::make_shared<ContentRecord>();
  made->page = page;
  if (base) {
    *made = *base;
    // Every target a changed node counted towards, before and after; for
    // a top-level layer (or what turned into or out of one) its children.
    std::unordered_set<model::NodeId> dirty;
    const auto note = [&](const model::Document& d, const model::NodeEntry* e) {
      if (e == nullptr) return;
      if (const auto t = target_of(d, e->id, page)) dirty.insert(*t);
      if (e->parent.page_id() == page) {
        dirty.insert(e->id);
        if (e->node->is_layer()) {
          for (const model::NodeId child : e->children) dirty.insert(child);
        }
      }
    };
    const model::Document older = [&] {
      model::Document d = doc;
      d.nodes = base->nodes;
      d.pages = base->pages;
      return d;
    }();
    decltype(doc.nodes)::diff(base->nodes, doc.nodes, [&](const auto& change) {
      if (change.old_value != nullptr) note(older, change.old_value->get());
      if (change.new_value != nullptr) note(doc, change.new_value->get());
    });
    for (const model::NodeId id : dirty) put_box(*made, id, target_box(doc, id, page));
  } else {
    // The first look: every target once, each map built from sorted keys.
    const std::vector<model::NodeId> top = page_top_level_ids(doc, page);
    std::vector<std::pair<model::NodeId, geom::Rect>> boxes;
    std::array<std::vector<std::pair<std::pair<double, model::NodeId>, bool>>, 4> sides;
    for (const model::NodeId id : present_visible_targets(doc, top)) {
      const auto box = target_box(doc, id, page);
      if (!box) continue;
      boxes.emplace_back(id, *box);
      const double ends[4] = {box->x0, box->y0, -box->x1, -box->y1};
      for (std::size_t k = 0; k < 4; ++k) {
        if (!std::isnan(ends[k])) sides[k].push_back({{ends[k], id}, true});
      }
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // A target listed twice (a broken file) counts once.
    boxes.erase(std::unique(boxes.begin(), boxes.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                boxes.end());
    made->boxes = decltype(made->boxes)::from_sorted(boxes.begin(), boxes.end());
    ContentRecord::Side* maps[4] = {&made->x0, &made->y0, &made->x1, &made->y1};
    for (std::size_t k = 0; k < 4; ++k) {
      std::sort(sides[k].begin(), sides[k].end());
      sides[k].erase(std::unique(sides[k].begin(), sides[k].end()), sides[k].end());
      *maps[k] = ContentRecord::Side::from_sorted(sides[k].begin(), sides[k].end());
    }
  }
  made->nodes = doc.nodes;
  made->pages = doc.pages;
  ContentPtr done = made;
  ContentPtr evicted;
  {
    const std::lock_guard lock(recent.mutex);
    std::rotate(recent.records.begin(), recent.records.end() - 1, recent.records.end());
    evicted = std::exchange(recent.records[0], done);
  }
  // It may be the last holder of a whole document whose window closed.
  base::release_later(std::move(evicted));
  return done;
}

}  // namespace

std::optional<geom::Rect> page_content_bounds(const model::Document& doc, model::PageId page) {
  if (doc.page(page) == nullptr) return std::nullopt;
  // Kept per page and brought up to date from the diff: an edit costs what
  // it changed, not the page.
  const ContentPtr r = content_record(doc, page);
  if (r->boxes.empty()) return std::nullopt;
  const double nan = std::nan("");
  const auto first = [nan](const ContentRecord::Side& side, double sign) {
    return side.empty() ? nan : sign * side.begin()->first.first;
  };
  return geom::Rect{first(r->x0, 1), first(r->y0, 1), first(r->x1, -1), first(r->y1, -1)};
}

std::optional<geom::Rect> page_boards_bounds(const model::Document& doc, model::PageId page) {
  std::vector<geom::Rect> rects;
  for (const model::BoardInfo& info : doc.board_infos(page)) rects.push_back(info.bounds);
  return filters::union_bounds(rects);
}

// ---------------------------------------------------------------- board commands

namespace {

using model::NodeId;
using model::tx::Tx;

// Each side at most kMaxFrameSide from the first corner, then the corners
// ordered.
geom::Rect limited(const geom::Rect& r) {
  const double w = std::min(r.x1 - r.x0, kMaxFrameSide);
  const double h = std::min(r.y1 - r.y0, kMaxFrameSide);
  const double x1 = r.x0 + w;
  const double y1 = r.y0 + h;
  return {std::min(r.x0, x1), std::min(r.y0, y1), std::max(r.x0, x1), std::max(r.y0, y1)};
}

bool finite(const geom::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// A context for the node builders, which read the document through one.
CommandContext builder_context(const model::Document& doc, std::optional<model::SharedText> owner) {
  CommandEnv env = CommandEnv::make(doc.pages.empty() ? model::PageId{} : doc.pages[0].id);
  env.owner = std::move(owner);
  return CommandContext(std::move(env), doc);
}

// The frame's outline, in its own coordinates, holds p (non-zero winding).
bool outline_holds(const model::NodeKind::Frame& frame, geom::Point p) {
  const geom::Rect& raw = frame.rect;
  const geom::Rect r{std::min(raw.x0, raw.x1), std::min(raw.y0, raw.y1), std::max(raw.x0, raw.x1),
                     std::max(raw.y0, raw.y1)};
  const model::RoundedCorners* corners = frame.corners.get();
  const bool rounded = corners != nullptr && std::ranges::any_of(corners->radii, [](double v) {
                         return v > 0;
                       });
  if (!rounded && (corners == nullptr || corners->transform == geom::Affine::identity())) {
    return r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1;
  }
  geom::BezPath outline;
  if (rounded) {
    std::array<double, 4> radii{};
    for (std::size_t i = 0; i < 4; ++i) radii[i] = std::abs(corners->radii[i]);
    outline = commands::rounded_rect_outline(r, radii, {0, 0, 0, 0});
  } else {
    outline = {geom::PathEl::move_to({r.x0, r.y0}), geom::PathEl::line_to({r.x1, r.y0}),
               geom::PathEl::line_to({r.x1, r.y1}), geom::PathEl::line_to({r.x0, r.y1}),
               geom::PathEl::close()};
  }
  geom::BezPathBuilder flat;
  geom::flatten(outline, 0.1, flat);
  geom::BezPath placed = std::move(flat).take();
  geom::transform_in_place(placed, corners->transform);
  return geom::winding(placed, p) != 0;
}

}  // namespace

std::string_view message(FrameError error) {
  switch (error) {
    case FrameError::NoSuchFrame:
      return "there is no such frame";
    case FrameError::NothingChanges:
      return "nothing changes";
    case FrameError::BadSize:
      return "a frame needs a width and a height above zero";
  }
  return "there is no such frame";
}

std::expected<Tx, FrameError> set_frame_rect(const model::Document& doc, NodeId frame,
                                             const geom::Rect& rect, std::string_view label,
                                             std::optional<model::SharedText> owner) {
  const auto info = doc.board_info(frame);
  if (!info) return std::unexpected(FrameError::NoSuchFrame);
  if (!(rect.x1 - rect.x0 > 0) || !(rect.y1 - rect.y0 > 0)) {
    return std::unexpected(FrameError::BadSize);
  }
  const geom::Rect target = limited(rect);
  if (!finite(target)) return std::unexpected(FrameError::BadSize);
  if (target == info->bounds) return std::unexpected(FrameError::NothingChanges);
  const auto world = axis_aligned_world_transform(doc, frame);
  if (!world) return std::unexpected(FrameError::BadSize);
  tools::ScratchEdit edit =
      EditSession::make(doc, Tx::make(label).with_owner(std::move(owner)));
  const geom::Rect local = bounding_box_under(target, affine_inverse(*world));
  if (!tools::resize_frame_to(edit, frame, local)) return std::unexpected(FrameError::BadSize);
  const NodeId ids[] = {frame};
  return tools::finish_layout_edit(doc, std::move(edit.tx), ids);
}

std::expected<Tx, FrameError> set_frame_size(const model::Document& doc, NodeId frame,
                                             std::optional<model::SharedText> owner, double width,
                                             double height) {
  if (!(width > 0) || !(height > 0)) return std::unexpected(FrameError::BadSize);
  const auto info = doc.board_info(frame);
  if (!info) return std::unexpected(FrameError::NoSuchFrame);
  const geom::Rect& b = info->bounds;
  return set_frame_rect(doc, frame, {b.x0, b.y0, b.x0 + width, b.y0 + height}, "Frame Size",
                        std::move(owner));
}

std::expected<Tx, FrameError> switch_orientation(const model::Document& doc, NodeId frame,
                                                 std::optional<model::SharedText> owner) {
  const auto info = doc.board_info(frame);
  if (!info) return std::unexpected(FrameError::NoSuchFrame);
  const geom::Rect& b = info->bounds;
  return set_frame_rect(doc, frame, {b.x0, b.y0, b.x0 + b.height(), b.y0 + b.width()},
                        "Switch Orientation", std::move(owner));
}

std::expected<Tx, FrameError> fit_frame_to_artwork(const model::Document& doc, NodeId frame,
                                                   std::optional<model::SharedText> owner) {
  const auto info = doc.board_info(frame);
  const model::NodeEntry* entry = doc.node(frame);
  if (!info || entry == nullptr) return std::unexpected(FrameError::NoSuchFrame);
  std::vector<NodeId> artwork(entry->children.begin(), entry->children.end());
  if (artwork.empty()) {
    std::vector<NodeId> top;
    for (const NodeId id : cmds::boards::page_top_level_ids(doc, info->page)) {
      const model::NodeEntry* e = doc.node(id);
      if (e != nullptr && e->node->is_layer()) {
        top.insert(top.end(), e->children.begin(), e->children.end());
      } else {
        top.push_back(id);
      }
    }
    artwork = visible_targets(doc, top, frame);
  }
  if (artwork.empty()) return std::unexpected(FrameError::NothingChanges);
  const double nan = std::nan("");
  const geom::Rect u = stroked_bounds(doc, {nan, nan, nan, nan}, artwork);
  // Also refuses a box that no object gave a number to.
  if (!(u.x1 - u.x0 > 0) && !(u.y1 - u.y0 > 0)) return std::unexpected(FrameError::NothingChanges);
  const geom::Rect target = limited(u);
  // Artwork whose box holds no number on some side has nothing to fit to.
  if (!finite(target)) return std::unexpected(FrameError::NothingChanges);
  if (target == info->bounds) return std::unexpected(FrameError::NothingChanges);
  const auto world = axis_aligned_world_transform(doc, frame);
  if (!world) return std::unexpected(FrameError::BadSize);
  const geom::Rect local = bounding_box_under(target, affine_inverse(*world));
  const CommandContext ctx = builder_context(doc, std::move(owner));
  return push_fit_frame_node(begin_edit(ctx, "Fit Frame to Artwork"), ctx, frame, local);
}

std::expected<Tx, FrameError> set_export_frame(const model::Document& doc, NodeId frame, bool on,
                                               std::optional<model::SharedText> owner) {
  const auto info = doc.board_info(frame);
  if (!info) return std::unexpected(FrameError::NoSuchFrame);
  if (info->exported == on) return std::unexpected(FrameError::NothingChanges);
  const CommandContext ctx = builder_context(doc, std::move(owner));
  return push_export_frame_node(begin_edit(ctx, on ? "Export Frame" : "Don\u2019t Export Frame"),
                                ctx, frame, on);
}

std::optional<model::NodeId> frame_for_selection(const model::Document& doc, model::PageId page,
                                                 std::span<const model::NodeId> ids,
                                                 std::optional<model::NodeId> preferred) {
  // Boards are frames: the frame index tells their pages without a walk
  // over the page's objects.
  const model::FrameIndex index = model::frame_index(doc);
  const auto board_here = [&](model::NodeId id) {
    if (!doc.is_board(id)) return false;
    const model::FramePlace* place = index.places().find(id);
    return place != nullptr && place->page == page;
  };
  for (const model::NodeId start : ids) {
    std::optional<model::NodeId> at = start;
    for (std::size_t steps = 0; at && steps <= doc.nodes.size(); ++steps) {
      if (board_here(*at)) return at;
      const model::NodeEntry* entry = doc.node(*at);
      if (entry == nullptr) break;
      at = entry->parent.node_id();
    }
  }
  if (preferred && board_here(*preferred)) return preferred;
  std::vector<model::NodeId> boards;
  for (const auto& [id, place] : index.places()) {
    if (place.page == page && doc.is_board(id)) boards.push_back(id);
  }
  if (boards.empty()) return std::nullopt;
  // Among many boards one walk over the top level finds the first sooner
  // than ordering them.
  constexpr std::size_t kOrderedBoards = 64;
  if (boards.size() > kOrderedBoards) return doc.boards(page).front();
  return *std::min_element(boards.begin(), boards.end(), [&](model::NodeId a, model::NodeId b) {
    return model::before_in_page_order(doc, a, b);
  });
}

std::optional<NodeId> frame_at_point(const model::Document& doc, model::PageId page,
                                     std::span<const NodeId> excluded, double x, double y) {
  // The frame index gives the few frames whose box holds the point; the
  // outline and what lies above each decide. Slightly widened boxes: the
  // outline test below is the exact one.
  constexpr double kBoxSlack = 1e-6;
  const model::FrameIndex index = model::frame_index(doc);
  const std::vector<const model::FramePlace*> near = index.at(page, {x, y}, kBoxSlack);
  if (near.empty()) return std::nullopt;
  const IdSet skip(excluded.begin(), excluded.end());
  // A frame counts when neither it nor any node above it is hidden, locked,
  // an instance or excluded.
  const auto open = [&](NodeId id) {
    for (std::optional<NodeId> at = id; at;) {
      const model::NodeEntry* entry = doc.node(*at);
      if (entry == nullptr) return false;
      const model::Node& node = *entry->node;
      if (!node.visible || node.locked || node.kind.tag() == model::NodeKind::Tag::Instance ||
          skip.contains(*at)) {
        return false;
      }
      at = entry->parent.node_id();
    }
    return true;
  };
  std::optional<NodeId> found;
  for (const model::FramePlace* place : near) {
    const auto* f = place->node->kind.get<model::NodeKind::Frame>();
    if (f == nullptr || !(std::abs(place->world.determinant()) >= 1e-12)) continue;
    const auto inverse = place->world.inverse();
    if (!inverse || !outline_holds(*f, inverse->apply({x, y})) || !open(place->id)) continue;
    // The last in page order is the innermost (or the topmost of siblings).
    if (!found || model::before_in_page_order(doc, *found, place->id)) found = place->id;
  }
  return found;
}

model::Parent parent_at_point(const model::Document& doc, model::PageId page,
                              model::Parent fallback, double x, double y) {
  if (const auto frame = frame_at_point(doc, page, {}, x, y)) return model::Parent::node(*frame);
  return fallback;
}

std::expected<NodeId, CommandError> command_frame(const CommandContext& ctx,
                                                  std::span<const value::CommandArg> args) {
  if (const value::CommandArg* arg = find_arg(args, "frame")) {
    if (const auto text = arg->value.text()) {
      const std::string wanted = text::unicode::to_lower(*text);
      for (const model::BoardInfo& info : ctx.document.board_infos(ctx.page)) {
        if (text::unicode::to_lower(info.name.view()) == wanted) return info.id;
      }
      return std::unexpected(CommandError::message(fmt::format("no frame named {}", *text)));
    }
  }
  const auto board =
      frame_for_selection(ctx.document, ctx.page, ctx.selection, std::nullopt);
  if (!board) return std::unexpected(CommandError::message("this page has no frame"));
  return *board;
}

namespace {

HandlerResult edit_or_error(std::expected<Tx, FrameError> tx) {
  if (!tx) return std::unexpected(CommandError::message(std::string(message(tx.error()))));
  return CommandOutcome{CommandOutcome::Edit{std::move(*tx), std::nullopt}};
}

HandlerResult canvas_step(std::string_view id) {
  return CommandOutcome{
      CommandOutcome::Effect{CommandEffect{CommandEffect::CanvasStep{std::string(id)}}}};
}

}  // namespace

HandlerResult frame_size(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto frame = command_frame(ctx, args);
  if (!frame) return std::unexpected(frame.error());
  const auto info = ctx.document.board_info(*frame);
  const double w = info ? info->bounds.width() : 0.0;
  const double h = info ? info->bounds.height() : 0.0;
  const auto nw = length_arg(args, "w");
  const auto nh = length_arg(args, "h");
  return edit_or_error(set_frame_size(ctx.document, *frame, ctx.owner,
                                      nw ? resolve_length(*nw, w) : w,
                                      nh ? resolve_length(*nh, h) : h));
}

HandlerResult fit_frame(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto frame = command_frame(ctx, args);
  if (!frame) return std::unexpected(frame.error());
  return edit_or_error(fit_frame_to_artwork(ctx.document, *frame, ctx.owner));
}

HandlerResult frame_orientation(const CommandContext& ctx,
                                std::span<const value::CommandArg> args) {
  const auto frame = command_frame(ctx, args);
  if (!frame) return std::unexpected(frame.error());
  return edit_or_error(switch_orientation(ctx.document, *frame, ctx.owner));
}

HandlerResult export_frame(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  const auto frame = command_frame(ctx, args);
  if (!frame) return std::unexpected(frame.error());
  const auto info = ctx.document.board_info(*frame);
  return edit_or_error(set_export_frame(ctx.document, *frame, !info || !info->exported, ctx.owner));
}

HandlerResult next_frame(const CommandContext&, std::span<const value::CommandArg>) {
  return canvas_step("frame.next");
}

HandlerResult previous_frame(const CommandContext&, std::span<const value::CommandArg>) {
  return canvas_step("frame.previous");
}

}  // namespace commands::cmds::boards
