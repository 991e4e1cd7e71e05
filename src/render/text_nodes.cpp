#include "render/text_nodes.hpp"

#include <algorithm>
#include <cmath>

#include "model/diff.hpp"
#include "model/node.hpp"
#include "model/rich_text.hpp"
#include "render/scene.hpp"
#include "text/layout.hpp"

namespace render::engine {

namespace {

using model::NodeEntry;
using model::NodeId;

const model::rich::TextRun* text_of(const NodeEntry* entry) {
  if (!entry) return nullptr;
  const auto* text = entry->node->kind.get<model::NodeKind::Text>();
  return text ? &text->run : nullptr;
}

geom::Rect bounds_under(const geom::Affine& m, const geom::Rect& r) {
  const geom::Point corners[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}),
                                  m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
  geom::Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const geom::Point& p : corners) {
    out.x0 = std::fmin(out.x0, p.x);
    out.y0 = std::fmin(out.y0, p.y);
    out.x1 = std::fmax(out.x1, p.x);
    out.y1 = std::fmax(out.y1, p.y);
  }
  return out;
}

// The first text node, in id order, whose thread link names `uuid`.
std::optional<NodeId> linking_to(const model::Document& document, const base::Uuid& uuid) {
  for (const auto& [id, entry] : document.nodes_iter()) {
    const model::rich::TextRun* run = text_of(entry.get());
    if (run && run->rich->thread_next && *run->rich->thread_next == uuid) return id;
  }
  return std::nullopt;
}

}  // namespace

TextLinks TextLinks::of(const model::Document& document) {
  TextLinks out;
  for (const auto& [id, entry] : document.nodes_iter()) out.add(document, id);
  return out;
}

void TextLinks::add(const model::Document& document, NodeId id) {
  const NodeEntry* entry = document.node(id);
  if (!entry) return;
  if (entry->node->text_wrap) wraps_ = wraps_.insert(id, true);
  const model::rich::TextRun* run = text_of(entry);
  if (run && run->rich->thread_next) links_ = links_.insert({*run->rich->thread_next, id}, true);
}

void TextLinks::remove(const model::Document& document, NodeId id) {
  const NodeEntry* entry = document.node(id);
  if (!entry) return;
  if (entry->node->text_wrap) wraps_ = wraps_.erase(id);
  const model::rich::TextRun* run = text_of(entry);
  if (run && run->rich->thread_next) links_ = links_.erase({*run->rich->thread_next, id});
}

void TextLinks::update(const model::Document& before, const model::Document& after,
                       const model::DocDiff& diff) {
  for (const model::NodeChange& change : diff.nodes) {
    if (!change.content_changed) continue;
    remove(before, change.id);
    add(after, change.id);
  }
}

std::optional<NodeId> TextLinks::linking_to(const base::Uuid& uuid) const {
  const auto it = links_.lower_bound({uuid, NodeId{}});
  if (it == links_.end() || it->first.first != uuid) return std::nullopt;
  return it->first.second;
}

text::format::TextContent text_content(const model::rich::TextRun& node) {
  return text::format::content_from_text_run(node);
}

text::format::RunFormat run_format(const model::CharFormat& format) {
  return text::format::run_format_from(format);
}

bool takes_thread_road(const model::rich::TextRun& node) {
  return node.rich->thread_next.has_value() || (node.text.empty() && node.area.has_value());
}

std::vector<NodeId> thread_chain(const model::Document& document, NodeId id,
                                 const TextLinks* links) {
  std::vector<NodeId> visited{id};
  NodeId current = id;
  while (true) {
    const NodeEntry* entry = document.node(current);
    if (!entry) break;
    const std::optional<NodeId> before =
        links ? links->linking_to(entry->uuid) : linking_to(document, entry->uuid);
    if (!before || std::find(visited.begin(), visited.end(), *before) != visited.end()) break;
    visited.push_back(*before);
    current = *before;
  }
  std::vector<NodeId> chain{current};
  while (true) {
    const model::rich::TextRun* run = text_of(document.node(chain.back()));
    if (!run || !run->rich->thread_next) break;
    const std::optional<NodeId> next = document.node_by_uuid(*run->rich->thread_next);
    if (!next || std::find(chain.begin(), chain.end(), *next) != chain.end()) break;
    if (!text_of(document.node(*next))) break;
    chain.push_back(*next);
  }
  return chain;
}

