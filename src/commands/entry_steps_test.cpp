#include "commands/entry_steps.hpp"

#include <gtest/gtest.h>

#include "commands/select_ops.hpp"
#include "commands/test_support.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using model::NodeKind;
using Tag = NodeKind::Tag;

model::Node box_with_strokes(std::vector<model::paint::Stroke> strokes) {
  model::Node node = node_of(Tag::Rect, "R");
  node.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 100, 100};
  node.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(std::move(strokes));
  return node;
}

model::paint::Stroke aligned(double width, model::paint::StrokeAlign align) {
  model::paint::Stroke s = model::paint::Stroke::solid({0, 0, 0, 1}, width);
  s.align = align;
  return s;
}

TEST(EntrySteps, StrokedBoundsTakeTheLargestOutset) {
  using A = model::paint::StrokeAlign;
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId both = add(doc, page, box_with_strokes({aligned(10, A::Center), aligned(4, A::Outside)}));
  const NodeId inside = add(doc, page, box_with_strokes({aligned(30, A::Inside)}));
  const NodeId bare = add(doc, page, box_with_strokes({}));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const geom::Rect none{nan, nan, nan, nan};
  EXPECT_EQ(stroked_bounds(doc, none, std::vector{both}), (geom::Rect{-5, -5, 105, 105}));
  EXPECT_EQ(stroked_bounds(doc, none, std::vector{inside}), (geom::Rect{0, 0, 100, 100}));
  EXPECT_EQ(stroked_bounds(doc, {-50, 0, 1, 1}, std::vector{bare}), (geom::Rect{-50, 0, 100, 100}));
  EXPECT_EQ(stroked_bounds(doc, {1, 2, 3, 4}, {}), (geom::Rect{1, 2, 3, 4}));
}

TEST(EntrySteps, RekeyedOverrides) {
  model::OverrideMap overrides;
  overrides[model::SharedText("a")].text = model::SharedText("from a");
  overrides[model::SharedText("b")].text = model::SharedText("from b");
  overrides[model::SharedText("lost")].text = model::SharedText("from lost");
  // a and b sit at layer paths that both lead to x in the new variant.
  const auto out = rekey_overrides(overrides, {{"a", "Title"}, {"b", "Title 2"}, {"lost", "Gone"}},
                                   {{"Title", "x"}, {"Title 2", "x"}});
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ(out->at(model::SharedText("x")).text, model::SharedText("from b"));
  EXPECT_EQ(out->at(model::SharedText("lost")).text, model::SharedText("from lost"));
}

TEST(EntrySteps, LayoutItemsMeasureFillHeightsOnlyWhenAsked) {
  Document doc;
  const PageId page = doc.pages[0].id;
  NodeKind::Frame stacking;
  stacking.layout = model::AutoLayout{};
  stacking.layout->stack_below = 300.0;
  const NodeId frame = add(doc, page, node_of(stacking, "F"));
  NodeKind::Frame plain_layout;
  plain_layout.layout = model::AutoLayout{};
  const NodeId other = add(doc, page, node_of(plain_layout, "G"));
  model::Node fill = node_of(Tag::Rect, "fill", geom::Affine::scale(2, 3));
  fill.kind.get_mut<NodeKind::Rect>()->rect = {0, 0, 10, 10};
  fill.height_sizing = model::Sizing::Fill;
  fill.min_width = 5.0;
  const NodeId fill_child = add(doc, frame, fill);
  const NodeId fixed_child = add(doc, frame, node_of(Tag::Rect, "fixed"));

  int calls = 0;
  const tools::MeasureChild measure = [&](const model::Document&, model::NodeId) {
    ++calls;
    return std::optional(42.0);
  };
  const std::vector ids{fill_child, fixed_child, NodeId(999'999)};
  const auto items = tools::layout_items(doc, frame, ids, &measure);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].hugHeight, 42.0);
  EXPECT_EQ(items[0].item_width, 20);
  EXPECT_EQ(items[0].item_height, 30);
  EXPECT_EQ(items[0].minWidth, 5.0);
  EXPECT_EQ(items[0].height, geom::auto_layout::Sizing::Fill);
  EXPECT_FALSE(items[1].hugHeight);
  EXPECT_EQ(items[2].width, geom::auto_layout::Sizing::Fixed);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(tools::layout_items(doc, frame, ids, nullptr)[0].hugHeight);
  EXPECT_FALSE(tools::layout_items(doc, other, ids, &measure)[0].hugHeight);
  EXPECT_EQ(calls, 1);
}

TEST(EntrySteps, FreshEntriesMapLinksInsideTheCopy) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId group = add(doc, page, node_of(Tag::Group, "G"));
  const NodeId first = add(doc, group, node_of(Tag::Rect, "1"));
  const NodeId second = add(doc, group, node_of(Tag::Rect, "2"));
  std::vector<model::NodeEntry> entries{*doc.node(group), *doc.node(first), *doc.node(second)};
  const NodeId outside = NodeId::fresh();
  entries[0].children = model::ChildList{first, second, outside};  // not copied: stays

  const select_ops::FreshIds map{
      {group, NodeId::fresh()}, {first, NodeId::fresh()}, {second, NodeId::fresh()}};
  std::vector<model::NodeEntry> once;
  std::vector<model::NodeEntry> twice;
  select_ops::fresh_entries(entries, map, once);
  select_ops::fresh_entries(entries, map, twice);
  ASSERT_EQ(once.size(), 3u);
  EXPECT_EQ(once[0].id, map.at(group));
  EXPECT_EQ(once[0].parent, model::Parent::page(page));  // the caller places the root
  EXPECT_EQ(once[0].children, (model::ChildList{map.at(first), map.at(second), outside}));
  EXPECT_EQ(once[1].parent, model::Parent::node(map.at(group)));
  EXPECT_EQ(once[2].node, entries[2].node);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(once[i].uuid, entries[i].uuid);
    EXPECT_NE(once[i].uuid, twice[i].uuid);
  }
}

}  // namespace
}  // namespace commands
