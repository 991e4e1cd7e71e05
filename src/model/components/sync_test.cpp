#include "model/components/sync.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/board.hpp"
#include "model/components/instance_copy.hpp"
#include "model/history/history.hpp"
#include "model/tx/tx_testing.hpp"

namespace model::components {
namespace {

using testing::first_page;
using testing::must_apply;
using testing::picture;
using tx::Tx;
using tx::TxOp;
using Tag = NodeKind::Tag;

constexpr paint::Rgba kRed{1, 0, 0, 1};
constexpr paint::Rgba kGreen{0, 1, 0, 1};
constexpr paint::Rgba kBlue{0, 0, 1, 1};
constexpr paint::Rgba kBlack{0, 0, 0, 1};

base::Uuid uuid(std::string_view text) {
  return *base::parse_uuid_canonical(text);
}

std::shared_ptr<const Node> shared(Node n) {
  return std::make_shared<const Node>(std::move(n));
}

NodeId put(Document& doc, Parent parent, Node node,
           std::optional<base::Uuid> fixed = std::nullopt) {
  const NodeId id = NodeId::fresh();
  Subtree s = fixed ? Subtree::with_ids(shared(std::move(node)), id, *fixed)
                    : Subtree::with_id(shared(std::move(node)), id);
  must_apply(doc, Tx::make("Add").append_child(doc, parent, std::move(s.entries.front())));
  return id;
}

Node with_fill(Node n, paint::Rgba c) {
  n.paints = std::make_shared<const std::vector<paint::Paint>>(
      std::vector<paint::Paint>{paint::Paint::solid(c)});
  return n;
}

Node with_stroke(Node n, paint::Rgba c) {
  n.strokes = std::make_shared<const std::vector<paint::Stroke>>(
      std::vector<paint::Stroke>{paint::Stroke::solid(c, 2)});
  return n;
}

Node component(std::string_view name) {
  Node n = Node::make(name, Tag::Frame);
  n.component = std::make_shared<const ComponentPart>();
  return n;
}

Node instance(std::string_view name, NodeId main, geom::Affine placement = {}) {
  Node n = Node::make(name, Tag::Instance);
  auto* p = n.kind.get_mut<NodeKind::Instance>();
  p->master = main;
  p->placement = placement;
  return n;
}

const Node& node(const Document& doc, NodeId id) {
  return *doc.node(id)->node;
}

paint::Rgba fill_of(const Node& n) {
  return std::get<paint::Solid>(n.paints->front().kind).color;
}

paint::Rgba stroke_of(const Node& n) {
  return std::get<paint::Solid>(n.strokes->front().paint.kind).color;
}

// The copy at `path` under `inst`, or 0.
NodeId copy_at(const Document& doc, NodeId inst, std::string_view path) {
  for (const auto& [p, id] : doc.layer_paths(inst)) {
    if (p == path) return id;
  }
  return NodeId(0);
}

const OverrideMap& overrides_of(const Document& doc, NodeId inst) {
  return *node(doc, inst).kind.get<NodeKind::Instance>()->overrides;
}

// Commits through the history the way the document session does: the
// transaction, lengthened by the instance sync, as one step.
void commit(history::EditHistory& h, Tx tx) {
  if (auto synced = sync_for_tx(h.document(), tx)) tx = std::move(tx).append_tx(std::move(*synced));
  const auto out = h.apply_at(std::move(tx), history::EditMeta{});
  ASSERT_TRUE(out.has_value()) << message(out.error());
}

Tx set(const Document& doc, NodeId id, Node (*change)(Node)) {
  return Tx::make("Edit").with(TxOp::SetNode{shared(change(node(doc, id))), id});
}

// A main component "Button" (Label text, Box rectangle with fill and
// stroke, Group holding a path) and two instances with fixed uuids.
struct Fixture {
  Document doc;
  NodeId main, label, box, group, path, i1, i2;
  static constexpr std::string_view kUuid1 = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  static constexpr std::string_view kUuid2 = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

