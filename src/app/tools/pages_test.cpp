#include "app/tools/pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/encode/ids.hpp"
#include "app/tools/tools_testing.hpp"

namespace app::tools::pages {
namespace {

using model::PageId;
using testing::ToolFixture;

struct PagesFixture : ToolFixture {
  PageId add_page(std::string_view name) {
    model::Page p = model::Page::make(name);
    const PageId id = p.id;
    const auto at = static_cast<std::uint64_t>(doc().pages_iter().size());
    EXPECT_TRUE(s->commit(model::tx::Tx::make("page").with(model::tx::TxOp::InsertPage{p, at}),
                          "test.page"));
    return id;
  }
  ToolResult call(Json params) { return page_action(*s, agent, params); }
  std::size_t steps() const { return s->history().undo_count(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const model::Page& p : doc().pages_iter()) out.emplace_back(p.name.view());
    return out;
  }
};

TEST(PageMethod, AddNamesAndShowsTheNewPage) {
  PagesFixture f;
  const PageId second = f.add_page("Second");
  f.add_page("Third");
  f.s->go_to_page(second);
  const std::size_t before = f.steps();
  const ToolResult added = f.call({{"action", "add"}, {"name", " Home  Page "}});
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Page 1", "Second", "Home Page", "Third"}));
  EXPECT_EQ((*added)["page"]["name"], "Home Page");
  EXPECT_EQ((*added)["page"]["current"], true);
  EXPECT_EQ((*added)["pages"].size(), 4u);
  EXPECT_EQ((*added)["pages"][1]["current"], false);
  EXPECT_EQ((*added)["page"]["id"],
            agent::encode::numeric_id_text(f.doc().pages_iter()[2].id.value));
  EXPECT_EQ(f.steps(), before + 1);

  const ToolResult unnamed = f.call({{"action", "add"}});
  ASSERT_TRUE(unnamed);
  EXPECT_EQ((*unnamed)["page"]["name"], "Page 5");
}

TEST(PageMethod, RenameDuplicateAndShow) {
  PagesFixture f;
  const PageId two = f.add_page("Two");
  const PageId first = f.s->current_page();
  ASSERT_TRUE(f.call({{"action", "rename"}, {"page", "two"}, {"name", "Cover"}}));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Page 1", "Cover"}));
  EXPECT_EQ(f.s->current_page(), first);

  const ToolResult copy = f.call({{"action", "duplicate"}, {"page", "Cover"}});
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ((*copy)["page"]["name"], "Cover copy");
  EXPECT_EQ((*copy)["page"]["current"], true);

  const ToolResult shown = f.call({{"action", "show"}, {"page", "Cover"}});
  ASSERT_TRUE(shown);
  EXPECT_EQ(f.s->current_page(), two);
  EXPECT_EQ((*shown)["page"]["current"], true);
}

TEST(PageMethod, RefusalsChangeNothing) {
  PagesFixture f;
  const NodeId r = f.rect(0, 0, 10, 10);
  const PageId two = f.add_page("Two");
  const NodeId elsewhere = f.rect(0, 0, 5, 5, model::Parent::page(two));
  f.set(r, [](model::Node&) {});
  using namespace std::string_literals;
  struct Case {
    Json params;
    ToolError want;
  };
  const std::vector<Case> cases = {
      {{{"action", "rename"}, {"name", "   "}},
       bad_params("“name” is empty: give the page a name.")},
      {{{"action", "rename"}, {"name", "a\u0001b"}},
       bad_params("A page name cannot hold control characters.")},
      {{{"action", "add"}, {"name", "a\0b"s}},
       bad_params("A page name cannot hold control characters.")},
      {{{"action", "show"}}, bad_params("“page” is required: the page to show.")},
      {{{"action", "move_objects"}, {"ids", {f.id(r)}}},
       bad_params("“page” is required: the page the objects go to.")},
      {{{"action", "move_objects"}, {"page", "Page 1"}, {"ids", {f.id(r)}}},
       bad_params("Those objects are already on that page.")},
      {{{"action", "move_objects"}, {"page", "Two"}, {"ids", {f.id(elsewhere)}}},
       bad_params(f.id(elsewhere) +
                  " is on another page. Call page with action “show” for its page first.")},
      {{{"action", "show"}, {"page", "Foo"}}, bad_params("There is no page “Foo”.")},
      {{{"action", "reorder"}, {"index", 0}}, agent::method_not_implemented("page")},
      {{{"action", "jump"}},
       bad_params("“action” must be one of: add, rename, duplicate, reorder, move_objects, "
                  "show.")},
  };
  const std::size_t before = f.steps();
  const std::vector<std::string> names = f.names();
  for (const Case& c : cases) {
    const ToolResult got = f.call(c.params);
    ASSERT_FALSE(got) << c.params.dump();
    EXPECT_EQ(got.error(), c.want) << c.params.dump();
  }
  f.set(r, [](model::Node& n) { n.locked = true; });
  const std::size_t locked_before = f.steps();
  EXPECT_EQ(f.call({{"action", "move_objects"}, {"page", "Two"}, {"ids", {f.id(r)}}}).error(),
            bad_params(std::string(kLockedObjects)));
  EXPECT_EQ(f.steps(), locked_before);
  EXPECT_EQ(locked_before, before + 1);
  EXPECT_EQ(f.names(), names);
}

TEST(PageMethod, MoveObjectsLandsInTheTopFrameAboveItsChildren) {
  PagesFixture f;
  const NodeId r = f.rect(10, 20, 30, 40);
  const PageId two = f.add_page("Two");
  const NodeId frame = f.frame(100, 100, 200, 200, model::Parent::page(two));
  const NodeId inside = f.rect(0, 0, 5, 5, model::Parent::node(frame));
  const std::size_t before = f.steps();
  const ToolResult moved =
      f.call({{"action", "move_objects"}, {"page", "Two"}, {"ids", {f.id(r)}}});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ((*moved)["moved"], Json::array({f.id(r)}));
  const model::ChildList* children = f.doc().children(model::Parent::node(frame));
  ASSERT_EQ(children->size(), 2u);
  EXPECT_EQ((*children)[0], inside);
  EXPECT_EQ((*children)[1], r);
  EXPECT_EQ(f.steps(), before + 1);
  EXPECT_NE(f.s->current_page(), two);
  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.doc().node(r)->parent, f.page());
}

TEST(PageMethod, AnAgentsPagesGoIntoItsProposal) {
  PagesFixture f;
  f.s->set_coop_proposals(true);
  const ToolResult added = f.call({{"action", "add"}, {"name", "Draft"}});
  ASSERT_TRUE(added) << added.error().message;
  ASSERT_NE(f.s->proposal(), nullptr);
  EXPECT_EQ(f.s->committed().pages_iter().size(), 1u);
  EXPECT_EQ(f.s->proposal()->fork.working().pages_iter().size(), 2u);
  EXPECT_EQ((*added)["pages"].size(), 2u);
  // The agent's next page edit stays in the same proposal.
  ASSERT_TRUE(f.call({{"action", "rename"}, {"page", "Draft"}, {"name", "Cover"}}));
  ASSERT_NE(f.s->proposal(), nullptr);
  EXPECT_EQ(f.s->proposal()->fork.working().pages_iter()[1].name.view(), "Cover");
}

TEST(PageMethod, ALockedDocumentAnswersTheLock) {
  PagesFixture f;
  ASSERT_TRUE(f.s->commit(model::tx::Tx::make("lock").with(model::tx::TxOp::SetDocumentInfo{
                              model::SharedText("Untitled"), true}),
                          "lock"));
  const ToolResult got = f.call({{"action", "add"}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, kLocked);
  EXPECT_EQ(f.doc().pages_iter().size(), 1u);
}

}  // namespace
}  // namespace app::tools::pages
