#include "app/page_ops/page_ops.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::page_ops {
namespace {

using model::Node;
using model::NodeId;
using model::PageId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using session::Session;
using Tag = model::NodeKind::Tag;

using session::fixture::no_autosave;

// A session on a new document of one page, "Page 1".
struct Fixture {
  std::unique_ptr<Session> s = Session::new_document(no_autosave());

  const model::Document& doc() const { return s->committed(); }
  PageId first() const { return doc().pages_iter()[0].id; }
  std::size_t steps() const { return s->history().undo_count(); }
  PageId page(std::string_view name) {
    model::Page p = model::Page::make(name);
    const PageId id = p.id;
    const auto at = static_cast<std::uint64_t>(doc().pages_iter().size());
    EXPECT_TRUE(s->commit(Tx::make("page").with(TxOp::InsertPage{std::move(p), at}), "test"));
    return id;
  }
  NodeId add(Parent parent, Node node) {
    model::NodeEntry entry =
        model::Subtree::make(std::make_shared<const Node>(std::move(node))).entries.front();
    const NodeId id = entry.id;
    EXPECT_TRUE(s->commit(Tx::make("add").append_child(doc(), parent, std::move(entry)), "test"));
    return id;
  }
  NodeId layer(PageId page, std::string_view name, bool visible = true,
               geom::Affine transform = {}) {
    Node n = Node::new_layer(name, {1, 0, 0, 1});
    n.visible = visible;
    n.transform = transform;
    return add(Parent::page(page), std::move(n));
  }
  NodeId rect(Parent parent, geom::Affine transform = {}) {
    Node n = Node::make("R", Tag::Rect);
    n.transform = transform;
    return add(parent, std::move(n));
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const model::Page& p : doc().pages_iter()) out.emplace_back(p.name.view());
    return out;
  }
  std::string last_label() const {
    const model::history::HistoryStep* step = s->history().last_step();
    return step ? std::string(step->label.view()) : std::string();
  }
};

TEST(PageOps, NewPageFollowsTheCurrentOneWithOneLayer) {
  Fixture f;
  f.page("Page 2");
  f.page("Page 3");
  f.s->go_to_page(f.doc().pages_iter()[1].id);
  const std::size_t before = f.steps();

  const auto made = new_page(*f.s, std::nullopt);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(f.doc().page_index(*made), 2u);
  EXPECT_EQ(f.s->current_page(), *made);
  EXPECT_EQ(f.steps(), before + 1);
  EXPECT_EQ(f.last_label(), "New Page");
  const model::Page* page = f.doc().page(*made);
  ASSERT_EQ(page->children.size(), 1u);
  const Node& layer = *f.doc().node(page->children[0])->node;
  EXPECT_TRUE(layer.is_layer());
  EXPECT_TRUE(layer.visible);
  EXPECT_FALSE(layer.locked);
  EXPECT_EQ(layer.name.view(), "Layer 1");

  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.doc().page(*made), nullptr);
  EXPECT_EQ(f.doc().pages_iter().size(), 3u);
}

