// Artboards become frames: every opened document and every importer that
// hands over artboards goes through list_artboards_as_frames.

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "io/import/doc.hpp"

namespace io::import::doc {

using namespace io::mqli;

namespace {

constexpr double kCellSize = 256;
constexpr std::size_t kMaxCells = 1024;
constexpr std::uint64_t kBudget = 20'000'000;

struct Fnv {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void bytes(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 0x100000001b3ULL;
    }
  }
  void item(std::string_view text) {
    bytes(text.data(), text.size());
    end();
  }
  void number(double v) {
    std::uint8_t le[8];
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    bytes(le, 8);
    end();
  }
  void end() {
    const std::uint8_t ff = 0xff;
    bytes(&ff, 1);
  }
};

std::string_view kind_word(MqliObjectKind kind) {
  switch (kind) {
    case MqliObjectKind::Layer:
      return "Layer";
    case MqliObjectKind::Group:
      return "Group";
    case MqliObjectKind::Path:
      return "Path";
    case MqliObjectKind::Text:
      return "Text";
    case MqliObjectKind::Image:
      return "Image";
    case MqliObjectKind::Frame:
      return "Frame";
  }
  return "Group";
}

bool plain(const MqliObject& o) {
  return o.visible && !o.locked && o.opacity >= 1 && o.blend_mode == BlendMode::Normal && !o.clip &&
         !o.mask;
}

struct Candidate {
  std::size_t position = 0;
  Rect bounds;  // with strokes
  std::size_t artboard = 0;
  bool moves = false;
};

struct Registered {
  Rect rect;
  std::size_t artboard = 0;
  bool moves = false;
};

struct CellRange {
  std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
};

std::optional<CellRange> cells_of(const Rect& r) {
  const double xs[2] = {r.x, r.x + r.width};
  const double ys[2] = {r.y, r.y + r.height};
  for (const double v : {xs[0], xs[1], ys[0], ys[1]})
    if (!std::isfinite(v) || std::abs(v) >= 1e9) return std::nullopt;
  CellRange c{static_cast<std::int64_t>(std::floor(xs[0] / kCellSize)),
              static_cast<std::int64_t>(std::floor(xs[1] / kCellSize)),
              static_cast<std::int64_t>(std::floor(ys[0] / kCellSize)),
              static_cast<std::int64_t>(std::floor(ys[1] / kCellSize))};
  if (c.c1 < c.c0) std::swap(c.c0, c.c1);
  if (c.r1 < c.r0) std::swap(c.r0, c.r1);
  const auto count = static_cast<double>(c.c1 - c.c0 + 1) * static_cast<double>(c.r1 - c.r0 + 1);
  if (count > static_cast<double>(kMaxCells)) return std::nullopt;
  return c;
}

// Which moving candidates may not move because a rectangle below them stays
// or moves into a later artboard and overlaps them.
class StackingCheck {
 public:
  bool blocked(const Candidate& c) {
    for (const std::size_t i : big_)
      if (examine(i, c)) return true;
    if (const auto range = cells_of(c.bounds)) {
      for (std::int64_t col = range->c0; col <= range->c1; ++col) {
        for (std::int64_t row = range->r0; row <= range->r1; ++row) {
          const auto it = grid_.find({col, row});
          if (it == grid_.end()) continue;
          for (const std::size_t i : it->second)
            if (examine(i, c)) return true;
        }
      }
      return false;
    }
    for (std::size_t i = 0; i < registered_.size(); ++i)
      if (examine(i, c)) return true;
    return false;
  }

  void add(const Candidate& c) {
    if (c.moves && c.artboard == 0) return;
    const std::size_t index = registered_.size();
    registered_.push_back({c.bounds, c.artboard, c.moves});
    if (const auto range = cells_of(c.bounds)) {
      for (std::int64_t col = range->c0; col <= range->c1; ++col)
        for (std::int64_t row = range->r0; row <= range->r1; ++row)
          grid_[{col, row}].push_back(index);
    } else {
      big_.push_back(index);
    }
  }