  Fixture() {
    const Parent page = Parent::page(first_page(doc));
    main = put(doc, page, component("Button"));
    label = put(doc, Parent::node(main),
                Node::make("Label", NodeKind(NodeKind::Text{rich::TextRun::make("OK")})));
    box = put(doc, Parent::node(main),
              with_stroke(with_fill(Node::make("Box", Tag::Rect), kBlue), kBlack));
    group = put(doc, Parent::node(main), Node::make("Group", Tag::Group));
    path = put(doc, Parent::node(group), Node::make("", Tag::Path));
    i1 = put(doc, page, instance("One", main, geom::Affine::translate(100, 0)), uuid(kUuid1));
    i2 = put(doc, page, instance("Two", main, geom::Affine::translate(0, 100)), uuid(kUuid2));
    auto first = sync_instances(doc, std::nullopt, doc);
    EXPECT_TRUE(first.has_value());
    if (first) must_apply(doc, *first);
  }
};

TEST(InstanceSync, FirstSyncMakesCopiesWithDerivedUuids) {
  Fixture f;
  // Expected uuids computed once with /usr/bin/python3:
  // uuid.uuid5(uuid.UUID(instance uuid), layer path).
  struct Case {
    NodeId inst;
    std::string path;
    std::string uuid;
  };
  const Case cases[] = {
      {f.i1, "Label", "2d7f8b31-f7b0-5cd7-b72a-bebd76e35299"},
      {f.i1, "Box", "e74643e5-aa03-5402-b801-085b0652ce66"},
      {f.i1, "Group", "ac356be9-d16a-549e-b70b-57746fdaea48"},
      {f.i1, "Group/path", "df5de37c-a20d-5367-9977-5e492a01b71a"},
      {f.i2, "Label", "30576b1a-23a7-5957-8b18-9daa7c2ab0f9"},
      {f.i2, "Box", "f933b33e-44c5-54ad-9eed-d95952852180"},
      {f.i2, "Group", "d9639b0d-9cd6-56d3-970e-b7baea22500b"},
      {f.i2, "Group/path", "c8c3b9f3-addd-5550-aa9a-6bd67506a7eb"},
  };
  for (const Case& c : cases) {
    const NodeId id = copy_at(f.doc, c.inst, c.path);
    ASSERT_NE(id, NodeId(0)) << c.path;
    EXPECT_EQ(base::to_string(f.doc.node(id)->uuid), c.uuid) << c.path;
  }
  EXPECT_EQ(f.doc.layer_paths(f.i1).size(), 4u);
  // Root copies are placed by the instance; deeper ones stay relative.
  EXPECT_EQ(node(f.doc, copy_at(f.doc, f.i1, "Box")).transform, geom::Affine::translate(100, 0));
  EXPECT_EQ(node(f.doc, copy_at(f.doc, f.i1, "Group/path")).transform, geom::Affine());
  EXPECT_FALSE(node(f.doc, copy_at(f.doc, f.i1, "Box")).component);
  EXPECT_EQ(testing::broken_invariant(f.doc), "");
  // Synced copies give nothing more to do.
  EXPECT_FALSE(sync_instances(f.doc, std::nullopt, f.doc));
}

TEST(InstanceSync, EditingTheMainUpdatesEveryInstanceInOneUndoableStep) {
  Fixture f;
  auto h = history::EditHistory::make(f.doc);
  const auto before = picture(h.document());
  commit(h, set(h.document(), f.box, [](Node n) { return with_fill(std::move(n), kGreen); }));
  ASSERT_EQ(h.undo_count(), 1u);
  for (const NodeId inst : {f.i1, f.i2}) {
    EXPECT_EQ(fill_of(node(h.document(), copy_at(h.document(), inst, "Box"))), kGreen);
  }
  // Copies keep their ids: only content changed.
  EXPECT_EQ(copy_at(h.document(), f.i1, "Box"), copy_at(f.doc, f.i1, "Box"));

  // Removing a descendant of the main reaches the instances through its
  // former parent.
  commit(h, Tx::make("Delete").with(TxOp::Remove{f.path}));
  EXPECT_EQ(h.document().layer_paths(f.i2).size(), 3u);
  EXPECT_EQ(copy_at(h.document(), f.i2, "Group"), copy_at(f.doc, f.i2, "Group"));
  EXPECT_EQ(testing::broken_invariant(h.document()), "");

  ASSERT_TRUE(h.undo().has_value());
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(picture(h.document()), before);
}

TEST(InstanceSync, FillOverrideSurvivesMainFillButNotStrokeChanges) {
  Fixture f;
  auto h = history::EditHistory::make(f.doc);
  const NodeId copy = copy_at(f.doc, f.i1, "Box");
  commit(h, set(h.document(), copy, [](Node n) { return with_fill(std::move(n), kRed); }));

  const auto& overrides = overrides_of(h.document(), f.i1);
  ASSERT_EQ(overrides.size(), 1u);
  const std::string key = override_key(f.doc.node(f.box)->uuid);
  ASSERT_TRUE(overrides.contains(SharedText(key)));
  const Override& record = overrides.at(SharedText(key));
  EXPECT_EQ(record.fill.kind, PaintOverride::Kind::Set);
  EXPECT_EQ(record.fill.paint, paint::Paint::solid(kRed));
  EXPECT_EQ(record.stroke.kind, PaintOverride::Kind::Unset);
  EXPECT_EQ(fill_of(node(h.document(), copy)), kRed);
  EXPECT_TRUE(overrides_of(h.document(), f.i2).empty());

  commit(h, set(h.document(), f.box, [](Node n) { return with_fill(std::move(n), kGreen); }));
  EXPECT_EQ(fill_of(node(h.document(), copy)), kRed);
  EXPECT_EQ(fill_of(node(h.document(), copy_at(h.document(), f.i2, "Box"))), kGreen);

  commit(h, set(h.document(), f.box, [](Node n) { return with_stroke(std::move(n), kBlue); }));
  EXPECT_EQ(stroke_of(node(h.document(), copy)), kBlue);
  EXPECT_EQ(fill_of(node(h.document(), copy)), kRed);

  // Setting the copy back to what the main gives keeps an override holding
  // that paint.
  commit(h, set(h.document(), copy, [](Node n) { return with_fill(std::move(n), kGreen); }));
  const auto& after = overrides_of(h.document(), f.i1).at(SharedText(key));
  EXPECT_EQ(after.fill.paint, paint::Paint::solid(kGreen));
}

TEST(InstanceSync, TextAndVisibilityOverridesAndChangesThatAreUndone) {
  Fixture f;
  auto h = history::EditHistory::make(f.doc);
  const NodeId label = copy_at(f.doc, f.i2, "Label");
  Node edited = node(h.document(), label);
  edited.kind.get_mut<NodeKind::Text>()->run.set_text("Cancel");
  edited.visible = false;
  edited.opacity = 0.5;  // not an overridable property: rewritten from the main
  commit(h, Tx::make("Edit").with(TxOp::SetNode{shared(edited), label}));
  const Node& now = node(h.document(), label);
  EXPECT_EQ(now.kind.get<NodeKind::Text>()->run.text, "Cancel");
  EXPECT_FALSE(now.visible);
  EXPECT_EQ(now.opacity, 1.0);
  const Override& record =
      overrides_of(h.document(), f.i2).at(SharedText(override_key(f.doc.node(f.label)->uuid)));
  EXPECT_EQ(record.text, SharedText("Cancel"));
  EXPECT_EQ(record.visible, false);
}

TEST(InstanceSync, NestedInstancesSyncFirstAndOuterInstancesFollow) {
  // Three levels: Card holds an instance of Badge, Badge one of Icon, and
  // an instance of Card sits on the page. The ids run against the nesting
  // (the outer instance is the oldest, the deepest nested one the newest),
  // so neither id order nor a single look at the edit finds the order.
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId icon = put(doc, page, component("Icon"));
  const NodeId dot =
      put(doc, Parent::node(icon), with_fill(Node::make("Dot", Tag::Ellipse), kBlue));
  const NodeId badge = put(doc, page, component("Badge"));
  const NodeId card = put(doc, page, component("Card"));
  const NodeId outer = put(doc, page, instance("Card 1", card));
  const NodeId badge_in_card = put(doc, Parent::node(card), instance("Badge", badge));
  const NodeId icon_in_badge = put(doc, Parent::node(badge), instance("Icon", icon));
  must_apply(doc, *sync_instances(doc, std::nullopt, doc));
  // The outer instance holds the nested instances' copies as plain groups.
  const NodeId outer_dot = copy_at(doc, outer, "Badge/Icon/Dot");
  ASSERT_NE(outer_dot, NodeId(0));
  EXPECT_EQ(node(doc, copy_at(doc, outer, "Badge")).kind, NodeKind::make(Tag::Group));
  EXPECT_EQ(node(doc, copy_at(doc, badge_in_card, "Icon")).kind, NodeKind::make(Tag::Group));

  auto h = history::EditHistory::make(doc);
  const Tx edit = set(doc, dot, [](Node n) { return with_fill(std::move(n), kRed); });
  const auto synced = sync_for_tx(doc, edit);
  ASSERT_TRUE(synced);
  EXPECT_EQ(synced->label, "Update Instances");
  EXPECT_FALSE(synced->owner);
  // Innermost first, so each level copies up-to-date content.
  const NodeId dot_in_badge = copy_at(doc, icon_in_badge, "Dot");
  const NodeId dot_in_card = copy_at(doc, badge_in_card, "Icon/Dot");
  std::vector<NodeId> order;
  for (const TxOp& op : synced->ops) {
    if (const auto* s = op.get<TxOp::SetNode>()) order.push_back(s->id);
  }
  EXPECT_EQ(order, (std::vector<NodeId>{dot_in_badge, dot_in_card, outer_dot}));

  commit(h, edit);
  ASSERT_EQ(h.undo_count(), 1u);
  for (const NodeId copy : {dot_in_badge, dot_in_card, outer_dot}) {
    EXPECT_EQ(fill_of(node(h.document(), copy)), kRed) << copy.value;
  }
  ASSERT_TRUE(h.undo().has_value());
  EXPECT_EQ(fill_of(node(h.document(), outer_dot)), kBlue);
}

TEST(InstanceSync, BrokenInstancesBecomeGroups) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId main = put(doc, page, component("Main"));
  const NodeId not_main = put(doc, page, Node::make("Plain", Tag::Frame));
  const NodeId orphan = put(doc, page, instance("Orphan", NodeId(999'999'999)));
  const NodeId wrong = put(doc, page, instance("Wrong", not_main));
  const NodeId inside = put(doc, Parent::node(main), instance("Inside", main));
  const NodeId self = put(doc, page, instance("Self", NodeId(0)));
  must_apply(doc, Tx::make("Self").with(TxOp::SetNode{shared(instance("Self", self)), self}));
  Node none = Node::make("None", Tag::Instance);
  const NodeId no_master = put(doc, page, none);
  const NodeId child = put(doc, Parent::node(no_master), Node::make("kept", Tag::Rect));

