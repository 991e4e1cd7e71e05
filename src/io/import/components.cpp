#include "io/import/components.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "base/check.hpp"
#include "io/import/doc.hpp"
#include "io/import/runtime.hpp"
#include "io/import/text.hpp"

namespace io::import::components {

namespace {

using mqli::Matrix;
using mqli::MqliObject;
using mqli::MqliObjectKind;
using mqli::Uuid;

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The list as a forest of positions into a pool that only grows: copies are
// appended, removed objects are emptied and marked, and the list is laid out
// again once at the end.
struct Forest {
  std::vector<MqliObject> pool;
  std::vector<std::vector<std::size_t>> kids;
  std::vector<std::size_t> parent;
  std::vector<char> alive;
  std::vector<std::size_t> roots;
  std::unordered_map<Uuid, std::size_t, mqli::util::UuidHash> index;  // first live object of an id
  // Depth-first entry and exit numbers of the objects handed in; copies
  // never need them (they are neither instances nor main components), and
  // removals do not change who is whose ancestor among the rest.
  std::vector<std::size_t> enter;
  std::vector<std::size_t> leave;
  std::vector<char> inside_component;
  std::uint64_t steps = 0;

  std::size_t find(const Uuid& id) {
    ++steps;
    const auto it = index.find(id);
    return it == index.end() ? kNone : it->second;
  }

  // Only objects handed in are indexed: copies are never instances or
  // main components, so nobody looks them up.
  std::size_t add(MqliObject object, std::size_t parent_at, bool indexed) {
    const std::size_t at = pool.size();
    if (indexed) index.try_emplace(object.id, at);
    pool.push_back(std::move(object));
    kids.emplace_back();
    parent.push_back(parent_at);
    alive.push_back(1);
    if (parent_at == kNone) {
      roots.push_back(at);
    } else {
      kids[parent_at].push_back(at);
    }
    return at;
  }

  // The number of descendants of `top`, counted up to one past `stop`.
  std::uint64_t subtree_size(std::size_t top, std::uint64_t stop) {
    std::uint64_t n = 0;
    std::vector<std::size_t> stack(kids[top].begin(), kids[top].end());
    while (!stack.empty() && n <= stop) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++n;
      ++steps;
      for (std::size_t k : kids[at]) stack.push_back(k);
    }
    return n;
  }

  // The object handed in at `a` is an ancestor of the one at `b`.
  [[nodiscard]] bool ancestor(std::size_t a, std::size_t b) const {
    return enter[a] < enter[b] && leave[b] <= leave[a];
  }

  void remove_subtree(std::size_t top) {
    std::vector<std::size_t> stack{top};
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++steps;
      for (std::size_t k : kids[at]) stack.push_back(k);
      kids[at].clear();
      alive[at] = 0;
      const auto it = index.find(pool[at].id);
      if (it != index.end() && it->second == at) index.erase(it);
      pool[at] = MqliObject{};
    }
  }

  void number() {
    const std::size_t n = pool.size();
    enter.assign(n, 0);
    leave.assign(n, 0);
    inside_component.assign(n, 0);
    std::size_t clock = 0;
    std::vector<std::pair<std::size_t, std::size_t>> stack;  // position, next child
    for (std::size_t root : roots) {
      enter[root] = ++clock;
      stack.emplace_back(root, 0);
      while (!stack.empty()) {
        auto& [at, next] = stack.back();
        ++steps;
        if (next < kids[at].size()) {
          const std::size_t child = kids[at][next++];
          inside_component[child] = inside_component[at] || pool[at].component.has_value();
          enter[child] = ++clock;
          stack.emplace_back(child, 0);
        } else {
          leave[at] = ++clock;
          stack.pop_back();
        }
      }
    }
  }
};

// The placement of copies: the instance's placement after the inverse of the
// main component's.
Matrix placement_between(const Matrix& instance, const Matrix& main) {
  const Matrix& c = main;
  const double det = c.a * c.d - c.b * c.c;
  Matrix inv;
  if (std::abs(det) > 1e-12) {
    inv.a = c.d / det;
    inv.b = -c.b / det;
    inv.c = -c.c / det;
    inv.d = c.a / det;
    inv.e = (c.c * c.f - c.d * c.e) / det;
    inv.f = (c.b * c.e - c.a * c.f) / det;
  }
  const Matrix& m = instance;
  Matrix t;
  t.a = m.a * inv.a + m.c * inv.b;
  t.b = m.b * inv.a + m.d * inv.b;
  t.c = m.a * inv.c + m.c * inv.d;
  t.d = m.b * inv.c + m.d * inv.d;
  t.e = m.a * inv.e + m.c * inv.f + m.e;
  t.f = m.b * inv.e + m.d * inv.f + m.f;
  return t;
}

bool takes_paints(MqliObjectKind kind) {
  return kind == MqliObjectKind::Path || kind == MqliObjectKind::Text ||
         kind == MqliObjectKind::Frame;
}

void apply_override(MqliObject& copy, const mqli::MqliOverride& o) {
  if (o.fill && takes_paints(copy.kind)) copy.fill = *o.fill;
  if (o.stroke && takes_paints(copy.kind)) copy.stroke->paint = *o.stroke;
  if (o.text && copy.kind == MqliObjectKind::Text) text::set_text(copy, *o.text);
  if (o.visible) copy.visible = *o.visible;
}

void make_group(MqliObject& object) {
  object.instance.reset();
  object.kind = MqliObjectKind::Group;
}

}  // namespace