 private:
  // True when blocking, or when the budget is spent.
  bool examine(std::size_t i, const Candidate& c) {
    if (budget_ == 0) return true;
    --budget_;
    const Registered& r = registered_[i];
    const Rect& a = c.bounds;
    const bool overlap = a.x + a.width > r.rect.x && a.x < r.rect.x + r.rect.width &&
                         a.y + a.height > r.rect.y && a.y < r.rect.y + r.rect.height;
    return overlap && (!r.moves || r.artboard > c.artboard);
  }

  std::vector<Registered> registered_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> grid_;
  std::vector<std::size_t> big_;
  std::uint64_t budget_ = kBudget;
};

// A page's artboards by grid cell, so that the topmost artboard holding a
// box is found among the few near its corner rather than among all.
class BoardGrid {
 public:
  explicit BoardGrid(const std::vector<const MqliArtboard*>& boards) {
    boxes_.reserve(boards.size());
    for (std::size_t a = 0; a < boards.size(); ++a) {
      Rect box{boards[a]->x, boards[a]->y, boards[a]->width, boards[a]->height};
      if (box.width < 0) {
        box.x += box.width;
        box.width = -box.width;
      }
      if (box.height < 0) {
        box.y += box.height;
        box.height = -box.height;
      }
      boxes_.push_back(box);
      if (const auto range = cells_of(box)) {
        for (std::int64_t col = range->c0; col <= range->c1; ++col)
          for (std::int64_t row = range->r0; row <= range->r1; ++row) grid_[{col, row}].push_back(a);
      } else {
        big_.push_back(a);
      }
    }
  }

  // The last artboard (the topmost) whose box holds `b` whole.
  [[nodiscard]] std::optional<std::size_t> topmost_holding(const Rect& b) const {
    std::optional<std::size_t> best;
    const auto consider = [&](std::size_t a) {
      const Rect& box = boxes_[a];
      if ((!best || a > *best) && b.x >= box.x && b.y >= box.y &&
          b.x + b.width <= box.x + box.width && b.y + b.height <= box.y + box.height) {
        best = a;
      }
    };
    for (const std::size_t a : big_) consider(a);
    // A box that holds `b` holds its corner: only the corner's cell is asked.
    if (const auto corner = cells_of(Rect{b.x, b.y, 0, 0})) {
      if (const auto it = grid_.find({corner->c0, corner->r0}); it != grid_.end()) {
        for (const std::size_t a : it->second) consider(a);
      }
    }
    return best;
  }

 private:
  std::vector<Rect> boxes_;
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>> grid_;
  std::vector<std::size_t> big_;
};

std::unordered_map<Uuid, std::size_t, util::UuidHash> id_index(const MqliDocument& doc) {
  std::unordered_map<Uuid, std::size_t, util::UuidHash> index;
  index.reserve(doc.objects.size());
  for (std::size_t i = 0; i < doc.objects.size(); ++i) index[doc.objects[i].id] = i;
  return index;
}

void put_in_tree_order(MqliDocument& doc) {
  const std::size_t n = doc.objects.size();
  const ChildIndex children = child_index(doc);
  std::vector<bool> seen(n, false);
  std::vector<std::size_t> order;
  order.reserve(n);
  std::vector<std::pair<std::size_t, std::size_t>> stack;  // (position, next child)
  static const std::vector<std::size_t> kNone;
  const auto kids_of = [&](std::size_t i) -> const std::vector<std::size_t>& {
    const auto it = children.find(doc.objects[i].id);
    return it == children.end() ? kNone : it->second;
  };
  for (std::size_t root = 0; root < n; ++root) {
    if (doc.objects[root].parent || seen[root]) continue;
    seen[root] = true;
    order.push_back(root);
    stack.emplace_back(root, 0);
    while (!stack.empty()) {
      auto& [at, next] = stack.back();
      const auto& kids = kids_of(at);
      if (next >= kids.size()) {
        stack.pop_back();
        continue;
      }
      const std::size_t k = kids[next++];
      if (seen[k]) continue;
      seen[k] = true;
      order.push_back(k);
      stack.emplace_back(k, 0);
    }
  }
  if (order.size() != n) return;
  std::vector<std::size_t> target(n);
  for (std::size_t k = 0; k < n; ++k) target[order[k]] = k;
  move_objects_to(doc.objects, target);
}

// Which page an object or artboard is on, found through a set of the
// listed pages (resolve_page scans the list).
class PageResolver {
 public:
  explicit PageResolver(const MqliDocument& doc) {
    listed_.reserve(doc.pages.size());
    for (const MqliPage& p : doc.pages) listed_.insert(p.id);
    first_ = doc.pages.empty() ? kDefaultPageId : doc.pages.front().id;
  }
  Uuid operator()(const std::optional<Uuid>& page) const {
    return page && listed_.contains(*page) ? *page : first_;
  }

