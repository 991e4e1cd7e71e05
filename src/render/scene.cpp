// Building the scene of a page.

#include "render/scene.hpp"

#include <bit>
#include <cmath>

#include "base/check.hpp"
#include "model/node.hpp"
#include "render/scene_index.hpp"
#include "render/text_nodes.hpp"

namespace render::scene {

namespace {

using model::NodeKind;
using Tag = model::NodeKind::Tag;

const ClipStack& empty_clips() {
  static const ClipStack empty = std::make_shared<const std::vector<ClipEntry>>();
  return empty;
}

geom::Rect union_of(const geom::Rect& a, const geom::Rect& b) {
  return {std::fmin(a.x0, b.x0), std::fmin(a.y0, b.y0), std::fmax(a.x1, b.x1),
          std::fmax(a.y1, b.y1)};
}

geom::Rect bounds_under(const geom::Affine& m, const geom::Rect& r) {
  const geom::Point corners[4] = {m.apply({r.x0, r.y0}), m.apply({r.x1, r.y0}),
                                  m.apply({r.x0, r.y1}), m.apply({r.x1, r.y1})};
  geom::Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const geom::Point& p : corners) out = union_of(out, {p.x, p.y, p.x, p.y});
  return out;
}

// Cut by every clip, outermost first; an empty intersection becomes a
// zero-size rectangle at its corner. A not-a-number never wins a comparison.
geom::Rect cut_by(geom::Rect b, const ClipStack& clip) {
  for (const ClipEntry& entry : *clip) {
    const geom::Rect r = ClipEntry::bounds(entry);
    b.x0 = std::fmax(b.x0, r.x0);
    b.y0 = std::fmax(b.y0, r.y0);
    b.x1 = std::fmin(b.x1, r.x1);
    b.y1 = std::fmin(b.y1, r.y1);
    b.x1 = std::fmax(b.x1, b.x0);
    b.y1 = std::fmax(b.y1, b.y0);
  }
  return b;
}

bool is_pass_through(const model::Node& node) {
  switch (node.kind.tag()) {
    case Tag::Group:
    case Tag::Instance:
    case Tag::PaintLayer:
      return !is_isolated_group(node);
    default:
      return false;
  }
}

NodeContent without_strokes(const model::Node& node) {
  model::Node copy = node;
  copy.strokes = model::Node::empty_strokes();
  return std::make_shared<const model::Node>(std::move(copy));
}

NodeContent without_fills(const model::Node& node) {
  model::Node copy = node;
  copy.paints = model::Node::empty_paints();
  return std::make_shared<const model::Node>(std::move(copy));
}

bool has_picture(const model::Node& node) {
  return node.browser_view && node.browser_view->picture;
}

// plain_item with the world transform already known.
// `outline` keeps a node without paints: a clip group's clipping path
// clips by its outline alone.
std::optional<SceneItem> plain_item_at(const WalkContext& context, const NodeContent& source,
                                       model::NodeId id, const NodeContent& paint,
                                       const geom::Affine& w, const ClipStack& clip,
                                       bool outline = false) {
  const model::Node& n = *paint;
  const Tag tag = n.kind.tag();
  switch (tag) {
    case Tag::Group:
    case Tag::Instance:
    case Tag::PaintLayer:
      return std::nullopt;
    case Tag::Frame:
      if (!outline && n.paints->empty() && n.strokes->empty() && !has_picture(n))
        return std::nullopt;
      break;
    case Tag::Text:
    case Tag::Image:
      break;
    default:
      if (!outline && n.paints->empty() && n.strokes->empty()) return std::nullopt;
  }
  geom::Rect local = node_local_bounds(n, context.text);
  if (tag != Tag::Text && tag != Tag::Image) {
    const double a = stroke_allowance(n);
    if (a > 0) local = local.inflated(a, a);
  }
  SceneItem item;
  item.clip = clip;
  item.id = id;
  item.node = paint;
  item.transform = w;
  item.local_bounds = local;
  item.bounds = cut_by(bounds_under(w, local), clip);
  item.fingerprint = content_fingerprint(n);
  if (tag == Tag::Text) item.fingerprint ^= text_context_fingerprint(context, id);
  item.source = source;
  item.blend = item_blend(n);
  return item;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 29);
}

std::uint64_t mix_double(std::uint64_t h, double v) {
  return mix(h, std::bit_cast<std::uint64_t>(v == 0.0 ? 0.0 : v));
}

