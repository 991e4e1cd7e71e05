#include "app/session/session_testing.hpp"
#include "app/window/app_state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/tx/tx_testing.hpp"
#include "suite/settings/store.hpp"

namespace app::window {
namespace {

using model::NodeId;
using model::Parent;
using model::tx::Tx;
using model::tx::TxOp;
using shared::Session;
using shared::SharedHandle;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

std::string name_of(GListStore* store, guint i) {
  GObject* row = G_OBJECT(g_list_model_get_item(G_LIST_MODEL(store), i));
  char* name = nullptr;
  g_object_get(row, "name", &name, nullptr);
  std::string out = name ? name : "";
  g_free(name);
  g_object_unref(row);
  return out;
}

Tx renamed(const model::Document& doc, NodeId id, std::string_view name) {
  model::Node node = *doc.node(id)->node;
  node.name = model::SharedText(name);
  return Tx::make("Rename").with(TxOp(TxOp::SetNode{std::make_shared<const model::Node>(node), id}));
}

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("mql-app-state-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    handle->edit([&](Session& s) {
      Tx tx = Tx::make("draw.shape")
                  .append_child(s.committed(), Parent::page(s.current_page()),
                                model::testing::fresh(model::NodeKind::Tag::Rect, "A"));
      a = tx.ops[0].get<TxOp::Insert>()->entries[0].id;
      EXPECT_TRUE(s.commit(std::move(tx), "draw.shape"));
    });
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path folder;
  std::shared_ptr<SharedHandle> handle =
      SharedHandle::make(session::Session::new_document(no_autosave()));
  NodeId a;
};

TEST_F(AppStateTest, StartsWithTheRowsTheToolsAndTheRememberedSettings) {
  std::ofstream(folder / "properties.json") << R"({"link": true, "reference": 4})";
  auto state = AppState::create(handle, folder);
  const auto on_page = handle->read([](const Session& s) {
    return s.shown().page(s.current_page())->children.size();
  });
  EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(state->layer_store())), on_page);
  EXPECT_EQ(name_of(state->layer_store(), 0), "A") << "the top-most first";
  const auto tools = state->tool_memory.borrow();
  EXPECT_EQ(tools->at(0), "brush");
  EXPECT_EQ(tools->at(1), "select");
  EXPECT_EQ(tools->at(2), "select");
  EXPECT_EQ(tools->at(3), "inspect");
  const auto settings = state->props().settings->borrow();
  EXPECT_TRUE(settings->link);
  EXPECT_EQ(settings->reference, 4u);
  EXPECT_EQ(settings->path, folder / "properties.json");
  EXPECT_FALSE(state->layers().refreshing());
  EXPECT_FALSE(state->from_key);
}

TEST_F(AppStateTest, RefreshesOnDocumentChangesButNotOnSelectionOnly) {
  auto state = AppState::create(handle, folder);
  int splices = 0;
  g_signal_connect(state->layer_store(), "items-changed",
                   G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer n) {
                     ++*static_cast<int*>(n);
                   }),
                   &splices);
  // The document changes under the session without a shown-document change:
  // a selection-only change must not pick it up.
  handle->edit([&](Session& s) {
    ASSERT_TRUE(app::session::SessionTestAccess::history(s).apply(renamed(s.committed(), a, "Quiet"), {}).has_value());
    s.select_nodes({a});
  });
  EXPECT_EQ(name_of(state->layer_store(), 0), "A");
  handle->edit([&](Session& s) { s.queue_change(7); });
  EXPECT_EQ(name_of(state->layer_store(), 0), "Quiet");

  // A committed rename: the same row, renamed, no splice.
  GObject* row = G_OBJECT(g_list_model_get_item(G_LIST_MODEL(state->layer_store()), 0));
  handle->edit([&](Session& s) { EXPECT_TRUE(s.commit(renamed(s.committed(), a, "B"), "rename")); });
  GObject* after = G_OBJECT(g_list_model_get_item(G_LIST_MODEL(state->layer_store()), 0));
  EXPECT_EQ(after, row);
  EXPECT_EQ(name_of(state->layer_store(), 0), "B");
  EXPECT_EQ(splices, 0);
  g_object_unref(after);
  g_object_unref(row);
}

TEST_F(AppStateTest, AClosedWindowsStateHearsNothing) {
  auto state = AppState::create(handle, folder);
  std::weak_ptr<AppState> weak = state;
  state.reset();
  EXPECT_TRUE(weak.expired()) << "the listener holds the state weakly";
  handle->edit([&](Session& s) { EXPECT_TRUE(s.commit(renamed(s.committed(), a, "C"), "rename")); });
}

}  // namespace
}  // namespace app::window

namespace app::window {
namespace {

TEST_F(AppStateTest, TheDocumentsPathJoinsTheRecentFilesWhenItChanges) {
  const auto state = AppState::create(handle, folder);
  const auto recent = [&] {
    const auto value = suite::settings::store::get_value(folder, "recentFiles");
    return value ? std::get<std::vector<std::string>>(value->value) : std::vector<std::string>{};
  };
  EXPECT_TRUE(recent().empty()) << "no path yet";
  const auto save_as = [&](const std::filesystem::path& path) {
    handle->edit([&](Session& s) {
      EXPECT_EQ(s.save(path, session::SaveMode::Overwrite).kind, session::SaveOutcome::Kind::Saved);
    });
  };
  save_as(folder / "one.mqli");
  save_as(folder / "one.mqli");
  save_as(folder / "two.mqli");
  EXPECT_EQ(recent(), (std::vector<std::string>{(folder / "two.mqli").string(),
                                                (folder / "one.mqli").string()}));
}

}  // namespace
}  // namespace app::window
