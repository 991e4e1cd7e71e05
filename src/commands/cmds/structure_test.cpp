#include "commands/cmds/structure.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <set>

#include "commands/engine.hpp"
#include "commands/geometry.hpp"
#include "commands/line.hpp"
#include "commands/test_support.hpp"

namespace commands::cmds::structure {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;
using geom::Affine;

const registry::Registry& reg() {
  return registry::registry();
}

// The text a refused line shows: a handler's sentence, else the line error.
std::string refusal(const registry::LineResult& r) {
  const auto* failure = std::get_if<registry::LineFailure>(&r);
  if (failure == nullptr) return "ran";
  if (const auto* f = std::get_if<registry::LineError::Failed>(&failure->error.error)) {
    return message(f->error);
  }
  return failure->error.fmt();
}

std::string refusal(const HandlerResult& r) {
  return r ? "ran" : message(r.error());
}

// Runs a handler and applies its edit; returns the selection it asks for.
std::optional<std::vector<NodeId>> applied(Document& doc, const HandlerResult& r) {
  EXPECT_TRUE(r.has_value()) << refusal(r);
  if (!r) return std::nullopt;
  const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
  model::testing::must_apply(doc, e.tx);
  return e.selection;
}

std::string name_of(const Document& doc, NodeId id) {
  return std::string(doc.node(id)->node->name.view());
}

std::vector<NodeId> children_of(const Document& doc, model::Parent parent) {
  std::vector<NodeId> out;
  for (NodeId c : *doc.children(parent)) out.push_back(c);
  return out;
}

void expect_near(const Affine& a, const Affine& b) {
  EXPECT_NEAR(a.a, b.a, 1e-9);
  EXPECT_NEAR(a.b, b.b, 1e-9);
  EXPECT_NEAR(a.c, b.c, 1e-9);
  EXPECT_NEAR(a.d, b.d, 1e-9);
  EXPECT_NEAR(a.e, b.e, 1e-9);
  EXPECT_NEAR(a.f, b.f, 1e-9);
}

// The command bar over the real table: type, then Enter.
struct Bar {
  Document doc;
  model::history::EditHistory history = model::history::EditHistory::make(Document{});
  engine::LineEngine engine;
  CommandEnv env;

  void start(std::vector<NodeId> selection) {
    history = model::history::EditHistory::make(doc);
    env = CommandEnv::make(doc.pages[0].id);
    env.selection = std::move(selection);
  }
  engine::CommitResult enter(std::string_view line) {
    engine::preview_line(engine, reg(), history, env, line);
    auto r = engine::commit_line(engine, history, env);
    if (const auto* done = std::get_if<engine::CommitResult::Done>(&r.result)) {
      if (done->selection) env.selection = *done->selection;
    }
    return r;
  }
  const Document& now() const { return history.document(); }
};

TEST(StructureLines, GroupDuplicateRenameLockAndHideThroughTheBar) {
  Bar bar;
  const PageId page = bar.doc.pages[0].id;
  const NodeId a = add(bar.doc, page, node_of(Tag::Path, "A"));
  const NodeId b = add(bar.doc, page, node_of(Tag::Path, "B"));
  bar.start({b, a});

  bar.enter("group");
  ASSERT_EQ(bar.history.undo_count(), 1u);
  EXPECT_EQ(bar.history.last_step()->label, "group");
  ASSERT_EQ(bar.env.selection.size(), 1u);
  const NodeId g = bar.env.selection[0];
  EXPECT_EQ(name_of(bar.now(), g), "Group");
  EXPECT_EQ(children_of(bar.now(), model::Parent::node(g)), (std::vector<NodeId>{a, b}));
  EXPECT_EQ(children_of(bar.now(), model::Parent::page(page)), std::vector<NodeId>{g});

  bar.enter("ungroup");
  bar.enter("group as Logo");
  EXPECT_EQ(name_of(bar.now(), bar.env.selection[0]), "Logo");

  bar.enter("ungroup");
  bar.env.selection = {a};
  bar.enter("duplicate 3");
  ASSERT_EQ(bar.env.selection.size(), 3u);
  std::vector<std::string> names;
  for (NodeId id : bar.env.selection) names.push_back(name_of(bar.now(), id));
  EXPECT_EQ(names, (std::vector<std::string>{"A copy", "A copy 2", "A copy 3"}));

  bar.enter("rename Tile");
  names.clear();
  for (NodeId id : bar.env.selection) names.push_back(name_of(bar.now(), id));
  EXPECT_EQ(names, (std::vector<std::string>{"Tile 1", "Tile 2", "Tile 3"}));

  bar.env.selection = {a};
  bar.enter("lock");
  EXPECT_TRUE(bar.now().node(a)->node->locked);
  bar.enter("hide");
  EXPECT_FALSE(bar.now().node(a)->node->visible);

  const std::size_t steps = bar.history.undo_count();
  bar.env.selection = {a, b};
  bar.enter("group | lock");
  ASSERT_EQ(bar.history.undo_count(), steps + 1);
  EXPECT_EQ(*bar.history.last_step()->meta.op, "chain");
  const NodeId locked_group = bar.env.selection[0];
  EXPECT_TRUE(bar.now().node(locked_group)->node->locked);
  EXPECT_EQ(children_of(bar.now(), model::Parent::node(locked_group)), (std::vector<NodeId>{a, b}));
}

TEST(StructureLines, RefusalsKeepTheirTexts) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId r = add(doc, page, node_of(Tag::Rect, "R"));
  const auto ctx = context(doc, {r});
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"duplicate 0", "duplicate between 1 and 100 times"},
      {"duplicate 101", "duplicate between 1 and 100 times"},
      {"duplicate 0.4", "duplicate between 1 and 100 times"},
      {"rename \"   \"", "a name cannot be blank"},
      {"ungroup", "needs#0 object.ungroup Group"},
  };
  for (const auto& [line, text] : cases) {
    EXPECT_EQ(refusal(registry::run_line(reg(), line, ctx)), text) << line;
  }
  EXPECT_EQ(refusal(delete_nodes(context(doc), {})), "nothing is selected");
  EXPECT_EQ(refusal(rename(ctx, {})), "rename to what?");
}