std::uint64_t group_fingerprint(const model::Node& node, const std::vector<SceneItem>& subs) {
  std::uint64_t h = content_fingerprint(node);
  for (const SceneItem& sub : subs) {
    h = mix(h, sub.fingerprint);
    h = mix(h, sub.id.value);
    h = mix(h, sub.blend);
    const geom::Affine& t = sub.transform;
    for (double v : {t.a, t.b, t.c, t.d, t.e, t.f}) h = mix_double(h, v);
    h = mix(h, sub.clip->size());
    for (const ClipEntry& entry : *sub.clip) {
      h = mix(h, entry.outline ? entry.outline->size() : 0);
      if (!entry.outline) continue;
      for (const geom::PathEl& el : *entry.outline) {
        h = mix(h, std::uint64_t(el.kind));
        for (int i = 0; i < el.point_count(); ++i) {
          h = mix_double(h, el.p[i].x);
          h = mix_double(h, el.p[i].y);
        }
      }
    }
  }
  return h;
}

}  // namespace

bool is_isolated_group(const model::Node& node) {
  const bool translucent = node.opacity < kOpaque;
  const bool blended = node.blend_mode != model::BlendMode::Normal;
  switch (node.kind.tag()) {
    case Tag::Frame:
    case Tag::Instance:
      return translucent || blended;
    case Tag::Group: {
      const auto& g = *node.kind.get<NodeKind::Group>();
      return translucent || blended || g.clip || g.mask.has_value();
    }
    case Tag::PaintLayer: {
      const auto& pl = *node.kind.get<NodeKind::PaintLayer>();
      return pl.opacity < kOpaque || pl.blend != model::BlendMode::Normal;
    }
    default:
      return false;
  }
}

bool is_split_frame(const model::Node& node, std::size_t child_count) {
  return node.kind.tag() == Tag::Frame && !is_isolated_group(node) && !node.strokes->empty() &&
         child_count > 0;
}

std::uint8_t item_blend(const model::Node& node) {
  if (const auto* pl = node.kind.get<NodeKind::PaintLayer>()) return pl->blend.code();
  return node.blend_mode.code();
}

ClipEntry rect_clip(const geom::Rect& r, const geom::Affine& t) {
  ClipEntry entry;
  if (std::fabs(t.b) < 1e-9 && std::fabs(t.c) < 1e-9) {
    const geom::Rect b = bounds_under(t, r);
    entry.is_rect = true;
    entry.rect = b;
    entry.outline = std::make_shared<const geom::BezPath>(
        geom::BezPath{geom::PathEl::move_to({b.x0, b.y0}), geom::PathEl::line_to({b.x1, b.y0}),
                      geom::PathEl::line_to({b.x1, b.y1}), geom::PathEl::line_to({b.x0, b.y1}),
                      geom::PathEl::close()});
    return entry;
  }
  entry.is_rect = false;
  entry.outline = std::make_shared<const geom::BezPath>(geom::BezPath{
      geom::PathEl::move_to(t.apply({r.x0, r.y0})), geom::PathEl::line_to(t.apply({r.x1, r.y0})),
      geom::PathEl::line_to(t.apply({r.x1, r.y1})), geom::PathEl::line_to(t.apply({r.x0, r.y1})),
      geom::PathEl::close()});
  return entry;
}

std::optional<ClipEntry> frame_clip(const model::Node& node, const geom::Affine& w) {
  const auto* frame = node.kind.get<NodeKind::Frame>();
  if (!frame) return std::nullopt;
  if (!frame->corners) return rect_clip(frame->rect, w);
  std::optional<geom::BezPath> outline = node_outline(node);
  if (!outline) return std::nullopt;
  geom::transform_in_place(*outline, w);
  ClipEntry entry;
  entry.outline = std::make_shared<const geom::BezPath>(std::move(*outline));
  return entry;
}

std::optional<SceneItem> plain_item(const WalkContext& context, const NodeContent& source,
                                    model::NodeId id, const NodeContent& paint,
                                    const geom::Affine& parent, const ClipStack& clip) {
  return plain_item_at(context, source, id, paint, parent * paint->transform, clip);
}

namespace {

// The sub-item list of an isolated group. Items nest as deep as groups do,
// so releasing the last list frees the nested ones one after another rather
// than from inside each other's destructors.
struct SubItemsDeleter {
  void operator()(const std::vector<SceneItem>* items) const {
    thread_local std::vector<const std::vector<SceneItem>*> pending;
    thread_local bool draining = false;
    pending.push_back(items);
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
      const std::vector<SceneItem>* next = pending.back();
      pending.pop_back();
      delete next;  // may add the lists it held to `pending`
    }
    draining = false;
  }
};

// One node being walked: its children come next, then what closes it.
struct WalkFrame {
  const model::NodeEntry* entry = nullptr;
  geom::Affine parent;  // the node's parent transform and clip, for its own items
  ClipStack clip;
  geom::Affine child_parent;  // what its children get
  ClipStack child_clip;
  std::size_t next = 0;
  bool isolated = false;  // an isolated group: children go into `subs`
  bool split = false;     // strokes drawn after the children
  std::ptrdiff_t target = -1;    // the frame whose `subs` take its items; -1: the walk's output
  std::vector<SceneItem> subs;  // isolated only
};

