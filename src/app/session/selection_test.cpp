#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "app/session/session_testing.hpp"
#include "base/uuid.hpp"
#include "commands/geometry.hpp"
#include "model/motion/track.hpp"
#include "model/tx/tx_testing.hpp"

namespace app::session {
namespace {

using namespace fixture;
using model::PageId;
using model::motion::Keyframe;

// Page 1 holds A and B (the fixture's), page 2 holds C and D, page 3 holds E.
struct Pages : Fixture {
  PageId p1, p2, p3;
  NodeId c, d, e;

  Pages() {
    p1 = s->current_page();
    p2 = add_page("Two");
    p3 = add_page("Three");
    c = add_on(p2, "C");
    d = add_on(p2, "D");
    e = add_on(p3, "E");
    (void)s->take_changes();
    (void)s->take_events();
  }
  PageId add_page(std::string_view name) {
    model::Page page = model::Page::make(name);
    const PageId id = page.id;
    EXPECT_TRUE(s->commit(Tx::make("page.add").with(model::tx::TxOp::InsertPage{
                              page, s->committed().pages.size()}),
                          "page.add"));
    return id;
  }
  NodeId add_on(PageId page, std::string_view name) {
    model::NodeEntry entry = model::testing::fresh(Tag::Rect, name);
    const NodeId id = entry.id;
    EXPECT_TRUE(s->commit(Tx::make("draw.shape")
                              .append_child(s->committed(), Parent::page(page), std::move(entry)),
                          "draw.shape"));
    return id;
  }
  std::string uuid(NodeId id) const { return base::to_string(*s->committed().uuid_of(id)); }
  std::string page_payload(PageId page) const {
    return nlohmann::json{{"page", std::to_string(page.value)}}.dump();
  }
  std::string selection_payload(std::vector<NodeId> ids) const {
    nlohmann::json list = nlohmann::json::array();
    for (NodeId id : ids) list.push_back(uuid(id));
    return nlohmann::json{{"selection", list}}.dump();
  }
};

using EventList = std::vector<std::pair<std::string, std::string>>;

EventList events_of(Session& s) {
  EventList out;
  for (Event& e : s.take_events()) out.emplace_back(std::move(e.name), std::move(e.payload));
  return out;
}

TEST(SessionSelection, SelectingByIdAcrossPages) {
  struct Case {
    const char* name;
    std::function<void(Pages&)> before;             // with the queues drained after it
    std::function<std::vector<NodeId>(Pages&)> ids;  // what is selected
    std::function<std::vector<NodeId>(Pages&)> selection;
    std::function<PageId(Pages&)> page;
    Kinds kinds;
    std::function<EventList(Pages&)> events;
  };
  const auto none = [](Pages&) {};
  const std::vector<Case> cases = {
      {"ids on one other page switch to it", none,
       [](Pages& f) { return std::vector{f.c, f.d}; }, [](Pages& f) { return std::vector{f.c, f.d}; },
       [](Pages& f) { return f.p2; }, {7, 1, 2, 11},
       [](Pages& f) {
         return EventList{{"page_changed", f.page_payload(f.p2)},
                          {"selection_changed", f.selection_payload({f.c, f.d})}};
       }},
      {"ids on two other pages select nothing here",
       [](Pages& f) { f.s->select_nodes({f.a}); },
       [](Pages& f) { return std::vector{f.c, f.e}; }, [](Pages&) { return std::vector<NodeId>{}; },
       [](Pages& f) { return f.p1; }, {1, 2, 11},
       [](Pages& f) { return EventList{{"selection_changed", f.selection_payload({})}}; }},
      {"a mix keeps those on the current page", none,
       [](Pages& f) { return std::vector{f.c, f.b, NodeId{987'654}, f.a}; },
       [](Pages& f) { return std::vector{f.b, f.a}; }, [](Pages& f) { return f.p1; }, {1, 2, 11},
       [](Pages& f) { return EventList{{"selection_changed", f.selection_payload({f.b, f.a})}}; }},
      {"the same selection queues nothing",
       [](Pages& f) { f.s->select_nodes({f.a, f.b}); },
       [](Pages& f) { return std::vector{f.a, f.b}; }, [](Pages& f) { return std::vector{f.a, f.b}; },
       [](Pages& f) { return f.p1; }, {}, [](Pages&) { return EventList{}; }},
      {"the same ids in another order are a change",
       [](Pages& f) { f.s->select_nodes({f.a, f.b}); },
       [](Pages& f) { return std::vector{f.b, f.a}; }, [](Pages& f) { return std::vector{f.b, f.a}; },
       [](Pages& f) { return f.p1; }, {1, 2, 11},
       [](Pages& f) { return EventList{{"selection_changed", f.selection_payload({f.b, f.a})}}; }},
      {"unknown ids only clear", [](Pages& f) { f.s->select_nodes({f.a}); },
       [](Pages&) { return std::vector{NodeId{987'654}}; },
       [](Pages&) { return std::vector<NodeId>{}; }, [](Pages& f) { return f.p1; }, {1, 2, 11},
       [](Pages& f) { return EventList{{"selection_changed", f.selection_payload({})}}; }},
      {"no events while a page window's view is swapped in",
       [](Pages& f) {
         (void)f.s->swap_view({f.s->current_page(), f.s->selection(), std::nullopt}, true);
       },
       [](Pages& f) { return std::vector{f.e}; }, [](Pages& f) { return std::vector{f.e}; },
       [](Pages& f) { return f.p3; }, {7, 1, 2, 11}, [](Pages&) { return EventList{}; }},
      {"no events without co-op or a proposal", [](Pages& f) { f.s->set_coop(false); },
       [](Pages& f) { return std::vector{f.e}; }, [](Pages& f) { return std::vector{f.e}; },
       [](Pages& f) { return f.p3; }, {7, 1, 2, 11}, [](Pages&) { return EventList{}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pages f;
    f.s->set_coop(true);
    c.before(f);
    (void)f.s->take_changes();
    (void)f.s->take_events();
    f.s->select_nodes(c.ids(f));
    EXPECT_EQ(f.s->selection(), c.selection(f));
    EXPECT_EQ(f.s->current_page(), c.page(f));
    EXPECT_EQ(delivered(f.s->take_changes()), c.kinds);
    EXPECT_EQ(events_of(*f.s), c.events(f));
  }
}

TEST(SessionSelection, EachPageRemembersItsSelection) {
  Pages f;
  f.s->set_coop(true);
  f.s->select_nodes({f.b, f.a});
  f.s->go_to_page(f.p2);
  EXPECT_TRUE(f.s->selection().empty());
  f.s->select_nodes({f.d});
  (void)f.s->take_changes();
  (void)f.s->take_events();

  // B goes while page 2 is shown; page 1 comes back without it.
  ASSERT_TRUE(f.s->commit(Tx::make("delete").with(model::tx::TxOp::Remove{f.b}), "edit.delete"));
  (void)f.s->take_changes();
  f.s->go_to_page(f.p1);
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.a});
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{7, 1, 2}));
  EXPECT_EQ(events_of(*f.s), (EventList{{"page_changed", f.page_payload(f.p1)}}));
  f.s->go_to_page(f.p2);
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.d});

  // The current page, or one that does not exist: nothing at all.
  (void)f.s->take_changes();
  (void)f.s->take_events();
  for (const PageId page : {f.p2, PageId{424'242}}) {
    f.s->go_to_page(page);
    EXPECT_EQ(f.s->current_page(), f.p2);
    EXPECT_TRUE(f.s->take_changes().empty());
    EXPECT_TRUE(f.s->take_events().empty());
  }
}

TEST(SessionSelection, GoingToAPageCommitsAnOpenPreview) {
  Pages f;
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(SessionTestAccess::history(*f.s).preview(f.rename(f.a, "dragging"), {}));
  f.s->go_to_page(f.p2);
  EXPECT_FALSE(f.s->history().preview_open());
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
  EXPECT_EQ(f.name(f.s->committed(), f.a), "dragging");
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{7, 2, 11, 1}));
}

TEST(SessionSelection, UndoPutsBackThePageAndSelectionItRecorded) {
  Pages f;
  f.s->set_coop(true);
  f.s->select_nodes({f.a});
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "A2"), "rename"));
  f.s->select_nodes({f.b});
  f.s->go_to_page(f.p2);
  (void)f.s->take_changes();
  (void)f.s->take_events();

  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.s->current_page(), f.p1);
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.a});
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{7, 1, 2, 11}));
  EXPECT_EQ(events_of(*f.s), (EventList{{"page_changed", f.page_payload(f.p1)}}));
  // Page 1's remembered selection ({B}) was dropped with the undo.
  f.s->go_to_page(f.p2);
  f.s->go_to_page(f.p1);
  EXPECT_EQ(f.s->selection(), std::vector<NodeId>{f.a});

  // A step without a selection change queues the document's kinds alone.
  ASSERT_TRUE(f.s->redo());
  (void)f.s->take_changes();
  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{7, 2, 11}));
}

