#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/shared/changes.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::shared {
namespace {

using model::NodeId;
using model::PageId;
using model::Parent;
using model::tx::Tx;
using Tag = model::NodeKind::Tag;
using Kinds = std::vector<ChangeKind>;

session::AutosaveConfig no_autosave() {
  session::AutosaveConfig c;
  c.enabled = false;
  return c;
}

// A main window handle on a blank document with a second page; both pages
// hold one rectangle, and every queue is drained.
struct Fixture {
  std::shared_ptr<SharedHandle> main = SharedHandle::make(session::Session::new_document(no_autosave()));
  PageId first, second;
  NodeId on_first, on_second;

  Fixture() {
    main->edit([&](Session& s) {
      first = s.current_page();
      model::Page page = model::Page::make("Second");
      second = page.id;
      EXPECT_TRUE(s.commit(Tx::make("page").with(model::tx::TxOp::InsertPage{page, 1}), "page"));
      on_first = add(s, first, "A");
      on_second = add(s, second, "B");
    });
  }
  static NodeId add(Session& s, PageId page, std::string_view name) {
    Tx tx = Tx::make("draw.shape")
                .append_child(s.committed(), Parent::page(page), model::testing::fresh(Tag::Rect, name));
    const NodeId id = tx.ops[0].get<model::tx::TxOp::Insert>()->entries[0].id;
    EXPECT_TRUE(s.commit(std::move(tx), "draw.shape"));
    return id;
  }
  // A listener on `handle` that appends what it hears, tagged.
  static void record(SharedHandle& handle, std::vector<std::string>& out, std::string tag) {
    handle.subscribe([&out, tag](ChangeKind k) { out.push_back(tag + std::to_string(k)); });
  }
};

class RecordingSink : public EventSink {
 public:
  explicit RecordingSink(std::vector<std::string>& log) : log_(log) {}
  void publish(std::string_view name, std::string_view payload) override {
    log_.push_back("event " + std::string(name) + " " + std::string(payload));
  }
  [[nodiscard]] bool has_listener() const override { return true; }