// The group item from its sub-items in the group's coordinates.
std::optional<SceneItem> finish_group(const WalkContext& context, WalkFrame& f) {
  const model::NodeEntry& entry = *f.entry;
  const NodeContent& node = entry.node;
  std::vector<SceneItem>& subs = f.subs;
  if (f.split) {
    if (std::optional<SceneItem> strokes =
            plain_item_at(context, node, entry.id, without_fills(*node), {}, empty_clips())) {
      subs.push_back(std::move(*strokes));
    }
  }
  if (subs.empty()) return std::nullopt;

  geom::Rect local = subs[0].bounds;
  for (std::size_t i = 1; i < subs.size(); ++i) local = union_of(local, subs[i].bounds);
  const auto* group = node->kind.get<NodeKind::Group>();
  if (group && group->clip && subs.size() >= 2) {
    geom::Rect others = subs[1].bounds;
    for (std::size_t i = 2; i < subs.size(); ++i) others = union_of(others, subs[i].bounds);
    const geom::Rect& first = subs[0].bounds;
    local = {std::fmax(first.x0, others.x0), std::fmax(first.y0, others.y0),
             std::fmin(first.x1, others.x1), std::fmin(first.y1, others.y1)};
    if (!(local.x1 >= local.x0) || !(local.y1 >= local.y0)) {
      local.x1 = local.x0;
      local.y1 = local.y0;
    }
  }

  SceneItem item;
  item.clip = f.clip;
  item.id = entry.id;
  item.fingerprint = group_fingerprint(*node, subs);
  item.sub_items = SubItems(new std::vector<SceneItem>(std::move(subs)), SubItemsDeleter{});
  item.node = node;
  item.transform = f.parent * node->transform;
  item.local_bounds = local;
  item.bounds = cut_by(bounds_under(item.transform, local), f.clip);
  item.source = node;
  item.blend = item_blend(*node);
  return item;
}

// Walks the subtree of `root` with an explicit stack (documents nest as deep
// as their authors like) and appends its items to `out`.
void walk(const WalkContext& context, const model::NodeEntry& root, const geom::Affine& parent,
          const ClipStack& clip, std::vector<SceneItem>& out) {
  std::vector<WalkFrame> stack;
  const auto sink = [&](std::ptrdiff_t target) -> std::vector<SceneItem>& {
    return target < 0 ? out : stack[static_cast<std::size_t>(target)].subs;
  };
  // Emits what comes before the node's children and opens a frame when it
  // has children to walk or something to close.
  const auto enter = [&](const model::NodeEntry& entry, const geom::Affine& parent,
                         const ClipStack& clip, std::ptrdiff_t target, bool clipping_path) {
    const NodeContent& node = entry.node;
    const geom::Affine w = parent * node->transform;
    if (is_isolated_group(*node)) {
      WalkFrame f{.entry = &entry,
                  .parent = parent,
                  .clip = clip,
                  .child_parent = {},
                  .child_clip = empty_clips(),
                  .isolated = true,
                  .target = target,
                  .subs = {}};
      if (const auto* frame = node->kind.get<NodeKind::Frame>()) {
        f.split = !node->strokes->empty() && !entry.children.empty();
        std::optional<SceneItem> own =
            f.split ? plain_item_at(context, node, entry.id, without_strokes(*node), {},
                                    empty_clips())
                    : plain_item_at(context, node, entry.id, node, {}, empty_clips());
        if (own) f.subs.push_back(std::move(*own));
        if (frame->clips_content) {
          if (std::optional<ClipEntry> cl = frame_clip(*node, {})) {
            f.child_clip = std::make_shared<const std::vector<ClipEntry>>(1, std::move(*cl));
          }
        }
      }
      stack.push_back(std::move(f));
      return;
    }
    if (is_pass_through(*node)) {
      if (!entry.children.empty()) {
        stack.push_back(WalkFrame{.entry = &entry,
                                  .parent = parent,
                                  .clip = clip,
                                  .child_parent = w,
                                  .child_clip = clip,
                                  .target = target,
                                  .subs = {}});
      }
      return;
    }
    const bool split = is_split_frame(*node, entry.children.size());
    std::optional<SceneItem> own =
        split ? plain_item(context, node, entry.id, without_strokes(*node), parent, clip)
              : plain_item(context, node, entry.id, node, parent, clip);
    if (!own && clipping_path) {
      own = plain_item_at(context, node, entry.id, node, w, clip, true);
    }
    if (own) sink(target).push_back(std::move(*own));
    const auto* frame = node->kind.get<NodeKind::Frame>();
    if (!frame || entry.children.empty()) return;
    ClipStack inner = clip;
    if (frame->clips_content) {
      if (std::optional<ClipEntry> cl = frame_clip(*node, w)) {
        auto stack_copy = std::make_shared<std::vector<ClipEntry>>(*clip);
        stack_copy->push_back(std::move(*cl));
        inner = std::move(stack_copy);
      }
    }
    stack.push_back(WalkFrame{.entry = &entry,
                              .parent = parent,
                              .clip = clip,
                              .child_parent = w,
                              .child_clip = std::move(inner),
                              .split = split,
                              .target = target,
                              .subs = {}});
  };

  enter(root, parent, clip, -1, false);
  while (!stack.empty()) {
    WalkFrame& f = stack.back();
    if (f.next < f.entry->children.size()) {
      const model::NodeEntry* child = context.document.node(f.entry->children[f.next++]);
      if (!child || !child->node->visible) continue;
      const std::ptrdiff_t target =
          f.isolated ? static_cast<std::ptrdiff_t>(stack.size()) - 1 : f.target;
      const geom::Affine child_parent = f.child_parent;
      const ClipStack child_clip = f.child_clip;  // `f` is stale once a frame is pushed
      const auto* group = f.entry->node->kind.get<NodeKind::Group>();
      const bool clipping_path = f.isolated && f.next == 1 && group && group->clip;
      enter(*child, child_parent, child_clip, target, clipping_path);
      continue;
    }
    WalkFrame done = std::move(f);
    stack.pop_back();
    if (done.isolated) {
      if (std::optional<SceneItem> item = finish_group(context, done)) {
        sink(done.target).push_back(std::move(*item));
      }
    } else if (done.split) {
      if (std::optional<SceneItem> strokes =
              plain_item(context, done.entry->node, done.entry->id,
                         without_fills(*done.entry->node), done.parent, done.clip)) {
        sink(done.target).push_back(std::move(*strokes));
      }
    }
  }
}

}  // namespace

