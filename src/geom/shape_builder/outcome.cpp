#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "geom/boolean/boolean.hpp"
#include "geom/shape_builder/rings.hpp"
#include "geom/shape_builder/shape_builder.hpp"

namespace geom::shape_builder {

namespace {

// Sources joined into groups by the faces they share.
class Groups {
 public:
  explicit Groups(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent_[find(a)] = find(b); }

 private:
  std::vector<std::size_t> parent_;
};

bool has_node(const VectorPath& p) {
  return std::ranges::any_of(p.subpaths, [](const Subpath& s) { return !s.nodes.empty(); });
}

bool area_forming(const Subpath& sp, const BuilderOptions& opt) {
  if (sp.nodes.size() < 2) return false;
  if (sp.closed) return true;
  return opt.close_gaps && sp.nodes.size() > 2 &&
         distance(sp.nodes.front().anchor, sp.nodes.back().anchor) <= std::max(opt.gap, 0.0);
}

}  // namespace

std::vector<std::size_t> unique_below(std::span<const std::size_t> indices, std::size_t limit) {
  std::vector<std::size_t> out;
  for (std::size_t i : indices)
    if (i < limit && std::ranges::find(out, i) == out.end()) out.push_back(i);
  return out;
}

void join_pieces(std::size_t source, std::vector<Subpath>& run, std::vector<NewShape>& shapes) {
  if (run.empty()) return;
  Subpath joined = run.front();
  for (std::size_t k = 1; k < run.size(); ++k) {
    const auto& nodes = run[k].nodes;
    if (nodes.empty()) continue;
    joined.nodes.back().out = nodes.front().out;
    joined.nodes.insert(joined.nodes.end(), nodes.begin() + 1, nodes.end());
  }
  shapes.push_back({VectorPath{{std::move(joined)}, FillRule::NonZero}, source, source});
  run.clear();
}

std::optional<BuilderOutcome> build_outcome(std::span<const VectorPath> sources,
                                            std::size_t source_count, const ShapeRegions& regions,
                                            const BuilderTouch& touch,
                                            const std::optional<BuilderOptions>& options) {
  const BuilderOptions opt = options.value_or(BuilderOptions{});
  if (regions.too_many || source_count != regions.source_count || sources.size() != source_count)
    return std::nullopt;

  std::vector<std::size_t> faces = unique_below(touch.faces, regions.faces.size());
  std::vector<std::size_t> edges = unique_below(touch.edges, regions.edges.size());
  bool edge_mode = false;
  if (!touch.delete_mode) {
    if (opt.split_clicked_edge && touch.click && !edges.empty()) {
      edges.erase(edges.begin() + 1, edges.end());  // resize(1): a false -Warray-bounds at -O3
      faces.clear();
      edge_mode = true;
    } else {
      edges.clear();
    }
  }
  if (faces.empty() && edges.empty()) return std::nullopt;

  Groups groups(source_count);
  for (const RegionFace& f : regions.faces)
    for (std::size_t owner : f.owners) groups.join(owner, f.owners.front());
  std::set<std::size_t> affected_roots;
  for (std::size_t f : faces) affected_roots.insert(groups.find(regions.faces[f].owners.front()));
  std::vector<bool> affected(source_count, false);
  for (std::size_t s = 0; s < source_count; ++s)
    affected[s] = affected_roots.contains(groups.find(s));

  if (!touch.delete_mode && edges.empty()) {
    std::size_t count = static_cast<std::size_t>(std::ranges::count(affected, true));
    if (count == 1) {
      std::size_t lone =
          static_cast<std::size_t>(std::ranges::find(affected, true) - affected.begin());
      std::size_t first_owned = static_cast<std::size_t>(std::ranges::count_if(
          regions.faces, [&](const RegionFace& f) { return f.owners.front() == lone; }));
      if (first_owned == 1) return std::nullopt;
    }
  }

  std::vector<NewShape> shapes;
  const double t = regions.tolerance;
  if (!touch.delete_mode && !faces.empty()) {
    std::size_t style = regions.faces[faces.front()].owners.back();
    std::size_t key = 0;
    for (std::size_t f : faces) key = std::max(key, regions.faces[f].owners.back());
    FilledPath merged = rings_to_filled(regions.faces[faces.front()].rings);
    for (std::size_t k = 1; k < faces.size(); ++k)
      merged = boolean::boolean_op(merged, rings_to_filled(regions.faces[faces[k]].rings),
                                   boolean::BooleanOp::Union, t);
    std::vector<Ring> rings = boolean::flatten_polylines(boolean::normalize(merged, t), t);
    VectorPath outline = face_outline(regions, rings);
    if (has_node(outline)) shapes.push_back({std::move(outline), key, style});
  }

  const std::set<std::size_t> touched_faces(faces.begin(), faces.end());
  for (std::size_t i = 0; i < regions.faces.size(); ++i) {
    const RegionFace& f = regions.faces[i];
    if (touched_faces.contains(i) || !affected[f.owners.front()]) continue;
    VectorPath outline = face_outline(regions, f.rings);
    if (has_node(outline)) shapes.push_back({std::move(outline), f.owners.back(), f.owners.back()});
  }

  // Touched edges by source, then subpath.
  std::map<std::size_t, std::set<std::size_t>> touched_subpaths;
  const std::set<std::size_t> touched_edges(edges.begin(), edges.end());
  for (std::size_t e : edges)
    touched_subpaths[regions.edges[e].source].insert(regions.edges[e].subpath);
  for (const auto& [source, subpaths] : touched_subpaths) {
    for (std::size_t sub : subpaths) {
      std::vector<Subpath> run;
      for (std::size_t i = 0; i < regions.edges.size(); ++i) {
        const RegionEdge& e = regions.edges[i];
        if (e.source != source || e.subpath != sub) continue;
        if (!touched_edges.contains(i)) {
          run.push_back(e.piece);
          continue;
        }
        join_pieces(source, run, shapes);
        if (edge_mode) shapes.push_back({VectorPath{{e.piece}, FillRule::NonZero}, source, source});
      }
      join_pieces(source, run, shapes);
    }
  }

  BuilderOutcome out;
  for (std::size_t s = 0; s < source_count; ++s) {
    auto entry = touched_subpaths.find(s);
    bool cut = entry != touched_subpaths.end();
    if (!affected[s] && !cut) continue;
    VectorPath kept{{}, sources[s].fill_rule};
    for (std::size_t k = 0; k < sources[s].subpaths.size(); ++k) {
      const Subpath& sp = sources[s].subpaths[k];
      if (affected[s] && area_forming(sp, opt)) continue;
      if (cut && entry->second.contains(k)) continue;
      kept.subpaths.push_back(sp);
    }
    SourceRewrite rewrite{s, std::nullopt};
    if (has_node(kept)) rewrite.content = std::move(kept);
    out.rewrites.push_back(std::move(rewrite));
    out.insert_above = s;
  }
  if (out.rewrites.empty()) return std::nullopt;
  std::ranges::stable_sort(shapes, {}, &NewShape::order_key);
  out.shapes = std::move(shapes);
  return out;
}

}  // namespace geom::shape_builder