 private:
  std::unordered_set<Uuid, util::UuidHash> listed_;
  Uuid first_;
};

// What one page's pass adds: the layer the frames go into when a new one is
// needed (before the object at `layer_before`, or at the end), and the
// frames, right after their layer.
struct PagePlan {
  std::optional<MqliObject> layer;
  std::optional<std::size_t> layer_before;
  std::size_t frames_after = 0;  // position of the existing layer
  std::vector<Uuid> frame_ids;
  std::vector<MqliObject> frames;
};

// Positions, children and ids of the object list as it stands: every page
// planned against one of these changes only parents, so the positions stay
// good until the plans are applied.
struct ListIndex {
  std::unordered_map<Uuid, std::size_t, util::UuidHash> last;   // id_index's rule
  std::unordered_map<Uuid, std::size_t, util::UuidHash> first;
  ChildIndex children;
  std::unordered_set<Uuid, util::UuidHash> taken;
  explicit ListIndex(const MqliDocument& doc)
      : last(id_index(doc)), children(child_index(doc)) {
    first.reserve(doc.objects.size());
    taken.reserve(doc.objects.size());
    for (std::size_t i = 0; i < doc.objects.size(); ++i) {
      first.try_emplace(doc.objects[i].id, i);
      taken.insert(doc.objects[i].id);
    }
  }
};

// Plans one page with artboards: the layer its frames go into, the frames,
// and the objects that move into them (their parents are set now).
PagePlan plan_page(MqliDocument& doc, const Uuid& page, bool many_pages,
                   const std::vector<const MqliArtboard*>& boards, std::vector<Uuid> roots,
                   ListIndex& list) {
  PagePlan plan;
  const auto& index = list.last;
  std::optional<Uuid> target;
  const auto make_layer = [&](std::string_view name, std::int64_t at) {
    MqliObject layer = new_layer(name, at);
    if (many_pages) layer.page = page;
    return layer;
  };
  if (roots.empty()) {
    plan.layer = make_layer("Layer 1", 0);
    target = plan.layer->id;
    roots.push_back(plan.layer->id);
  } else {
    std::optional<std::size_t> decider;  // index into roots
    for (std::size_t r = 0; r < roots.size(); ++r) {
      const auto it = index.find(roots[r]);
      if (it == index.end() || !doc.objects[it->second].visible) continue;
      decider = r;
      break;
    }
    if (decider && plain(doc.objects[index.at(roots[*decider])])) {
      target = roots[*decider];
      plan.frames_after = list.first.at(*target);
    } else {
      const std::size_t before = decider.value_or(0);
      plan.layer = make_layer("Frames", static_cast<std::int64_t>(roots.size()));
      target = plan.layer->id;
      // Just before the deciding root: its first position in the list.
      plan.layer_before = list.first.at(roots[before]);
      roots.insert(roots.begin() + static_cast<std::ptrdiff_t>(before), *target);
    }
  }
  if (plan.layer) list.taken.insert(plan.layer->id);

  // Frame ids: an artboard keeps its own unless an object or an earlier
  // artboard has it.
  for (const MqliArtboard* a : boards) {
    if (list.taken.insert(a->id).second) {
      plan.frame_ids.push_back(a->id);
    } else {
      Uuid fresh = util::new_uuid();
      list.taken.insert(fresh);
      plan.frame_ids.push_back(fresh);
    }
  }

  const ChildIndex& children = list.children;
  const BoardGrid board_grid(boards);
  std::vector<Candidate> candidates;
  for (const Uuid& root : roots) {
    const auto r = index.find(root);
    const bool root_plain = r != index.end() && plain(doc.objects[r->second]);
    const auto kids = children.find(root);
    if (kids == children.end()) continue;
    for (const std::size_t k : kids->second) {
      Candidate c;
      c.position = k;
      c.bounds = object_bounds_at(doc.objects, children, k, 0, true);
      if (root_plain && !c.bounds.is_empty()) {
        Rect b0 = object_bounds_at(doc.objects, children, k, 0, false);
        if (b0.width < 0) {
          b0.x += b0.width;
          b0.width = -b0.width;
        }
        if (b0.height < 0) {
          b0.y += b0.height;
          b0.height = -b0.height;
        }
        if (const std::optional<std::size_t> a = board_grid.topmost_holding(b0)) {
          c.moves = true;
          c.artboard = *a;
        }
      }
      candidates.push_back(c);
    }
  }

  StackingCheck check;
  for (Candidate& c : candidates) {
    if (c.moves && check.blocked(c)) c.moves = false;
    check.add(c);
  }

  for (const Candidate& c : candidates)
    if (c.moves) doc.objects[c.position].parent = plan.frame_ids[c.artboard];

  for (std::size_t a = 0; a < boards.size(); ++a) {
    MqliObject frame = artboard_to_frame(*boards[a], plan.frame_ids[a]);
    frame.parent = target;
    plan.frames.push_back(std::move(frame));
  }
  return plan;
}

// Puts the plans' layers and frames into the list in one pass, then the
// list in tree order.
void apply_plans(MqliDocument& doc, std::vector<PagePlan>& plans) {
  const std::size_t n = doc.objects.size();
  std::unordered_map<std::size_t, std::vector<PagePlan*>> before, after;
  std::vector<PagePlan*> at_end;
  std::size_t added = 0;
  for (PagePlan& plan : plans) {
    added += plan.frames.size() + (plan.layer ? 1 : 0);
    if (plan.layer && plan.layer_before) {
      before[*plan.layer_before].push_back(&plan);
    } else if (plan.layer) {
      at_end.push_back(&plan);
    } else {
      after[std::min(plan.frames_after, n == 0 ? 0 : n - 1)].push_back(&plan);
    }
  }
  // Filled from the back in place: every object only moves towards the end,
  // so the list is never held twice.
  auto& objects = doc.objects;
  objects.resize(n + added);
  std::size_t write = objects.size();
  const auto put = [&](MqliObject&& o) { objects[--write] = std::move(o); };
  const auto put_frames = [&](PagePlan& plan) {
    for (auto f = plan.frames.rbegin(); f != plan.frames.rend(); ++f) put(std::move(*f));
  };
  for (auto p = at_end.rbegin(); p != at_end.rend(); ++p) {
    put_frames(**p);
    put(std::move(*(*p)->layer));
  }
  for (std::size_t i = n; i-- > 0;) {
    if (auto it = after.find(i); it != after.end()) {
      for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) put_frames(**p);
    }
    if (write - 1 != i) {
      put(std::move(objects[i]));
    } else {
      --write;
    }
    if (auto it = before.find(i); it != before.end()) {
      for (auto p = it->second.rbegin(); p != it->second.rend(); ++p) {
        put_frames(**p);
        put(std::move(*(*p)->layer));
      }
    }
  }
  // Frames anchored after an object of an empty list have no place.
  if (write > 0) objects.erase(objects.begin(), objects.begin() + static_cast<std::ptrdiff_t>(write));
  put_in_tree_order(doc);
}

