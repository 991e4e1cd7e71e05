#include "commands/cmds/select.hpp"

#include <unordered_map>
#include <unordered_set>

#include "commands/frame.hpp"
#include "commands/geometry.hpp"

namespace commands::cmds::select {

using model::Document;
using model::NodeEntry;
using model::NodeId;
using Tag = model::NodeKind::Tag;

namespace {

HandlerResult selecting(std::vector<NodeId> ids) {
  return CommandOutcome{CommandOutcome::Effect{CommandEffect{CommandEffect::Select{std::move(ids)}}}};
}

std::unexpected<CommandError> fail(std::string text) {
  return std::unexpected(CommandError::message(std::move(text)));
}

constexpr std::string_view kNothingSelected = "nothing is selected";

// The first selected id that names a node.
const NodeEntry* reference(const CommandContext& ctx) {
  for (const NodeId id : ctx.selection) {
    if (const NodeEntry* entry = ctx.document.node(id)) return entry;
  }
  return nullptr;
}

std::vector<NodeId> top_level(const CommandContext& ctx) {
  const model::ChildList* top = ctx.document.children(model::Parent::page(ctx.page));
  return top == nullptr ? std::vector<NodeId>{} : top->to_vector();
}

bool visible_unlocked(const Document& doc, NodeId id) {
  const NodeEntry* entry = doc.node(id);
  return entry != nullptr && entry->node->visible && !entry->node->locked;
}

bool is_container(Tag tag) {
  return tag == Tag::Group || tag == Tag::Frame || tag == Tag::Instance || tag == Tag::PaintLayer;
}

}  // namespace

HandlerResult select_all(const CommandContext& ctx, std::span<const value::CommandArg>) {
  std::vector<NodeId> out = top_level(ctx);
  std::erase_if(out, [&](NodeId id) { return !visible_unlocked(ctx.document, id); });
  return selecting(std::move(out));
}

HandlerResult inverse(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return selecting(filters::inverse_candidates(ctx.document, top_level(ctx), ctx.selection));
}

HandlerResult select_next_object(const CommandContext& ctx, bool above) {
  const NodeEntry* ref = reference(ctx);
  if (ref == nullptr) return fail(std::string(kNothingSelected));
  const model::ChildList* siblings = ctx.document.children(ref->parent);
  if (siblings == nullptr) return selecting({ref->id});
  const std::size_t at = siblings->position_of(ref->id).value_or(0);
  if (above) {
    for (std::size_t i = at + 1; i < siblings->size(); ++i) {
      if (visible_unlocked(ctx.document, (*siblings)[i])) return selecting({(*siblings)[i]});
    }
  } else {
    for (std::size_t i = at; i-- > 0;) {
      if (visible_unlocked(ctx.document, (*siblings)[i])) return selecting({(*siblings)[i]});
    }
  }
  return selecting({ref->id});
}

HandlerResult next_above(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_next_object(ctx, true);
}
HandlerResult next_below(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_next_object(ctx, false);
}

HandlerResult select_sibling(const CommandContext& ctx, bool next) {
  const NodeEntry* ref = reference(ctx);
  if (ref == nullptr) return fail(std::string(kNothingSelected));
  const model::ChildList* siblings = ctx.document.children(ref->parent);
  if (siblings == nullptr || siblings->empty()) return selecting({ref->id});
  // Walking round from the reference to the first sibling that counts is
  // the wrap-around step through the visible, unlocked siblings, without
  // listing them all.
  const std::size_t n = siblings->size();
  const std::size_t at = siblings->position_of(ref->id).value_or(0);
  for (std::size_t step = 1; step < n; ++step) {
    const std::size_t i = next ? (at + step) % n : (at + n - step) % n;
    const NodeId id = (*siblings)[i];
    if (id == ref->id) break;
    if (visible_unlocked(ctx.document, id)) return selecting({id});
  }
  return selecting({ref->id});
}

HandlerResult next_sibling(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_sibling(ctx, true);
}
HandlerResult previous_sibling(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_sibling(ctx, false);
}

HandlerResult into(const CommandContext& ctx, std::span<const value::CommandArg>) {
  std::vector<NodeId> out;
  for (const NodeId id : ctx.selection) {
    const NodeEntry* entry = ctx.document.node(id);
    if (entry == nullptr || !is_container(entry->node->kind.tag())) continue;
    extend_with_unlocked_visible_children(ctx.document, id, out);
  }
  if (out.empty()) return fail("nothing is inside");
  return selecting(std::move(out));
}

HandlerResult parent(const CommandContext& ctx, std::span<const value::CommandArg>) {
  std::vector<NodeId> out;
  std::unordered_set<NodeId> seen;
  for (const NodeId id : ctx.selection) {
    const NodeEntry* entry = ctx.document.node(id);
    if (entry == nullptr) continue;
    const NodeId up = entry->parent.node_id().value_or(id);
    if (seen.insert(up).second) out.push_back(up);
  }
  if (out.empty()) return fail(std::string(kNothingSelected));
  return selecting(std::move(out));
}

HandlerResult same_layers(const CommandContext& ctx, std::span<const value::CommandArg>) {
  const Document& doc = ctx.document;
  // The nearest layer at or above each node, remembered for every node
  // walked, so a large selection walks each chain once.
  std::unordered_map<NodeId, std::optional<NodeId>> layer_of;
  std::vector<NodeId> walked;
  std::vector<NodeId> layers;
  std::unordered_set<NodeId> taken;
  for (const NodeId id : ctx.selection) {
    walked.clear();
    std::optional<NodeId> layer;
    for (std::optional<NodeId> at = id; at;) {
      if (const auto known = layer_of.find(*at); known != layer_of.end()) {
        layer = known->second;
        break;
      }
      const NodeEntry* entry = doc.node(*at);
      if (entry == nullptr) break;
      walked.push_back(*at);
      if (entry->node->is_layer()) {
        layer = *at;
        break;
      }
      at = entry->parent.node_id();
    }
    for (const NodeId w : walked) layer_of.emplace(w, layer);
    if (layer && taken.insert(*layer).second) layers.push_back(*layer);
  }
  std::vector<NodeId> out;
  for (const NodeId layer : layers) extend_with_editable_children(doc, layer, out);
  if (out.empty()) return fail("the selection is not on a layer");
  return selecting(std::move(out));
}

HandlerResult select_same(const CommandContext& ctx, filters::SameAs code) {
  const NodeEntry* ref = reference(ctx);
  if (ref == nullptr) return fail(std::string(kNothingSelected));
  const Tag tag = ref->node->kind.tag();
  if (tag == Tag::Group || tag == Tag::Instance) return fail("select an object, not a group");
  const bool font = code == filters::SameAs::FontFamily ||
                    code == filters::SameAs::FontFamilyStyleSize;
  if (font && tag != Tag::Text) return fail("the selection has no type");
  return selecting(filters::same_as_reference(ctx.document, descendant_ids(ctx.document, ctx.page),
                                              ref->id, code));
}

HandlerResult same_fill_stroke(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::FillAndStroke);
}
HandlerResult same_fill(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::Fill);
}
HandlerResult same_opacity(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::Opacity);
}
HandlerResult same_stroke(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::Stroke);
}
HandlerResult same_weight(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::StrokeWeight);
}
HandlerResult same_blend(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::Blend);
}
HandlerResult same_font(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::FontFamily);
}
HandlerResult same_font_style_size(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return select_same(ctx, filters::SameAs::FontFamilyStyleSize);
}

// An empty pick clears the selection, without a message.
HandlerResult clipping_masks(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return selecting(filters::clipping_masks(ctx.document, descendant_ids(ctx.document, ctx.page)));
}
HandlerResult stray_points(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return selecting(filters::stray_points(ctx.document, descendant_ids(ctx.document, ctx.page)));
}
HandlerResult text_objects(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return selecting(filters::text_objects(ctx.document, descendant_ids(ctx.document, ctx.page)));
}
HandlerResult images(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return selecting(filters::images(ctx.document, descendant_ids(ctx.document, ctx.page)));
}
HandlerResult open_paths(const CommandContext& ctx, std::span<const value::CommandArg>) {
  return selecting(filters::open_paths(ctx.document, descendant_ids(ctx.document, ctx.page)));
}

}  // namespace commands::cmds::select
