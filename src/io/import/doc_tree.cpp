// Tree and page queries, subtree moves and removal, and the cuts of a
// document down to part of it.

#include <algorithm>
#include <string>
#include <utility>

#include "base/utf8.hpp"
#include "io/import/doc.hpp"
#include "io/import/geom.hpp"
#include "io/mqli/rect_contour.hpp"

namespace io::import::doc {

using namespace io::mqli;

namespace {

using UuidSet = std::unordered_set<Uuid, util::UuidHash>;

bool listed_page(const MqliDocument& doc, const Uuid& id) {
  for (const MqliPage& p : doc.pages)
    if (p.id == id) return true;
  return false;
}

// The first object bearing the id.
const MqliObject* find_object(const MqliDocument& doc, const Uuid& id) {
  for (const MqliObject& o : doc.objects)
    if (o.id == id) return &o;
  return nullptr;
}

std::optional<std::size_t> position_of(const MqliDocument& doc, const Uuid& id) {
  for (std::size_t i = 0; i < doc.objects.size(); ++i)
    if (doc.objects[i].id == id) return i;
  return std::nullopt;
}

Matrix translation(double dx, double dy) {
  return Matrix{1, 0, 0, 1, dx, dy};
}

// Steps every cut applies to its copy: the source's current-page guides,
// no pages, no page references.
void page_steps(const MqliDocument& source, MqliDocument& copy) {
  copy.guides.clear();
  const Uuid current = current_page_id(source);
  for (const MqliGuide& g : source.guides)
    if (source.pages.size() < 2 || resolve_page(source, g.page) == current)
      copy.guides.push_back(g);
  copy.pages.clear();
  copy.current_page.reset();
  for (MqliObject& o : copy.objects) o.page.reset();
  for (MqliGuide& g : copy.guides) g.page.reset();
}

void origin_step(MqliDocument& doc, double x, double y) {
  std::vector<Uuid> tops;
  for (const MqliObject& o : doc.objects)
    if (!o.parent) tops.push_back(o.id);
  for (const Uuid& id : tops) transform_subtree(doc, id, translation(-x, -y));
}

void settings_steps(MqliDocument& doc, double width, double height) {
  doc.width = width;
  doc.height = height;
  doc.artboards.clear();
  doc.artboards_listed = false;
  doc.export_assets.clear();
}

void shift_guides(MqliDocument& doc, double x, double y) {
  for (MqliGuide& g : doc.guides) g.position -= g.vertical ? x : y;
}

// Roots of other pages: every object without parent that is not a root of
// the current page.
std::vector<Uuid> foreign_roots(const MqliDocument& doc) {
  const std::vector<Uuid> roots = page_root_ids(doc);
  const UuidSet keep(roots.begin(), roots.end());
  std::vector<Uuid> out;
  for (const MqliObject& o : doc.objects)
    if (!o.parent && !keep.contains(o.id)) out.push_back(o.id);
  return out;
}

bool overlaps(const Rect& a, const Rect& frame) {
  return a.x < frame.x + frame.width && frame.x < a.x + a.width && a.y < frame.y + frame.height &&
         a.y + a.height > frame.y;
}

Rect frame_rect(const MqliObject& frame) {
  if (!frame.shape) return {};
  const Rect r{frame.shape->x, frame.shape->y, frame.shape->width, frame.shape->height};
  if (frame.shape->placement.is_identity()) return r;
  return transform_rect_bounds(frame.shape->placement, r);
}

}  // namespace

Uuid resolve_page(const MqliDocument& doc, const std::optional<Uuid>& page) {
  if (doc.pages.empty()) return kDefaultPageId;
  if (page && listed_page(doc, *page)) return *page;
  return doc.pages.front().id;
}

Uuid current_page_id(const MqliDocument& doc) {
  return resolve_page(doc, doc.current_page);
}

std::vector<Uuid> child_ids(const MqliDocument& doc, const std::optional<Uuid>& parent) {
  std::vector<Uuid> out;
  for (const MqliObject& o : doc.objects)
    if (o.parent == parent) out.push_back(o.id);
  return out;
}

std::vector<Uuid> page_top_level_ids(const MqliDocument& doc, const Uuid& page) {
  std::vector<Uuid> out;
  for (const MqliObject& o : doc.objects)
    if (!o.parent && resolve_page(doc, o.page) == page) out.push_back(o.id);
  return out;
}

std::vector<Uuid> page_root_ids(const MqliDocument& doc) {
  if (doc.pages.size() >= 2) return page_top_level_ids(doc, current_page_id(doc));
  return child_ids(doc, std::nullopt);
}

std::size_t subtree_end(const MqliDocument& doc, std::size_t index) {
  const auto& objects = doc.objects;
  if (index >= objects.size()) return objects.size();
  std::vector<Uuid> stack{objects[index].id};
  for (std::size_t j = index + 1; j < objects.size(); ++j) {
    const MqliObject& o = objects[j];
    if (!o.parent) return j;
    while (!stack.empty() && stack.back() != *o.parent) stack.pop_back();
    if (stack.empty()) return j;
    stack.push_back(o.id);
  }
  return objects.size();
}

std::vector<Uuid> descendant_ids(const MqliDocument& doc, const Uuid& id) {
  const auto at = position_of(doc, id);
  if (!at) return {};
  std::vector<Uuid> out;
  const std::size_t end = subtree_end(doc, *at);
  for (std::size_t i = *at + 1; i < end; ++i) out.push_back(doc.objects[i].id);
  return out;
}

std::vector<MqliPage> pages_or_default(const MqliDocument& doc) {
  if (!doc.pages.empty()) return doc.pages;
  MqliPage page;
  page.name = "Page 1";
  page.id = kDefaultPageId;
  return {page};
}

std::size_t page_count(const MqliDocument& doc) {
  return doc.pages.empty() ? 1 : doc.pages.size();
}

std::vector<Uuid> exportable_top_ids(const MqliDocument& doc) {
  std::unordered_map<Uuid, const MqliObject*, util::UuidHash> by_id;
  for (const MqliObject& o : doc.objects) by_id.emplace(o.id, &o);
  std::vector<Uuid> out;
  for (const Uuid& root : page_root_ids(doc)) {
    for (const Uuid& child : child_ids(doc, root)) {
      const MqliObject* at = by_id.at(child);
      bool include = false;
      for (std::size_t steps = 0; steps < doc.objects.size() && at; ++steps) {
        if (!at->visible) break;
        if (!at->parent) {
          include = true;
          break;
        }
        const auto up = by_id.find(*at->parent);
        if (up == by_id.end()) {
          include = true;
          break;
        }
        at = up->second;
      }
      if (include) out.push_back(child);
    }
  }
  return out;
}

std::vector<MqliArtboard> artboards_of_page(const MqliDocument& doc, const Uuid& page) {
  Uuid resolved = page;
  if (!doc.pages.empty()) {
    if (!listed_page(doc, page)) resolved = doc.pages.front().id;
  } else {
    resolved = kDefaultPageId;
  }
  const auto defaulted = [&](std::string name, Uuid id, std::optional<Uuid> on) {
    MqliArtboard a;
    a.name = std::move(name);
    a.id = id;
    a.width = doc.width;
    a.height = doc.height;
    a.background = doc.background;
    a.page = on;
    a.exported = true;
    return a;
  };
  if (!doc.artboards.empty()) {
    std::vector<MqliArtboard> all = doc.artboards;
    all.front().width = doc.width;
    all.front().height = doc.height;
    all.front().background = doc.background;
    if (doc.pages.empty()) return all;
    std::vector<MqliArtboard> out;
    for (MqliArtboard& a : all)
      if (resolve_page(doc, a.page) == resolved) out.push_back(std::move(a));
    if (out.empty() && !doc.artboards_listed)
      out.push_back(defaulted("Artboard 1", util::uuid_v5(resolved, "artboard"), resolved));
    return out;
  }
  if (doc.artboards_listed) return {};
  const Uuid first = doc.pages.empty() ? kDefaultPageId : doc.pages.front().id;
  if (resolved != first) return {};
  return {defaulted("Artboard 1", kImplicitArtboardId, std::nullopt)};
}

std::size_t artboard_count(const MqliDocument& doc) {
  if (doc.pages.empty()) {
    if (!doc.artboards.empty()) return doc.artboards.size();
    return doc.artboards_listed ? 0 : 1;
  }
  return artboards_of_page(doc, current_page_id(doc)).size();
}

void normalise_page_names(MqliDocument& doc) {
  std::vector<std::string> done;
  for (std::size_t i = 0; i < doc.pages.size(); ++i) {
    const std::string& name = doc.pages[i].name;
    std::string collapsed;
    std::size_t pos = 0;
    bool pending_space = false;
    while (pos < name.size()) {
      const std::size_t start = pos;
      const char32_t c = base::decode_utf8(name, pos);
      if (base::is_white_space(c)) {
        pending_space = !collapsed.empty();
        continue;
      }
      if (pending_space) collapsed.push_back(' ');
      pending_space = false;
      collapsed.append(name, start, pos - start);
    }
    if (collapsed.empty()) collapsed = "Page " + std::to_string(i + 1);
    std::string unique = collapsed;
    for (std::uint64_t k = 2; std::find(done.begin(), done.end(), unique) != done.end(); ++k)
      unique = collapsed + " " + std::to_string(k);
    doc.pages[i].name = unique;
    done.push_back(std::move(unique));
  }
}

void transform_subtree(MqliDocument& doc, const Uuid& id, const Matrix& m) {
  const auto at = position_of(doc, id);
  if (!at) return;
  const std::size_t end = subtree_end(doc, *at);
  for (std::size_t i = *at; i < end; ++i) transform_object(doc.objects[i], m);
}

void move_objects_to(std::vector<MqliObject>& objects, std::vector<std::size_t>& target) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] != kNoTarget) ++kept;
    while (target[i] != kNoTarget && target[i] != i) {
      const std::size_t j = target[i];
      std::swap(objects[i], objects[j]);
      std::swap(target[i], target[j]);
    }
  }
  objects.resize(kept);
}