// The artboards of every page become frames. Each page's pass sees the
// list as the passes before it left it; the first page is planned and
// applied alone, and the rest together against the list in tree order it
// leaves, where one pass's insertions never move another's anchors: the
// work is linear in the pages, artboards and objects.
void list_pages(MqliDocument& doc, const std::vector<MqliArtboard>& working) {
  const PageResolver resolve(doc);
  const bool many_pages = doc.pages.size() >= 2;
  std::unordered_map<Uuid, std::vector<const MqliArtboard*>, util::UuidHash> boards;
  for (const MqliArtboard& a : working) boards[resolve(a.page)].push_back(&a);
  std::vector<Uuid> pages;
  for (const MqliPage& page : pages_or_default(doc))
    if (boards.contains(page.id)) pages.push_back(page.id);

  const auto roots_by_page = [&] {
    std::unordered_map<Uuid, std::vector<Uuid>, util::UuidHash> roots;
    for (const MqliObject& o : doc.objects)
      if (!o.parent) roots[many_pages ? resolve(o.page) : pages.front()].push_back(o.id);
    return roots;
  };
  for (std::size_t from = 0; from < pages.size();) {
    const std::size_t to = from == 0 ? 1 : pages.size();
    auto roots = roots_by_page();
    ListIndex list(doc);
    std::vector<PagePlan> plans;
    for (std::size_t k = from; k < to; ++k) {
      const auto it = roots.find(pages[k]);
      plans.push_back(plan_page(doc, pages[k], many_pages, boards.at(pages[k]),
                                it != roots.end() ? std::move(it->second) : std::vector<Uuid>{},
                                list));
    }
    apply_plans(doc, plans);
    from = to;
  }
}

}  // namespace