TEST(PageOps, NewPageNames) {
  struct Case {
    std::optional<std::string> name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Page 3 2"},  // "Page 3" is taken
      {"  Home \t  Page ", "Home Page"},
      {"   ", "Page 3 2"},
      {"Page 1", "Page 1 2"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.page("Page 3");
    const auto made =
        new_page(*f.s, c.name ? std::optional<std::string_view>(*c.name) : std::nullopt);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(page_name(*f.s, *made), c.expected) << c.name.value_or("(none)");
  }
}

TEST(PageOps, NamesWithControlCharactersAreRefused) {
  Fixture f;
  const std::size_t before = f.steps();
  using namespace std::string_literals;
  for (const std::string& bad : {"a\0b"s, "a\x01"s, "\x7f"s, "a\xc2\x9b"s}) {
    EXPECT_EQ(new_page(*f.s, bad).error(), "A page name cannot hold control characters.");
    EXPECT_EQ(rename_page(*f.s, f.first(), bad).error(),
              "A page name cannot hold control characters.");
  }
  EXPECT_EQ(f.steps(), before);
  // Tabs and line breaks are white space, collapsed like spaces.
  ASSERT_TRUE(rename_page(*f.s, f.first(), "a\tb\nc"));
  EXPECT_EQ(page_name(*f.s, f.first()), "a b c");
}

TEST(PageOps, RenameKeepsNamesUnique) {
  Fixture f;
  const PageId a = f.first();
  const PageId b = f.page("B");
  ASSERT_EQ(rename_page(*f.s, a, "Home").value(), true);
  EXPECT_EQ(rename_page(*f.s, b, "Home").value(), true);
  EXPECT_EQ(page_name(*f.s, b), "Home 2");
  EXPECT_EQ(f.last_label(), "Rename Page");

  const std::size_t before = f.steps();
  EXPECT_EQ(rename_page(*f.s, a, " Home ").value(), false);
  EXPECT_EQ(f.steps(), before);
  // Names compare case-sensitively.
  EXPECT_EQ(rename_page(*f.s, b, "home").value(), true);
  EXPECT_EQ(page_name(*f.s, b), "home");

  EXPECT_EQ(rename_page(*f.s, a, "   ").error(), "A page needs a name.");
  EXPECT_EQ(rename_page(*f.s, PageId(999999), "X").error(), "There is no such page.");
}

TEST(PageOps, DeleteShowsANeighbourAndKeepsOnePage) {
  Fixture f;
  const PageId one = f.first();
  const PageId two = f.page("Two");
  const PageId three = f.page("Three");
  const NodeId on_three = f.rect(Parent::page(three));
  f.s->go_to_page(three);

  ASSERT_TRUE(delete_page(*f.s, three));
  EXPECT_EQ(f.doc().page(three), nullptr);
  EXPECT_EQ(f.doc().node(on_three), nullptr);
  EXPECT_EQ(f.s->current_page(), two);
  EXPECT_EQ(f.last_label(), "Delete Page");

  ASSERT_TRUE(delete_page(*f.s, one));
  EXPECT_EQ(f.s->current_page(), two);
  EXPECT_EQ(delete_page(*f.s, two).error(), "A document keeps at least one page.");
  EXPECT_EQ(delete_page(*f.s, one).error(), "There is no such page.");

  ASSERT_TRUE(f.s->undo());
  ASSERT_TRUE(f.s->undo());
  EXPECT_NE(f.doc().node(on_three), nullptr);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Page 1", "Two", "Three"}));
}

TEST(PageOps, DeleteTheCurrentPageShowsTheOneAfter) {
  Fixture f;
  const PageId two = f.page("Two");
  f.page("Three");
  ASSERT_TRUE(delete_page(*f.s, f.first()));
  EXPECT_EQ(f.s->current_page(), two);
}

// Undo shows the page the change was made on, redo the page it showed.
TEST(PageOps, UndoAndRedoShowThePageTheStepShowed) {
  Fixture f;
  const PageId one = f.first();
  const PageId two = f.page("Two");
  const PageId three = f.page("Three");

  const auto made = new_page(*f.s, "New");
  ASSERT_TRUE(made);
  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.s->current_page(), one);
  f.s->go_to_page(three);
  ASSERT_TRUE(f.s->redo());
  EXPECT_EQ(f.s->current_page(), *made);

  const auto copy = duplicate_page(*f.s, two);
  ASSERT_TRUE(copy);
  ASSERT_TRUE(f.s->undo());
  ASSERT_TRUE(f.s->redo());
  EXPECT_EQ(f.s->current_page(), *copy);

  // Deleting the page on show moves to the one after it, on redo as well.
  f.s->go_to_page(two);
  ASSERT_TRUE(delete_page(*f.s, two));
  EXPECT_EQ(f.s->current_page(), *copy);
  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.s->current_page(), two);
  f.s->go_to_page(three);
  ASSERT_TRUE(f.s->redo());
  EXPECT_EQ(f.doc().page(two), nullptr);
  EXPECT_EQ(f.s->current_page(), *copy);

  // Deleting another page leaves the view where it was.
  ASSERT_TRUE(delete_page(*f.s, three));
  ASSERT_TRUE(f.s->undo());
  f.s->go_to_page(one);
  ASSERT_TRUE(f.s->redo());
  EXPECT_EQ(f.s->current_page(), *copy);
}