void transform_object(MqliObject& o, const Matrix& m) {
  switch (o.kind) {
    case MqliObjectKind::Text:
    case MqliObjectKind::Image:
      o.transform = geom::compose_matrices(o.transform, m);
      break;
    case MqliObjectKind::Path:
      if (o.shape) {
        const auto outline = rounded_rect_contour(*o.shape);
        if (o.path.contours.size() == outline.size() &&
            util::contours_equal(o.path.contours, outline)) {
          if (auto moved = transform_shape(*o.shape, m)) {
            o.shape = std::move(*moved);
            o.path.contours = rounded_rect_contour(*o.shape);
            break;
          }
        }
        o.shape.reset();
      }
      o.path = geom::transform_path(o.path, m);
      break;
    case MqliObjectKind::Frame:
      if (o.shape) {
        auto moved = transform_shape(*o.shape, m);
        if (!moved) {
          const Rect r{o.shape->x, o.shape->y, o.shape->width, o.shape->height};
          const Rect box =
              transform_rect_bounds(geom::compose_matrices(o.shape->placement, m), r);
          MqliRectShape s;
          s.x = box.x;
          s.y = box.y;
          s.width = box.width;
          s.height = box.height;
          s.radii = o.shape->radii;
          s.corners = o.shape->corners;
          moved = s;
        }
        o.shape = std::move(*moved);
        o.path.contours = rounded_rect_contour(*o.shape);
      }
      break;
    case MqliObjectKind::Layer:
    case MqliObjectKind::Group:
      break;
  }
  if (o.component) o.component->placement = geom::compose_matrices(o.component->placement, m);
  if (o.instance) o.instance->placement = geom::compose_matrices(o.instance->placement, m);
}

