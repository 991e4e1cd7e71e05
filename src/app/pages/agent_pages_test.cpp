#include "app/pages/agent_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/agent_bridge/bridge.hpp"
#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "app/shared/pages.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::pages {
namespace {

using model::PageId;
using model::tx::Tx;
using model::tx::TxOp;
using session::Session;

using session::fixture::no_autosave;

using Told = std::tuple<std::string, std::string, std::optional<std::string>>;

// A window's pages host over a new document of pages "Page 1" and "Home".
struct Fixture {
  std::shared_ptr<shared::SharedHandle> handle =
      shared::SharedHandle::make(Session::new_document(no_autosave()));
  std::shared_ptr<base::CheckedCell<PageStatuses>> statuses =
      std::make_shared<base::CheckedCell<PageStatuses>>();
  std::shared_ptr<base::CheckedCell<PagesHooks>> hooks =
      std::make_shared<base::CheckedCell<PagesHooks>>();
  AgentPagesHost host{handle, statuses, hooks, "/nonexistent-thumbs"};
  std::vector<Told> told;
  PageId first, home;

  Fixture() {
    first = page_ids()[0];
    home = add_page("Home");
    hooks->borrow_mut()->status_changed = [this](std::string_view page, std::string_view state,
                                                 std::optional<std::string_view> label) {
      // The listener may read the statuses again.
      (void)statuses->borrow();
      told.emplace_back(std::string(page), std::string(state),
                        label ? std::optional<std::string>(*label) : std::nullopt);
    };
  }
  PageId add_page(std::string_view name) {
    model::Page p = model::Page::make(name);
    const PageId id = p.id;
    handle->edit([&](Session& s) {
      const auto at = static_cast<std::uint64_t>(s.committed().pages_iter().size());
      ASSERT_TRUE(s.commit(Tx::make("page").with(TxOp::InsertPage{p, at}), "test.page"));
    });
    return id;
  }
  std::vector<PageId> page_ids() { return shared::read_page_ids(*handle); }
  std::string text(PageId id) { return std::to_string(id.value); }
  std::optional<AgentPageStatus> status(PageId id) {
    auto held = statuses->borrow();
    auto it = held->find(id);
    if (it == held->end()) return std::nullopt;
    return it->second;
  }
};

TEST(PageReads, FindByIdTextThenNameThenCaseFolded) {
  Fixture f;
  const model::Document doc = f.handle->read([](const Session& s) { return s.shown(); });
  // A page named like another page's id text loses to that id.
  const PageId named_like_id = f.add_page(f.text(f.home));
  const model::Document doc2 = f.handle->read([](const Session& s) { return s.shown(); });
  EXPECT_EQ(shared::find_page(doc2, f.text(f.home)), f.home);
  EXPECT_NE(named_like_id, f.home);
  EXPECT_EQ(shared::find_page(doc, "Home"), f.home);
  EXPECT_EQ(shared::find_page(doc, "hOME"), f.home);
  EXPECT_EQ(shared::find_page(doc, "Nope").error(), "There is no page \u201cNope\u201d.");
  for (const std::string& bad :
       std::vector<std::string>{"0" + f.text(f.home), "+" + f.text(f.home), "-1", ""}) {
    EXPECT_EQ(shared::page_by_id_text(doc, bad), std::nullopt) << bad;
  }
  EXPECT_EQ(shared::page_by_id_text(doc, f.text(f.home)), f.home);
}

TEST(PageReads, UndoPageStepTakesBackOnlyTheNewestPageStep) {
  Fixture f;
  ASSERT_TRUE(f.host.rename_page("Home", "Cover"));
  const std::optional<shared::LastStep> step = shared::read_last_step(*f.handle);
  ASSERT_TRUE(step);
  EXPECT_EQ(step->command, "page.rename");
  EXPECT_EQ(shared::edit_undo_page_step(*f.handle, step->command, step->depth - 1).error(),
            "That page step is no longer the last step. Use Undo in the window.");
  EXPECT_EQ(shared::edit_undo_page_step(*f.handle, "page.delete", std::nullopt).error(),
            "That page step is no longer the last step. Use Undo in the window.");
  f.handle->edit([](Session& s) {
    ASSERT_TRUE(s.preview_edit(Tx::make("drag"), "drag"));
  });
  EXPECT_EQ(shared::edit_undo_page_step(*f.handle, std::nullopt, std::nullopt).error(),
            "A change is in progress in the window. Finish it first.");
  f.handle->edit([](Session& s) { ASSERT_TRUE(s.cancel_preview()); });
  ASSERT_TRUE(shared::edit_undo_page_step(*f.handle, step->command, step->depth));
  EXPECT_EQ(shared::read_find_page(*f.handle, "Home"), f.home);

  f.handle->edit([](Session& s) {
    Tx tx = Tx::make("draw.shape")
                .append_child(s.committed(), model::Parent::page(s.current_page()),
                              model::testing::fresh(model::NodeKind::Tag::Rect, "R"));
    ASSERT_TRUE(s.commit(std::move(tx), "draw.shape"));
  });
  EXPECT_EQ(f.host.undo_page_step(std::nullopt, std::nullopt).error(),
            "The last step is not a page step.");
}

TEST(AgentPagesHost, StatusesFollowTheirPage) {
  Fixture f;
  // "done" on the current page is seen already: nothing stored, still told.
  ASSERT_TRUE(f.host.set_page_status(f.text(f.first), "done", std::nullopt));
  EXPECT_EQ(f.status(f.first), std::nullopt);
  ASSERT_TRUE(f.host.set_page_status("home", "done", "Hero"));
  EXPECT_EQ(f.status(f.home), (AgentPageStatus{"done", "Hero"}));
  ASSERT_TRUE(f.host.show_page("Home"));
  EXPECT_EQ(f.status(f.home), std::nullopt);
  ASSERT_TRUE(f.host.set_page_status("Home", "idle", std::nullopt));
  EXPECT_EQ(f.told, (std::vector<Told>{{f.text(f.first), "done", std::nullopt},
                                       {f.text(f.home), "done", "Hero"},
                                       {f.text(f.home), "idle", std::nullopt}}));
  EXPECT_EQ(f.host.set_page_status("Nowhere", "working", std::nullopt).error(),
            "There is no page \u201cNowhere\u201d.");
}

TEST(AgentPagesHost, AWorkingPageComesBackWithItsUndo) {
  Fixture f;
  ASSERT_TRUE(f.host.set_page_status("Home", "working", "Layout"));
  f.told.clear();
  ASSERT_TRUE(f.host.delete_page("Home"));
  EXPECT_EQ(f.status(f.home), std::nullopt);
  EXPECT_TRUE(f.told.empty());
  const nlohmann::json step = f.host.last_step();
  EXPECT_EQ(step["command"], "page.delete");
  ASSERT_TRUE(f.host.undo_page_step("page.delete", step["depth"].get<std::uint64_t>()));
  EXPECT_EQ(f.status(f.home), (AgentPageStatus{"working", "Layout"}));
  EXPECT_EQ(f.told, (std::vector<Told>{{f.text(f.home), "working", "Layout"}}));
}

TEST(AgentPagesHost, HooksAndMoves) {
  Fixture f;
  EXPECT_EQ(f.host.open_page_window("Home").error(),
            "Moving a page to its own window needs the app window.");
  EXPECT_EQ(f.host.show_project_manager().error(), "The project manager needs the app window.");
  const PageId third = f.add_page("Third");
  ASSERT_TRUE(f.host.move_page("Page 1", 99));
  EXPECT_EQ(f.page_ids(), (std::vector<PageId>{f.home, third, f.first}));
  const nlohmann::json list = f.host.pages_list();
  ASSERT_EQ(list["pages"].size(), 3u);
  EXPECT_EQ(list["pages"][2]["current"], true);
  EXPECT_EQ(list["pages"][2]["mode"], "design");
  EXPECT_EQ(list["pages"][0]["state"], "idle");
  const std::string key = f.handle->read([](const Session& s) { return s.key(); });
  EXPECT_EQ(list["pages"][0]["thumbnail"],
            "/nonexistent-thumbs/" + key + "-" + f.text(f.home) + ".png");
  EXPECT_FALSE(list["pages"][0].contains("thumbnail_ms"));
}

TEST(AgentPagesHost, TheSocketMethodsReachTheHost) {
  Fixture f;
  agent_bridge::RequestHandler handler(f.handle);
  auto answer = handler.handle("page_rename", {{"page", "Home"}, {"name", " Cover  Art "}}, true);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(answer));
  const nlohmann::json& json = std::get<nlohmann::json>(answer);
  EXPECT_EQ(json["pages"][1]["name"], "Cover Art");
  EXPECT_EQ(json["undo"]["command"], "page.rename");
  answer = handler.handle("page_undo", {{"depth", json["undo"]["depth"]}}, true);
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(answer));
  EXPECT_EQ(std::get<nlohmann::json>(answer)["pages"][1]["name"], "Home");
  answer = handler.handle("page_delete", {{"page", "Nowhere"}}, true);
  EXPECT_EQ(std::get<agent::ToolError>(answer).message, "There is no page \u201cNowhere\u201d.");
  answer = handler.handle("page_status_set", {{"page", "Home"}, {"state", "busy"}}, true);
  EXPECT_EQ(std::get<agent::ToolError>(answer).code, agent::kInvalidParams);
}

}  // namespace
}  // namespace app::pages
