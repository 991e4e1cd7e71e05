#include "export/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "model/node.hpp"
#include "model/tx/apply.hpp"
#include "text/layout.hpp"

namespace exporter::render {

namespace {

namespace scene = ::render::scene;
namespace paint = ::render::paint;

bool finite(const geom::Rect& r) {
  return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

geom::Rect intersect(const geom::Rect& a, const geom::Rect& b) {
  geom::Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
               std::min(a.y1, b.y1)};
  r.x1 = std::max(r.x1, r.x0);
  r.y1 = std::max(r.y1, r.y0);
  return r;
}

// The node's geometry without strokes, grown by the widest stroke's reach.
geom::Rect content_bounds(const model::Node& node, text::layout::TextEngine& text) {
  const model::NodeKind::Tag tag = node.kind.tag();
  if (tag == model::NodeKind::Tag::Text || tag == model::NodeKind::Tag::Image) {
    return scene::node_local_bounds(node, text);
  }
  geom::Rect box;
  const std::optional<geom::BezPath> outline = scene::node_outline(node);
  const std::optional<geom::Rect> exact =
      outline ? geom::bounding_box(*outline) : std::optional<geom::Rect>();
  box = exact ? *exact : scene::node_local_bounds(node, text);
  double outset = 0;
  for (const model::paint::Stroke& stroke : *node.strokes) {
    if (!stroke.paint.visible || !(stroke.width > 0)) continue;
    switch (stroke.align) {
      case model::paint::StrokeAlign::Center:
        outset = std::max(outset, stroke.width / 2);
        break;
      case model::paint::StrokeAlign::Outside:
        outset = std::max(outset, stroke.width);
        break;
      case model::paint::StrokeAlign::Inside:
        break;
    }
  }
  return box.inflated(outset, outset);
}

// Steps 4 and 5 of an item's visual bounds: through its transform, cut by
// its clips and its stored bounds.
geom::Rect placed(const scene::SceneItem& item, const geom::Rect& local) {
  geom::Rect r = item.transform.transform_rect(local);
  if (item.clip) {
    for (const scene::ClipEntry& clip : *item.clip) r = intersect(r, scene::ClipEntry::bounds(clip));
  }
  return intersect(r, item.bounds);
}

}  // namespace

ExportContext::ExportContext(const model::Document& document)
    : document_(document), paint_(paint::PaintContext::make()) {
  paint::PaintContext::set_document(paint_, document_);
  paint::PaintContext::set_picture_mode(paint_, true);
}

const scene::Scene& ExportContext::page_scene(model::PageId page) {
  auto it = scenes_.find(page);
  if (it == scenes_.end()) {
    it = scenes_.emplace(page, scene::Scene::build(document_, page, *paint_.text)).first;
  }
  return it->second;
}

void ExportContext::prune() { paint::PaintContext::end_frame(paint_); }

bool belongs_to_frame(const model::Document& document, model::NodeId item_node,
                      model::NodeId frame, const geom::Rect& f, const geom::Rect* obj) {
  // Bounded by the depth: each step climbs one parent link.
  for (const model::NodeEntry* e = document.node(item_node); e != nullptr;) {
    if (document.is_board(e->id)) return e->id == frame;
    const std::optional<model::NodeId> up = e->parent.node_id();
    e = up ? document.node(*up) : nullptr;
  }
  if (obj == nullptr) return false;
  return f.x1 > obj->x0 && obj->x1 > f.x0 && f.y1 > obj->y0 && obj->y1 > f.y0;
}

namespace {

struct Climb {
  bool in_board = false;
  model::NodeId top;
};

// Whether the node or an ancestor is a board, and its top-level object:
// climbing while the parent is a node that is not a layer.
Climb climb(const model::Document& document, model::NodeId id) {
  Climb out{false, id};
  bool top_found = false;
  for (const model::NodeEntry* e = document.node(id); e != nullptr;) {
    if (document.is_board(e->id)) out.in_board = true;
    const std::optional<model::NodeId> up = e->parent.node_id();
    const model::NodeEntry* parent = up ? document.node(*up) : nullptr;
    if (!top_found && (parent == nullptr || parent->node->is_layer())) {
      out.top = e->id;
      top_found = true;
    }
    if (out.in_board && top_found) break;
    e = parent;
  }
  return out;
}

}  // namespace

ExportResult<SubjectItems> ExportContext::subject_items(const ExportSubject& subject) {
  const scene::Scene& scene = page_scene(subject.page);
  SubjectItems out;
  if (const auto* target = std::get_if<FrameTarget>(&subject.target)) {
    const std::optional<model::BoardInfo> board = document_.board_info(target->frame);
    if (!board) return export_error(std::string(kFrameGone));
    out.bounds = board->bounds;
    // Only items that meet the frame's rectangle can show in it: found
    // through the scene's index, so a page of many frames costs each frame
    // its own items, not the page's.
    std::vector<std::size_t> found;
    const geom::Rect& f = out.bounds;
    scene::Scene::items_in_rect(scene, {f.x0, f.y0}, {f.x1, f.y1}, found);
    std::unordered_map<model::NodeId, geom::Rect> objects;
    std::vector<Climb> climbs(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      const scene::SceneItem& item = scene.items[found[i]];
      climbs[i] = climb(document_, item.id);
      if (climbs[i].in_board || !finite(item.bounds)) continue;
      auto [it, fresh] = objects.try_emplace(climbs[i].top, item.bounds);
      if (!fresh) it->second = it->second.united(item.bounds);
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
      const auto at = objects.find(climbs[i].top);
      const geom::Rect* obj = at == objects.end() ? nullptr : &at->second;
      if (belongs_to_frame(document_, scene.items[found[i]].id, target->frame, f, obj)) {
        out.items.push_back(found[i]);
      }
    }
    return out;
  }
  const auto& ids = std::get<ObjectsTarget>(subject.target).ids;
  std::unordered_set<model::NodeId> wanted;
  for (const model::NodeId id : ids) {
    const std::vector<model::NodeId> subtree = document_.subtree_ids(id);
    bool drawn = false;
    for (const model::NodeId n : subtree) {
      wanted.insert(n);
      drawn = drawn || render::scene::Scene::contains(scene, n);
    }
    if (drawn) continue;
    const model::NodeEntry* e = document_.node(id);
    while (e != nullptr && e->parent.is_node()) {
      const model::NodeId up = *e->parent.node_id();
      if (render::scene::Scene::contains(scene, up)) {
        wanted.insert(up);
        break;
      }
      e = document_.node(up);
    }
  }
  std::optional<geom::Rect> bounds;
  for (std::size_t k = 0; k < scene.items.size(); ++k) {
    if (!wanted.contains(scene.items[k].id)) continue;
    out.items.push_back(k);
    const geom::Rect r = item_visual_bounds(scene.items[k], *paint_.text);
    if (!finite(r)) continue;
    bounds = bounds ? bounds->united(r) : r;
  }
  if (!bounds || !(bounds->x1 > bounds->x0 && bounds->y1 > bounds->y0)) {
    return export_error(std::string(kSelectionDrawsNothing));
  }
  out.bounds = *bounds;
  return out;
}

ExportResult<geom::Rect> ExportContext::subject_bounds(const ExportSubject& subject) {
  auto items = subject_items(subject);
  if (!items) return std::unexpected(std::move(items.error()));
  return items->bounds;
}

void draw_items(ExportContext& context, const ExportSubject& subject,
                std::span<const std::size_t> items, cairo_t* cr, double detail,
                const geom::Rect* visible, const geom::Rect* edge) {
  const scene::Scene& scene = context.page_scene(subject.page);
  // The exported frame's own rectangular clip is the page's edge: its
  // items drawn without it draw straight onto the surface, never through a
  // pushed group. Siblings share one clip list, so each list is cut once.
  std::unordered_map<const std::vector<scene::ClipEntry>*, scene::ClipStack> cut;
  auto without_edge = [&](const scene::SceneItem& item) -> std::optional<scene::SceneItem> {
    if (edge == nullptr || !item.clip || item.clip->empty()) return std::nullopt;
    const scene::ClipEntry& outer = item.clip->front();
    if (!outer.is_rect || !(outer.rect == *edge)) return std::nullopt;
    auto [at, fresh] = cut.try_emplace(item.clip.get());
    if (fresh) {
      at->second = item.clip->size() == 1
                       ? scene::no_clips()
                       : std::make_shared<const std::vector<scene::ClipEntry>>(item.clip->begin() + 1,
                                                                             item.clip->end());
    }
    scene::SceneItem copy = item;
    copy.clip = at->second;
    return copy;
  };
  for (const std::size_t k : items) {
    const scene::SceneItem& item = scene.items[k];
    if (visible && finite(item.bounds) && !item.bounds.intersects(*visible)) continue;
    const std::optional<scene::SceneItem> bare = without_edge(item);
    // One item at a time: a blended item meets everything drawn before it.
    paint::draw_items_onto(context.paint(), cr, std::span(bare ? &*bare : &item, 1), detail, visible);
  }
}

geom::Rect item_visual_bounds(const scene::SceneItem& root, text::layout::TextEngine& text) {
  // Isolated groups nest their items; walked with an explicit stack so any
  // depth is safe.
  struct Frame {
    const scene::SceneItem* item;
    std::size_t next = 0;
    std::optional<geom::Rect> children;
  };
  std::vector<Frame> stack{{&root, 0, std::nullopt}};
  geom::Rect result;
  while (!stack.empty()) {
    Frame& top = stack.back();
    const scene::SceneItem& item = *top.item;
    const bool has_children = item.sub_items && !item.sub_items->empty();
    if (has_children && top.next < item.sub_items->size()) {
      stack.push_back({&(*item.sub_items)[top.next++], 0, std::nullopt});
      continue;
    }
    geom::Rect r;
    if (has_children) {
      r = top.children ? placed(item, *top.children) : item.bounds;
    } else if (item.node) {
      r = placed(item, content_bounds(*item.node, text));
    } else {
      r = item.bounds;
    }
    stack.pop_back();
    if (stack.empty()) {
      result = r;
    } else if (finite(r)) {
      auto& acc = stack.back().children;
      acc = acc ? acc->united(r) : r;
    }
  }
  return result;
}

ExportResult<std::pair<std::uint32_t, std::uint32_t>> pixel_size(const geom::Rect& b, double scale) {
  if (!std::isfinite(scale) || !(scale > 0)) return export_error(std::string(kBadScale));
  const double w = std::ceil((b.x1 - b.x0) * scale);
  const double h = std::ceil((b.y1 - b.y0) * scale);
  if (!(w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels)) {
    return export_error(
        fmt::format("{} \u00d7 {} pixels is too large to export. Choose a smaller scale.", w, h));
  }
  return std::pair{static_cast<std::uint32_t>(std::max(w, 1.0)),
                   static_cast<std::uint32_t>(std::max(h, 1.0))};
}

void unpremultiply_bgra(std::span<std::uint8_t> px) {
  for (std::size_t i = 0; i + 3 < px.size(); i += 4) {
    const unsigned a = px[i + 3];
    std::uint8_t b = px[i], g = px[i + 1], r = px[i + 2];
    if (a != 255 && a != 0) {
      r = static_cast<std::uint8_t>(std::min(255u, (r * 255u + a / 2) / a));
      g = static_cast<std::uint8_t>(std::min(255u, (g * 255u + a / 2) / a));
      b = static_cast<std::uint8_t>(std::min(255u, (b * 255u + a / 2) / a));
    }
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
  }
}

ExportResult<RasterImage> render_subject(ExportContext& context, const ExportSubject& subject,
                                         bool drop_paper, double scale) {
  if (!std::isfinite(scale) || !(scale > 0)) return export_error(std::string(kBadScale));
  if (drop_paper && frame_has_paper(subject, context.document())) {
    const auto& frame = std::get<FrameTarget>(subject.target).frame;
    ExportContext bare(document_without_paper(context.document(), frame));
    return render_subject(bare, subject, false, scale);
  }
  auto items = context.subject_items(subject);
  if (!items) return std::unexpected(std::move(items.error()));
  const geom::Rect b = items->bounds;
  auto size = pixel_size(b, scale);
  if (!size) return std::unexpected(std::move(size.error()));
  context.prune();
  RasterImage image;
  image.scale = scale;
  image.width = size->first;
  image.height = size->second;
  try {
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
  } catch (const std::bad_alloc&) {
    return export_error(std::string(kNoMemory));
  } catch (const std::length_error&) {
    return export_error(std::string(kNoMemory));
  }
  // Drawn by the painter straight into the picture as one surface (as the
  // canvas's tile workers draw). Not in tiles: cairo's drawing of curves
  // depends on the surface it lands on by up to 15 of 255 near the edges,
  // so tiles would show seams; the size limits keep every picture within
  // what one cairo surface holds.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      image.pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -b.x0, -b.y0);
  const geom::Rect visible{b.x0, b.y0, b.x0 + image.width / scale, b.y0 + image.height / scale};
  // Pixels keep the frame's own clip: drawn through it, curves come out as
  // the canvas draws them, a shade apart from a drawing without it.
  draw_items(context, subject, items->items, cr, scale, &visible);
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  if (status == CAIRO_STATUS_NO_MEMORY) return export_error(std::string(kNoMemory));
  unpremultiply_bgra(image.pixels);
  return image;
}

model::tx::Tx remove_paper_op(model::tx::Tx tx, const model::Document& document,
                              model::NodeId frame) {
  const model::NodeEntry* entry = document.node(frame);
  if (entry == nullptr) return tx;
  model::Node bare = *entry->node;
  bare.paints = model::Node::empty_paints();
  tx.push(model::tx::TxOp::SetNode{std::make_shared<const model::Node>(std::move(bare)), frame});
  return tx;
}

model::Document document_without_paper(const model::Document& document, model::NodeId frame) {
  auto applied =
      model::tx::apply(document, remove_paper_op(model::tx::Tx::make("No paper"), document, frame));
  return applied ? applied->document : document;
}

}  // namespace exporter::render