  const auto synced = sync_instances(doc, std::nullopt, doc);
  ASSERT_TRUE(synced);
  must_apply(doc, *synced);
  for (const NodeId id : {orphan, wrong, inside, self, no_master}) {
    EXPECT_EQ(node(doc, id).kind, NodeKind::make(Tag::Group)) << id.value;
  }
  EXPECT_EQ(doc.node(no_master)->children.to_vector(), std::vector<NodeId>{child});
}

TEST(InstanceSync, InstanceWhoseMainIsItsDescendantBecomesAGroup) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId inst = put(doc, page, instance("I", NodeId(0)));
  const NodeId main = put(doc, Parent::node(inst), component("Inner main"));
  must_apply(doc, Tx::make("Point").with(TxOp::SetNode{shared(instance("I", main)), inst}));
  const auto ops = sync_instance(doc, inst);
  ASSERT_TRUE(ops);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_EQ((*ops)[0].get<TxOp::SetNode>()->node->kind, NodeKind::make(Tag::Group));
}

TEST(InstanceSync, NothingToDoWithoutInstances) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId r = put(doc, page, Node::make("r", Tag::Rect));
  EXPECT_FALSE(sync_for_tx(doc, set(doc, r, [](Node n) { return with_fill(std::move(n), kRed); })));
  // A transaction that does not apply gives none too.
  Fixture f;
  EXPECT_FALSE(sync_for_tx(f.doc, Tx::make("Bad").with(TxOp::Remove{NodeId(0)})));
  // An edit far from any component affects no instance.
  const NodeId lone = put(f.doc, Parent::page(first_page(f.doc)), Node::make("x", Tag::Rect));
  EXPECT_FALSE(
      sync_for_tx(f.doc, set(f.doc, lone, [](Node n) { return with_fill(std::move(n), kRed); })));
}

