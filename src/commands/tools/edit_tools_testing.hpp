#pragma once

// Small fixtures for the editing tools' tests: paths from anchor lists,
// rectangles with a stroke, and a group with a transform.

#include <initializer_list>
#include <string_view>

#include "commands/editable_path.hpp"
#include "commands/test_support.hpp"
#include "geom/path.hpp"

namespace commands::testing {

inline geom::path::Subpath corner_subpath(std::initializer_list<geom::Point> points, bool closed) {
  geom::path::Subpath sp;
  sp.closed = closed;
  for (const geom::Point p : points) sp.nodes.push_back(geom::path::PathNode::corner(p));
  return sp;
}

inline geom::path::VectorPath corner_path(std::initializer_list<geom::Point> points,
                                          bool closed = false) {
  return {{corner_subpath(points, closed)}, geom::FillRule::NonZero};
}

// A free path with one black stroke of width `stroke` and a grey fill.
inline model::Node path_node(const geom::path::VectorPath& path, std::string_view name = "P",
                             double stroke = 1.0) {
  model::Node node = commands::new_path_node(path, name);
  node.paints = std::make_shared<const std::vector<model::Paint>>(
      std::vector{model::Paint::solid({0.5f, 0.5f, 0.5f, 1.0f})});
  node.strokes = std::make_shared<const std::vector<model::Stroke>>(
      std::vector{model::Stroke::solid({0, 0, 0, 1}, stroke)});
  return node;
}

inline model::Node rect_node(const geom::Rect& box, std::string_view name = "R") {
  model::Node node = node_of(model::NodeKind::Tag::Rect, name);
  node.kind.get_mut<model::NodeKind::Rect>()->rect = box;
  node.paints = std::make_shared<const std::vector<model::Paint>>(
      std::vector{model::Paint::solid({1.0f, 0.0f, 0.0f, 1.0f})});
  return node;
}

inline model::Node group_node(const geom::Affine& transform, std::string_view name = "G") {
  return node_of(model::NodeKind::Tag::Group, name, transform);
}

}  // namespace commands::testing

#include <gtest/gtest.h>

#include "model/equality.hpp"
#include "model/tx/apply.hpp"

namespace commands::testing {

// Two transactions do the same to `base`: same label, as many operations,
// and documents of equal content after them.
inline void expect_same_effect(const model::Document& base, const model::tx::Tx& a,
                               const model::tx::Tx& b) {
  EXPECT_EQ(a.label, b.label);
  EXPECT_EQ(a.ops.size(), b.ops.size());
  const auto x = model::tx::apply(base, a);
  const auto y = model::tx::apply(base, b);
  ASSERT_TRUE(x && y);
  EXPECT_TRUE(model::content_equal(x->document, y->document));
}

}  // namespace commands::testing
