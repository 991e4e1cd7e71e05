#include "model/tokens/refresh.hpp"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/design_token.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"
#include "model/styles/text_styles.hpp"
#include "model/tokens/apply.hpp"
#include "model/tx/apply.hpp"

namespace model::tokens {

namespace {

using StylePair = std::pair<NamedStyle, NamedStyle>;  // stored, refreshed

const TokenValue* current_value(const Document& doc, std::uint64_t token_id) {
  const auto token = doc.token(token_id);
  return token ? &token->value(doc.mode.view()) : nullptr;
}

// The colour a token-linked solid paint takes, or none.
std::optional<paint::Rgba> bound_colour(
    const paint::Paint& paint, const std::unordered_map<std::uint64_t, paint::Rgba>& colours) {
  const auto token = paint.token();
  if (!token || !std::holds_alternative<paint::Solid>(paint.kind)) return std::nullopt;
  const auto it = colours.find(*token);
  if (it == colours.end()) return std::nullopt;
  return it->second;
}

bool has_linked_paint(const Node& node) {
  for (const paint::Paint& p : *node.paints) {
    if (p.token()) return true;
  }
  for (const paint::Stroke& s : *node.strokes) {
    if (s.paint.token()) return true;
  }
  return false;
}

}  // namespace

tx::Tx refresh_bound_values(const Document& doc, tx::Tx tx) {
  auto applied = tx::apply(doc, tx);
  if (!applied) return tx;
  const Document& r = applied->document;

  // 1. Named styles that follow a typography token.
  std::vector<StylePair> pairs;
  for (const auto& [id, style] : r.text_styles) {
    if (!style->type_token) continue;
    const TokenValue* value = current_value(r, *style->type_token);
    const auto* type = value ? value->as_typography() : nullptr;
    if (!type) continue;
    NamedStyle fresh = *style;
    fresh.family = type->family;
    fresh.size = type->size;
    fresh.tracking = type->tracking;
    fresh.leading = type->line_height;
    NamedStyle::set_styles(fresh, NamedStyle::char_style(fresh), NamedStyle::para_style(fresh));
    if (fresh == *style) continue;
    tx.push(tx::TxOp::SetTextStyle{id, std::make_shared<const NamedStyle>(fresh)});
    pairs.emplace_back(*style, std::move(fresh));
  }

  // 2. Colour tokens in the current mode.
  std::unordered_map<std::uint64_t, paint::Rgba> colours;
  for (const auto& [id, token] : r.tokens) {
    if (const auto* c = token->value(r.mode.view()).as_colour()) colours.emplace(id, *c);
  }

  // 3. New child transforms from "gap" bindings.
  std::unordered_map<NodeId, geom::Affine> gaps;
  for (const auto& [id, entry] : r.nodes) {
    const TokenMap& bindings = *entry->node->tokens;
    const auto gap = bindings.find(SharedText("gap"));
    if (gap == bindings.end()) continue;
    const TokenValue* value = current_value(r, gap->second);
    const double* number = value ? value->as_number() : nullptr;
    if (!number) continue;
    for (const auto& [child, transform] : gap_layout(r, id, *number)) {
      gaps.insert_or_assign(child, transform);
    }
  }

  // 4. Every node: what its bindings say it should hold.
  for (const auto& [id, entry] : r.nodes) {
    const Node& stored = *entry->node;
    const auto gap = gaps.find(id);
    const bool text = stored.kind.tag() == NodeKind::Tag::Text;
    // Nothing bound and nothing to restyle: the node stays as it is.
    if (gap == gaps.end() && stored.tokens->empty() && !(text && !pairs.empty()) &&
        (colours.empty() || !has_linked_paint(stored))) {
      continue;
    }
    Node node = stored;
    if (gap != gaps.end()) node.transform = gap->second;
    for (const auto& [property, token_id] : *stored.tokens) {
      if (property == "radius") continue;
      if (const TokenValue* value = current_value(r, token_id)) {
        apply_to_node(node, property.view(), *value);
      }
    }
    if (!node.paints->empty() && !colours.empty()) {
      std::vector<paint::Paint> paints = *node.paints;
      bool changed = false;
      for (paint::Paint& p : paints) {
        if (auto c = bound_colour(p, colours)) {
          std::get<paint::Solid>(p.kind).color = *c;
          changed = true;
        }
      }
      if (changed)
        node.paints = std::make_shared<const std::vector<paint::Paint>>(std::move(paints));
    }
    if (!node.strokes->empty() && !colours.empty()) {
      std::vector<paint::Stroke> strokes = *node.strokes;
      bool changed = false;
      for (paint::Stroke& s : strokes) {
        if (auto c = bound_colour(s.paint, colours)) {
          std::get<paint::Solid>(s.paint.kind).color = *c;
          changed = true;
        }
      }
      if (changed) {
        node.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::move(strokes));
      }
    }
    if (const auto radius = stored.tokens->find(SharedText("radius"));
        radius != stored.tokens->end()) {
      const TokenValue* value = current_value(r, radius->second);
      const double* number = value ? value->as_number() : nullptr;
      if (auto* rect = node.kind.get_mut<NodeKind::Rect>(); rect && number) {
        rect->radii = {*number, *number, *number, *number};
      }
    }
    if (auto* t = node.kind.get_mut<NodeKind::Text>()) {
      for (const auto& [old_style, new_style] : pairs) {
        text_ops::restyle_after_redefine(t->run, old_style, new_style);
      }
    }
    if (!(node == stored))
      tx.push(tx::TxOp::SetNode{std::make_shared<const Node>(std::move(node)), id});
  }
  return tx;
}

}  // namespace model::tokens