TEST(Group, KeepsPagePositionsUnderTransformedParents) {
  const Affine turn = Affine::rotate(std::numbers::pi / 5);
  const Affine cases[][2] = {
      {turn, Affine::scale(2, 3)},
      {Affine::translate(40, -7) * Affine::scale(0.5), turn * Affine::scale(-1, 2)},
      {Affine::identity(), Affine::translate(3, 4) * turn},
  };
  for (const auto& [first, second] : cases) {
    Document doc;
    const PageId page = doc.pages[0].id;
    const NodeId p1 = add(doc, page, node_of(Tag::Group, "P1", first));
    const NodeId p2 = add(doc, page, node_of(Tag::Group, "P2", second));
    const NodeId a = add(doc, p1, node_of(Tag::Rect, "a", Affine::translate(5, 6) * turn));
    const NodeId b = add(doc, p2, node_of(Tag::Rect, "b", Affine::scale(2)));
    const Affine wa = node_world_transform(doc, a);
    const Affine wb = node_world_transform(doc, b);

    const auto selected = applied(doc, group(context(doc, {b, a}), {}));
    ASSERT_TRUE(selected && selected->size() == 1);
    const NodeId g = selected->front();
    // The group stands where the last target stood, under its parent.
    EXPECT_EQ(children_of(doc, model::Parent::node(p2)), std::vector<NodeId>{g});
    EXPECT_EQ(children_of(doc, model::Parent::node(g)), (std::vector<NodeId>{a, b}));
    expect_near(node_world_transform(doc, a), wa);
    expect_near(node_world_transform(doc, b), wb);
  }
}

TEST(Group, SingularParentMovesWithoutCompensation) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, node_of(Tag::Rect, "a", Affine::translate(1, 2)));
  const NodeId flat = add(doc, page, node_of(Tag::Group, "flat", Affine::scale(0, 1)));
  const NodeId b = add(doc, flat, node_of(Tag::Rect, "b", Affine::translate(3, 4)));
  const auto selected = applied(doc, group(context(doc, {a, b}), {}));
  ASSERT_TRUE(selected);
  EXPECT_EQ(doc.node(a)->node->transform, Affine::translate(1, 2));
  EXPECT_EQ(doc.node(b)->node->transform, Affine::translate(3, 4));
  EXPECT_EQ(doc.node(selected->front())->parent, model::Parent::node(flat));
}

TEST(Group, AncestorAndDescendantGroupOnlyTheAncestor) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId outer = add(doc, page, node_of(Tag::Group, "outer"));
  const NodeId inner = add(doc, outer, node_of(Tag::Rect, "inner"));
  const auto selected = applied(doc, group(context(doc, {inner, outer}), {}));
  ASSERT_TRUE(selected);
  EXPECT_EQ(children_of(doc, model::Parent::node(selected->front())), std::vector<NodeId>{outer});
  EXPECT_EQ(doc.node(inner)->parent, model::Parent::node(outer));
}