void remove_objects(MqliDocument& doc, std::span<const Uuid> ids) {
  UuidSet gone(ids.begin(), ids.end());
  for (const Uuid& id : ids)
    for (const Uuid& d : descendant_ids(doc, id)) gone.insert(d);
  std::erase_if(doc.objects, [&](const MqliObject& o) { return gone.contains(o.id); });
}

void keep_current_page_guides(MqliDocument& doc) {
  if (doc.pages.size() < 2) return;
  const Uuid current = current_page_id(doc);
  std::erase_if(doc.guides,
                [&](const MqliGuide& g) { return resolve_page(doc, g.page) != current; });
}

void keep_objects(MqliDocument& doc, const UuidSet& ids) {
  std::erase_if(doc.objects, [&](const MqliObject& o) { return !ids.contains(o.id); });
}

void drop_objects(MqliDocument& doc, const std::unordered_map<Uuid, Uuid, util::UuidHash>& ids) {
  std::erase_if(doc.objects, [&](const MqliObject& o) { return ids.contains(o.id); });
}

void keep_artboards_of_page(MqliDocument& doc, const Uuid& page) {
  const Uuid target = resolve_page(doc, page);
  std::erase_if(doc.artboards,
                [&](const MqliArtboard& a) { return resolve_page(doc, a.page) != target; });
}

