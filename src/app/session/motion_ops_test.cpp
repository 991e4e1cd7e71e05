#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/session/session.hpp"
#include "app/session/session_testing.hpp"
#include "commands/cmds/motion.hpp"
#include "commands/geometry.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"

namespace app::session {
namespace {

using fixture::Fixture;
using fixture::Kinds;
using model::NodeId;
using model::motion::Easing;
using model::motion::KeyValue;
using model::motion::Motion;
using model::motion::MotionProperty;
using KeyRef = Session::KeyRef;

const Motion* motion_of(const Session& s, NodeId id) {
  return s.committed().node(id)->node->motion.get();
}

std::vector<double> key_times(const Session& s, NodeId id) {
  const Motion* m = motion_of(s, id);
  return m ? Motion::key_times(*m) : std::vector<double>{};
}

// Keys A at the playhead, through the session.
void key_at(Fixture& f, NodeId id, double ms) {
  SessionTestAccess::player(*f.s).playhead = ms;
  f.s->select_nodes({id});
  ASSERT_TRUE(f.s->add_keyframes());
}

void expect_undo_restores(Session& s, const model::Document& before) {
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(model::Document::diff(before, s.committed()).empty());
}

TEST(SessionKeyframes, DeleteKeys) {
  Fixture f;
  EXPECT_EQ(f.s->delete_keyframes().error(), "No key is selected");
  // The only key of an object without a motion path: the motion goes.
  f.s->select_nodes({f.a});
  const auto first = f.s->add_keyframes();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first);
  ASSERT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 0.0}}));
  const model::Document before = f.s->committed();
  ASSERT_TRUE(f.s->delete_keyframes());
  EXPECT_EQ(motion_of(*f.s, f.a), nullptr);
  EXPECT_TRUE(f.s->player().selected_keyframes.empty());
  EXPECT_EQ(f.s->history().last_step()->label.view(), "Delete keyframe");
  expect_undo_restores(*f.s, before);

  // Keys at two times of one object go in one step; a third stays.
  key_at(f, f.a, 500);
  key_at(f, f.a, 1000);
  SessionTestAccess::player(*f.s).selected_keyframes = {{f.a, 1000}, {f.b, 40}, {f.a, 0}};
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(f.s->delete_keyframes());
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
  EXPECT_EQ(key_times(*f.s, f.a), std::vector<double>{500});
}

TEST(SessionKeyframes, AddKeysAtThePlayhead) {
  Fixture f;
  f.s->select_nodes({});
  EXPECT_EQ(f.s->add_keyframes().error(), "Select an object to animate");
  key_at(f, f.a, 500);
  // Two objects, one keyed at the playhead already: the other gets its key
  // and both keys are selected.
  f.s->select_nodes({f.b, f.a});
  const model::Document before = f.s->committed();
  (void)f.s->take_changes();
  const auto added = f.s->add_keyframes();
  ASSERT_TRUE(added) << added.error();
  EXPECT_FALSE(*added);
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.b, 500}, {f.a, 500}}));
  EXPECT_EQ(key_times(*f.s, f.b), (std::vector<double>{0, 500}));
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "motion.add_keyframe");
  EXPECT_EQ(f.s->take_changes().back(), 11);
  expect_undo_restores(*f.s, before);

  f.s->select_nodes({f.a});
  SessionTestAccess::player(*f.s).selected_keyframes.clear();
  const std::size_t steps = f.s->history().undo_count();
  EXPECT_EQ(f.s->add_keyframes().error(), "There is a key here already");
  EXPECT_EQ(f.s->history().undo_count(), steps);
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 500}}));
}