TEST(InstanceSync, InsertingAnInstanceSyncsIt) {
  Fixture f;
  const NodeId id = NodeId::fresh();
  const Tx place = Tx::make("Place").append_child(
      f.doc, Parent::page(first_page(f.doc)),
      Subtree::with_id(shared(instance("Three", f.main)), id).entries.front());
  const auto synced = sync_for_tx(f.doc, place);
  ASSERT_TRUE(synced);
  Document doc = f.doc;
  must_apply(doc, std::move(Tx(place)).append_tx(*synced));
  EXPECT_EQ(doc.layer_paths(id).size(), 4u);
}

TEST(InstanceSync, RenamedSiblingsKeepIdsByPathAndOverridesByUuid) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  const NodeId main = put(doc, page, component("Main"));
  const NodeId a = put(doc, Parent::node(main), with_fill(Node::make("", Tag::Rect), kBlue));
  const NodeId b = put(doc, Parent::node(main), with_fill(Node::make("", Tag::Rect), kGreen));
  const NodeId inst = put(doc, page, instance("I", main));
  must_apply(doc, *sync_instances(doc, std::nullopt, doc));
  auto h = history::EditHistory::make(doc);
  const NodeId first_copy = copy_at(doc, inst, "path");
  const NodeId second_copy = copy_at(doc, inst, "path#2");
  commit(h, set(doc, second_copy, [](Node n) { return with_fill(std::move(n), kRed); }));

  // Swap the two in the main: the paths stay with the positions, the
  // override with b's uuid.
  commit(h, Tx::make("Swap").with(TxOp::Move{Parent::node(main), b, 0}));
  const Document& now = h.document();
  EXPECT_EQ(copy_at(now, inst, "path"), first_copy);
  EXPECT_EQ(copy_at(now, inst, "path#2"), second_copy);
  EXPECT_EQ(fill_of(node(now, first_copy)), kRed);    // now stands for b, overridden
  EXPECT_EQ(fill_of(node(now, second_copy)), kBlue);  // now stands for a
  (void)a;
}

