#include "model/components/instance_copy.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace model::components {
namespace {

using Tag = NodeKind::Tag;
using K = PaintOverride::Kind;

constexpr paint::Rgba kRed{1, 0, 0, 1};
constexpr paint::Rgba kGreen{0, 1, 0, 1};
constexpr paint::Rgba kBlue{0, 0, 1, 1};

std::shared_ptr<const std::vector<paint::Paint>> paints(std::vector<paint::Rgba> colours) {
  std::vector<paint::Paint> out;
  for (const auto& c : colours) out.push_back(paint::Paint::solid(c));
  return std::make_shared<const std::vector<paint::Paint>>(std::move(out));
}

Override fill(K kind, paint::Rgba c = kRed) {
  Override o;
  o.fill = PaintOverride{kind, paint::Paint::solid(c)};
  return o;
}

Override stroke(K kind, paint::Rgba c = kRed) {
  Override o;
  o.stroke = PaintOverride{kind, paint::Paint::solid(c)};
  return o;
}

TEST(InstanceCopy, DropsComponentPartAndLockAndTurnsInstancesIntoGroups) {
  Node source = Node::make("Button", Tag::Rect);
  source.component = std::make_shared<const ComponentPart>();
  source.locked = true;
  const Node copy = instance_copy(source);
  EXPECT_FALSE(copy.component);
  EXPECT_FALSE(copy.locked);
  EXPECT_EQ(copy.kind, source.kind);
  EXPECT_EQ(copy.paints, source.paints);  // shared, not copied

  Node nested = Node::make("Icon", Tag::Instance);
  nested.kind.get_mut<NodeKind::Instance>()->master = NodeId(5);
  nested.paints = paints({kBlue});
  nested.transform = geom::Affine::translate(3, 4);
  const Node as_group = instance_copy(nested);
  EXPECT_EQ(as_group.kind, NodeKind::make(Tag::Group));
  EXPECT_EQ(as_group.name, "Icon");
  EXPECT_EQ(as_group.paints, nested.paints);
  EXPECT_EQ(as_group.transform, nested.transform);
}

TEST(InstanceCopy, FillAndStrokeOverrides) {
  Node three = Node::make("r", Tag::Rect);
  three.paints = paints({kBlue, kGreen, kBlue});
  Node none = Node::make("r", Tag::Rect);

  struct Case {
    const char* what;
    const Node* source;
    Override o;
    std::vector<paint::Rgba> want_fills;
  };
  const Case cases[] = {
      {"set replaces the first of three", &three, fill(K::Set), {kRed, kGreen, kBlue}},
      {"set on none adds one", &none, fill(K::Set), {kRed}},
      {"cleared removes the first", &three, fill(K::Cleared), {kGreen, kBlue}},
      {"cleared on none is no error", &none, fill(K::Cleared), {}},
      {"unset changes nothing", &three, fill(K::Unset), {kBlue, kGreen, kBlue}},
  };
  for (const Case& c : cases) {
    const Node copy = instance_copy(*c.source, &c.o);
    std::vector<paint::Rgba> got;
    for (const auto& p : *copy.paints) got.push_back(std::get<paint::Solid>(p.kind).color);
    EXPECT_EQ(got, c.want_fills) << c.what;
  }

  // A stroke override on a node without strokes adds one black stroke of
  // width 1 and replaces its paint.
  const Override red_stroke = stroke(K::Set);
  const Node stroked = instance_copy(none, &red_stroke);
  ASSERT_EQ(stroked.strokes->size(), 1u);
  EXPECT_EQ(stroked.strokes->front().width, 1.0);
  EXPECT_EQ(stroked.strokes->front().paint, paint::Paint::solid(kRed));

  Node wide = Node::make("r", Tag::Ellipse);
  paint::Stroke dashed = paint::Stroke::solid(kBlue, 7);
  dashed.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{2, 1});
  wide.strokes = std::make_shared<const std::vector<paint::Stroke>>(
      std::vector<paint::Stroke>{dashed, paint::Stroke::solid(kGreen, 2)});
  const Node restroked = instance_copy(wide, &red_stroke);
  ASSERT_EQ(restroked.strokes->size(), 2u);
  EXPECT_EQ(restroked.strokes->front().width, 7.0);  // settings stay, paint changes
  EXPECT_EQ(*restroked.strokes->front().dashes, (std::vector<double>{2, 1}));
  EXPECT_EQ(restroked.strokes->front().paint, paint::Paint::solid(kRed));
  const Override cleared = stroke(K::Cleared);
  const Node unstroked = instance_copy(wide, &cleared);
  ASSERT_EQ(unstroked.strokes->size(), 1u);
  EXPECT_EQ(unstroked.strokes->front().width, 2.0);
  EXPECT_EQ(wide.strokes->size(), 2u);  // the source keeps its list
}

