#include "commands/cmds/guides.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "commands/cmds/boards.hpp"
#include "commands/filters.hpp"
#include "commands/frame.hpp"
#include "commands/geometry.hpp"
#include "commands/geometry_lists.hpp"
#include "model/node.hpp"
#include "model/tx/tx.hpp"
#include "model/stroke.hpp"

namespace commands::guides {
namespace {

std::vector<model::Guide> guides_of(const model::Page& page) {
  return {page.guides->begin(), page.guides->end()};
}

// A NaN bound counts as 0; past the integer range, the nearest end.
std::int64_t to_index(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

double unit_size(RulerUnit unit) {
  switch (unit) {
    case RulerUnit::Pt:
    case RulerUnit::Px:
      return 1.0;
    case RulerUnit::In:
      return 72.0;
    case RulerUnit::Mm:
      return 72.0 / 25.4;
    case RulerUnit::Cm:
      return 720.0 / 25.4;
    case RulerUnit::Pc:
      return 12.0;
  }
  return 1.0;
}

std::string_view unit_name(RulerUnit unit) {
  switch (unit) {
    case RulerUnit::Pt:
      return "pt";
    case RulerUnit::Px:
      return "px";
    case RulerUnit::In:
      return "in";
    case RulerUnit::Mm:
      return "mm";
    case RulerUnit::Cm:
      return "cm";
    case RulerUnit::Pc:
      return "pc";
  }
  return "px";
}

std::optional<RulerUnit> unit_from_name(std::string_view name) {
  for (const RulerUnit unit : {RulerUnit::Pt, RulerUnit::Px, RulerUnit::In, RulerUnit::Mm,
                               RulerUnit::Cm, RulerUnit::Pc}) {
    if (unit_name(unit) == name) return unit;
  }
  return std::nullopt;
}

namespace {

// The unit a valid stored name gives; none for anything else.
std::optional<RulerUnit> stored_unit(const model::Document& doc) {
  const nlohmann::json* rulers = doc.attrs.get("rulers");
  if (rulers == nullptr || !rulers->is_object()) return std::nullopt;
  const auto it = rulers->find("unit");
  if (it == rulers->end() || !it->is_string()) return std::nullopt;
  return unit_from_name(it->get_ref<const std::string&>());
}

}  // namespace

RulerUnit ruler_unit(const model::Document& doc) {
  return stored_unit(doc).value_or(RulerUnit::Px);
}

std::optional<model::tx::Tx> set_ruler_unit(const model::Document& doc, RulerUnit unit,
                                            std::optional<model::SharedText> owner) {
  if (ruler_unit(doc) == unit) return std::nullopt;
  const nlohmann::json* current = doc.attrs.get("rulers");
  nlohmann::json rulers =
      current != nullptr && current->is_object() ? *current : nlohmann::json::object();
  rulers["unit"] = unit_name(unit);
  model::AttrMap attrs = doc.attrs;
  model::AttrMap::insert(attrs, "rulers", std::move(rulers));
  return model::tx::Tx::make("Ruler Units")
      .with_owner(std::move(owner))
      .with(model::tx::TxOp::SetDocumentAttrs{std::move(attrs)});
}

std::optional<model::tx::Tx> finish_guide_drag(const GuideDrag& drag, const model::Document& doc,
                                               model::PageId page, bool remove,
                                               std::optional<model::SharedText> owner) {
  if (const auto* existing = std::get_if<GuideDrag::Existing>(&drag.guide)) {
    if (remove) return delete_guide(doc, page, existing->index, std::move(owner));
    return move_guide(doc, page, existing->index, std::move(owner), drag.position);
  }
  if (remove) return std::nullopt;
  return add_guide(doc, page, std::get<GuideDrag::New>(drag.guide).axis, std::move(owner),
                   drag.position);
}

std::optional<model::tx::Tx> set_page_guides(const model::Document& doc, model::PageId page,
                                             std::vector<model::Guide> guides,
                                             std::string_view label,
                                             std::optional<model::SharedText> owner) {
  const model::Page* p = doc.page(page);
  if (p == nullptr) return std::nullopt;
  return model::tx::Tx::make(label).with_owner(std::move(owner)).with(model::tx::TxOp::UpdatePage{
      p->name, std::make_shared<const std::vector<model::Guide>>(std::move(guides)), page});
}

std::optional<model::tx::Tx> add_guide(const model::Document& doc, model::PageId page,
                                       std::uint8_t axis, std::optional<model::SharedText> owner,
                                       double position) {
  const model::Page* p = doc.page(page);
  const auto guide = model::Guide::make(position, axis);
  if (p == nullptr || !guide) return std::nullopt;
  std::vector<model::Guide> list = guides_of(*p);
  list.push_back(*guide);
  return set_page_guides(doc, page, std::move(list), "Add Guide", std::move(owner));
}

std::optional<model::tx::Tx> move_guide(const model::Document& doc, model::PageId page,
                                        std::size_t index, std::optional<model::SharedText> owner,
                                        double position) {
  const model::Page* p = doc.page(page);
  if (p == nullptr || index >= p->guides->size()) return std::nullopt;
  const model::Guide old = (*p->guides)[index];
  if (old.position() == position) return std::nullopt;
  const auto guide = model::Guide::make(position, old.axis());
  if (!guide) return std::nullopt;
  std::vector<model::Guide> list = guides_of(*p);
  list[index] = *guide;
  return set_page_guides(doc, page, std::move(list), "Move Guide", std::move(owner));
}

std::optional<model::tx::Tx> delete_guide(const model::Document& doc, model::PageId page,
                                          std::size_t index,
                                          std::optional<model::SharedText> owner) {
  const model::Page* p = doc.page(page);
  if (p == nullptr || index >= p->guides->size()) return std::nullopt;
  std::vector<model::Guide> list = guides_of(*p);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return set_page_guides(doc, page, std::move(list), "Delete Guide", std::move(owner));
}

std::optional<model::tx::Tx> clear_guides(const model::Document& doc, model::PageId page,
                                          std::optional<model::SharedText> owner) {
  const model::Page* p = doc.page(page);
  if (p == nullptr || p->guides->empty()) return std::nullopt;
  return set_page_guides(doc, page, {}, "Clear Guides", std::move(owner));
}

std::vector<model::Guide> guides_from_rect(const geom::Rect& r) {
  const double w = r.x1 - r.x0;
  const double h = r.y1 - r.y0;
  std::vector<model::Guide> out;
  const auto push = [&out](double position, std::uint8_t axis) {
    if (const auto g = model::Guide::make(position, axis)) out.push_back(*g);
  };
  if (h == 0 && w > 0) {
    push(r.y0, kHorizontal);
  } else if (w == 0 && h > 0) {
    push(r.x0, kVertical);
  } else if (w > 0 && h > 0) {
    push(r.x0, kVertical);
    push(r.x1, kVertical);
    push(r.y0, kHorizontal);
    push(r.y1, kHorizontal);
    // Half a box is no box: an edge that is not finite gives none.
    if (out.size() != 4) out.clear();
  }
  return out;
}

std::optional<model::tx::Tx> make_guides(const model::Document& doc, model::PageId page,
                                         std::span<const model::NodeId> ids,
                                         std::optional<model::SharedText> owner) {
  const model::Page* p = doc.page(page);
  std::vector<model::Guide> list;
  if (p != nullptr) list = guides_of(*p);
  const IdSet listed(ids.begin(), ids.end());
  model::tx::Tx tx = model::tx::Tx::make("Make Guides").with_owner(owner);
  bool made = false;
  for (const model::NodeId id : present_without_listed_ancestor(doc, ids, listed)) {
    const std::vector<model::Guide> more = guides_from_rect(node_world_bounds(doc, id));
    if (more.empty()) continue;
    list.insert(list.end(), more.begin(), more.end());
    tx.push(model::tx::TxOp::Remove{id});
    made = true;
  }
  if (!made || p == nullptr) return std::nullopt;
  tx.push(model::tx::TxOp::UpdatePage{
      p->name, std::make_shared<const std::vector<model::Guide>>(std::move(list)), page});
  return tx;
}

std::optional<std::pair<model::tx::Tx, std::vector<model::NodeId>>> release_guides(
    const model::Document& doc, model::PageId page, std::optional<model::SharedText> owner) {
  const model::Page* p = doc.page(page);
  if (p == nullptr || p->guides->empty()) return std::nullopt;
  geom::Rect extent{0, 0, 1280, 800};
  if (const auto b = cmds::boards::page_boards_bounds(doc, page)) {
    extent = *b;
  } else if (const auto c = cmds::boards::page_content_bounds(doc, page)) {
    extent = *c;
  }
  model::tx::Tx tx = model::tx::Tx::make("Release Guides").with_owner(owner);
  std::vector<model::NodeId> made;
  std::uint64_t index = p->children.size();
  for (const model::Guide& g : *p->guides) {
    const bool vertical = g.axis() == kVertical;
    const double at = g.position();
    const geom::Point a = vertical ? geom::Point{at, extent.y0} : geom::Point{extent.x0, at};
    const geom::Point b = vertical ? geom::Point{at, extent.y1} : geom::Point{extent.x1, at};
    model::NodeKind::Path path;
    path.elements = std::make_shared<const geom::BezPath>(
        geom::BezPath{geom::PathEl::move_to(a), geom::PathEl::line_to(b)});
    model::Node node = model::Node::make("Guide", model::NodeKind{std::move(path)});
    node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
        1, model::paint::Stroke::solid({0, 0, 0, 1}, 1.0));
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const model::Node>(std::move(node))).entries.front();
    entry.parent = model::Parent::page(page);
    made.push_back(entry.id);
    std::vector<model::NodeEntry> entries;
    entries.push_back(std::move(entry));
    tx.push(model::tx::TxOp::Insert{model::Parent::page(page), std::move(entries), index++});
  }
  tx.push(model::tx::TxOp::UpdatePage{p->name, model::Page::no_guides(), page});
  return std::pair{std::move(tx), std::move(made)};
}

std::optional<double> guide_position(const model::Document& doc, model::PageId page,
                                     std::size_t index) {
  const model::Page* p = doc.page(page);
  if (p == nullptr || index >= p->guides->size()) return std::nullopt;
  return (*p->guides)[index].position();
}

std::optional<std::size_t> guide_at(const ViewFlags& flags, const model::Document& doc,
                                    model::PageId page, double x, double y, double zoom) {
  const model::Page* p = doc.page(page);
  if (!flags.guides_shown || flags.guides_locked || p == nullptr) return std::nullopt;
  const double reach = 4.0 / std::max(zoom, 1e-9);
  std::optional<std::size_t> best;
  double best_d = 0;
  for (std::size_t i = 0; i < p->guides->size(); ++i) {
    const model::Guide& g = (*p->guides)[i];
    const double d = std::abs((g.axis() == kVertical ? x : y) - g.position());
    if (d <= reach && (!best || d < best_d)) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

bool toggle_view_flag(ViewFlags& flags, std::string_view id) {
  bool* flag = nullptr;
  if (id == "view.rulers") flag = &flags.rulers_shown;
  if (id == "view.ruler_mode") flag = &flags.rulers_from_frame;
  if (id == "guides.hide") flag = &flags.guides_shown;
  if (id == "guides.lock") flag = &flags.guides_locked;
  if (id == "view.snap_pixel") flag = &flags.snap_pixel;
  if (id == "view.snap_grid") flag = &flags.snap_grid;
  if (id == "view.pixel_grid") flag = &flags.pixel_grid;
  if (id == "view.smart_guides") flag = &flags.smart_guides;
  if (flag == nullptr) return false;
  *flag = !*flag;
  return true;
}

std::optional<geom::Rect> frame_under_point(const model::Document& doc, model::PageId page,
                                            double x, double y) {
  const model::ChildList* top = doc.children(model::Parent::page(page));
  if (top == nullptr) return std::nullopt;
  std::optional<geom::Rect> best;
  double best_area = 0;
  std::vector<model::NodeId> stack;
  for (const model::NodeId root : *top) {
    stack.push_back(root);
    while (!stack.empty()) {
      const model::NodeId id = stack.back();
      stack.pop_back();
      const model::NodeEntry* entry = doc.node(id);
      if (entry == nullptr) continue;
      if (entry->node->kind.tag() == model::NodeKind::Tag::Frame && entry->node->visible) {
        const geom::Rect b = node_world_bounds(doc, id);
        if (b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1) {
          const double area = b.width() * b.height();
          if (!best || std::strong_order(area, best_area) < 0) {
            best = b;
            best_area = area;
          }
        }
      }
      // Children last to first: the stack hands out the last one next.
      for (const model::NodeId child : entry->children) stack.push_back(child);
    }
  }
  return best;
}

std::optional<geom::Rect> selection_frame_bounds(const model::Document& doc,
                                                 std::span<const model::NodeId> ids) {
  for (const model::NodeId start : ids) {
    std::optional<model::NodeId> at = start;
    while (at) {
      const model::NodeEntry* entry = doc.node(*at);
      if (entry == nullptr) break;
      if (entry->node->kind.tag() == model::NodeKind::Tag::Frame) {
        return node_world_bounds(doc, *at);
      }
      at = entry->parent.node_id();
    }
  }
  return std::nullopt;
}

static_assert(kMaxTicks == kMaxRulerValues);

RulerTicks ruler_ticks(RulerUnit unit, double start, double end, double zoom, double origin) {
  RulerTicks out;
  const double g = unit_size(unit);
  const double s = (start - origin) / g;
  const double e = (end - origin) / g;
  const double p = zoom * g;
  // A range or a scale that is not a number has no ticks to show.
  if (!std::isfinite(s) || !std::isfinite(e) || !std::isfinite(p)) return out;
  const double l = 50.0 / std::max(p, 1e-9);
  double step = std::pow(10.0, std::floor(std::log10(l)));
  static constexpr double kSteps[] = {1, 2, 5};
  for (int k = 0; k < 64; ++k) {
    const double m = step * std::pow(10.0, k / 3) * kSteps[k % 3];
    if (m >= l * 0.999999999) {
      step = m;
      break;
    }
  }
  if (!(step > 0) || !std::isfinite(step)) return out;
  std::vector<double> values;
  double v = std::ceil(s / step) * step;
  for (std::size_t n = 0; v <= e && n < kMaxTicks; ++n) {
    values.push_back(v == 0 ? 0.0 : v);
    const double next = v + step;
    if (next == v) break;  // the step is lost at this magnitude
    v = next;
  }
  out.major = ruler_marks(values, origin, g);
  const double minor = step / 5;
  if (p * minor >= 5) {
    out.minor = ruler_tick_values(to_index(std::floor(s / minor)), to_index(std::ceil(e / minor)),
                                  origin, minor, g);
  }
  return out;
}

}  // namespace commands::guides

namespace commands::cmds::guides {

HandlerResult make(const CommandContext& ctx, std::span<const value::CommandArg> args) {
  auto targets = target_nodes(ctx, args);
  if (!targets) return std::unexpected(std::move(targets.error()));
  auto tx = commands::guides::make_guides(ctx.document, ctx.page, *targets, ctx.owner);
  if (!tx) {
    return std::unexpected(CommandError::message("select a box or a straight line to make guides"));
  }
  return CommandOutcome{CommandOutcome::Edit{std::move(*tx), std::vector<model::NodeId>{}}};
}

HandlerResult release(const CommandContext& ctx, std::span<const value::CommandArg>) {
  auto r = commands::guides::release_guides(ctx.document, ctx.page, ctx.owner);
  if (!r) return std::unexpected(CommandError::message("there are no guides to release"));
  return CommandOutcome{CommandOutcome::Edit{std::move(r->first), std::move(r->second)}};
}

HandlerResult clear(const CommandContext& ctx, std::span<const value::CommandArg>) {
  auto tx = commands::guides::clear_guides(ctx.document, ctx.page, ctx.owner);
  if (!tx) return std::unexpected(CommandError::message("there are no guides"));
  return CommandOutcome{CommandOutcome::Edit{std::move(*tx), std::nullopt}};
}

}  // namespace commands::cmds::guides