TEST(SessionSelection, AnUndoThatDeletedTheCurrentPageLandsOnTheFirst) {
  Pages f;
  f.s->set_coop(true);
  // A step that records no page: the page it made is the only clue.
  model::Page page = model::Page::make("Four");
  const PageId p4 = page.id;
  ASSERT_TRUE(f.s->apply_edit(Tx::make("page.add").with(model::tx::TxOp::InsertPage{page, 3}), {},
                              false));
  f.s->go_to_page(p4);
  (void)f.s->take_changes();
  (void)f.s->take_events();
  ASSERT_TRUE(f.s->undo());
  EXPECT_EQ(f.s->committed().page(p4), nullptr);
  EXPECT_EQ(f.s->current_page(), f.p1);
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{7, 1, 2, 11}));
  EXPECT_EQ(events_of(*f.s), (EventList{{"page_changed", f.page_payload(f.p1)}}));
}

TEST(SessionSelection, AgentFocusPoint) {
  Pages f;
  using Kind = AgentFocus::Kind;
  EXPECT_EQ(f.s->agent_focus_point().kind, Kind::NotApplicable);
  f.s->set_coop(true);
  EXPECT_EQ(f.s->agent_focus_point().kind, Kind::None);
  // A rectangle of 40 × 20 at (100, 50): its centre.
  model::Node moved = *f.s->committed().node(f.a)->node;
  moved.transform = geom::Affine::translate(100, 50);
  moved.kind = model::NodeKind::make(Tag::Rect);
  ASSERT_TRUE(f.s->commit(Tx::make("move").with(model::tx::TxOp::SetNode{
                              std::make_shared<const model::Node>(moved), f.a}),
                          "move"));
  const geom::Rect box = commands::node_world_bounds(f.s->committed(), f.a);
  f.s->select_nodes({f.a});
  AgentFocus focus = f.s->agent_focus_point();
  ASSERT_EQ(focus.kind, Kind::Point);
  EXPECT_EQ(focus.point, box.center());
  EXPECT_GE(focus.point.x, 100.0);
  // The object the agent names wins over the selection; a point over both.
  SessionTestAccess::coop(*f.s).presence_object = *f.s->committed().uuid_of(f.b);
  EXPECT_EQ(f.s->agent_focus_point().point,
            commands::node_world_bounds(f.s->committed(), f.b).center());
  SessionTestAccess::coop(*f.s).presence_point = geom::Point{7, 9};
  EXPECT_EQ(f.s->agent_focus_point().point, (geom::Point{7, 9}));
}