MqliDocument cut_to_objects(const MqliDocument& doc, std::span<const Uuid> ids) {
  std::unordered_map<Uuid, std::size_t, util::UuidHash> first;
  for (std::size_t i = 0; i < doc.objects.size(); ++i) first.emplace(doc.objects[i].id, i);
  UuidSet kept;
  const auto keep_subtree = [&](const Uuid& id) {
    kept.insert(id);
    for (const Uuid& d : descendant_ids(doc, id)) kept.insert(d);
  };
  std::vector<Uuid> present;
  for (const Uuid& id : ids) {
    const auto it = first.find(id);
    if (it == first.end()) continue;
    present.push_back(id);
    keep_subtree(id);
    const MqliObject* at = &doc.objects[it->second];
    for (std::size_t steps = 0; steps < doc.objects.size() && at->parent; ++steps) {
      const auto up = first.find(*at->parent);
      if (up == first.end()) break;
      at = &doc.objects[up->second];
      kept.insert(at->id);
      if (at->clip) {
        const std::vector<Uuid> children = child_ids(doc, at->id);
        if (!children.empty()) keep_subtree(children.front());
      }
    }
  }
  const Rect bounds = union_bounds(doc, present, true, 0);
  if (kept.empty() || bounds.width <= 0 || bounds.height <= 0) return doc;
  MqliDocument copy = doc;
  keep_objects(copy, kept);
  page_steps(doc, copy);
  origin_step(copy, bounds.x, bounds.y);
  settings_steps(copy, bounds.width, bounds.height);
  copy.background = MqliColor{0, 0, 0, 0};
  return copy;
}

MqliDocument cut_to_frame(const MqliDocument& doc, const Uuid& frame_id) {
  MqliDocument copy = doc;
  const MqliObject* frame = find_object(doc, frame_id);
  if (!frame || frame->kind != MqliObjectKind::Frame) return copy;
  const Rect box = frame_rect(*frame);
  std::vector<Uuid> removal = foreign_roots(doc);
  for (const Uuid& root : page_root_ids(doc)) {
    for (const Uuid& child : child_ids(doc, root)) {
      if (child == frame_id) continue;
      const MqliObject* c = find_object(doc, child);
      if (c->kind == MqliObjectKind::Frame || !overlaps(object_bounds(doc, child, true, 0), box))
        removal.push_back(child);
    }
  }
  remove_objects(copy, removal);
  page_steps(doc, copy);
  origin_step(copy, box.x, box.y);
  shift_guides(copy, box.x, box.y);
  settings_steps(copy, box.width, box.height);
  copy.background = MqliColor{0, 0, 0, 0};
  return copy;
}

MqliDocument cut_to_artboard(const MqliDocument& doc, std::size_t index) {
  MqliDocument copy = doc;
  const std::vector<MqliArtboard> boards = artboards_of_page(doc, current_page_id(doc));
  std::optional<MqliArtboard> chosen;
  if (!boards.empty()) chosen = boards[std::min(index, boards.size() - 1)];
  std::vector<Uuid> removal = foreign_roots(doc);
  if (chosen && artboard_count(doc) > 1) {
    const Rect box{chosen->x, chosen->y, chosen->width, chosen->height};
    for (const Uuid& root : page_root_ids(doc))
      for (const Uuid& child : child_ids(doc, root))
        if (!overlaps(object_bounds(doc, child, true, 0), box)) removal.push_back(child);
  }
  remove_objects(copy, removal);
  page_steps(doc, copy);
  if (chosen) {
    origin_step(copy, chosen->x, chosen->y);
    shift_guides(copy, chosen->x, chosen->y);
    copy.width = chosen->width;
    copy.height = chosen->height;
    copy.background = chosen->background;
  }
  copy.artboards.clear();
  copy.artboards_listed = false;
  copy.export_assets.clear();
  return copy;
}

MqliDocument first_page_only(const MqliDocument& doc) {
  for (const Uuid& root : page_root_ids(doc))
    for (const Uuid& child : child_ids(doc, root))
      if (const MqliObject* c = find_object(doc, child); c && c->kind == MqliObjectKind::Frame)
        return cut_to_frame(doc, child);
  MqliDocument copy = doc;
  remove_objects(copy, foreign_roots(doc));
  page_steps(doc, copy);
  copy.artboards.clear();
  copy.artboards_listed = false;
  copy.export_assets.clear();
  return copy;
}

void dissolve_top_frames(MqliDocument& doc) {
  UuidSet tops;
  for (const MqliObject& o : doc.objects)
    if (!o.parent) tops.insert(o.id);
  std::unordered_map<Uuid, Uuid, util::UuidHash> frames;
  for (const MqliObject& o : doc.objects)
    if (o.kind == MqliObjectKind::Frame && o.parent && tops.contains(*o.parent))
      frames.emplace(o.id, *o.parent);
  if (frames.empty()) return;
  for (MqliObject& o : doc.objects) {
    if (!o.parent) continue;
    const auto it = frames.find(*o.parent);
    if (it != frames.end()) o.parent = it->second;
  }
  drop_objects(doc, frames);
}

}  // namespace io::import::doc
