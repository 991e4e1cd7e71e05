#pragma once

// The R-tree over item bounds. Internal to the scene's sources: Boost is
// heavy and nobody else needs it.

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "geom/curve.hpp"
#include "render/scene.hpp"

namespace render::scene {

class SceneIndex {
 public:
  using BPoint = boost::geometry::model::point<double, 2, boost::geometry::cs::cartesian>;
  using Box = boost::geometry::model::box<BPoint>;
  using Value = std::pair<Box, std::size_t>;
  using Tree = boost::geometry::index::rtree<Value, boost::geometry::index::quadratic<16>>;

  SceneIndex() = default;
  // Bulk-loaded (packed) from the items, each item's slot its position.
  explicit SceneIndex(const std::vector<SceneItem>& items) : tree_(values(items)) {}

  // The box an item's bounds take in the tree: infinite values are clamped
  // to a quarter of the largest double (they still meet everything they
  // should); bounds holding a not-a-number meet nothing and are left out.
  static std::optional<Box> box_of(const geom::Rect& r) {
    if (std::isnan(r.x0) || std::isnan(r.y0) || std::isnan(r.x1) || std::isnan(r.y1)) {
      return std::nullopt;
    }
    constexpr double big = std::numeric_limits<double>::max() / 4;
    auto c = [](double v) { return v < -big ? -big : v > big ? big : v; };
    return Box(BPoint(c(r.x0), c(r.y0)), BPoint(c(r.x1), c(r.y1)));
  }

  // Entries are the scene's slots (see Scene::slot_of).
  void insert(const geom::Rect& bounds, std::size_t slot) {
    if (std::optional<Box> box = box_of(bounds)) tree_.insert(Value(*box, slot));
  }
  void remove(const geom::Rect& bounds, std::size_t slot) {
    if (std::optional<Box> box = box_of(bounds)) tree_.remove(Value(*box, slot));
  }
  // Slots whose boxes meet the rectangle, edges included, in no order.
  void query(const geom::Rect& r, std::vector<std::size_t>& out) const {
    std::optional<Box> box = box_of(r);
    if (!box || tree_.empty()) return;
    for (auto it = tree_.qbegin(boost::geometry::index::intersects(*box)); it != tree_.qend();
         ++it) {
      out.push_back(it->second);
    }
  }
  [[nodiscard]] std::size_t size() const { return tree_.size(); }

 private:
  static std::vector<Value> values(const std::vector<SceneItem>& items) {
    std::vector<Value> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (std::optional<Box> box = box_of(items[i].bounds)) out.emplace_back(*box, i);
    }
    return out;
  }

  Tree tree_;
};

}  // namespace render::scene