TEST(InstanceSync, SwappingTheMainKeepsCommonCopiesAndParksOverrides) {
  Fixture f;
  const Parent page = Parent::page(first_page(f.doc));
  const NodeId other = put(f.doc, page, component("Other"));
  put(f.doc, Parent::node(other), with_fill(Node::make("Box", Tag::Rect), kGreen));
  EXPECT_FALSE(sync_instances(f.doc, std::nullopt, f.doc));  // no instance of it yet
  auto h = history::EditHistory::make(f.doc);
  const NodeId box_copy = copy_at(f.doc, f.i1, "Box");
  commit(h, set(h.document(), box_copy, [](Node n) { return with_fill(std::move(n), kRed); }));

  Node swapped = node(h.document(), f.i1);
  swapped.kind.get_mut<NodeKind::Instance>()->master = other;
  commit(h, Tx::make("Swap").with(TxOp::SetNode{shared(swapped), f.i1}));
  EXPECT_EQ(copy_at(h.document(), f.i1, "Box"), box_copy);
  EXPECT_EQ(h.document().layer_paths(f.i1).size(), 1u);
  EXPECT_EQ(fill_of(node(h.document(), box_copy)), kGreen);  // the other main's own fill
  EXPECT_EQ(overrides_of(h.document(), f.i1).size(), 1u);    // parked, not applied

  swapped.kind.get_mut<NodeKind::Instance>()->master = f.main;
  swapped.kind.get_mut<NodeKind::Instance>()->overrides =
      std::make_shared<const OverrideMap>(overrides_of(h.document(), f.i1));
  commit(h, Tx::make("Swap back").with(TxOp::SetNode{shared(swapped), f.i1}));
  EXPECT_EQ(fill_of(node(h.document(), box_copy)), kRed);
}