TEST(SessionKeyframes, SelectingKeysSelectsTheirObjects) {
  Pages f;
  f.s->select_nodes({f.b});
  (void)f.s->take_changes();
  f.s->select_keyframes({{f.a, 100.0}, {f.b, 0.0}, {f.a, 300.0}});
  // A joins after B; B keeps its place.
  EXPECT_EQ(f.s->selection(), (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(f.s->player().selected_keyframes.size(), 3u);
  EXPECT_EQ(delivered(f.s->take_changes()), (Kinds{1, 2, 11}));

  // An empty list empties the keys only, and still queues 11 then 2.
  f.s->select_keyframes({});
  EXPECT_TRUE(f.s->player().selected_keyframes.empty());
  EXPECT_EQ(f.s->selection(), (std::vector<NodeId>{f.b, f.a}));
  EXPECT_EQ(f.s->take_changes(), (Kinds{11, 2}));

  // Deselecting an object drops its keys.
  f.s->select_keyframes({{f.a, 100.0}, {f.b, 0.0}});
  f.s->select_nodes({f.b});
  EXPECT_EQ(f.s->player().selected_keyframes,
            (std::vector<std::pair<NodeId, double>>{{f.b, 0.0}}));
}

TEST(SessionKeyframes, PlaybackTicks) {
  using PlayMode = commands::TimelinePlayer::PlayMode;
  struct Case {
    const char* name;
    bool playing;
    bool loop;
    PlayMode mode;
    double stop;
    double playhead;
    double elapsed;
    double speed;
    bool answer;
    double playhead_after;
    bool playing_after;
    Kinds kinds;
  };
  // The blank page's timeline is 2,400 ms long.
  const std::vector<Case> cases = {
      {"stopped", false, true, PlayMode::Free, 0, 500, 100, 1, false, 500, false, {11}},
      {"plays on", true, true, PlayMode::Free, 0, 500, 100, 2, true, 700, true, {11}},
      {"loop wraps", true, true, PlayMode::Free, 0, 2350, 100, 1, true, 50, true, {11}},
      {"no loop stops at the end", true, false, PlayMode::Free, 0, 2350, 100, 1, true, 2400,
       false, {11}},
      {"no loop already at the end", true, false, PlayMode::Free, 0, 2400, 100, 1, false, 2400,
       false, {11}},
      {"play until stops there", true, true, PlayMode::UntilStop, 1000, 990, 20, 1, true, 1000,
       false, {11}},
      {"nothing elapsed", true, true, PlayMode::Free, 0, 500, 0, 1, false, 500, true, {}},
      {"a clock gone wrong", true, true, PlayMode::Free, 0, 500, 1.0 / 0.0, 1, false, 500, true,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto& p = SessionTestAccess::player(*f.s);
    p.playing = c.playing;
    p.loop = c.loop;
    p.play_mode = c.mode;
    p.stop_time = c.stop;
    p.playhead = c.playhead;
    p.speed = c.speed;
    EXPECT_EQ(f.s->tick_playback(c.elapsed), c.answer);
    EXPECT_DOUBLE_EQ(p.playhead, c.playhead_after);
    EXPECT_EQ(p.playing, c.playing_after);
    EXPECT_EQ(f.s->take_changes(), c.kinds);
    EXPECT_EQ(p.play_mode, PlayMode::Free);
  }
}

TEST(SessionKeyframes, TheClockFollowsALongerTimeline) {
  Fixture f;
  auto& p = SessionTestAccess::player(*f.s);
  p.playing = true;
  p.playhead = 2350;
  ASSERT_TRUE(f.s->tick_playback(100));
  EXPECT_DOUBLE_EQ(p.playhead, 50);
  // A key at 5 s makes the page's timeline 5,000 ms long.
  model::motion::Motion motion;
  model::motion::Motion::track_mut(motion, model::motion::MotionProperty::X).keys =
      std::make_shared<const std::vector<Keyframe>>(std::vector<Keyframe>{
          {model::motion::Easing::linear(), model::motion::KeyValue::number(0), 0},
          {model::motion::Easing::linear(), model::motion::KeyValue::number(9), 5000}});
  ASSERT_TRUE(f.s->commit(Tx::make("key").with(model::tx::TxOp::SetMotion{
                              f.a, std::make_shared<const model::motion::Motion>(motion)}),
                          "motion.key"));
  p.playhead = 2350;
  ASSERT_TRUE(f.s->tick_playback(100));
  EXPECT_DOUBLE_EQ(p.playhead, 2450);
}

TEST(SessionKeyframes, AColourFadingOutKeepsItsHue) {
  // Towards a fully transparent key the colour stays red while it fades.
  model::paint::Rgba red{1, 0, 0, 1};
  model::paint::Rgba clear{0, 0, 1, 0};
  const auto linear = model::motion::Easing::linear();
  const std::vector<Keyframe> keys = {{linear, model::motion::KeyValue::colour(red), 0},
                                      {linear, model::motion::KeyValue::colour(clear), 1000}};
  const auto half = model::motion::Track::value_at(keys, 500);
  ASSERT_TRUE(half && half->as_colour());
  EXPECT_FLOAT_EQ(half->as_colour()->r, 1.0f);
  EXPECT_FLOAT_EQ(half->as_colour()->b, 0.0f);
  EXPECT_FLOAT_EQ(half->as_colour()->a, 0.5f);
}

}  // namespace
}  // namespace app::session