std::vector<SubtreeEntry> subtree_paths(const mqli::MqliDocument& doc, const mqli::Uuid& root) {
  return MasterPaths(doc).paths(root);
}

bool flagged_first(const Flags& flags, const mqli::Uuid& a, const mqli::Uuid& b) {
  const auto fa = flags.find(a);
  const auto fb = flags.find(b);
  MQL_CHECK(fa != flags.end() && fb != flags.end(), "component order: an id without its flag");
  return fa->second && !fb->second;
}

ResolveReport resolve_instances(mqli::MqliDocument& doc, std::uint64_t max_objects) {
  ResolveReport report;
  bool any = false;
  for (const MqliObject& o : doc.objects) any = any || o.instance.has_value();
  if (!any) return report;

  Forest f;
  // Room for every object the budget allows, taken once: the pages stay
  // untouched until used, and growing by copying would hold the objects twice.
  const std::size_t room = std::max<std::size_t>(doc.objects.size(), max_objects);
  f.pool.reserve(room);
  f.kids.reserve(room);
  f.parent.reserve(room);
  f.alive.reserve(room);
  f.index.reserve(doc.objects.size());
  for (MqliObject& o : doc.objects) {
    // Only an earlier object can be a parent, so the forest has no cycles.
    const std::size_t p = o.parent ? f.find(*o.parent) : kNone;
    f.add(std::move(o), p, true);
  }
  doc.objects.clear();
  const std::size_t handed_in = f.pool.size();
  f.number();

  std::vector<Uuid> candidates;
  Flags flags;
  for (std::size_t i = 0; i < handed_in; ++i) {
    if (!f.pool[i].instance) continue;
    candidates.push_back(f.pool[i].id);
    flags.try_emplace(f.pool[i].id, f.inside_component[i] != 0);
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Uuid& a, const Uuid& b) { return flagged_first(flags, a, b); });

  const auto kids_of = [&](std::size_t at) -> const std::vector<std::size_t>* {
    return f.kids[at].empty() ? nullptr : &f.kids[at];
  };
  const auto object_at = [&](std::size_t at) -> const MqliObject& { return f.pool[at]; };

  std::unordered_set<std::size_t> too_large;
  for (const Uuid& id : candidates) {
    const std::size_t at = f.find(id);
    if (at == kNone || !f.pool[at].instance) continue;
    const std::size_t main = f.find(f.pool[at].instance->master);
    const bool resolvable = main != kNone && main < handed_in && f.pool[main].component &&
                            f.pool[main].id != id && !f.ancestor(at, main) && !f.ancestor(main, at);
    if (!resolvable) {
      make_group(f.pool[at]);
      continue;
    }

    // A main found too large once stays too large: the budget only shrinks.
    const std::uint64_t room = max_objects > f.pool.size() ? max_objects - f.pool.size() : 0;
    bool fits = !too_large.contains(main) && f.subtree_size(main, room) <= room;
    std::vector<std::pair<std::string, std::size_t>> listing;
    if (fits) {
      fits = walk_descendant_paths(main, kids_of, object_at, nullptr, kMaxListingBytes) <=
             kMaxListingBytes;
    }
    if (fits) walk_descendant_paths(main, kids_of, object_at, &listing, 0);
    f.steps += listing.size();

    for (std::size_t k : std::vector<std::size_t>(f.kids[at])) f.remove_subtree(k);
    f.kids[at].clear();
    if (!fits) {
      too_large.insert(main);
      make_group(f.pool[at]);
      report.over_budget = true;
      continue;
    }

    const mqli::MqliInstance instance = *f.pool[at].instance;
    const Matrix t = placement_between(instance.placement, f.pool[main].component->placement);
    std::unordered_map<std::size_t, std::size_t> copy_of{{main, at}};
    copy_of.reserve(listing.size() + 1);
    for (const auto& [path, source] : listing) {
      MqliObject copy = f.pool[source];
      copy.id = mqli::util::uuid_v5(id, path);
      copy.component.reset();
      copy.instance.reset();
      copy.locked = false;
      if (const auto o = instance.overrides.find(path); o != instance.overrides.end()) {
        apply_override(copy, o->second);
      }
      doc::transform_object(copy, t);
      const auto p = copy_of.find(f.parent[source]);
      const std::size_t parent_at = p == copy_of.end() ? kNone : p->second;
      if (parent_at == kNone) {
        copy.parent.reset();
      } else {
        copy.parent = f.pool[parent_at].id;
      }
      ++f.steps;
      copy_of.insert_or_assign(source, f.add(std::move(copy), parent_at, false));
    }
  }

  // Roots in their order, each tree depth first: the final position of every
  // live object, then the pool permuted in place, so that the objects are
  // never held twice.
  std::vector<std::size_t> target(f.pool.size(), kNone);
  std::size_t live = 0;
  std::vector<std::size_t> stack;
  for (std::size_t root : f.roots) {
    if (!f.alive[root]) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++f.steps;
      target[at] = live++;
      for (auto k = f.kids[at].rbegin(); k != f.kids[at].rend(); ++k) stack.push_back(*k);
    }
  }
  f.kids = {};
  f.index = {};
  f.steps += f.pool.size();
  doc::move_objects_to(f.pool, target);
  std::vector<MqliObject> out = std::move(f.pool);
  doc.objects = std::move(out);
  report.steps = f.steps;
  return report;
}

void resolve_instances(mqli::MqliDocument& doc, std::vector<std::string>& notes) {
  if (resolve_instances(doc).over_budget) add_note(notes, kTooLargeNote);
}

}  // namespace io::import::components