TEST(InstanceCopy, OverridesOnlyWhereTheKindTakesThem) {
  Override everything = fill(K::Set);
  everything.stroke = PaintOverride{K::Set, paint::Paint::solid(kGreen)};
  everything.text = SharedText("New");
  for (const Tag tag : {Tag::Group, Tag::Image, Tag::Instance, Tag::PaintLayer, Tag::BrushStroke}) {
    const Node source = Node::make("n", tag);
    const Node copy = instance_copy(source, &everything);
    EXPECT_TRUE(copy.paints->empty()) << static_cast<int>(tag);
    EXPECT_TRUE(copy.strokes->empty()) << static_cast<int>(tag);
  }
  for (const Tag tag : {Tag::Path, Tag::Rect, Tag::Ellipse, Tag::Text, Tag::Frame}) {
    const Node copy = instance_copy(Node::make("n", tag), &everything);
    EXPECT_EQ(copy.paints->size(), 1u) << static_cast<int>(tag);
  }
  // Text only on texts.
  const Node path = instance_copy(Node::make("p", Tag::Path), &everything);
  EXPECT_EQ(path.kind, NodeKind::make(Tag::Path));
  const Node text = instance_copy(
      Node::make("t", NodeKind(NodeKind::Text{rich::TextRun::make("Old")})), &everything);
  EXPECT_EQ(text.kind.get<NodeKind::Text>()->run.text, "New");
}

TEST(InstanceCopy, VisibilityAndEmptiness) {
  Override hide;
  hide.visible = false;
  const Node hidden = instance_copy(Node::make("g", Tag::Group), &hide);
  EXPECT_FALSE(hidden.visible);

  Override attrs_only;
  AttrMap::insert(attrs_only.attrs, "k", nlohmann::json(1));
  EXPECT_TRUE(attrs_only.is_empty());
  const Node same = instance_copy(Node::make("g", Tag::Rect), &attrs_only);
  EXPECT_EQ(same, instance_copy(Node::make("g", Tag::Rect)));
  EXPECT_FALSE(hide.is_empty());
  EXPECT_FALSE(fill(K::Cleared).is_empty());
}

TEST(PaintsDiffer, TokensDecideWhenBothShareOne) {
  const paint::Paint red = paint::Paint::solid(kRed);
  const paint::Paint blue = paint::Paint::solid(kBlue);
  struct Case {
    std::optional<paint::Paint> a, b;
    bool differ;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {red, std::nullopt, true},
      {std::nullopt, red, true},
      {red, red, false},
      {red, blue, true},
      {red.with_token(7), blue.with_token(7), false},  // same token: colours do not count
      {red.with_token(7), blue.with_token(8), true},
      {red.with_token(7), red, true},  // one linked, one not: full equality
      {red.with_token(7), red.with_token(7), false},
  };
  for (const Case& c : cases) EXPECT_EQ(paints_differ(c.a, c.b), c.differ);
}

TEST(CopyIdentity, KeysAndDerivedUuids) {
  const auto uuid = base::parse_uuid_canonical("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(override_key(*uuid), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  // Expected value from Python's uuid.uuid5(uuid.NAMESPACE_DNS, "group#2/path").
  EXPECT_EQ(base::to_string(copy_uuid(*uuid, "group#2/path")),
            "bf40e31c-eafa-5cab-891e-a03235123fd7");
}

}  // namespace
}  // namespace model::components
