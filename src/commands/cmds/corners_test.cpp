#include "commands/cmds/corners.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "commands/test_support.hpp"
#include "model/node.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::corners {
namespace {

using namespace commands::testing;
using model::NodeKind;

NodeId add_rect(Document& doc, geom::Rect r, std::array<double, 4> radii) {
  NodeKind::Rect rect;
  rect.rect = r;
  rect.radii = radii;
  return add(doc, doc.pages[0].id, node_of(NodeKind(rect), "r"));
}

TEST(CornerHandles, SitAtTheRoundingAndHideOnSmallRectangles) {
  Document doc;
  const double inset = 14 / std::sqrt(2.0);
  const struct {
    std::array<double, 4> radii;
    double zoom;
    std::vector<std::pair<double, double>> want;
  } cases[] = {
      {{10, 10, 10, 10}, 1, {{10, 10}, {90, 10}, {90, 50}, {10, 50}}},
      {{0, 0, 0, 0}, 1, {{inset, inset}, {100 - inset, inset}, {100 - inset, 60 - inset}, {inset, 60 - inset}}},
      {{45, 45, 45, 45}, 1, {{30, 30}, {70, 30}, {70, 30}, {30, 30}}},
      {{-5, 10, 45, 0}, 1, {{inset, inset}, {90, 10}, {70, 30}, {inset, 60 - inset}}},
      {{10, 10, 10, 10}, 0.5, {}},
  };
  for (const auto& c : cases) {
    Document d = doc;
    const NodeId id = add_rect(d, {0, 0, 100, 60}, c.radii);
    const auto handles = corner_handles(d, std::vector<NodeId>{id}, c.zoom);
    ASSERT_EQ(handles.size(), c.want.size()) << c.zoom;
    for (std::size_t i = 0; i < handles.size(); ++i) {
      EXPECT_NEAR(handles[i].x, c.want[i].first, 1e-9) << c.radii[i];
      EXPECT_NEAR(handles[i].y, c.want[i].second, 1e-9) << c.radii[i];
      EXPECT_EQ(handles[i].corner, i);
      EXPECT_EQ(handles[i].node, id);
    }
  }
  // A flipped rectangle measures from its smaller corner; other kinds have none.
  const NodeId flipped = add_rect(doc, {100, 60, 0, 0}, {10, 10, 10, 10});
  const NodeId group = add(doc, doc.pages[0].id, node_of(NodeKind::Tag::Group, "g"));
  const auto handles = corner_handles(doc, std::vector<NodeId>{group, flipped}, 1);
  ASSERT_EQ(handles.size(), 4u);
  EXPECT_NEAR(handles[0].x, 10, 1e-9);
}

TEST(CornerHandles, HitsTheNearestWithinSixPixels) {
  const std::vector<CornerHandle> handles{{10, 10, NodeId{1}, 0}, {14, 10, NodeId{1}, 1},
                                          {30, 30, NodeId{2}, 2}};
  const struct {
    double x, y, zoom;
    std::optional<std::uint8_t> corner;
  } cases[] = {
      {12, 10, 1, 0},         // a tie: the earlier one
      {13, 10, 1, 1},
      {36.1, 30, 1, {}},      // 6.1 pixels away
      {36, 30, 1, 2},
      {33.1, 30, 2, {}},      // 6 pixels at zoom 2 are 3 units
      {32.9, 30, 2, 2},
  };
  for (const auto& c : cases) {
    const auto hit = hit_corner_handle(handles, c.x, c.y, c.zoom);
    EXPECT_EQ(hit.has_value(), c.corner.has_value()) << c.x;
    if (hit && c.corner) {
      EXPECT_EQ(hit->corner, *c.corner) << c.x;
    }
  }
}

TEST(CornerHandles, DragsClampAndRound) {
  Document doc;
  const NodeId id = add_rect(doc, {0, 0, 100, 60}, {10, 20, 70, 0});
  const struct {
    std::uint8_t corner;
    bool whole;
    double start, dx, dy, want;
  } cases[] = {
      {0, false, 10, 8, 8, 18},     {0, false, 10, 8, -8, 10},   {0, false, 10, 100, 100, 30},
      {0, false, 10, -100, -100, 0}, {1, false, 10, -8, 8, 18},   {2, false, 10, -8, -8, 18},
      {3, false, 10, 8, -8, 18},    {0, true, 12, 1, 0, 13},     {0, true, 12, 0.8, 0, 12},
  };
  for (const auto& c : cases) {
    const auto [found, r] = drag_corner_radius(doc, {0, 0, id, c.corner}, c.whole, c.start, c.dx, c.dy);
    EXPECT_TRUE(found);
    EXPECT_NEAR(r, c.want, 1e-9) << int(c.corner) << " " << c.dx << " " << c.dy;
  }
  EXPECT_EQ(drag_corner_radius(doc, {0, 0, NodeId{}, 0}, false, 7, 1, 1), (std::pair{false, 7.0}));
  EXPECT_EQ(corner_radius(doc, {0, 0, id, 2}, 5), (std::pair{true, 30.0}));
  EXPECT_EQ(corner_radius(doc, {0, 0, NodeId{}, 2}, 5), (std::pair{false, 5.0}));
}

TEST(CornerHandles, RadiusAndStyleEdits) {
  Document doc;
  const NodeId id = add_rect(doc, {0, 0, 100, 60}, {10, 10, 10, 10});
  const NodeId group = add(doc, doc.pages[0].id, node_of(NodeKind::Tag::Group, "g"));
  const auto rect = [&](const Document& d) { return *d.node(id)->node->kind.get<NodeKind::Rect>(); };

  auto tx = set_corner_radius(doc, std::vector<NodeId>{id}, std::nullopt, -3, model::SharedText("me"));
  ASSERT_TRUE(tx);
  EXPECT_EQ(tx->label.view(), "Corner Radius");
  Document after = model::tx::apply(doc, *tx).value().document;
  EXPECT_EQ(rect(after).radii, (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_FALSE(set_corner_radius(doc, std::vector<NodeId>{group}, 1, 5, std::nullopt));

  // Three clicks bring the corner back; the others keep their style.
  Document cycled = doc;
  const std::uint8_t seen[] = {1, 2, 0};
  for (const std::uint8_t want : seen) {
    auto step = cycle_corner_style(cycled, {0, 0, id, 2}, std::nullopt);
    ASSERT_TRUE(step);
    EXPECT_EQ(step->label.view(), "Corner Style");
    cycled = model::tx::apply(cycled, *step).value().document;
    EXPECT_EQ(rect(cycled).corner_styles, (std::array<std::uint8_t, 4>{0, 0, want, 0}));
  }
  EXPECT_FALSE(cycle_corner_style(doc, {0, 0, group, 0}, std::nullopt));
}

}  // namespace
}  // namespace commands::cmds::corners
