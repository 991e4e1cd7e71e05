#pragma once

// Test helpers of the document file mapping. Two loads of one file give the
// same nodes under different ids (every load draws fresh ones), so before
// two loaded documents are compared with Document::diff, the second is
// renumbered with the first one's ids, matched by UUID.

#include <map>
#include <unordered_map>

#include "app/mqli_map/mqli_map.hpp"
#include "model/design_token.hpp"
#include "model/image.hpp"
#include "model/mode_variable.hpp"
#include "model/named_style.hpp"
#include "model/node.hpp"

namespace app::mqli_map::testing {

struct IdMaps {
  std::unordered_map<std::uint64_t, std::uint64_t> nodes, pages, tokens, styles;

  template <class Map>
  static std::uint64_t map(const Map& m, std::uint64_t id) {
    const auto it = m.find(id);
    return it == m.end() ? id : it->second;
  }
};

inline model::Paint remap(model::Paint p, const IdMaps& ids) {
  if (p.extra && p.extra->token) {
    model::paint::PaintExtra extra = *p.extra;
    extra.token = IdMaps::map(ids.tokens, *extra.token);
    p.extra = std::make_shared<const model::paint::PaintExtra>(std::move(extra));
  }
  if (p.swatch_node) p.swatch_node = model::NodeId(IdMaps::map(ids.nodes, p.swatch_node->value));
  return p;
}

inline model::CharFormat remap(model::CharFormat f, const IdMaps& ids) {
  if (f.character_style)
    f.character_style->value = IdMaps::map(ids.styles, f.character_style->value);
  return f;
}

inline model::ParaFormat remap(model::ParaFormat f, const IdMaps& ids) {
  if (f.paragraph_style)
    f.paragraph_style->value = IdMaps::map(ids.styles, f.paragraph_style->value);
  return f;
}

inline model::Node remap(model::Node n, const IdMaps& ids) {
  if (n.text_style) n.text_style->value = IdMaps::map(ids.styles, n.text_style->value);
  std::vector<model::Paint> paints;
  for (const model::Paint& p : *n.paints) paints.push_back(remap(p, ids));
  n.paints = std::make_shared<const std::vector<model::Paint>>(std::move(paints));
  std::vector<model::Stroke> strokes;
  for (model::Stroke s : *n.strokes) {
    s.paint = remap(s.paint, ids);
    strokes.push_back(std::move(s));
  }
  n.strokes = std::make_shared<const std::vector<model::Stroke>>(std::move(strokes));
  model::TokenMap tokens;
  for (const auto& [k, v] : *n.tokens) tokens.emplace(k, IdMaps::map(ids.tokens, v));
  n.tokens = std::make_shared<const model::TokenMap>(std::move(tokens));
  if (auto* inst = n.kind.get_mut<model::NodeKind::Instance>()) {
    if (inst->master) inst->master = model::NodeId(IdMaps::map(ids.nodes, inst->master->value));
    model::OverrideMap overrides;
    for (auto [k, o] : *inst->overrides) {
      o.fill.paint = remap(o.fill.paint, ids);
      o.stroke.paint = remap(o.stroke.paint, ids);
      overrides.emplace(k, std::move(o));
    }
    inst->overrides = std::make_shared<const model::OverrideMap>(std::move(overrides));
  }
  if (auto* text = n.kind.get_mut<model::NodeKind::Text>()) {
    model::rich::RichText r = text->run.rich->clone();
    r.base = remap(r.base, ids);
    r.para = remap(r.para, ids);
    std::vector<model::rich::Run> runs;
    for (model::rich::Run run : *r.runs) {
      run.format = remap(run.format, ids);
      runs.push_back(std::move(run));
    }
    r.runs = std::make_shared<const std::vector<model::rich::Run>>(std::move(runs));
    model::rich::ParaFormatMap paras;
    for (const auto& [k, f] : *r.para_formats) paras.emplace(k, remap(f, ids));
    r.para_formats = std::make_shared<const model::rich::ParaFormatMap>(std::move(paras));
    text->run.rich =
        r.is_default() ? model::rich::RichText::shared_default() : model::rich::share(std::move(r));
  }
  return n;
}

// `other` renumbered with the node, page, token and style ids of
// `reference`, matched by node UUID, page UUID, token id text and style UUID.
inline model::Document align_ids(const LoadedDocument& reference, const LoadedDocument& other) {
  const model::Document& ref = reference.document;
  const model::Document& doc = other.document;
  IdMaps ids;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    if (const auto to = ref.node_by_uuid(entry->uuid)) ids.nodes[id.value] = to->value;
  }
  std::unordered_map<Uuid, model::PageId, UuidHash> ref_pages;
  for (const auto& [page, uuid] : reference.base->page_uuids) ref_pages.emplace(uuid, page);
  for (const auto& [page, uuid] : other.base->page_uuids) {
    if (const auto it = ref_pages.find(uuid); it != ref_pages.end())
      ids.pages[page.value] = it->second.value;
  }
  // Pages and styles written without their UUIDs pair up by order.
  for (std::size_t i = 0; i < doc.pages_iter().size() && i < ref.pages_iter().size(); ++i)
    ids.pages.emplace(doc.pages_iter()[i].id.value, ref.pages_iter()[i].id.value);
  std::unordered_map<std::string, std::uint64_t> ref_tokens;
  for (const auto& [id, token] : ref.tokens_iter()) ref_tokens[token->uuid.str()] = id;
  for (const auto& [id, token] : doc.tokens_iter()) {
    if (const auto it = ref_tokens.find(token->uuid.str()); it != ref_tokens.end())
      ids.tokens[id] = it->second;
  }
  for (const auto& [id, uuid] : other.base->style_uuids) {
    if (const auto it = reference.base->style_ids.find(uuid); it != reference.base->style_ids.end())
      ids.styles[id] = it->second;
  }
  {
    auto a = doc.text_styles_iter().begin();
    auto b = ref.text_styles_iter().begin();
    for (; a != doc.text_styles_iter().end() && b != ref.text_styles_iter().end(); ++a, ++b)
      ids.styles.emplace((*a).first, (*b).first);
  }