std::shared_ptr<const text::layout::TextLayout> threaded_text_layout(
    text::layout::TextEngine& text, const model::Document& document, NodeId id,
    const TextLinks* links) {
  const model::rich::TextRun* run = text_of(document.node(id));
  if (!run) return nullptr;
  if (takes_thread_road(*run)) {
    const std::vector<NodeId> chain = thread_chain(document, id, links);
    if (chain.size() > 1) {
      const auto at = std::find(chain.begin(), chain.end(), id);
      if (at == chain.end()) return nullptr;
      const std::size_t j = std::size_t(at - chain.begin());
      const model::rich::TextRun* head = text_of(document.node(chain.front()));
      if (!head) return nullptr;
      const std::vector<std::pair<double, double>> sizes = text_box_sizes(document, chain);
      std::vector<text::layout::BoxSize> boxes;
      boxes.reserve(sizes.size());
      for (const auto& [w, h] : sizes) boxes.push_back({w, h});
      const auto laid = text.layout_threaded(text_content(*head), boxes);
      if (j >= laid.size()) return nullptr;
      return laid[j].second;
    }
  }
  // Only area text flows around objects: point text asks nothing more.
  if (!run->area) return nullptr;
  std::vector<geom::Rect> obstacles =
      wrap_obstacles(document, id, text, links ? links->any_wrap() : any_text_wrap(document));
  if (obstacles.empty()) return nullptr;
  text::format::TextContent content = text_content(*run);
  content.obstacles = std::move(obstacles);
  return text.layout(content);
}

bool any_text_wrap(const model::Document& document) {
  for (const auto& [id, entry] : document.nodes_iter()) {
    if (entry->node->text_wrap) return true;
  }
  return false;
}

std::vector<NodeId> wrap_candidates(const model::Document& document, NodeId id) {
  return wrap_candidates(document, id, any_text_wrap(document));
}

std::vector<NodeId> wrap_candidates(const model::Document& document, NodeId id, bool any_wrap) {
  std::vector<NodeId> out;
  if (!any_wrap) return out;
  const std::optional<model::PageId> page_id = document.page_of(id);
  if (!page_id) return out;
  const model::Page* page = document.page(*page_id);
  if (!page) return out;
  bool after = false;
  for (const NodeId top : page->children) {
    for (const NodeId n : document.subtree_ids(top)) {
      if (!after) {
        after = n == id;
        continue;
      }
      const NodeEntry* entry = document.node(n);
      if (entry && entry->node->text_wrap && entry->node->visible) out.push_back(n);
    }
  }
  return out;
}

std::vector<geom::Rect> wrap_obstacles(const model::Document& document, NodeId id,
                                       text::layout::TextEngine& text) {
  const model::rich::TextRun* run = text_of(document.node(id));
  if (!run || !run->area) return {};
  return wrap_obstacles(document, id, text, any_text_wrap(document));
}

std::vector<geom::Rect> wrap_obstacles(const model::Document& document, NodeId id,
                                       text::layout::TextEngine& text, bool any_wrap) {
  std::vector<geom::Rect> out;
  const model::rich::TextRun* run = text_of(document.node(id));
  if (!run || !run->area || !any_wrap) return out;
  const std::optional<geom::Affine> inverse = world_transform(document, id).inverse();
  if (!inverse) return out;
  for (const NodeId candidate : wrap_candidates(document, id, any_wrap)) {
    if (std::optional<geom::Rect> r = obstacle_rect(text, document, *inverse, candidate)) {
      out.push_back(*r);
    }
  }
  return out;
}

std::optional<geom::Rect> obstacle_rect(text::layout::TextEngine& text,
                                        const model::Document& document,
                                        const geom::Affine& inverse, NodeId candidate) {
  const NodeEntry* entry = document.node(candidate);
  if (!entry || !entry->node->text_wrap) return std::nullopt;
  const double margin = std::fmax(*entry->node->text_wrap, 0.0);
  const geom::Rect local = scene::node_local_bounds(*entry->node, text);
  const geom::Rect world =
      bounds_under(world_transform(document, candidate), local).inflated(margin, margin);
  return bounds_under(inverse, world);
}

std::vector<std::pair<double, double>> text_box_sizes(const model::Document& document,
                                                      std::span<const NodeId> ids) {
  std::vector<std::pair<double, double>> out;
  out.reserve(ids.size());
  for (const NodeId id : ids) {
    const model::rich::TextRun* run = text_of(document.node(id));
    if (run && run->area) {
      out.emplace_back(run->area->width, run->area->height);
    } else {
      out.emplace_back(1000000.0, 0.0);
    }
  }
  return out;
}

geom::Affine world_transform(const model::Document& document, NodeId id) {
  const NodeEntry* entry = document.node(id);
  if (!entry) return {};
  geom::Affine w = entry->node->transform;
  while (entry->parent.is_node()) {
    entry = document.node(*entry->parent.node_id());
    if (!entry) break;
    w = entry->node->transform * w;
  }
  return w;
}

}  // namespace render::engine