// A deleted page brought back by undo starts with nothing selected.
TEST(PageOps, DeleteForgetsThePagesSelection) {
  Fixture f;
  const PageId one = f.first();
  const PageId two = f.page("Two");
  const NodeId on_two = f.rect(Parent::page(two));
  f.s->go_to_page(two);
  f.s->select_nodes({on_two});
  f.s->go_to_page(one);

  ASSERT_TRUE(delete_page(*f.s, two));
  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.s->current_page(), one);
  f.s->go_to_page(two);
  EXPECT_TRUE(f.s->selection().empty());

  // A redo that takes the page away again forgets it as well.
  f.s->select_nodes({on_two});
  f.s->go_to_page(one);
  ASSERT_TRUE(f.s->redo());
  ASSERT_TRUE(f.s->undo());
  f.s->go_to_page(two);
  EXPECT_TRUE(f.s->selection().empty());

  // The page on show when it goes: its selection goes with it.
  f.s->select_nodes({on_two});
  ASSERT_TRUE(delete_page(*f.s, two));
  EXPECT_TRUE(f.s->selection().empty());
}

TEST(PageOps, ReorderClampsTheIndex) {
  Fixture f;
  f.page("Two");
  const PageId three = f.page("Three");
  EXPECT_EQ(reorder_page(*f.s, three, -5).value(), true);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Three", "Page 1", "Two"}));
  EXPECT_EQ(f.last_label(), "Reorder Pages");
  EXPECT_EQ(reorder_page(*f.s, three, 99).value(), true);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Page 1", "Two", "Three"}));
  const std::size_t before = f.steps();
  EXPECT_EQ(reorder_page(*f.s, three, 2).value(), false);
  EXPECT_EQ(f.steps(), before);
  EXPECT_EQ(reorder_page(*f.s, PageId(999999), 0).error(), "There is no such page.");
}

TEST(PageOps, MoveGoesToTheLayerOfTheSameNameOnlyWhenVisible) {
  Fixture f;
  const NodeId art = f.layer(f.first(), "Art", true, geom::Affine::translate(10, 0));
  const NodeId r = f.rect(Parent::node(art), geom::Affine::translate(5, 6));
  const PageId two = f.page("Two");
  const NodeId back = f.layer(two, "Back", true, geom::Affine::scale(2));
  const NodeId below = f.rect(Parent::node(back));
  const NodeId hidden_art = f.layer(two, "Art", false);
  f.s->select_nodes({r});
  const std::size_t before = f.steps();

  const auto moved = move_selection_to_page(*f.s, two);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(*moved, std::optional<std::string>("Two"));
  EXPECT_EQ(f.steps(), before + 1);
  EXPECT_EQ(f.last_label(), "Move to Page");
  EXPECT_EQ(f.doc().node(r)->parent, Parent::node(back));
  EXPECT_EQ(f.doc().children(Parent::node(back))->size(), 2u);
  EXPECT_EQ((*f.doc().children(Parent::node(back)))[0], below);
  EXPECT_TRUE(f.doc().children(Parent::node(hidden_art))->empty());
  // The same place on the page: (15, 6) in page space under a layer scaled by 2.
  EXPECT_EQ(f.doc().node(r)->node->transform, (geom::Affine{0.5, 0, 0, 0.5, 7.5, 3}));
  EXPECT_TRUE(f.s->selection().empty());
  EXPECT_EQ(f.s->current_page(), f.first());
}

TEST(PageOps, MoveTakesTheLayerOfTheSameNameAndGroupsWhole) {
  Fixture f;
  const NodeId art = f.layer(f.first(), "Art");
  const NodeId group = f.add(Parent::node(art), Node::make("G", Tag::Group));
  const NodeId child = f.rect(Parent::node(group));
  const NodeId loose = f.rect(Parent::page(f.first()));
  const PageId two = f.page("Two");
  const NodeId art2 = f.layer(two, "Art");
  const NodeId top = f.layer(two, "Top");
  f.s->select_nodes({child, group, loose});

  ASSERT_TRUE(move_selection_to_page(*f.s, two));
  EXPECT_EQ(f.doc().node(group)->parent, Parent::node(art2));
  EXPECT_EQ(f.doc().node(child)->parent, Parent::node(group));
  // Without an enclosing layer: the topmost usable one.
  EXPECT_EQ(f.doc().node(loose)->parent, Parent::node(top));
}