TEST(SessionKeyframes, EasingWithoutSelectedKeysSkipsTheFirstKey) {
  Fixture f;
  for (const double ms : {0.0, 500.0, 1000.0}) key_at(f, f.a, ms);
  SessionTestAccess::player(*f.s).selected_keyframes.clear();
  const Easing linear{Easing::Linear{}};
  const model::Document before = f.s->committed();
  ASSERT_TRUE(f.s->set_easing(linear));
  for (const auto& track : motion_of(*f.s, f.a)->tracks) {
    ASSERT_EQ(track.keys->size(), 3u);
    EXPECT_NE((*track.keys)[0].easing, linear);
    EXPECT_EQ((*track.keys)[1].easing, linear);
    EXPECT_EQ((*track.keys)[2].easing, linear);
  }
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "motion.ease");
  expect_undo_restores(*f.s, before);
  // Selected keys: only those.
  SessionTestAccess::player(*f.s).selected_keyframes = {{f.a, 0}};
  ASSERT_TRUE(f.s->set_easing(linear));
  EXPECT_EQ((*motion_of(*f.s, f.a)->tracks[0].keys)[0].easing, linear);
  EXPECT_NE((*motion_of(*f.s, f.a)->tracks[0].keys)[1].easing, linear);
}

TEST(SessionKeyframes, KeyValueSelectsTheKeyAndRefusesWhatIsNotFinite) {
  Fixture f;
  SessionTestAccess::player(*f.s).playhead = 300;
  const model::Document before = f.s->committed();
  ASSERT_TRUE(f.s->key_value(f.a, MotionProperty::Rotation, KeyValue::number(45)));
  EXPECT_EQ(Motion::value_at(*motion_of(*f.s, f.a), MotionProperty::Rotation, 300),
            KeyValue::number(45));
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 300}}));
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "motion.value");
  expect_undo_restores(*f.s, before);
  const std::size_t steps = f.s->history().undo_count();
  EXPECT_EQ(f.s->key_value(f.a, MotionProperty::Scale, KeyValue::number(NAN)).error(),
            "the result is not a finite number");
  EXPECT_EQ(f.s->key_value(f.a, 9, KeyValue::number(1)).error(), "That property has no keys");
  EXPECT_EQ(f.s->history().undo_count(), steps);
}

TEST(SessionKeyframes, EveryEditPrunesKeysThatAreGone) {
  Fixture f;
  key_at(f, f.a, 0);
  key_at(f, f.a, 500);
  key_at(f, f.b, 0);
  f.s->select_keyframes({{f.a, 0.0}, {f.a, 500.0}, {f.b, 0.0}});
  // An edit that leaves every key where it was keeps them all.
  ASSERT_TRUE(f.s->commit(f.rename(f.a, "A2"), "test.rename"));
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 0.0}, {f.a, 500.0}, {f.b, 0.0}}));
  // A's key at 500 goes by an edit that is no keyframe command.
  const auto fewer = std::make_shared<const Motion>(Motion::remove_keys_at(*motion_of(*f.s, f.a), 500));
  ASSERT_TRUE(f.s->commit(model::tx::Tx::make("Trim").with(model::tx::TxOp::SetMotion{f.a, fewer}),
                          "test.trim"));
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 0.0}, {f.b, 0.0}}));
  // B goes with its keys.
  ASSERT_TRUE(f.s->apply_labelled_edit(model::tx::Tx::make("Delete").with(model::tx::TxOp::Remove{f.b}),
                                       "Delete"));
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 0.0}}));
}

