// The appearance a node starts with and the strokes callers make, as the
// component sync and the token refresh compare them.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "model/node.hpp"
#include "model/stroke.hpp"

namespace model {
namespace {

TEST(Appearance, NewNodesStartPlainAndCompareEqual) {
  const Node a = Node::make("a", NodeKind::Tag::Rect);
  const Node b = Node::make("a", NodeKind::Tag::Rect);
  EXPECT_TRUE(a.paints->empty());
  EXPECT_TRUE(a.strokes->empty());
  EXPECT_TRUE(a.tokens->empty());
  EXPECT_EQ(a.opacity, 1.0);
  EXPECT_EQ(a.blend_mode, paint::BlendMode::Normal);
  EXPECT_FALSE(a.text_style);
  EXPECT_EQ(a, b);
}

TEST(Appearance, BindingsCompareByContentNotInsertionOrder) {
  Node a = Node::make("n", NodeKind::Tag::Rect);
  Node b = a;
  TokenMap first;
  first.emplace(SharedText("radius"), 1);
  first.emplace(SharedText("gap"), 2);
  TokenMap second;
  second.emplace(SharedText("gap"), 2);
  second.emplace(SharedText("radius"), 1);
  a.tokens = std::make_shared<const TokenMap>(first);
  b.tokens = std::make_shared<const TokenMap>(second);
  EXPECT_EQ(a, b);
  second[SharedText("gap")] = 3;
  b.tokens = std::make_shared<const TokenMap>(second);
  EXPECT_FALSE(a == b);
}

TEST(Appearance, SolidStrokesAndNan) {
  const paint::Stroke zero = paint::Stroke::solid({0, 0, 0, 1}, 0.0);
  EXPECT_EQ(zero.width, 0.0);
  EXPECT_EQ(zero.miter_limit, 10.0);
  EXPECT_EQ(zero.arrow_scale, 100.0);
  EXPECT_FALSE(zero.paint.token());
  EXPECT_EQ(zero.paint.opacity, 1.0f);
  EXPECT_TRUE(zero.paint.visible);

  paint::Stroke other = paint::Stroke::solid({0, 0, 0, 1}, 0.0);
  other.dashes = std::make_shared<const std::vector<double>>();  // another empty list
  EXPECT_EQ(zero, other);

  // Shared lists are compared by content, so a NaN inside makes a node
  // unequal even to itself.
  Node n = Node::make("n", NodeKind::Tag::Rect);
  n.strokes = std::make_shared<const std::vector<paint::Stroke>>(std::vector<paint::Stroke>{
      paint::Stroke::solid({0, 0, 0, 1}, std::numeric_limits<double>::quiet_NaN())});
  EXPECT_FALSE(n == n);
}

}  // namespace
}  // namespace model