Uuid implicit_artboard_id(const MqliDocument& doc) {
  Fnv f;
  f.number(doc.width);
  f.number(doc.height);
  const MqliColor& c = doc.background;
  f.item(fmt::format("Color {{ r: {}, g: {}, b: {}, a: {} }}", c.r, c.g, c.b, c.a));
  std::string id_text;
  for (const MqliObject& o : doc.objects) {
    id_text.clear();
    io::fmt_uuid(o.id, id_text);
    f.item(id_text);
    f.item(o.name);
    f.item(kind_word(o.kind));
  }
  const Uuid ns = doc.pages.empty() ? kDefaultPageId : doc.pages.front().id;
  return util::uuid_v5(ns, fmt::format("\tartboard:{:016x}", f.h));
}

MqliObject artboard_to_frame(const MqliArtboard& artboard, const Uuid& id) {
  MqliObject frame =
      new_frame(artboard.x, artboard.y, artboard.width, artboard.height, artboard.name);
  frame.id = id;
  frame.clips_content = false;
  frame.exported = artboard.exported;
  frame.fill = MqliPaint{};
  if (artboard.background.a != 0) {
    frame.fill->kind = PaintKind::Solid;
    frame.fill->color = artboard.background;
  } else {
    frame.fill->color = MqliColor::opaque_black();
  }
  frame.extras = artboard.extras;
  return frame;
}

void list_artboards_as_frames(MqliDocument& doc) {
  std::vector<MqliArtboard> working;
  if (!doc.artboards.empty()) {
    working = doc.artboards;
  } else if (doc.artboards_listed) {
    return;
  } else {
    MqliArtboard implicit;
    implicit.name = "Artboard 1";
    implicit.id = implicit_artboard_id(doc);
    implicit.width = doc.width;
    implicit.height = doc.height;
    implicit.background = doc.background;
    implicit.exported = true;
    working.push_back(std::move(implicit));
  }
  doc.artboards.clear();
  doc.artboards_listed = true;
  if (working.empty()) return;
  list_pages(doc, working);
}

}  // namespace io::import::doc