TEST(SessionKeyframes, DragsPreviewAndCommitAsOneStep) {
  Fixture f;
  key_at(f, f.a, 0);
  key_at(f, f.a, 500);
  // Finishing without a drag changes nothing.
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(f.s->finish_keyframe_drag({}));
  ASSERT_TRUE(f.s->finish_path_point_drag());
  EXPECT_EQ(f.s->history().undo_count(), steps);

  const model::Document before = f.s->committed();
  const std::vector<KeyRef> dragged{{f.a, 500}};
  (void)f.s->take_changes();
  for (const double shift : {100.0, 250.0, 300.0}) ASSERT_TRUE(f.s->drag_keyframes(dragged, shift));
  EXPECT_EQ(f.s->take_changes(), (Kinds{7, 2, 11, 7, 2, 11, 7, 2, 11}));
  EXPECT_TRUE(f.s->history().preview_open());
  EXPECT_EQ(f.s->history().undo_count(), steps);
  const std::uint64_t revision = f.s->revision();
  ASSERT_TRUE(f.s->finish_keyframe_drag({{f.a, 800}}));
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
  EXPECT_EQ(f.s->revision(), revision + 1);
  EXPECT_EQ(key_times(*f.s, f.a), (std::vector<double>{0, 800}));
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 800}}));
  expect_undo_restores(*f.s, before);

  // Onto another key's time: only keys that exist afterwards stay selected.
  ASSERT_TRUE(f.s->drag_keyframes(dragged, -500));
  ASSERT_TRUE(f.s->finish_keyframe_drag({{f.a, 0}, {f.a, 500}}));
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 0}}));

  EXPECT_EQ(f.s->drag_path_point(f.a, 0, 10, 10).error(), "That path has no such point");
  EXPECT_FALSE(f.s->history().preview_open());
}

TEST(SessionKeyframes, PathPointDragMovesThePlaceFromTheObjectsMiddle) {
  Fixture f;
  const auto line = model::motion::path::MotionPath::from_bezpath(
      {geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({100, 0}),
       geom::PathEl::line_to({100, 100})});
  ASSERT_TRUE(f.s->commit(commands::cmds::motion::push_set_motion(
                              model::tx::Tx::make("path"), f.a,
                              Motion::attach_path(Motion{}, line, 1000)),
                          "path"));
  const geom::Rect box = commands::node_world_bounds(f.s->committed(), f.a);
  const geom::Point middle{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
  const model::Document before = f.s->committed();
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(f.s->drag_path_point(f.a, 1, middle.x + 90, middle.y - 10));
  ASSERT_TRUE(f.s->drag_path_point(f.a, 1, middle.x + 150, middle.y - 40));
  EXPECT_EQ(f.s->drag_path_point(f.a, 7, 0, 0).error(), "That path has no such point");
  ASSERT_TRUE(f.s->finish_path_point_drag());
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "motion.path_point");
  const auto places = motion_of(*f.s, f.a)->path->places();
  ASSERT_EQ(places.size(), 3u);
  EXPECT_NEAR(places[1].x, 150, 1e-9);
  EXPECT_NEAR(places[1].y, -40, 1e-9);
  expect_undo_restores(*f.s, before);
}

TEST(SessionTimeline, PropertyEdits) {
  struct Case {
    std::string key;
    double value;
    MotionProperty property;
    double keyed;
  };
  const std::vector<Case> cases = {
      {"m.scale", 500, MotionProperty::Scale, 3.0},
      {"m.scale", 0, MotionProperty::Scale, 0.1},
      {"m.opacity", 150, MotionProperty::Opacity, 1.0},
      {"m.opacity", -20, MotionProperty::Opacity, 0.0},
      {"m.rotation", 30, MotionProperty::Rotation, 30.0},
      {"m.x", 75, MotionProperty::X, 75.0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.s->select_nodes({f.a, f.b});
    SessionTestAccess::player(*f.s).playhead = 200;
    EXPECT_TRUE(f.s->set_motion_number(c.key, true, c.value)) << c.key;
    EXPECT_EQ(Motion::value_at(*motion_of(*f.s, f.a), c.property, 200), KeyValue::number(c.keyed))
        << c.key << " " << c.value;
    EXPECT_EQ(f.s->committed().node(f.b)->node->motion, nullptr);
  }
  // "m.y" keeps the animated x at the playhead; one step for both.
  {
    Fixture f;
    f.s->select_nodes({f.a});
    SessionTestAccess::player(*f.s).playhead = 0;
    ASSERT_TRUE(f.s->set_motion_number("m.x", true, 40));
    const std::size_t steps = f.s->history().undo_count();
    ASSERT_TRUE(f.s->set_motion_number("m.y", true, 12));
    EXPECT_EQ(f.s->history().undo_count(), steps + 1);
    const Motion& m = *motion_of(*f.s, f.a);
    EXPECT_EQ(Motion::value_at(m, MotionProperty::X, 0), KeyValue::number(40));
    EXPECT_EQ(Motion::value_at(m, MotionProperty::Y, 0), KeyValue::number(12));
  }
  // "m.key_time" -1 moves the first selected key to 0 ms.
  {
    Fixture f;
    key_at(f, f.a, 0);
    key_at(f, f.a, 700);
    SessionTestAccess::player(*f.s).selected_keyframes = {{f.a, 700}};
    ASSERT_TRUE(f.s->set_motion_number("m.key_time", true, 0.3));
    EXPECT_EQ(key_times(*f.s, f.a), (std::vector<double>{0, 300}));
    EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 300}}));
    ASSERT_TRUE(f.s->set_motion_number("m.key_time", true, -1));
    EXPECT_EQ(key_times(*f.s, f.a), std::vector<double>{0});
    EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<KeyRef>{{f.a, 0}}));
  }
  // A failed key becomes a note and the timeline goes on.
  {
    Fixture f;
    f.s->select_nodes({f.a});
    EXPECT_TRUE(f.s->set_motion_number("m.rotation", true, INFINITY));
    ASSERT_FALSE(f.s->notes().empty());
    EXPECT_EQ(f.s->notes().front().label, "keyframe");
    EXPECT_EQ(f.s->notes().front().text, "the result is not a finite number");
  }
}

