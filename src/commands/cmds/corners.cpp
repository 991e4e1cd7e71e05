#include "commands/cmds/corners.hpp"

#include <algorithm>
#include <cmath>

#include "commands/frame.hpp"
#include "commands/node_edits.hpp"
#include "model/node.hpp"

namespace commands::cmds::corners {
namespace {

using model::NodeId;
using model::NodeKind;

constexpr double kHalfRoot2 = 0.7071067811865476;
constexpr double kRoot2 = 1.4142135623730951;

const NodeKind::Rect* rect_of(const model::Document& doc, NodeId id) {
  const model::NodeEntry* entry = doc.node(id);
  return entry ? entry->node->kind.get<NodeKind::Rect>() : nullptr;
}

struct Measures {
  geom::Point lo, hi;
  double w = 0, h = 0, half = 0;
};

Measures measure(const geom::Rect& r) {
  Measures m;
  m.lo = {std::min(r.x0, r.x1), std::min(r.y0, r.y1)};
  m.hi = {std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
  m.w = m.hi.x - m.lo.x;
  m.h = m.hi.y - m.lo.y;
  const double shorter = std::min(std::abs(m.w), std::abs(m.h));
  m.half = (std::isnan(shorter) ? std::abs(m.w) : shorter) / 2;
  return m;
}

double clamped(const Measures& m, double r) { return std::min(m.half, std::max(r, 0.0)); }

CommandContext context_for(const model::Document& doc, std::optional<model::SharedText> owner) {
  CommandEnv env = CommandEnv::make(doc.pages.empty() ? model::PageId{} : doc.pages[0].id);
  env.owner = std::move(owner);
  return CommandContext(std::move(env), doc);
}

template <class Push>
std::optional<model::tx::Tx> edit_rects(const model::Document& doc, std::span<const NodeId> ids,
                                        std::string_view label,
                                        std::optional<model::SharedText> owner, Push push) {
  const CommandContext ctx = context_for(doc, std::move(owner));
  model::tx::Tx tx = begin_edit(ctx, label);
  for (const NodeId id : ids) {
    if (rect_of(doc, id) != nullptr) tx = push(std::move(tx), ctx, id);
  }
  if (tx.ops.empty()) return std::nullopt;
  return tx;
}

}  // namespace

std::vector<CornerHandle> corner_handles(const model::Document& doc, std::span<const NodeId> ids,
                                         double zoom) {
  std::vector<CornerHandle> out;
  const double inset = 14 / zoom / kRoot2;
  for (const NodeId id : ids) {
    const auto* rect = rect_of(doc, id);
    if (rect == nullptr) continue;
    const Measures m = measure(rect->rect);
    if (!(zoom * m.w >= 32) || !(zoom * m.h >= 32)) continue;
    std::array<double, 4> d{};
    for (std::size_t i = 0; i < 4; ++i) {
      d[i] = std::max(inset, clamped(m, rect->radii[i])) * kHalfRoot2 * kRoot2;
    }
    out.push_back({m.lo.x + d[0], m.lo.y + d[0], id, 0});
    out.push_back({m.hi.x - d[1], m.lo.y + d[1], id, 1});
    out.push_back({m.hi.x - d[2], m.hi.y - d[2], id, 2});
    out.push_back({m.lo.x + d[3], m.hi.y - d[3], id, 3});
  }
  return out;
}

std::optional<CornerHandle> hit_corner_handle(std::span<const CornerHandle> handles, double x,
                                              double y, double zoom) {
  const double reach = 6 / zoom;
  std::optional<CornerHandle> best;
  double best_distance = 0;
  for (const CornerHandle& h : handles) {
    const double distance = std::hypot(h.x - x, h.y - y);
    if (!(distance <= reach)) continue;
    if (!best || distance < best_distance) {
      best = h;
      best_distance = distance;
    }
  }
  return best;
}

std::pair<bool, double> corner_radius(const model::Document& doc, const CornerHandle& handle,
                                      double fallback) {
  const auto* rect = rect_of(doc, handle.node);
  if (rect == nullptr) return {false, fallback};
  return {true, clamped(measure(rect->rect), rect->radii[std::min<std::size_t>(handle.corner, 3)])};
}

std::pair<bool, double> drag_corner_radius(const model::Document& doc, const CornerHandle& handle,
                                           bool round_to_whole, double start, double dx,
                                           double dy) {
  const auto* rect = rect_of(doc, handle.node);
  if (rect == nullptr) return {false, start};
  static constexpr std::array<std::array<double, 2>, 4> kInward{
      {{kHalfRoot2, kHalfRoot2}, {-kHalfRoot2, kHalfRoot2}, {-kHalfRoot2, -kHalfRoot2},
       {kHalfRoot2, -kHalfRoot2}}};
  const auto& [ox, oy] = kInward[std::min<std::size_t>(handle.corner, 3)];
  double r = start + (dx * ox + dy * oy) / kRoot2;
  r = std::min(measure(rect->rect).half, std::max(r, 0.0));
  if (round_to_whole) r = std::round(r);
  return {true, r};
}

std::optional<model::tx::Tx> set_corner_radius(const model::Document& doc,
                                               std::span<const NodeId> ids,
                                               std::optional<std::size_t> corner, double radius,
                                               std::optional<model::SharedText> owner) {
  return edit_rects(doc, ids, "Corner Radius", std::move(owner),
                    [&](model::tx::Tx tx, const CommandContext& ctx, NodeId id) {
                      return push_corner_radius_node(std::move(tx), ctx, id, radius, corner);
                    });
}

std::optional<model::tx::Tx> set_corner_style(const model::Document& doc,
                                              std::span<const NodeId> ids, CornerStyle style,
                                              std::optional<std::size_t> corner,
                                              std::optional<model::SharedText> owner) {
  return edit_rects(doc, ids, "Corner Style", std::move(owner),
                    [&](model::tx::Tx tx, const CommandContext& ctx, NodeId id) {
                      return push_corner_style_node(std::move(tx), ctx, id,
                                                    static_cast<std::uint8_t>(style), corner);
                    });
}

std::optional<model::tx::Tx> cycle_corner_style(const model::Document& doc,
                                                const CornerHandle& handle,
                                                std::optional<model::SharedText> owner) {
  const auto* rect = rect_of(doc, handle.node);
  if (rect == nullptr) return std::nullopt;
  const std::size_t corner = std::min<std::size_t>(handle.corner, 3);
  const auto next = static_cast<CornerStyle>((rect->corner_styles[corner] + 1) % 3);
  const NodeId ids[] = {handle.node};
  return set_corner_style(doc, ids, next, corner, std::move(owner));
}

}  // namespace commands::cmds::corners
