#include "app/motion_facade/motion_facade.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "base/uuid.hpp"
#include "commands/cmds/motion.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"

namespace app::motion_facade {
namespace {

using model::NodeId;
using model::motion::Easing;
using model::motion::KeyValue;
using model::motion::Motion;
using session::Session;
using KeyRef = Session::KeyRef;

// A window's facade over a real session holding rectangles A and B.
struct Window {
  std::shared_ptr<shared::SharedHandle> handle;
  std::shared_ptr<ui::motion::MotionFacade> facade;
  NodeId a, b;
  std::string a_uuid, b_uuid;

  Window() {
    session::fixture::Fixture f;
    a = f.a;
    b = f.b;
    a_uuid = base::to_string(*f.s->committed().uuid_of(a));
    b_uuid = base::to_string(*f.s->committed().uuid_of(b));
    f.s->set_mode(commands::AppMode::Motion);
    (void)f.s->take_changes();  // listeners hear only what the facade does
    handle = shared::SharedHandle::make(std::move(f.s));
    facade = make(handle);
  }
  template <class F>
  auto with(F&& f) {
    return handle->edit(std::forward<F>(f));
  }
  std::size_t steps() {
    return handle->read([](const Session& s) { return s.history().undo_count(); });
  }
  std::vector<KeyRef> selected_keys() {
    return handle->read([](const Session& s) { return s.player().selected_keyframes; });
  }
  commands::TimelinePlayer player() {
    return handle->read([](const Session& s) { return s.player(); });
  }
  std::vector<double> key_times(NodeId id) {
    return handle->read([&](const Session& s) {
      const model::NodeEntry* entry = s.committed().node(id);
      return entry && entry->node->motion ? Motion::key_times(*entry->node->motion)
                                          : std::vector<double>{};
    });
  }
  std::optional<Motion> motion(NodeId id) {
    return handle->read([&](const Session& s) -> std::optional<Motion> {
      const model::NodeEntry* entry = s.shown().node(id);
      if (entry == nullptr || !entry->node->motion) return std::nullopt;
      return *entry->node->motion;
    });
  }
  bool preview_open() {
    return handle->read([](const Session& s) { return s.history().preview_open(); });
  }
  model::Document committed() {
    return handle->read([](const Session& s) { return s.committed(); });
  }
  // The newest note as "label|text".
  std::string newest_note() {
    return handle->read([](const Session& s) {
      return s.notes().empty() ? std::string()
                               : s.notes().front().label + "|" + s.notes().front().text;
    });
  }
  // Keys `id` at each time (x moving right by 100 a second from the second).
  void key(NodeId id, std::vector<double> times) {
    with([&](Session& s) {
      s.select_nodes({id});
      for (double t : times) {
        app::session::SessionTestAccess::player(s).playhead = t;
        if (t == times.front()) {
          ASSERT_TRUE(s.add_keyframes());
        } else {
          ASSERT_TRUE(s.key_value(id, 0, KeyValue::number(t / 10.0)));
        }
      }
      app::session::SessionTestAccess::player(s).playhead = 0;
    });
  }
  // Gives `id` an x track with keys at exactly these times, as one step.
  void animate(NodeId id, std::vector<double> times) {
    with([&](Session& s) {
      Motion m;
      for (double t : times) {
        m = Motion::set_key(m, model::motion::MotionProperty::X, KeyValue::number(t), std::nullopt, t);
      }
      model::tx::Tx tx = commands::cmds::motion::push_set_motion(model::tx::Tx::make("Animate"), id,
                                                                 std::move(m));
      ASSERT_TRUE(s.commit(std::move(tx), "test.animate"));
    });
  }
  void undo() {
    with([](Session& s) { ASSERT_TRUE(s.undo()); });
  }
};

TEST(MotionFacade, PlaybackCommandsChangeThePlayerAndRecordNoStep) {
  Window w;
  w.key(w.a, {0, 3000});
  const std::size_t steps = w.steps();
  const double length = w.facade->timeline().lanes.length_ms;
  EXPECT_EQ(length, 3000);

  struct Case {
    double seek;
    double playhead;
  } const cases[] = {{-40, 0}, {1200, 1200}, {99999, length}};
  for (const Case& c : cases) {
    w.facade->seek(c.seek);
    EXPECT_EQ(w.player().playhead, c.playhead) << c.seek;
  }

  w.facade->seek(100);
  EXPECT_FALSE(w.facade->tick(50)) << "a paused playhead stays";
  w.facade->play_pause();
  EXPECT_TRUE(w.player().playing);
  w.facade->set_speed(0.5);
  EXPECT_TRUE(w.facade->tick(200));
  EXPECT_EQ(w.player().playhead, 200);
  w.facade->seek(500);
  EXPECT_FALSE(w.player().playing) << "seeking stops playing";

  const commands::TimelinePlayer before = w.player();
  w.facade->toggle_loop();
  w.facade->toggle_auto_key();
  w.facade->toggle_motion_paths();
  const commands::TimelinePlayer after = w.player();
  EXPECT_NE(after.loop, before.loop);
  EXPECT_NE(after.auto_key, before.auto_key);
  EXPECT_NE(after.motion_paths_shown, before.motion_paths_shown);
  const ui::motion::TimelineView view = w.facade->timeline();
  EXPECT_EQ(view.looping, after.loop);
  EXPECT_EQ(view.speed, 0.5);
  EXPECT_EQ(w.steps(), steps);
}

TEST(MotionFacade, TimelineShowsAnimatedObjectsWithTheirKeys) {
  Window w;
  w.key(w.b, {0, 1000});
  w.facade->select_key(w.b_uuid, 1000, false);
  w.facade->seek(500);
  const ui::motion::TimelineView view = w.facade->timeline();
  ASSERT_EQ(view.lanes.rows.size(), 1u) << "A has no motion";
  const ui::motion::LaneRow& row = view.lanes.rows[0];
  EXPECT_EQ(row.uuid, w.b_uuid);
  EXPECT_EQ(row.name, "B");
  EXPECT_TRUE(row.selected);
  ASSERT_EQ(row.keys.size(), 2u);
  EXPECT_FALSE(row.keys[0].selected);
  EXPECT_TRUE(row.keys[1].selected);
  EXPECT_TRUE(view.lanes.has_selected_key);
  EXPECT_EQ(view.lanes.playhead_ms, 500);
  EXPECT_NE(row.summary, "no keys");
}

TEST(MotionFacade, SelectingKeysWithAndWithoutExtend) {
  Window w;
  w.key(w.a, {0, 1000});
  w.key(w.b, {0, 1000});
  w.facade->select_key(w.a_uuid, 1000, false);
  EXPECT_EQ(w.selected_keys(), (std::vector<KeyRef>{{w.a, 1000}}));
  w.facade->select_key(w.b_uuid, 0, true);
  EXPECT_EQ(w.selected_keys(), (std::vector<KeyRef>{{w.a, 1000}, {w.b, 0}}));
  // 0.5 ms away names the same key: extending removes it, then adds it back.
  w.facade->select_key(w.a_uuid, 1000.5, true);
  EXPECT_EQ(w.selected_keys(), (std::vector<KeyRef>{{w.b, 0}}));
  w.facade->select_key(w.a_uuid, 1000, true);
  EXPECT_EQ(w.selected_keys(), (std::vector<KeyRef>{{w.b, 0}, {w.a, 1000}}));
  EXPECT_EQ(w.handle->read([](const Session& s) { return s.selection().size(); }), 2u);

  // Texts that name no object change nothing.
  for (const std::string_view text :
       {std::string_view("not a uuid"), std::string_view("00000000-0000-4000-8000-000000000000")}) {
    w.facade->select_key(text, 0, false);
    w.facade->select_object(text);
    EXPECT_EQ(w.selected_keys().size(), 2u) << text;
  }

  w.facade->select_object(w.a_uuid);
  EXPECT_EQ(w.handle->read([](const Session& s) { return s.selection(); }),
            std::vector<NodeId>{w.a});
  w.facade->clear_key_selection();
  EXPECT_TRUE(w.selected_keys().empty());
}

TEST(MotionFacade, AddAndDeleteKeysAreOneStepEachAndFailuresBecomeNotes) {
  Window w;
  w.with([](Session& s) { s.select_nodes({}); });
  w.facade->add_key();
  EXPECT_EQ(w.newest_note(), "keyframe|Select an object to animate");

  w.facade->select_object(w.a_uuid);
  std::size_t steps = w.steps();
  w.facade->add_key();
  EXPECT_EQ(w.steps(), steps + 1);
  EXPECT_EQ(w.newest_note(), "Key added. Move the playhead and change a value to animate.|");
  EXPECT_EQ(w.key_times(w.a), std::vector<double>{0});
  w.facade->add_key();
  EXPECT_EQ(w.newest_note(), "keyframe|There is a key here already");
  EXPECT_EQ(w.steps(), steps + 1);

  steps = w.steps();
  w.facade->delete_keys();
  EXPECT_EQ(w.steps(), steps + 1);
  EXPECT_TRUE(w.key_times(w.a).empty());
  w.facade->delete_keys();
  EXPECT_EQ(w.newest_note(), "delete key|No key is selected");
  w.undo();
  EXPECT_EQ(w.key_times(w.a), std::vector<double>{0});
}

TEST(MotionFacade, AKeyDragIsOneStepWhenCommittedAndNoneWhenCancelled) {
  Window w;
  w.animate(w.a, {300, 800});
  w.facade->select_key(w.a_uuid, 300, false);
  w.facade->select_key(w.a_uuid, 800, true);
  const model::Document before = w.committed();
  const std::size_t steps = w.steps();

  for (int i = 1; i <= 100; ++i) w.facade->drag_keys(-5.0 * i);
  EXPECT_TRUE(w.preview_open());
  w.facade->end_key_drag(false);
  EXPECT_FALSE(w.preview_open());
  EXPECT_EQ(w.steps(), steps);
  EXPECT_TRUE(model::Document::diff(before, w.committed()).empty());
  EXPECT_EQ(w.key_times(w.a), (std::vector<double>{300, 800}));

  // −500 from a first key at 300 moves by −300.
  for (int i = 1; i <= 100; ++i) w.facade->drag_keys(-5.0 * i);
  w.facade->end_key_drag(true);
  EXPECT_EQ(w.steps(), steps + 1);
  EXPECT_EQ(w.key_times(w.a), (std::vector<double>{0, 500}));
  EXPECT_EQ(w.selected_keys(), (std::vector<KeyRef>{{w.a, 0}, {w.a, 500}}));
  w.undo();
  EXPECT_EQ(w.key_times(w.a), (std::vector<double>{300, 800}));

  // Without selected keys a drag does nothing.
  w.facade->clear_key_selection();
  w.facade->drag_keys(100);
  EXPECT_FALSE(w.preview_open());
  w.facade->end_key_drag(true);
  EXPECT_EQ(w.steps(), steps);
}

TEST(MotionFacade, EasingInAnyCasePlaysTheEasedStretchOnce) {
  Window w;
  w.key(w.a, {0, 1000, 2000});
  const Easing ease_in = *Easing::from_text("ease-in");
  const auto easing_at = [&](double t) {
    const Motion m = *w.motion(w.a);
    for (const auto& track : m.tracks) {
      for (const auto& key : *track.keys) {
        if (key.time == t) return key.easing;
      }
    }
    return Easing{};
  };

  w.facade->select_key(w.a_uuid, 2000, false);
  std::size_t steps = w.steps();
  w.facade->set_easing("no such easing");
  EXPECT_EQ(w.steps(), steps);
  w.facade->set_easing("  Ease-In ");
  EXPECT_EQ(w.steps(), steps + 1);
  EXPECT_EQ(easing_at(2000), ease_in);
  commands::TimelinePlayer p = w.player();
  EXPECT_TRUE(p.playing);
  EXPECT_EQ(p.playhead, 1000);
  EXPECT_EQ(p.play_mode, commands::TimelinePlayer::PlayMode::UntilStop);
  EXPECT_EQ(p.stop_time, 2000);
  // Playing stops on the eased key.
  EXPECT_TRUE(w.facade->tick(1500));
  EXPECT_EQ(w.player().playhead, 2000);
  EXPECT_FALSE(w.player().playing);

  w.facade->select_key(w.a_uuid, 0, false);
  steps = w.steps();
  w.facade->set_easing("EASE-IN");
  EXPECT_EQ(w.steps(), steps + 1);
  EXPECT_EQ(easing_at(0), ease_in);
  EXPECT_FALSE(w.player().playing) << "the first key has no stretch to play";
}

TEST(MotionFacade, MotionPathPointsMoveAsOneStepAndTheRemovalToo) {
  Window w;
  w.key(w.a, {0, 1000, 2000});
  w.facade->select_object(w.a_uuid);
  EXPECT_TRUE(w.facade->motion_paths().empty()) << "no motion path yet";
  std::size_t steps = w.steps();
  ASSERT_TRUE(w.facade->make_motion_path());
  EXPECT_EQ(w.steps(), steps + 1);
  std::vector<ui::motion::MotionPathView> paths = w.facade->motion_paths();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0].uuid, w.a_uuid);
  ASSERT_GE(paths[0].points.size(), 2u);
  const ui::motion::PathPoint first = paths[0].points[1];