TEST(SessionTimeline, SpeedSwitchesAndUnhandledKeys) {
  struct Speed {
    double value;
    double rate;
  };
  for (const Speed& c : {Speed{1, 0.5}, Speed{7, 1.0}, Speed{0.9, 0.25}, Speed{-3, 0.25},
                         Speed{NAN, 0.25}, Speed{2, 1.0}}) {
    Fixture f;
    SessionTestAccess::player(*f.s).speed = 3;
    EXPECT_TRUE(f.s->set_motion_number("m.speed", true, c.value));
    EXPECT_EQ(f.s->player().speed, c.rate) << c.value;
    EXPECT_EQ(f.s->take_changes(), (Kinds{11, 2}));
  }
  Fixture f;
  SessionTestAccess::player(*f.s).loop = true;
  EXPECT_TRUE(f.s->set_motion_switch("m.loop", true));
  EXPECT_TRUE(f.s->take_changes().empty());
  EXPECT_TRUE(f.s->set_motion_switch("m.loop", false));
  EXPECT_FALSE(f.s->player().loop);
  EXPECT_EQ(f.s->take_changes(), (Kinds{11, 2}));
  EXPECT_TRUE(f.s->set_motion_switch("m.autokey", !f.s->player().auto_key));
  EXPECT_FALSE(f.s->set_motion_switch("m.onion", true));

  f.s->select_nodes({});
  EXPECT_FALSE(f.s->set_motion_number("m.x", true, 5));
  EXPECT_FALSE(f.s->set_motion_number("x", true, 5));
  EXPECT_FALSE(f.s->set_timeline_number("volume", true, 5));
  // Without the commit flag a known key is handled and nothing changes.
  f.s->select_nodes({f.a});
  const std::size_t steps = f.s->history().undo_count();
  EXPECT_TRUE(f.s->set_motion_number("m.scale", false, 50));
  EXPECT_EQ(f.s->history().undo_count(), steps);
}

TEST(SessionTimeline, LengthRunsTheTypedLine) {
  Fixture f;
  f.s->set_mode(commands::AppMode::Motion);
  ASSERT_TRUE(f.s->set_motion_number("m.length", true, 3.2));
  EXPECT_EQ(commands::cmds::motion::timeline_length(f.s->committed(), f.s->current_page()), 3200);
  EXPECT_TRUE(f.s->set_motion_number("m.length", true, -4));
  ASSERT_FALSE(f.s->notes().empty());
  EXPECT_EQ(f.s->notes().front().label, "length");
}

}  // namespace
}  // namespace app::session