const ClipStack& no_clips() { return empty_clips(); }

std::optional<SceneItem> item_for_node(const WalkContext& context, const model::NodeEntry& entry,
                                       const geom::Affine& parent, const ClipStack& clip) {
  const NodeContent& node = entry.node;
  if (!is_isolated_group(*node)) return plain_item(context, node, entry.id, node, parent, clip);
  std::vector<SceneItem> one;
  walk(context, entry, parent, clip, one);
  if (one.empty()) return std::nullopt;
  return std::move(one.front());
}

void walk_node(const WalkContext& context, model::NodeId id, const geom::Affine& parent,
               const ClipStack& clip, std::vector<SceneItem>& out) {
  const model::NodeEntry* entry = context.document.node(id);
  if (!entry || !entry->node->visible) return;
  walk(context, *entry, parent, clip, out);
}

std::vector<SceneItem> build_items(const model::Document& document, model::PageId page_id,
                                   text::layout::TextEngine& text,
                                   const engine::TextLinks* links) {
  std::vector<SceneItem> out;
  const model::Page* page = document.page(page_id);
  if (!page) return out;
  const WalkContext context{document, text, links};
  for (const model::NodeId child : page->children) {
    walk_node(context, child, {}, empty_clips(), out);
  }
  return out;
}

bool same_item(const SceneItem& a, const SceneItem& b) {
  if (a.id != b.id || a.source != b.source || !(a.transform == b.transform) ||
      a.fingerprint != b.fingerprint) {
    return false;
  }
  if (a.clip == b.clip) return true;
  if (!a.clip || !b.clip) return false;
  return *a.clip == *b.clip;
}

Scene::Scene() : index(std::make_unique<SceneIndex>()) {}
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
Scene::~Scene() = default;

Scene Scene::build(const model::Document& document, model::PageId page,
                   text::layout::TextEngine& text) {
  Scene scene;
  scene.links = std::make_shared<const engine::TextLinks>(engine::TextLinks::of(document));
  scene.items = build_items(document, page, text, scene.links.get());
  scene.document = document;
  scene.page = page;
  reindex(scene);
  return scene;
}

void Scene::reindex(Scene& scene) {
  scene.index = std::make_unique<SceneIndex>(scene.items);
  scene.first_slot.clear();
  scene.second_slot.clear();
  scene.slot_of.resize(scene.items.size());
  scene.position_of.resize(scene.items.size());
  scene.free_slots.clear();
  for (std::size_t j = 0; j < scene.items.size(); ++j) {
    scene.slot_of[j] = static_cast<std::uint32_t>(j);
    scene.position_of[j] = j;
  }
  scene.first_slot.reserve(scene.items.size());
  for (std::size_t j = 0; j < scene.items.size(); ++j) {
    const model::NodeId id = scene.items[j].id;
    const auto slot = static_cast<std::uint32_t>(j);
    if (!scene.first_slot.try_emplace(id, slot).second) scene.second_slot[id] = slot;
  }
}

}  // namespace render::scene
