#include "commands/cmds/subtree.hpp"

#include <gtest/gtest.h>

#include <set>

#include "commands/test_support.hpp"
#include "model/rich_text.hpp"

namespace commands::cmds {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

model::Node threaded_text(std::string_view name, std::optional<base::Uuid> next) {
  model::rich::TextRun run = model::rich::TextRun::make("text");
  run.rich_mut().thread_next = next;
  return node_of(model::NodeKind::Text{run}, name);
}

const std::optional<base::Uuid>& thread_of(const model::NodeEntry& e) {
  return e.node->kind.get<model::NodeKind::Text>()->run.rich->thread_next;
}

TEST(CopySubtree, LeafGetsNewIdentityUnderTheSameParent) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId leaf = add(doc, page, node_of(Tag::Rect, "Box"));
  const auto ctx = context(doc);
  const auto copies = copy_subtree(ctx, leaf, KeepName{});
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].id, leaf);
  EXPECT_NE(copies[0].uuid, *doc.uuid_of(leaf));
  EXPECT_EQ(copies[0].parent, Parent::page(page));
  EXPECT_EQ(copies[0].node->name, "Box");
  EXPECT_EQ(copy_subtree(ctx, leaf, CopyName{})[0].node->name, "Box copy");
  EXPECT_EQ(copy_subtree(ctx, leaf, NameSuffix{" copy 3"})[0].node->name, "Box copy 3");
}

TEST(CopySubtree, GroupKeepsChildOrderAndInnerThreads) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId outside = add(doc, page, threaded_text("outside", std::nullopt));
  const NodeId group = add(doc, page, node_of(Tag::Group, "G"));
  const NodeId second_box = add(doc, group, threaded_text("second", std::nullopt));
  const NodeId first_box = add(doc, group, threaded_text("first", doc.uuid_of(second_box)));
  const NodeId to_outside = add(doc, group, threaded_text("away", doc.uuid_of(outside)));
  (void)first_box;
  (void)to_outside;

  const auto copies = copy_subtree(context(doc), group, CopyName{});
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies[0].node->name, "G copy");
  EXPECT_EQ(copies[0].parent, Parent::page(page));
  std::vector<std::string_view> names;
  std::set<base::Uuid> uuids;
  for (std::size_t i = 1; i < copies.size(); ++i) {
    EXPECT_EQ(copies[i].parent, Parent::node(copies[0].id));
    EXPECT_EQ(copies[0].children[i - 1], copies[i].id);
    names.push_back(copies[i].node->name.view());
  }
  for (const auto& c : copies) {
    uuids.insert(c.uuid);
    EXPECT_FALSE(doc.node_by_uuid(c.uuid));
  }
  EXPECT_EQ(uuids.size(), copies.size());
  EXPECT_EQ(names, (std::vector<std::string_view>{"second", "first", "away"}));
  // The first box threads to the copy of the second; the thread leaving
  // the group is dropped.
  EXPECT_EQ(thread_of(copies[2]), copies[1].uuid);
  EXPECT_FALSE(thread_of(copies[3]));
}

TEST(CopySubtree, MainComponentsBecomeInstanceOrPlain) {
  Document doc;
  const PageId page = doc.pages[0].id;
  model::Node main = node_of(Tag::Frame, "Button");
  auto part = std::make_shared<model::ComponentPart>();
  part->placement = geom::Affine::translate(5, 6);
  main.component = part;
  const NodeId root = add(doc, page, main);
  model::Node nested = node_of(Tag::Frame, "Icon");
  nested.component = std::make_shared<model::ComponentPart>();
  const NodeId inner = add(doc, root, nested);
  (void)inner;

  const auto copies = copy_subtree(context(doc), root, KeepName{});
  ASSERT_EQ(copies.size(), 2u);
  const auto* instance = copies[0].node->kind.get<model::NodeKind::Instance>();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(instance->master, root);
  EXPECT_EQ(instance->placement, geom::Affine::translate(5, 6));
  EXPECT_TRUE(instance->overrides->empty());
  EXPECT_FALSE(copies[0].node->component);
  EXPECT_EQ(copies[0].node->name, "Button");
  EXPECT_FALSE(copies[1].node->component);
  EXPECT_NE(copies[1].node->kind.get<model::NodeKind::Frame>(), nullptr);
}

}  // namespace
}  // namespace commands::cmds