  model::Document out = doc;
  auto pages = persist::Vector<model::Page>();
  for (model::Page page : doc.pages_iter()) {
    page.id = model::PageId(IdMaps::map(ids.pages, page.id.value));
    std::vector<model::NodeId> children;
    for (const model::NodeId c : page.children)
      children.push_back(model::NodeId(IdMaps::map(ids.nodes, c.value)));
    page.children = model::ChildList::from(children.begin(), children.end());
    pages = pages.push_back(std::move(page));
  }
  out.pages = pages;
  persist::Map<model::NodeId, std::shared_ptr<const model::NodeEntry>> nodes;
  persist::Map<model::UuidKey, model::NodeId> uuids;
  for (const auto& [id, entry] : doc.nodes_iter()) {
    model::NodeEntry e = *entry;
    e.id = model::NodeId(IdMaps::map(ids.nodes, id.value));
    if (const auto p = e.parent.page_id()) {
      e.parent = model::Parent::page(model::PageId(IdMaps::map(ids.pages, p->value)));
    } else {
      e.parent =
          model::Parent::node(model::NodeId(IdMaps::map(ids.nodes, e.parent.node_id()->value)));
    }
    std::vector<model::NodeId> children;
    for (const model::NodeId c : e.children)
      children.push_back(model::NodeId(IdMaps::map(ids.nodes, c.value)));
    e.children = model::ChildList::from(children.begin(), children.end());
    e.node = std::make_shared<const model::Node>(remap(*entry->node, ids));
    uuids = uuids.insert(e.uuid.bytes, e.id);
    nodes = nodes.insert(e.id, std::make_shared<const model::NodeEntry>(std::move(e)));
  }
  out.nodes = nodes;
  out.uuids = uuids;
  persist::Map<std::uint64_t, std::shared_ptr<const model::DesignToken>> tokens;
  for (const auto& [id, token] : doc.tokens_iter()) {
    model::DesignToken t = *token;
    t.id = IdMaps::map(ids.tokens, id);
    tokens = tokens.insert(t.id, std::make_shared<const model::DesignToken>(std::move(t)));
  }
  out.tokens = tokens;
  persist::Map<std::uint64_t, std::shared_ptr<const model::NamedStyle>> styles;
  for (const auto& [id, style] : doc.text_styles_iter()) {
    model::NamedStyle s = *style;
    s.id.value = IdMaps::map(ids.styles, id);
    if (s.type_token) s.type_token = IdMaps::map(ids.tokens, *s.type_token);
    styles = styles.insert(s.id.value, std::make_shared<const model::NamedStyle>(std::move(s)));
  }
  out.text_styles = styles;
  return out;
}

}  // namespace app::mqli_map::testing