TEST(PageOps, MoveWithNothingToDoRecordsNothing) {
  Fixture f;
  const NodeId r = f.rect(Parent::page(f.first()));
  const PageId two = f.page("Two");
  const std::size_t before = f.steps();
  f.s->select_nodes({});
  EXPECT_EQ(move_selection_to_page(*f.s, two).value(), std::nullopt);
  f.s->select_nodes({r});
  EXPECT_EQ(move_selection_to_page(*f.s, f.first()).value(), std::nullopt);
  EXPECT_EQ(move_selection_to_page(*f.s, PageId(999999)).error(), "There is no such page.");
  EXPECT_EQ(f.steps(), before);
  // A page without layers takes the objects itself.
  ASSERT_TRUE(move_selection_to_page(*f.s, two));
  EXPECT_EQ(f.doc().node(r)->parent, Parent::page(two));
}

TEST(PageOps, StepWrapsAround) {
  Fixture f;
  step_page(*f.s, true);
  EXPECT_EQ(f.s->current_page(), f.first());
  f.page("Two");
  const PageId three = f.page("Three");
  const std::size_t before = f.steps();
  step_page(*f.s, false);
  EXPECT_EQ(f.s->current_page(), three);
  step_page(*f.s, true);
  EXPECT_EQ(f.s->current_page(), f.first());
  EXPECT_EQ(f.steps(), before);
}

TEST(PageOps, ALockedDocumentRefusesEveryOperation) {
  Fixture f;
  const NodeId r = f.rect(Parent::page(f.first()));
  const PageId two = f.page("Two");
  ASSERT_TRUE(f.s->commit(
      Tx::make("lock").with(TxOp::SetDocumentInfo{model::SharedText("Untitled"), true}), "lock"));
  f.s->select_nodes({r});
  const std::size_t before = f.steps();
  const std::string locked = "The document is locked. Unlock it to change its pages.";
  EXPECT_EQ(new_page(*f.s, std::nullopt).error(), locked);
  EXPECT_EQ(rename_page(*f.s, two, "X").error(), locked);
  EXPECT_EQ(delete_page(*f.s, two).error(), locked);
  EXPECT_EQ(reorder_page(*f.s, two, 0).error(), locked);
  EXPECT_EQ(move_selection_to_page(*f.s, two).error(), locked);
  EXPECT_EQ(f.steps(), before);
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Page 1", "Two"}));
}

}  // namespace
}  // namespace app::page_ops

namespace app::page_ops {
namespace {

TEST(PageOps, DuplicateCopiesThePageAfterIt) {
  Fixture f;
  const NodeId layer = f.layer(f.first(), "Art");
  const NodeId r = f.rect(Parent::node(layer), geom::Affine::translate(3, 4));
  f.page("Two");
  const std::size_t before = f.steps();
  const auto copy = duplicate_page(*f.s, f.first());
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Page 1", "Page 1 copy", "Two"}));
  EXPECT_EQ(f.s->current_page(), *copy);
  EXPECT_EQ(f.steps(), before + 1);
  const model::Page* page = f.doc().page(*copy);
  const std::size_t count = f.doc().page(f.first())->children.size();
  ASSERT_EQ(page->children.size(), count);
  const NodeId copied_layer = page->children[count - 1];
  EXPECT_NE(copied_layer, layer);
  const model::ChildList* inside = f.doc().children(Parent::node(copied_layer));
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_NE((*inside)[0], r);
  EXPECT_EQ(f.doc().node((*inside)[0])->node->transform, geom::Affine::translate(3, 4));
  // The original is untouched, and a second copy takes a free name.
  EXPECT_EQ(f.doc().node(r)->parent, Parent::node(layer));
  ASSERT_TRUE(duplicate_page(*f.s, f.first()));
  EXPECT_EQ(f.names()[1], "Page 1 copy 2");
}

}  // namespace
}  // namespace app::page_ops
