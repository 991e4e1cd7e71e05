#include "model/colors.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "model/node.hpp"

namespace model {

namespace paint {

namespace {

std::uint8_t channel_8bit(float c) {
  if (!(c >= 0.0f)) return 0;  // negative or not a number
  if (c > 1.0f) return 255;
  return static_cast<std::uint8_t>(
      std::clamp(std::round(static_cast<double>(c) * 255.0), 0.0, 255.0));
}

}  // namespace

bool Rgba::same_8bit(const Rgba& a, const Rgba& b) {
  return channel_8bit(a.r) == channel_8bit(b.r) && channel_8bit(a.g) == channel_8bit(b.g) &&
         channel_8bit(a.b) == channel_8bit(b.b) && channel_8bit(a.a) == channel_8bit(b.a);
}

void Paint::for_each_colour(Paint& paint, ColourVisitor visit) {
  if (auto* solid = std::get_if<Solid>(&paint.kind)) {
    visit(solid->color);
    return;
  }
  GradientStops* stops = nullptr;
  if (auto* linear = std::get_if<Linear>(&paint.kind)) stops = &linear->stops;
  if (auto* radial = std::get_if<Radial>(&paint.kind)) stops = &radial->stops;
  if (!stops || !*stops) return;
  std::vector<GradientStop> copy = **stops;
  for (GradientStop& stop : copy) visit(stop.color);
  *stops = make_stops(std::move(copy));
}

}  // namespace paint

void Node::for_each_colour(Node& node, paint::ColourVisitor visit) {
  std::vector<paint::Paint> paints = *node.paints;
  for (paint::Paint& p : paints) paint::Paint::for_each_colour(p, visit);
  node.paints = std::make_shared<const std::vector<paint::Paint>>(std::move(paints));

  std::vector<paint::Stroke> strokes = *node.strokes;
  for (paint::Stroke& s : strokes) paint::Paint::for_each_colour(s.paint, visit);
  node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::move(strokes));

  auto* text = node.kind.get_mut<NodeKind::Text>();
  if (!text) return;
  const std::vector<rich::Run>& runs = *text->run.rich->runs;
  if (std::none_of(runs.begin(), runs.end(), [](const rich::Run& r) { return r.format.fill; })) {
    return;
  }
  std::vector<rich::Run> copy = runs;
  for (rich::Run& r : copy) {
    if (r.format.fill) visit(*r.format.fill);
  }
  text->run.rich_mut().runs = std::make_shared<const std::vector<rich::Run>>(std::move(copy));
}

std::vector<NodeId> subtree_ids_of(const Document& doc, std::span<const NodeId> ids) {
  std::vector<NodeId> out;
  std::unordered_set<NodeId> seen;
  for (NodeId id : ids) {
    for (NodeId each : doc.subtree_ids(id)) {
      if (seen.insert(each).second) out.push_back(each);
    }
  }
  return out;
}

std::vector<Rgba> selection_colours(const Document& doc, std::span<const NodeId> ids) {
  std::vector<Rgba> out;
  const auto collect = [&out](Rgba& colour) {
    if (std::none_of(out.begin(), out.end(),
                     [&](const Rgba& seen) { return Rgba::same_8bit(seen, colour); })) {
      out.push_back(colour);
    }
  };
  for (NodeId id : subtree_ids_of(doc, ids)) {
    const NodeEntry* entry = doc.node(id);
    if (!entry) continue;
    Node copy = *entry->node;
    Node::for_each_colour(copy, collect);
  }
  return out;
}

}  // namespace model
