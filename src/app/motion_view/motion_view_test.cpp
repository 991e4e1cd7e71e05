#include "app/motion_view/motion_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/session/session_testing.hpp"
#include "app/shared/shared.hpp"
#include "app/window/command_ops.hpp"
#include "commands/cmds/motion.hpp"
#include "model/motion/easing.hpp"
#include "model/motion/track.hpp"
#include "model/node.hpp"

namespace app::motion_view {
namespace {

using model::NodeId;
using model::motion::Easing;
using model::motion::KeyValue;
using model::motion::Motion;
using model::motion::MotionProperty;
using session::fixture::Fixture;
using namespace ui::props;

// `motion` given to `id` as one step.
void animate(Fixture& f, NodeId id, Motion motion) {
  model::tx::Tx tx = commands::cmds::motion::push_set_motion(model::tx::Tx::make("Animate"), id,
                                                             std::move(motion));
  ASSERT_TRUE(f.s->commit(std::move(tx), "test.animate"));
}

Motion keyed(Motion m, MotionProperty p, double t, KeyValue v, std::optional<Easing> e = {}) {
  return Motion::set_key(m, p, v, std::move(e), t);
}

std::vector<std::string> headings(const MotionPanel& panel) {
  std::vector<std::string> out;
  for (const PanelSection& s : panel.sections) out.push_back(s.heading);
  return out;
}

const PanelSection& section(const MotionPanel& panel, std::string_view heading) {
  for (const PanelSection& s : panel.sections) {
    if (s.heading == heading) return s;
  }
  static const PanelSection kNone;
  ADD_FAILURE() << "no section " << heading;
  return kNone;
}

TEST(MotionPanel, TimingAloneWithoutASelection) {
  Fixture f;
  f.s->select_nodes({});
  struct Case {
    double speed;
    std::size_t selected;
  } const cases[] = {{0.25, 0}, {0.5, 1}, {1.0, 2}, {2.0, 2}};
  for (const Case& c : cases) {
    app::session::SessionTestAccess::player(*f.s).speed = c.speed;
    const MotionPanel panel = build_panel(*f.s);
    EXPECT_EQ(panel.title, "Timing");
    ASSERT_EQ(headings(panel), std::vector<std::string>{"TIMING"});
    const auto& rows = panel.sections[0].rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(std::get<NumberRow>(rows[0]), (NumberRow{"Length", "s", "m.length", 2.4}));
    EXPECT_EQ(std::get<SegmentedRow>(rows[1]),
              (SegmentedRow{"Speed", {"0.25\u00d7", "0.5\u00d7", "1\u00d7"}, "m.speed", c.selected}))
        << c.speed;
    EXPECT_EQ(std::get<ToggleRow>(rows[2]), (ToggleRow{"Loop", "m.loop", f.s->player().loop}));
    EXPECT_EQ(std::get<ToggleRow>(rows[3]),
              (ToggleRow{"Auto-key", "m.autokey", f.s->player().auto_key}));
  }
}

TEST(MotionPanel, AnObjectWithoutMotionShowsItsRestingValues) {
  Fixture f;
  f.s->select_nodes({f.a});
  const MotionPanel panel = build_panel(*f.s);
  EXPECT_EQ(panel.title, "Animation \u00b7 A");
  ASSERT_EQ(headings(panel),
            (std::vector<std::string>{"AT THE PLAYHEAD \u00b7 0.00 S", "TIMING"}));
  const auto& rows = panel.sections[0].rows;
  EXPECT_EQ(std::get<PairRow>(rows[0]), (PairRow{"X", "m.x", "Y", "m.y", 0, 0}));
  EXPECT_EQ(std::get<NumberRow>(rows[1]), (NumberRow{"Rotation", "\u00b0", "m.rotation", 0}));
  EXPECT_EQ(std::get<NumberRow>(rows[2]), (NumberRow{"Opacity", "%", "m.opacity", 100}));
  EXPECT_EQ(std::get<NumberRow>(rows[3]), (NumberRow{"Scale", "%", "m.scale", 100}));
}

TEST(MotionPanel, TwoAnimatedPropertiesWithASelectedKey) {
  Fixture f;
  Motion m;
  m = keyed(m, MotionProperty::X, 0, KeyValue::number(0));
  m = keyed(m, MotionProperty::X, 1234, KeyValue::number(100), Easing::bounce());
  m = keyed(m, MotionProperty::Opacity, 0, KeyValue::number(1));
  m = keyed(m, MotionProperty::Opacity, 2000, KeyValue::number(0.5),
            Easing::cubic_bezier(0.1, 0.2, 0.3, 0.4));
  animate(f, f.a, m);
  f.s->select_nodes({f.a});
  app::session::SessionTestAccess::player(*f.s).playhead = 1234;
  f.s->select_keyframes({{f.a, 2000}});

  const MotionPanel panel = build_panel(*f.s);
  ASSERT_EQ(headings(panel), (std::vector<std::string>{"KEYFRAMES \u00b7 A", "SELECTED KEY",
                                                       "AT THE PLAYHEAD \u00b7 1.23 S", "TIMING"}));
  const auto& keys = std::get<KeyListRow>(section(panel, "KEYFRAMES \u00b7 A").rows.at(0));
  EXPECT_EQ(keys.entries,
            (std::vector<KeyListEntry>{
                {"Key 1 \u00b7 start", "0.00 s", "motion.pick_key:0"},
                {"Key 2 \u00b7 bounce", "1.23 s", "motion.pick_key:1"},
                {"Key 3 \u00b7 cubic-bezier(0.1,0.2,0.3,0.4)", "2.00 s", "motion.pick_key:2"}}));

  const auto& selected = section(panel, "SELECTED KEY").rows;
  EXPECT_EQ(std::get<NumberRow>(selected.at(0)), (NumberRow{"Time", "s", "m.key_time", 2.0}));
  const ChoiceRow& easing = std::get<ChoiceRow>(selected.at(1));
  EXPECT_EQ(easing.options,
            (std::vector<std::string>{"Linear", "Ease out", "In-out", "Spring", "Bounce"}));
  EXPECT_EQ(easing.key, "m.ease");
  EXPECT_EQ(easing.selected, 0u) << "an easing that is no preset shows Linear";

  f.s->select_keyframes({{f.a, 1234}});
  const MotionPanel rebuilt = build_panel(*f.s);  // the rows below point into it
  const auto& again = section(rebuilt, "SELECTED KEY").rows;
  EXPECT_EQ(std::get<NumberRow>(again.at(0)).value, 1.23);
  EXPECT_EQ(std::get<ChoiceRow>(again.at(1)).selected, 4u);

  const auto& now = section(panel, "AT THE PLAYHEAD \u00b7 1.23 S").rows;
  EXPECT_EQ(std::get<PairRow>(now.at(0)).first_value, 100);
  const double opacity = std::get<NumberRow>(now.at(2)).value;
  EXPECT_GT(opacity, 50);
  EXPECT_LT(opacity, 100);
}

TEST(MotionPanel, KeysWithinAMillisecondAreOneAndTheFirstEasesFirst) {
  Fixture f;
  Motion m;
  m = keyed(m, MotionProperty::X, 0, KeyValue::number(0));
  m = keyed(m, MotionProperty::Y, 0.5, KeyValue::number(0));
  m = keyed(m, MotionProperty::X, 1000, KeyValue::number(10));
  animate(f, f.a, m);
  f.s->select_nodes({f.a});
  f.s->select_keyframes({{f.a, 0.4}});
  const MotionPanel panel = build_panel(*f.s);
  EXPECT_EQ(std::get<KeyListRow>(panel.sections.at(0).rows.at(0)).entries.size(), 2u);
  EXPECT_EQ(std::get<ChoiceRow>(section(panel, "SELECTED KEY").rows.at(1)).key, "m.ease_first");
}

// Every key a row carries is one the Properties edit path applies: sending
// a new value under it changes the document or the player.
TEST(MotionPanel, EveryRowKeyIsAppliedByThePropertiesEdit) {
  Fixture f;
  Motion m;
  for (double t : {0.0, 1000.0}) m = keyed(m, MotionProperty::X, t, KeyValue::number(t));
  animate(f, f.a, m);
  f.s->select_nodes({f.a});
  app::session::SessionTestAccess::player(*f.s).playhead = 1000;
  f.s->set_mode(commands::AppMode::Motion);
  auto handle = shared::SharedHandle::make(std::move(f.s));
  const auto state = [&] {
    return handle->read([](const session::Session& s) {
      const commands::TimelinePlayer& p = s.player();
      return std::tuple{s.history().undo_count(), p.speed, p.loop, p.auto_key,
                        p.selected_keyframes};
    });
  };
  for (const auto& selected : {std::pair{1000.0, true}, std::pair{0.0, false}}) {
    handle->edit([&](session::Session& s) { s.select_keyframes({{f.a, selected.first}}); });
    const MotionPanel panel = handle->read([](const session::Session& s) { return build_panel(s); });
    for (const PanelSection& section : panel.sections) {
      for (const PanelRow& row : section.rows) {
        std::vector<std::pair<std::string, window::MotionValue>> edits;
        if (const auto* r = std::get_if<PairRow>(&row)) {
          edits = {{r->first_key, r->first_value + 7}, {r->second_key, r->second_value + 7}};
        } else if (const auto* r = std::get_if<NumberRow>(&row)) {
          edits = {{r->key, r->value + 3}};
        } else if (const auto* r = std::get_if<ChoiceRow>(&row)) {
          edits = {{r->key, window::Choice{static_cast<unsigned>(r->selected == 4 ? 3 : 4)}}};
        } else if (const auto* r = std::get_if<SegmentedRow>(&row)) {
          edits = {{r->key, window::Choice{static_cast<unsigned>(r->selected == 0 ? 1 : 0)}}};
        } else if (const auto* r = std::get_if<ToggleRow>(&row)) {
          edits = {{r->key, !r->value}};
        }
        for (const auto& [key, value] : edits) {
          if (!selected.second && key == "m.key_time") continue;  // the first key stays at 0
          const auto before = state();
          window::edit_motion_property(*handle, key, value);
          EXPECT_NE(state(), before) << key;
        }
      }
    }
  }
}

TEST(MotionSummary, ThePartsAnAnimationHas) {
  const Motion none;
  Motion opacity = keyed(keyed(none, MotionProperty::Opacity, 0, KeyValue::number(0)),
                         MotionProperty::Opacity, 1000, KeyValue::number(1), Easing::linear());
  Motion red = keyed(none, MotionProperty::Colour, 0, KeyValue::colour({1.0f, 0.0f, 0.0f, 1.0f}));
  Motion moving = keyed(keyed(none, MotionProperty::X, 0, KeyValue::number(10)),
                        MotionProperty::Rotation, 0, KeyValue::number(44.5));
  moving = keyed(moving, MotionProperty::Scale, 0, KeyValue::number(1.5));
  struct Case {
    const Motion* motion;
    double ms;
    std::string text;
  } const cases[] = {
      {&none, 0, "no keys"},
      {&opacity, 500, "opacity 50%"},
      {&red, 0, "#ff0000"},
      {&moving, 0, "x 10 \u00b7 y 0 \u00b7 45\u00b0 \u00b7 150%"},
  };
  for (const Case& c : cases) EXPECT_EQ(values_at(*c.motion, c.ms), c.text);
}

TEST(MotionPickKey, SelectsTheKeyAndMovesThePlayhead) {
  Fixture f;
  Motion m;
  for (double t : {0.0, 600.0, 1200.0}) m = keyed(m, MotionProperty::X, t, KeyValue::number(t));
  animate(f, f.a, m);
  f.s->select_nodes({f.a});
  app::session::SessionTestAccess::player(*f.s).playhead = 50;
  (void)f.s->take_changes();

  pick_key(*f.s, 3);
  EXPECT_TRUE(f.s->player().selected_keyframes.empty());
  EXPECT_EQ(f.s->player().playhead, 50);
  EXPECT_TRUE(f.s->take_changes().empty());

  app::session::SessionTestAccess::player(*f.s).playing = true;
  pick_key(*f.s, 1);
  EXPECT_EQ(f.s->player().selected_keyframes, (std::vector<std::pair<NodeId, double>>{{f.a, 600}}));
  EXPECT_EQ(f.s->player().playhead, 600);
  EXPECT_FALSE(f.s->player().playing);
  EXPECT_EQ(session::fixture::delivered(f.s->take_changes()), (session::fixture::Kinds{11, 2}));

  f.s->select_nodes({f.b});
  pick_key(*f.s, 0);
  EXPECT_EQ(f.s->player().playhead, 600) << "B has no motion";
}

}  // namespace
}  // namespace app::motion_view