 private:
  std::vector<std::string>& log_;
};

TEST(SharedHandle, DeliversEachKindOnceInTheOrderFirstQueued) {
  Fixture f;
  std::vector<std::string> heard;
  Fixture::record(*f.main, heard, "a");
  Fixture::record(*f.main, heard, "b");
  const int got = f.main->edit([](Session& s) {
    for (ChangeKind k : Kinds{7, 1, 7, 2, 1}) s.queue_change(k);
    return 42;
  });
  EXPECT_EQ(got, 42);
  EXPECT_EQ(heard, (std::vector<std::string>{"a7", "b7", "a1", "b1", "a2", "b2"}));
  heard.clear();
  // A read delivers nothing, even what it might have queued.
  f.main->read([](const Session&) {});
  f.main->edit([](Session&) {});
  EXPECT_TRUE(heard.empty());
}

TEST(SharedHandle, ViewKindReachesOnlyTheWindowThatRanTheEdit) {
  Fixture f;
  auto page = f.main->open_page_window(f.second);
  std::vector<std::string> heard;
  Fixture::record(*f.main, heard, "main");
  Fixture::record(*page, heard, "page");
  struct Case {
    SharedHandle* by;
    std::vector<std::string> want;
  };
  for (const Case& c : {Case{f.main.get(), {"main12", "main13", "page13"}},
                        Case{page.get(), {"page12", "main13", "page13"}}}) {
    heard.clear();
    c.by->edit([](Session& s) {
      changes::queue(s, changes::kViewOptions);
      changes::queue(s, changes::kPalette);
    });
    EXPECT_EQ(heard, c.want) << "window " << c.by->window_id();
  }
}

TEST(SharedHandle, EventsGoToTheSinkBeforeAnyListenerAndAreDroppedWithoutOne) {
  Fixture f;
  std::vector<std::string> log;
  Fixture::record(*f.main, log, "kind ");
  auto queue_one = [](Session& s) {
    s.queue_event("ping", "{\"n\":1}");
    s.queue_change(5);
  };
  f.main->edit(queue_one);
  EXPECT_EQ(log, (std::vector<std::string>{"kind 5"}));
  EXPECT_FALSE(f.main->agent_listening());

  log.clear();
  f.main->set_event_sink(std::make_shared<RecordingSink>(log));
  EXPECT_TRUE(f.main->agent_listening());
  f.main->edit(queue_one);
  // Only this edit's event: the one queued without a sink is gone.
  EXPECT_EQ(log, (std::vector<std::string>{"event ping {\"n\":1}", "kind 5"}));
}

TEST(SharedHandle, ListenersMayEditAndNestedKindsComeFirst) {
  Fixture f;
  std::vector<std::string> heard;
  SharedHandle& h = *f.main;
  bool added = false;
  h.subscribe([&](ChangeKind k) {
    heard.push_back("first" + std::to_string(k));
    if (k == 7) {
      // Reading and editing again is allowed here: the session is free.
      EXPECT_EQ(h.read([](const Session& s) { return s.notes().size(); }), 0u);
      h.edit([](Session& s) { s.add_note("nested", "", ""); });
    }
    if (!added) {
      added = true;
      Fixture::record(h, heard, "late");
    }
  });
  Fixture::record(h, heard, "second");
  h.edit([](Session& s) { changes::queue(s, changes::kDocument); });
  EXPECT_EQ(heard, (std::vector<std::string>{"first7", "first5", "second5", "second7", "first2",
                                             "second2", "first11", "second11"}));
  heard.clear();
  h.edit([](Session& s) { s.queue_change(6); });
  EXPECT_EQ(heard, (std::vector<std::string>{"first6", "second6", "late6"}));
}

TEST(SharedHandle, PageWindowsSwapTheirOwnViewAndKeepWhatTheEditChanged) {
  Fixture f;
  auto one = f.main->open_page_window(f.second);
  auto two = f.main->open_page_window(f.first);
  EXPECT_EQ(one->window_id(), 1u);
  EXPECT_EQ(two->window_id(), 2u);
  std::vector<std::string> heard;
  Fixture::record(*one, heard, "one");
  one->remove_window_listeners();
  one.reset();
  auto three = f.main->open_page_window(f.second);
  EXPECT_EQ(three->window_id(), 3u);
  three->edit([](Session&) { });
  EXPECT_TRUE(heard.empty());

  f.main->edit([&](Session& s) { s.select_nodes({f.on_first}); });
  const NodeId layer{4242};
  three->edit([&](Session& s) {
    EXPECT_EQ(s.current_page(), f.second);
    EXPECT_TRUE(s.selection().empty());
    EXPECT_TRUE(s.page_window_view());
    s.select_nodes({f.on_second});
    app::session::SessionTestAccess::active_layer(s) = layer;
  });
  EXPECT_EQ(three->window_selection(), (std::vector<NodeId>{f.on_second}));
  EXPECT_EQ(three->window_active_layer(), layer);
  f.main->read([&](const Session& s) {
    EXPECT_EQ(s.current_page(), f.first);
    EXPECT_EQ(s.selection(), (std::vector<NodeId>{f.on_first}));
    EXPECT_FALSE(s.active_layer());
    EXPECT_FALSE(s.page_window_view());
  });
  // A read of the page window sees its view as well.
  EXPECT_EQ(three->read([](const Session& s) { return s.selection(); }),
            (std::vector<NodeId>{f.on_second}));

  // The edit's page switch stays with the window, which queues no page
  // event for agents.
  std::vector<std::string> log;
  f.main->set_event_sink(std::make_shared<RecordingSink>(log));
  three->edit([&](Session& s) { s.select_nodes({f.on_first}); });
  EXPECT_EQ(three->page(), f.first);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(f.main->read([](const Session& s) { return s.current_page(); }), f.first);

  // A node deleted meanwhile is filtered out when the view comes in, and
  // the filtered list is what the window keeps.
  f.main->edit([&](Session& s) {
    EXPECT_TRUE(s.commit(Tx::make("del").with(model::tx::TxOp::Remove{f.on_first}), "del"));
  });
  EXPECT_TRUE(three->read([](const Session& s) { return s.selection(); }).empty());
  EXPECT_TRUE(three->window_selection().empty());
  (void)two;
}

TEST(SharedHandle, PageWindowWhosePageIsGoneEditsTheMainView) {
  Fixture f;
  auto page = f.main->open_page_window(f.second);
  page->edit([&](Session& s) { s.select_nodes({f.on_second}); });
  f.main->edit([&](Session& s) {
    EXPECT_TRUE(s.commit(Tx::make("drop page")
                                 .with(model::tx::TxOp::Remove{f.on_second})
                                 .with(model::tx::TxOp::RemovePage{f.second}), "p"));
    s.select_nodes({f.on_first});
  });
  page->edit([&](Session& s) {
    EXPECT_EQ(s.current_page(), f.first);
    EXPECT_EQ(s.selection(), (std::vector<NodeId>{f.on_first}));
    EXPECT_FALSE(s.page_window_view());
    s.select_nodes({});
  });
  EXPECT_EQ(page->page(), f.second);
  // Its own view is untouched (the stale id is filtered on the next entry).
  EXPECT_EQ(page->window_selection(), (std::vector<NodeId>{f.on_second}));
  EXPECT_TRUE(f.main->read([](const Session& s) { return s.selection(); }).empty());
}

TEST(SharedHandle, PageWindowReadInsideAMainReadSeesTheMainView) {
  Fixture f;
  auto page = f.main->open_page_window(f.second);
  f.main->read([&](const Session&) {
    EXPECT_EQ(page->read([](const Session& s) { return s.current_page(); }), f.first);
  });
}

using SharedHandleDeathTest = ::testing::Test;

TEST_F(SharedHandleDeathTest, EditInsideEdit) {
  Fixture f;
  EXPECT_DEATH(f.main->edit([&](Session&) { f.main->edit([](Session&) {}); }), "borrowed");
}

TEST_F(SharedHandleDeathTest, ReadInsidePageWindowRead) {
  Fixture f;
  auto page = f.main->open_page_window(f.second);
  EXPECT_DEATH(page->read([&](const Session&) { f.main->read([](const Session&) {}); }),
               "borrowed");
}

}  // namespace
}  // namespace app::shared
