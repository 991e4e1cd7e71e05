#include "commands/cmds/components.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "commands/geometry.hpp"
#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::components {
namespace {

using namespace commands::testing;
using model::ComponentPart;
using model::NodeKind;
using model::SharedText;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = NodeKind::Tag;
using Props = std::map<SharedText, SharedText>;

model::Node rect_node(geom::Rect r, std::string_view name = "r") {
  NodeKind::Rect rect;
  rect.rect = r;
  return node_of(NodeKind(rect), name);
}

model::Node main_node(std::string_view name, std::optional<std::string_view> set, Props props = {},
                      geom::Affine transform = {}) {
  model::Node n = node_of(Tag::Group, name, transform);
  ComponentPart part;
  part.name = SharedText(name);
  if (set) part.variant_set = SharedText(*set);
  part.variant_props = std::make_shared<const Props>(std::move(props));
  n.component = std::make_shared<const ComponentPart>(std::move(part));
  return n;
}

value::CommandArg name_arg(std::string_view slot, std::string_view text) {
  return {std::string(slot), {value::ArgValue::Name{std::string(text)}}};
}

// The handler's edit applied; its selection in `selection`.
Document applied(const Document& doc, const HandlerResult& r,
                 std::vector<NodeId>* selection = nullptr) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : message(r.error()));
  if (!r) return doc;
  const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
  if (selection != nullptr) *selection = e.selection.value_or(std::vector<NodeId>{});
  return model::tx::apply(doc, e.tx).value().document;
}

const model::Node& node(const Document& doc, NodeId id) { return *doc.node(id)->node; }

TEST(ComponentCommands, MakeNamesAndRoads) {
  Document doc;
  add(doc, doc.pages[0].id, main_node("A", "Component 1"));
  add(doc, doc.pages[0].id, main_node("B", "Component 3"));
  add(doc, doc.pages[0].id, main_node("C", std::nullopt));
  const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
  add(doc, group, rect_node({0, 0, 10, 10}));
  const std::size_t count = doc.nodes.size();

  // One plain group: made in place, no new node.
  std::vector<NodeId> selected;
  Document after = applied(doc, make(context(doc, {group}), {}), &selected);
  EXPECT_EQ(selected, std::vector<NodeId>{group});
  EXPECT_EQ(after.nodes.size(), count);
  EXPECT_EQ(node(after, group).name.view(), "Component 2");
  EXPECT_EQ(node(after, group).component->variant_set->view(), "Component 2");

  // A name of blanks counts as none; a typed name is trimmed.
  const value::CommandArg blank = name_arg("name", "   ");
  after = applied(doc, make(context(doc, {group}), std::span(&blank, 1)));
  EXPECT_EQ(node(after, group).name.view(), "Component 2");
  const value::CommandArg typed = name_arg("name", "  Card ");
  after = applied(doc, make(context(doc, {group}), std::span(&typed, 1)));
  EXPECT_EQ(node(after, group).component->name.view(), "Card");

  // Anything else is grouped first and the new group is the component.
  const NodeId rect = add(doc, doc.pages[0].id, rect_node({0, 0, 5, 5}));
  const NodeId layer =
      add(doc, doc.pages[0].id, model::Node::new_layer("L", model::paint::Rgba{1, 0, 0, 1}));
  for (const NodeId target : {rect, layer, group}) {
    Document base = doc;
    if (target == group) base = applied(doc, make(context(doc, {group}), {}));  // already a main
    after = applied(base, make(context(base, {target}), {}), &selected);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_NE(selected[0], target);
    EXPECT_TRUE(node(after, selected[0]).component);
    EXPECT_EQ(after.node(target)->parent, model::Parent::node(selected[0]));
  }
}

TEST(ComponentCommands, AddVariantAndPlaceInstance) {
  Document doc;
  const NodeId main =
      add(doc, doc.pages[0].id,
          main_node("Button", "Button", {{SharedText("Size"), SharedText("L")}},
                    geom::Affine::translate(10, 0)));
  add(doc, main, rect_node({0, 0, 40, 20}));
  const NodeId sibling = add(doc, doc.pages[0].id,
                             main_node("Button 2", "Button", {{SharedText("Size"), SharedText("S")}}));

  const value::CommandArg hover[] = {name_arg("property", " State "), name_arg("value", "Hover")};
  std::vector<NodeId> selected;
  Document after = applied(doc, add_variant(context(doc, {main}), hover), &selected);
  ASSERT_EQ(selected.size(), 1u);
  const NodeId copy = selected[0];
  EXPECT_EQ(*node(after, main).component->variant_props,
            (Props{{SharedText("Size"), SharedText("L")}, {SharedText("State"), SharedText("default")}}));
  EXPECT_EQ(node(after, sibling).component->variant_props->at(SharedText("State")).view(), "default");
  EXPECT_EQ(*node(after, copy).component->variant_props,
            (Props{{SharedText("Size"), SharedText("L")}, {SharedText("State"), SharedText("Hover")}}));
  EXPECT_EQ(node(after, copy).transform, geom::Affine::translate(10 + 40 + 24, 0));
  EXPECT_EQ(after.pages[0].children[1], copy);  // directly above the main
  EXPECT_EQ(after.node(copy)->children.size(), 1u);

  // A property the main has already: only the copy.
  const value::CommandArg size[] = {name_arg("property", "Size"), name_arg("value", "XL")};
  const auto r = add_variant(context(doc, {main}), size);
  EXPECT_EQ(std::get<CommandOutcome::Edit>(r->outcome).tx.ops.size(), 1u);
  EXPECT_EQ(message(add_variant(context(doc, {main}), std::span(size, 1)).error()), "which value?");
  EXPECT_EQ(message(add_variant(context(doc, {main}), {}).error()), "which property?");

  model::Node shaped = node(doc, main);
  shaped.width_sizing = model::Sizing::Fill;
  shaped.min_width = 12.0;
  model::testing::must_apply(
      doc, Tx::make("s").with(TxOp::SetNode{std::make_shared<const model::Node>(shaped), main}));
  after = applied(doc, place_instance(context(doc, {main}), {}), &selected);
  ASSERT_EQ(selected.size(), 1u);
  const model::Node& instance = node(after, selected[0]);
  EXPECT_EQ(instance.name.view(), "Button");
  EXPECT_EQ(instance.width_sizing, model::Sizing::Fill);
  EXPECT_EQ(instance.min_width, 12.0);
  EXPECT_EQ(instance.transform, geom::Affine::identity());
  EXPECT_EQ(instance.kind.get<NodeKind::Instance>()->placement,
            geom::Affine::translate(40 + 24, 0) * geom::Affine::translate(10, 0));
  EXPECT_EQ(after.node(selected[0])->children.size(), 1u);  // synced from its main
  const NodeId loose = add(doc, doc.pages[0].id, rect_node({0, 0, 1, 1}, "loose"));
  EXPECT_EQ(message(place_instance(context(doc, {loose}), {}).error()), "select a main component");
}