TEST(InstanceSync, SingularPlacementLeavesRootTransformsAlone) {
  Document doc;
  const Parent page = Parent::page(first_page(doc));
  Node main_node = component("Flat");
  auto part = std::make_shared<ComponentPart>();
  part->placement = geom::Affine{0, 0, 0, 0, 5, 5};
  main_node.component = part;
  const NodeId main = put(doc, page, main_node);
  Node child = Node::make("R", Tag::Rect);
  child.transform = geom::Affine::translate(1, 2);
  put(doc, Parent::node(main), child);
  const NodeId inst = put(doc, page, instance("I", main, geom::Affine::translate(50, 50)));
  must_apply(doc, *sync_instances(doc, std::nullopt, doc));
  EXPECT_EQ(node(doc, copy_at(doc, inst, "R")).transform, geom::Affine::translate(1, 2));

  // A regular placement maps from the main's frame into the instance's.
  Node placed = main_node;
  part = std::make_shared<ComponentPart>();
  part->placement = geom::Affine::translate(10, 0);
  placed.component = part;
  must_apply(doc, Tx::make("Place").with(TxOp::SetNode{shared(placed), main}));
  must_apply(doc, *sync_instances(doc, std::nullopt, doc));
  EXPECT_EQ(node(doc, copy_at(doc, inst, "R")).transform, geom::Affine::translate(41, 52));
}

}  // namespace
}  // namespace model::components

namespace model::components {
namespace {

TEST(InstanceSync, DeepMainComponentsCopyUpToTheLayerPathLimit) {
  // A main holding a chain of groups deeper than layer paths reach, built
  // straight into the maps (a transaction per level would be slow).
  Document doc;
  const PageId page = first_page(doc);
  constexpr std::size_t kDepth = 4'500;
  const auto group = shared(Node::make("", Tag::Group));
  std::vector<NodeId> chain;
  for (std::size_t i = 0; i <= kDepth; ++i) chain.push_back(NodeId::fresh());
  auto nodes = doc.nodes.transient();
  auto uuids = doc.uuids.transient();
  for (std::size_t i = 0; i <= kDepth; ++i) {
    NodeEntry e{.id = chain[i],
                .uuid = base::uuid_v4(),
                .parent = i == 0 ? Parent::page(page) : Parent::node(chain[i - 1]),
                .children = {},
                .node = i == 0 ? shared(component("Deep")) : group};
    if (i < kDepth) e.children = e.children.push_back(chain[i + 1]);
    uuids.insert(e.uuid.bytes, e.id);
    nodes.insert(e.id, std::make_shared<const NodeEntry>(std::move(e)));
  }
  doc.nodes = std::move(nodes).persistent();
  doc.uuids = std::move(uuids).persistent();
  Page first = doc.pages[0];
  first.children = first.children.push_back(chain[0]);
  doc.pages = doc.pages.set(0, first);
  const NodeId inst = put(doc, Parent::page(page), instance("I", chain[0]));

  const auto synced = sync_instances(doc, std::nullopt, doc);
  ASSERT_TRUE(synced);
  must_apply(doc, *synced);
  EXPECT_EQ(doc.layer_paths(inst).size(), kLayerPathLevels);
  EXPECT_FALSE(sync_instances(doc, std::nullopt, doc));  // in step now
}

}  // namespace
}  // namespace model::components
