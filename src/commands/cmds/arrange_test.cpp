#include "commands/cmds/arrange.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "commands/test_support.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::arrange {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;

// Children a..e of one group (e on top), then the order after running
// `mode` with the named children selected.
struct Row {
  Document doc;
  NodeId group;
  std::map<char, NodeId> ids;
  Row() {
    group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
    for (char c = 'a'; c <= 'e'; ++c) ids[c] = add(doc, group, node_of(Tag::Rect, std::string(1, c)));
  }
  std::string order(const Document& d) const {
    std::string out;
    for (const NodeId id : d.node(group)->children) out += d.node(id)->node->name.view();
    return out;
  }
};

TEST(ArrangeCommands, OrdersWithinTheParent) {
  struct Case {
    Mode mode;
    const char* selected;
    const char* want;
    std::size_t moves;
  };
  const Case cases[] = {
      {Mode::Front, "bd", "acebd", 2},    {Mode::Back, "bd", "bdace", 2},
      {Mode::Forward, "cd", "abecd", 2},  {Mode::Backward, "cd", "acdbe", 2},
      {Mode::Forward, "de", "abcde", 0},  {Mode::Forward, "ce", "abdce", 1},
      {Mode::Backward, "a", "abcde", 0},  {Mode::Back, "a", "abcde", 0},
      {Mode::Front, "e", "abcde", 0},     {Mode::Front, "ac", "bdeac", 2},
  };
  Row row;
  for (const Case& c : cases) {
    std::vector<NodeId> selection;
    for (const char* s = c.selected; *s != 0; ++s) selection.push_back(row.ids.at(*s));
    const auto r = arrange(context(row.doc, selection), {}, c.mode, "Arrange");
    ASSERT_TRUE(r.has_value());
    const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
    EXPECT_EQ(e.tx.ops.size(), c.moves) << c.selected;
    EXPECT_FALSE(e.selection.has_value());
    const Document after = model::tx::apply(row.doc, e.tx).value().document;
    EXPECT_EQ(row.order(after), c.want) << static_cast<int>(c.mode) << " " << c.selected;
  }
}

TEST(ArrangeCommands, EachParentOnItsOwnAndLabels) {
  Document doc;
  const NodeId g1 = add(doc, doc.pages[0].id, node_of(Tag::Group, "g1"));
  const NodeId g2 = add(doc, doc.pages[0].id, node_of(Tag::Group, "g2"));
  const NodeId a = add(doc, g1, node_of(Tag::Rect, "a"));
  add(doc, g1, node_of(Tag::Rect, "b"));
  const NodeId c = add(doc, g2, node_of(Tag::Rect, "c"));
  add(doc, g2, node_of(Tag::Rect, "d"));
  const auto r = front(context(doc, {a, c}), {});
  ASSERT_TRUE(r.has_value());
  const auto& e = std::get<CommandOutcome::Edit>(r->outcome);
  EXPECT_EQ(e.tx.label.view(), "Bring to Front");
  const Document after = model::tx::apply(doc, e.tx).value().document;
  EXPECT_EQ(after.node(g1)->children[1], a);
  EXPECT_EQ(after.node(g2)->children[1], c);
  EXPECT_EQ(std::get<CommandOutcome::Edit>(back(context(doc, {a}), {})->outcome).tx.label.view(),
            "Send to Back");
  EXPECT_EQ(message(forward(context(doc), {}).error()), "nothing is selected");
}

}  // namespace
}  // namespace commands::cmds::arrange