namespace io::import {

void assemble_document(mqli::MqliDocument& doc) {
  doc::list_artboards_as_frames(doc);
}

MasterPaths::MasterPaths(const mqli::MqliDocument& doc) : doc_(doc), children_(doc::child_index(doc)) {
  first_.reserve(doc.objects.size());
  for (std::size_t i = 0; i < doc.objects.size(); ++i) first_.try_emplace(doc.objects[i].id, i);
}

std::uint64_t walk_descendant_paths(std::size_t root, const ChildrenAt& kids_of, const ObjectAt& object_at,
                                    std::vector<std::pair<std::string, std::size_t>>* out,
                                    std::uint64_t stop_after) {
  using mqli::MqliObjectKind;
  constexpr std::size_t kMaxLevels = 4096;
  const auto word = [](MqliObjectKind kind) -> std::string_view {
    switch (kind) {
      case MqliObjectKind::Layer:
        return "layer";
      case MqliObjectKind::Group:
        return "group";
      case MqliObjectKind::Path:
        return "path";
      case MqliObjectKind::Text:
        return "text";
      case MqliObjectKind::Image:
        return "image";
      case MqliObjectKind::Frame:
        return "frame";
    }
    return "group";
  };
  // A level knows its parent's key length (and, when listing, its entry in
  // `out`), so each key is built once and counting builds none.
  struct Level {
    const std::vector<std::size_t>* kids;
    std::size_t next = 0;
    std::optional<std::size_t> prefix;  // index into out
    std::uint64_t prefix_length = 0;
    std::map<std::string, std::uint64_t, std::less<>> counts;
  };
  std::uint64_t total = 0;
  std::vector<Level> stack;
  if (const auto* kids = kids_of(root)) stack.push_back(Level{kids, 0, std::nullopt, 0, {}});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.kids->size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t k = (*level.kids)[level.next++];
    const mqli::MqliObject& o = object_at(k);
    std::string base = o.name.empty() ? std::string(word(o.kind)) : o.name;
    if (!o.name.empty()) std::replace(base.begin(), base.end(), '/', '-');
    const std::uint64_t count = ++level.counts[base];
    std::uint64_t length = (stack.size() > 1 ? level.prefix_length + 1 : 0) + base.size();
    if (count != 1) length += 1 + fmt::formatted_size("{}", count);
    total += length;
    std::optional<std::size_t> at;
    if (out) {
      std::string key;
      key.reserve(length);
      if (level.prefix) key.append((*out)[*level.prefix].first).push_back('/');
      key += base;
      if (count != 1) key += fmt::format("#{}", count);
      out->emplace_back(std::move(key), k);
      at = out->size() - 1;
    } else if (total > stop_after) {
      return total;
    }
    if (stack.size() < kMaxLevels) {
      if (const auto* kids = kids_of(k)) stack.push_back(Level{kids, 0, at, length, {}});
    }
  }
  return total;
}

std::uint64_t MasterPaths::walk(const mqli::Uuid& master,
                                std::vector<std::pair<std::string, std::size_t>>* out,
                                std::uint64_t stop_after) const {
  const auto& objects = doc_.objects;
  const auto start = first_.find(master);
  if (start == first_.end()) return 0;
  const auto kids_of = [&](std::size_t i) -> const std::vector<std::size_t>* {
    const auto it = children_.find(objects[i].id);
    return it == children_.end() ? nullptr : &it->second;
  };
  const auto object_at = [&](std::size_t i) -> const mqli::MqliObject& { return objects[i]; };
  return walk_descendant_paths(start->second, kids_of, object_at, out, stop_after);
}

std::vector<std::pair<std::string, mqli::Uuid>> MasterPaths::paths(const mqli::Uuid& master) const {
  std::vector<std::pair<std::string, std::size_t>> at;
  walk(master, &at, 0);
  std::vector<std::pair<std::string, mqli::Uuid>> out;
  out.reserve(at.size());
  for (auto& [key, position] : at) out.emplace_back(std::move(key), doc_.objects[position].id);
  return out;
}

std::uint64_t MasterPaths::bytes(const mqli::Uuid& master, std::uint64_t stop_after) const {
  return walk(master, nullptr, stop_after);
}

std::vector<std::pair<std::string, mqli::Uuid>> master_descendants(const mqli::MqliDocument& doc,
                                                                   const mqli::Uuid& master) {
  return MasterPaths(doc).paths(master);
}

}  // namespace io::import