  // Switched off, no paths whatever is selected.
  w.facade->toggle_motion_paths();
  EXPECT_TRUE(w.facade->motion_paths().empty());
  w.facade->toggle_motion_paths();

  // A uuid that names nothing opens no preview.
  w.facade->move_path_point("00000000-0000-4000-8000-000000000000", 1, 0, 0);
  EXPECT_FALSE(w.preview_open());

  const model::Document before = w.committed();
  steps = w.steps();
  for (int i = 1; i <= 100; ++i) w.facade->move_path_point(w.a_uuid, 1, first.x + i, first.y);
  EXPECT_TRUE(w.preview_open());
  EXPECT_NEAR(w.facade->motion_paths()[0].points[1].x, first.x + 100, 1e-6);
  w.facade->end_path_point_move(false);
  EXPECT_FALSE(w.preview_open());
  EXPECT_EQ(w.steps(), steps);
  EXPECT_TRUE(model::Document::diff(before, w.committed()).empty());

  for (int i = 1; i <= 100; ++i) w.facade->move_path_point(w.a_uuid, 1, first.x + i, first.y);
  w.facade->end_path_point_move(true);
  EXPECT_EQ(w.steps(), steps + 1);
  EXPECT_NEAR(w.facade->motion_paths()[0].points[1].x, first.x + 100, 1e-6);

  w.facade->remove_motion_path();
  EXPECT_EQ(w.steps(), steps + 2);
  EXPECT_FALSE(w.motion(w.a)->path);
  EXPECT_TRUE(w.facade->motion_paths().empty());
  w.undo();
  EXPECT_TRUE(w.motion(w.a)->path);
}

TEST(MotionFacade, ListenersHearTheFacadesEdits) {
  Window w;
  std::vector<std::uint8_t> heard;
  const std::uint64_t first = w.facade->subscribe([&](std::uint8_t k) { heard.push_back(k); });
  const std::uint64_t second = w.facade->subscribe([](std::uint8_t) {});
  EXPECT_NE(first, second);
  w.facade->seek(10);
  EXPECT_EQ(heard, (std::vector<std::uint8_t>{11, 2}));
}

}  // namespace
}  // namespace app::motion_facade