TEST(Ungroup, ReleasesChildrenInPlaceWithTheGroupTransform) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId before = add(doc, page, node_of(Tag::Rect, "before"));
  const Affine t = Affine::translate(5, 7) * Affine::rotate(0.3);
  const NodeId g = add(doc, page, node_of(Tag::Group, "G", t));
  const NodeId after = add(doc, page, node_of(Tag::Rect, "after"));
  std::vector<NodeId> kids;
  for (const char* n : {"k1", "k2", "k3"}) {
    kids.push_back(add(doc, g, node_of(Tag::Ellipse, n, Affine::translate(1, 0))));
  }
  const NodeId empty = add(doc, page, node_of(Tag::Group, "empty"));

  const auto selected = applied(doc, ungroup(context(doc, {g}), {}));
  EXPECT_EQ(selected, kids);
  EXPECT_EQ(children_of(doc, model::Parent::page(page)),
            (std::vector<NodeId>{before, kids[0], kids[1], kids[2], after, empty}));
  for (NodeId k : kids) EXPECT_EQ(doc.node(k)->node->transform, t * Affine::translate(1, 0));
  EXPECT_EQ(doc.node(g), nullptr);

  EXPECT_EQ(applied(doc, ungroup(context(doc, {empty}), {})), std::vector<NodeId>{});
  EXPECT_EQ(doc.node(empty), nullptr);

  const NodeId text = add(doc, page, node_of(Tag::Text, "t"));
  const NodeId layer = add(doc, page, node_of(Tag::PaintLayer, "paint"));
  EXPECT_EQ(refusal(ungroup(context(doc, {text}), {})), "no group is selected");
  EXPECT_EQ(refusal(ungroup(context(doc, {layer}), {})), "no group is selected");
}

TEST(Rename, NumbersSeveralTargetsAndStoresTheNameAsTyped) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, node_of(Tag::Rect, "a"));
  const std::vector<value::CommandArg> padded{{"name", {value::ArgValue::Name{"  Logo "}}}};
  applied(doc, rename(context(doc, {a}), padded));
  EXPECT_EQ(name_of(doc, a), "  Logo ");
  const std::vector<value::CommandArg> blank{{"name", {value::ArgValue::Name{" \u3000\t"}}}};
  EXPECT_EQ(refusal(rename(context(doc, {a}), blank)), "a name cannot be blank");
}

TEST(Unlock, WalksUpThroughLockedContainers) {
  struct Case {
    bool group_locked;
    bool child_locked;
    std::size_t ops;
  };
  for (const Case c :
       {Case{true, true, 2}, Case{true, false, 1}, Case{false, true, 1}, Case{false, false, 0}}) {
    Document doc;
    const PageId page = doc.pages[0].id;
    model::Node outer = node_of(Tag::Group, "outer");
    outer.locked = c.group_locked;
    const NodeId g = add(doc, page, outer);
    model::Node inner = node_of(Tag::Rect, "inner");
    inner.locked = c.child_locked;
    const NodeId k = add(doc, g, inner);
    const auto r = unlock(context(doc, {k, k}), {});
    ASSERT_TRUE(r);
    EXPECT_EQ(std::get<CommandOutcome::Edit>(r->outcome).tx.ops.size(), c.ops);
    applied(doc, r);
    EXPECT_FALSE(doc.node(g)->node->locked);
    EXPECT_FALSE(doc.node(k)->node->locked);
  }
}

TEST(Flags, LockHideOthersAndPageWideCommands) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const PageId other_page = add_page(doc, "Other");
  const NodeId top = add(doc, page, node_of(Tag::Rect, "top"));
  const NodeId g = add(doc, page, node_of(Tag::Group, "g"));
  const NodeId k1 = add(doc, g, node_of(Tag::Rect, "k1"));
  const NodeId k2 = add(doc, g, node_of(Tag::Rect, "k2"));
  const NodeId k3 = add(doc, g, node_of(Tag::Rect, "k3"));
  model::Node away = node_of(Tag::Rect, "away");
  away.visible = false;
  away.locked = true;
  const NodeId far = add(doc, other_page, away);

  // Locking a locked node is still an operation.
  applied(doc, lock(context(doc, {k1}), {}));
  const auto again = lock(context(doc, {k1}), {});
  ASSERT_TRUE(again);
  EXPECT_EQ(std::get<CommandOutcome::Edit>(again->outcome).tx.ops.size(), 1u);

  EXPECT_EQ(others(context(doc, {k2}), {}), (std::vector<NodeId>{k1, k3}));
  applied(doc, hide_others(context(doc, {k2}), {}));
  EXPECT_FALSE(doc.node(k1)->node->visible);
  EXPECT_TRUE(doc.node(k2)->node->visible);
  EXPECT_FALSE(doc.node(k3)->node->visible);
  EXPECT_TRUE(doc.node(top)->node->visible);
  EXPECT_TRUE(others(context(doc), {}).empty());

  applied(doc, show_all(context(doc), {}));
  applied(doc, unlock_all(context(doc), {}));
  for (NodeId id : {top, g, k1, k2, k3}) {
    EXPECT_TRUE(doc.node(id)->node->visible);
    EXPECT_FALSE(doc.node(id)->node->locked);
  }
  EXPECT_FALSE(doc.node(far)->node->visible);
  EXPECT_TRUE(doc.node(far)->node->locked);

  EXPECT_EQ(applied(doc, delete_nodes(context(doc, {k1, g}), {})), std::vector<NodeId>{});
  EXPECT_EQ(doc.node(g), nullptr);
}