// A variant set of three and one instance of the first.
struct Variants {
  Document doc;
  NodeId base, hover_l, hover_s, instance, layer;
  Variants() {
    const auto props = [](std::string_view state, std::string_view size) {
      return Props{{SharedText("Size"), SharedText(size)}, {SharedText("State"), SharedText(state)}};
    };
    base = add(doc, doc.pages[0].id, main_node("B", "Btn", props("Default", "L")));
    add(doc, base, rect_node({0, 0, 10, 10}, "shape"));
    hover_s = add(doc, doc.pages[0].id, main_node("B2", "Btn", props("Hover", "S")));
    add(doc, hover_s, rect_node({0, 0, 10, 10}, "shape"));
    hover_l = add(doc, doc.pages[0].id, main_node("B3", "Btn", props("Hover", "L")));
    add(doc, hover_l, rect_node({0, 0, 10, 10}, "shape"));
    doc = applied(doc, place_instance(context(doc, {base}), {}));
    instance = doc.pages[0].children[1];
    layer = doc.node(instance)->children[0];
  }
};

TEST(ComponentCommands, SwapVariantScoresTheSet) {
  Variants v;
  const value::CommandArg hover[] = {name_arg("property", "State"), name_arg("value", "Hover")};
  // Selecting a layer inside the instance acts on the instance.
  std::vector<NodeId> selected;
  const Document after = applied(v.doc, swap_variant(context(v.doc, {v.layer}), hover), &selected);
  EXPECT_EQ(selected, std::vector<NodeId>{v.instance});
  const auto& data = *node(after, v.instance).kind.get<NodeKind::Instance>();
  EXPECT_EQ(data.master, v.hover_l);  // both keys match beats one
  EXPECT_EQ(data.placement, node(v.doc, v.instance).kind.get<NodeKind::Instance>()->placement);

  const value::CommandArg same[] = {name_arg("property", "State"), name_arg("value", "Default")};
  EXPECT_EQ(message(swap_variant(context(v.doc, {v.instance}), same).error()),
            "there is no variant with State = Default");
  const value::CommandArg none[] = {name_arg("property", "State"), name_arg("value", "Pressed")};
  EXPECT_EQ(message(swap_variant(context(v.doc, {v.instance}), none).error()),
            "there is no variant with State = Pressed");
  EXPECT_EQ(message(swap_variant(context(v.doc, {v.instance}), std::span(hover, 1)).error()),
            "to which value?");
  EXPECT_EQ(message(swap_variant(context(v.doc, {v.base}), hover).error()), "select an instance");
}

TEST(ComponentCommands, DetachResetAndSelectMain) {
  Variants v;
  const Document two = applied(v.doc, place_instance(context(v.doc, {v.base}), {}));
  const NodeId second = two.pages[0].children[1];
  const HandlerResult picked = select_main(context(two, {v.instance, second, v.layer}), {});
  ASSERT_TRUE(picked.has_value());
  const auto& effect = std::get<CommandOutcome::Effect>(picked->outcome).effect.effect;
  EXPECT_EQ(std::get<CommandEffect::Select>(effect).ids, (std::vector<NodeId>{v.base, v.base}));

  model::Node overridden = node(v.doc, v.instance);
  auto overrides = std::make_shared<model::OverrideMap>();
  (*overrides)[SharedText("x")].visible = false;
  overridden.kind.get_mut<NodeKind::Instance>()->overrides = overrides;
  Document doc = v.doc;
  model::testing::must_apply(doc, Tx::make("o").with(TxOp::SetNode{
                                      std::make_shared<const model::Node>(overridden), v.instance}));
  Document reset = applied(doc, reset_overrides(context(doc, {v.layer}), {}));
  EXPECT_TRUE(node(reset, v.instance).kind.get<NodeKind::Instance>()->overrides->empty());

  std::vector<NodeId> selected;
  Document detached = applied(v.doc, detach(context(v.doc, {v.layer, v.instance}), {}), &selected);
  EXPECT_EQ(selected, std::vector<NodeId>{v.instance});
  EXPECT_EQ(node(detached, v.instance).kind.tag(), Tag::Group);
  EXPECT_EQ(node(detached, v.instance).name, node(v.doc, v.instance).name);
  EXPECT_EQ(message(detach(context(v.doc, {v.base}), {}).error()), "select an instance");
}

}  // namespace
}  // namespace commands::cmds::components