value::CommandArg count(double c) {
  return {"c", {value::ArgValue::Number{c}}};
}

TEST(Duplicate, CountsRoundHalvesAwayFromZero) {
  const std::pair<double, std::size_t> cases[] = {{2.5, 3}, {100.4, 100}, {1.49, 1}};
  for (const auto& [c, copies] : cases) {
    Document doc;
    const NodeId a = add(doc, doc.pages[0].id, node_of(Tag::Rect, "a"));
    const std::vector<value::CommandArg> args{count(c)};
    EXPECT_EQ(applied(doc, duplicate(context(doc, {a}), args))->size(), copies) << c;
  }
  Document doc;
  const NodeId a = add(doc, doc.pages[0].id, node_of(Tag::Rect, "a"));
  for (double c : {0.4, 0.0, 100.5, std::nan("")}) {
    const std::vector<value::CommandArg> args{count(c)};
    EXPECT_EQ(refusal(duplicate(context(doc, {a}), args)), "duplicate between 1 and 100 times");
  }
}

TEST(Duplicate, CopiesSitAboveTheirSourcesShiftedOnThePage) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const Affine tilted = Affine::translate(30, 40) * Affine::rotate(0.9) * Affine::scale(2, 0.5);
  const NodeId g = add(doc, page, node_of(Tag::Group, "G", tilted));
  model::Node a_node = node_of(Tag::Rect, "A", Affine::translate(1, 1));
  a_node.locked = true;
  a_node.visible = false;
  const NodeId a = add(doc, g, a_node);
  const NodeId b = add(doc, g, node_of(Tag::Group, "B"));
  const NodeId inner = add(doc, b, node_of(Tag::Ellipse, "inner"));

  const std::vector<value::CommandArg> args{count(2)};
  const auto fresh = applied(doc, duplicate(context(doc, {a, b}), args));
  ASSERT_TRUE(fresh && fresh->size() == 4u);
  const auto& ids = *fresh;  // b's copies, then a's
  EXPECT_EQ(children_of(doc, model::Parent::node(g)),
            (std::vector<NodeId>{a, ids[2], ids[3], b, ids[0], ids[1]}));
  EXPECT_EQ(name_of(doc, ids[0]), "B copy");
  EXPECT_EQ(name_of(doc, ids[3]), "A copy 2");
  for (int r = 1; r <= 2; ++r) {
    const Affine moved = node_world_transform(doc, ids[static_cast<std::size_t>(r + 1)]);
    const Affine source = node_world_transform(doc, a);
    expect_near(moved, Affine::translate(10.0 * r, 10.0 * r) * source);
  }
  EXPECT_TRUE(doc.node(ids[2])->node->locked);
  EXPECT_FALSE(doc.node(ids[2])->node->visible);
  // The group's subtree is copied with fresh ids; only the root is renamed.
  const auto copied_kids = children_of(doc, model::Parent::node(ids[0]));
  ASSERT_EQ(copied_kids.size(), 1u);
  EXPECT_NE(copied_kids[0], inner);
  EXPECT_EQ(name_of(doc, copied_kids[0]), "inner");
}

TEST(MoveCopy, LeavesShiftedCopiesSelectedInDocumentOrder) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, node_of(Tag::Rect, "a"));
  const NodeId b = add(doc, page, node_of(Tag::Rect, "b", Affine::translate(5, 5)));
  const auto fresh = applied(doc, move_copy(context(doc, {b, a}), 0, 10));
  ASSERT_TRUE(fresh && fresh->size() == 2u);
  EXPECT_EQ(children_of(doc, model::Parent::page(page)),
            (std::vector<NodeId>{a, (*fresh)[0], b, (*fresh)[1]}));
  EXPECT_EQ(name_of(doc, (*fresh)[1]), "b");
  EXPECT_EQ(doc.node((*fresh)[1])->node->transform, Affine::translate(5, 15));
  EXPECT_EQ(refusal(move_copy(context(doc), 0, 10)), "nothing is selected");
}

}  // namespace
}  // namespace commands::cmds::structure
