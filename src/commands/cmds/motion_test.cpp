#include "commands/cmds/motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "commands/line.hpp"
#include "commands/test_support.hpp"
#include "model/motion/length_setting.hpp"
#include "model/tx/apply.hpp"

namespace commands::cmds::motion {
namespace {

using namespace commands::testing;
using model::motion::Easing;
using model::motion::Keyframe;
using model::motion::Track;
using model::paint::Rgba;
using model::tx::Tx;
using model::tx::TxOp;
using Tag = model::NodeKind::Tag;
using P = MotionProperty;

struct Key {
  double time;
  double value;
  Easing easing = Easing::linear();
};

Motion motion_with(std::initializer_list<std::pair<MotionProperty, std::vector<Key>>> tracks) {
  Motion m;
  for (const auto& [property, keys] : tracks) {
    std::vector<Keyframe> list;
    for (const Key& k : keys) list.push_back(Keyframe{k.easing, KeyValue::number(k.value), k.time});
    m.tracks.push_back(Track{std::make_shared<const std::vector<Keyframe>>(list), property});
  }
  return m;
}

model::Node animated(model::Node node, Motion motion) {
  node.motion = std::make_shared<const Motion>(std::move(motion));
  return node;
}

// (time, number) of each key of one track; empty without the track.
std::vector<std::pair<double, double>> keys_of(const Motion& m, MotionProperty p) {
  std::vector<std::pair<double, double>> out;
  if (const Track* t = Motion::track(m, p)) {
    for (const Keyframe& k : *t->keys) {
      out.emplace_back(k.time, k.value.as_number() ? *k.value.as_number() : NAN);
    }
  }
  return out;
}
using Keys = std::vector<std::pair<double, double>>;

CommandContext motion_context(const Document& doc, std::vector<NodeId> selection,
                              double playhead = 0.0) {
  CommandContext ctx = context(doc, std::move(selection));
  ctx.mode = AppMode::Motion;
  ctx.player.playhead = playhead;
  return ctx;
}

// Runs a typed line: the refusal text, or "ran" with the edit applied.
std::string run(Document& doc, const CommandContext& ctx, std::string_view text) {
  const auto r = registry::run_line(registry::registry(), text, ctx);
  if (const auto* failure = std::get_if<registry::LineFailure>(&r)) {
    if (const auto* f = std::get_if<registry::LineError::Failed>(&failure->error.error)) {
      return message(f->error);
    }
    return failure->error.fmt();
  }
  if (const auto* out = std::get_if<registry::LineOutcome>(&r)) {
    model::testing::must_apply(doc, out->tx);
    return "ran";
  }
  return "nothing";
}

const Motion& motion_in(const Document& doc, NodeId id) {
  static const Motion kNone;
  const auto& m = doc.node(id)->node->motion;
  return m ? *m : kNone;
}

bool has_motion(const Document& doc, NodeId id) {
  return doc.node(id)->node->motion != nullptr;
}

// --- Keyframes -----------------------------------------------------------------

TEST(MotionKeyframes, AddKeyframeTakesValuesFromTheMotion) {
  const Motion ramp = motion_with({{P::X, {{0, 0}, {1000, 100}}}});
  const Motion late = motion_with({{P::X, {{500, 40}, {1000, 100}}}});
  struct Case {
    const char* name;
    std::optional<Motion> before;
    double playhead;
    std::string_view line;
    MotionProperty property;
    Keys keys;
  };
  const Case cases[] = {
      {"unanimated, late", std::nullopt, 2000, "keyframe", P::X, {{0, 0}, {2000, 0}}},
      {"unanimated, scale", std::nullopt, 2000, "keyframe", P::Scale, {{0, 1}, {2000, 1}}},
      {"unanimated, opacity", std::nullopt, 2000, "keyframe", P::Opacity, {{0, 1}, {2000, 1}}},
      {"unanimated, no turn", std::nullopt, 2000, "keyframe", P::Rotation, {}},
      {"under a millisecond", std::nullopt, 0.5, "keyframe", P::Y, {{0.5, 0}}},
      {"relative", std::nullopt, 1000, "keyframe at +500ms", P::X, {{0, 0}, {1500, 0}}},
      {"never before 0", std::nullopt, 1000, "keyframe at -5s", P::X, {{0, 0}}},
      {"inside a segment", ramp, 250, "keyframe", P::X, {{0, 0}, {250, 25}, {1000, 100}}},
      {"after the last key", ramp, 1500, "keyframe", P::X, {{0, 0}, {1000, 100}, {1500, 100}}},
      {"before the first key", late, 200, "keyframe", P::X, {{200, 40}, {500, 40}, {1000, 100}}},
      {"animated: only its tracks", ramp, 250, "keyframe", P::Y, {}},
  };
  for (const Case& c : cases) {
    Document doc;
    model::Node node = node_of(Tag::Rect, "r");
    if (c.before) node = animated(node, *c.before);
    const NodeId id = add(doc, doc.pages[0].id, node);
    EXPECT_EQ(run(doc, motion_context(doc, {id}, c.playhead), c.line), "ran") << c.name;
    EXPECT_EQ(keys_of(motion_in(doc, id), c.property), c.keys) << c.name;
  }
}

TEST(MotionKeyframes, AddKeyframeRefusesWhereKeysAre) {
  Document doc;
  const NodeId plain = add(doc, doc.pages[0].id, node_of(Tag::Rect, "plain"));
  Motion on_path = motion_with({{P::Path, {{0, 0}, {1000, 1}}}});
  const NodeId follower = add(doc, doc.pages[0].id, animated(node_of(Tag::Rect, "f"), on_path));
  EXPECT_EQ(run(doc, motion_context(doc, {plain}, 2000), "keyframe"), "ran");
  const std::string kHere = "there is a key here already";
  EXPECT_EQ(run(doc, motion_context(doc, {plain}, 2000), "keyframe"), kHere);
  EXPECT_EQ(run(doc, motion_context(doc, {plain}, 2000.6), "keyframe"), kHere);
  EXPECT_EQ(run(doc, motion_context(doc, {plain}, 1999.4), "keyframe"), kHere);
  EXPECT_EQ(run(doc, motion_context(doc, {follower}, 500), "keyframe"), kHere);
  EXPECT_EQ(run(doc, motion_context(doc, {}, 500), "keyframe"), "needs#0 motion.add_keyframe Selection");
  // A time past every number cannot be keyed.
  const std::vector<value::CommandArg> endless{
      {"t", {value::ArgValue::Duration{INFINITY, value::RelOp::Add}}}};
  EXPECT_EQ(message(add_keyframe(motion_context(doc, {plain}), endless).error()),
            "the result is not a finite number");
}

TEST(MotionKeyframes, InterpolatesAsTheLaterKeyEases) {
  const auto colour_motion = [](Easing easing) {
    Motion m;
    const std::vector<Keyframe> keys{
        Keyframe{Easing::linear(), KeyValue::colour(Rgba{1, 0, 0, 1}), 0.0},
        Keyframe{easing, KeyValue::colour(Rgba{0, 0, 1, 0}), 1000.0}};
    m.tracks.push_back(Track{std::make_shared<const std::vector<Keyframe>>(keys), P::Colour});
    return m;
  };
  const Easing spring = Easing::spring(2.0, 12.0);
  {
    // A fade to transparent blue never turns blue: the colour is weighted
    // by alpha.
    const Motion m = colour_motion(Easing::linear());
    const Rgba c = *value_or_rest(m, P::Colour, 500).as_colour();
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 0.5f);
  }
  // A spring carries numbers past the later key, colours stay within 0..1.
  const Motion numbers = motion_with({{P::X, {{0, 0}, {1000, 100, spring}}}});
  const Motion colours = colour_motion(spring);
  bool overshot = false;
  for (double t = 0; t <= 1000; t += 10) {
    overshot = overshot || *value_or_rest(numbers, P::X, t).as_number() > 100.0;
    const Rgba c = *value_or_rest(colours, P::Colour, t).as_colour();
    for (float channel : {c.r, c.g, c.b, c.a}) {
      EXPECT_GE(channel, 0.0f) << t;
      EXPECT_LE(channel, 1.0f) << t;
    }
  }
  EXPECT_TRUE(overshot);

  // Resting values where there is no key; one key holds at every time.
  const Motion single = motion_with({{P::Opacity, {{400, 0.3}}}});
  struct Case {
    MotionProperty property;
    double time;
    double value;
  };
  const Case cases[] = {{P::X, 50, 0},          {P::Scale, 50, 1},      {P::Opacity, 0, 0.3},
                        {P::Opacity, 9000, 0.3}, {P::Rotation, 50, 0},   {P::Path, 50, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(*value_or_rest(single, c.property, c.time).as_number(), c.value)
        << MotionProperty::name(c.property);
  }
  EXPECT_EQ(*value_or_rest(single, P::Colour, 0).as_colour(), (Rgba{0, 0, 0, 1}));

  // Keys within 1 ms are one: setting at 1000.9 replaces the key at 1000.
  const std::pair<MotionProperty, KeyValue> entry{P::X, KeyValue::number(7)};
  EXPECT_EQ(keys_of(set_keys_at(numbers, std::span(&entry, 1), 1000.9), P::X),
            (Keys{{0, 0}, {1000, 7}}));
  EXPECT_EQ(keys_of(set_keys_at(numbers, std::span(&entry, 1), 1001), P::X),
            (Keys{{0, 0}, {1000, 100}, {1001, 7}}));
  // A new track starts from rest at 0, unless the key is at 0 itself.
  EXPECT_EQ(keys_of(set_keys_at(Motion{}, std::span(&entry, 1), 300), P::X),
            (Keys{{0, 0}, {300, 7}}));
  EXPECT_EQ(keys_of(set_keys_at(Motion{}, std::span(&entry, 1), 0.9), P::X), (Keys{{0.9, 7}}));
}

TEST(MotionKeyframes, MovesAndDeletesSelectedKeys) {
  struct Case {
    const char* name;
    Keys before;
    std::vector<double> selected;
    std::string_view line;
    Keys after;
  };
  const Case cases[] = {
      {"to 0", {{400, 1}, {900, 2}}, {400, 900}, "key to 0ms", {{0, 1}, {500, 2}}},
      {"later", {{400, 1}, {900, 2}}, {400, 900}, "key to +100ms", {{500, 1}, {1000, 2}}},
      // The later key moves first, so the earlier one does not land on it.
      {"onto each other", {{400, 1}, {500, 2}}, {400, 500}, "key to +100ms", {{500, 1}, {600, 2}}},
      {"replaces", {{400, 1}, {900, 2}}, {400}, "move key to 900.5ms", {{900.5, 1}}},
      {"never before 0", {{400, 1}, {900, 2}}, {900, 400}, "key to -1s", {{0, 1}, {500, 2}}},
      {"delete", {{400, 1}, {900, 2}}, {900}, "delete key", {{400, 1}}},
  };
  for (const Case& c : cases) {
    Document doc;
    std::vector<Key> keys;
    for (const auto& [t, v] : c.before) keys.push_back({t, v});
    const NodeId id = add(doc, doc.pages[0].id,
                          animated(node_of(Tag::Rect), motion_with({{P::X, keys}})));
    CommandContext ctx = motion_context(doc, {id});
    for (double t : c.selected) ctx.player.selected_keyframes.emplace_back(id, t);
    EXPECT_EQ(run(doc, ctx, c.line), "ran") << c.name;
    EXPECT_EQ(keys_of(motion_in(doc, id), P::X), c.after) << c.name;
  }
}

TEST(MotionKeyframes, KeysAtThePlayheadWithoutSelectedKeys) {
  Document doc;
  const Motion two = motion_with({{P::X, {{0, 0}, {1000, 5}}}, {P::Y, {{1000, 1}}}});
  const NodeId a = add(doc, doc.pages[0].id, animated(node_of(Tag::Rect, "a"), two));
  const NodeId b = add(doc, doc.pages[0].id, animated(node_of(Tag::Rect, "b"), two));
  const NodeId c = add(doc, doc.pages[0].id,
                       animated(node_of(Tag::Rect, "c"), motion_with({{P::X, {{999, 1}}}})));
  // Within 1 ms of the playhead: 999.6 to 1000 is, 999 to 1000 is not.
  EXPECT_EQ(keyed_at(motion_context(doc, {}, 999.6), a), (KeyRef{a, 1000}));
  EXPECT_EQ(keyed_at(motion_context(doc, {}, 1000), c), std::nullopt);
  EXPECT_EQ(keyed_at(motion_context(doc, {}, 999.5), c), (KeyRef{c, 999}));

  EXPECT_EQ(run(doc, motion_context(doc, {a, b, c}, 1000.4), "delete key"), "ran");
  for (NodeId id : {a, b}) {
    EXPECT_EQ(keys_of(motion_in(doc, id), P::X), (Keys{{0, 0}}));
    EXPECT_EQ(Motion::track(motion_in(doc, id), P::Y), nullptr);
  }
  EXPECT_EQ(keys_of(motion_in(doc, c), P::X), (Keys{{999, 1}}));
  // The last key of the last track leaves no motion at all.
  EXPECT_EQ(run(doc, motion_context(doc, {a}, 0), "delete keyframe"), "ran");
  EXPECT_FALSE(has_motion(doc, a));

  const std::string none = "select a key first";
  EXPECT_EQ(run(doc, motion_context(doc, {a}, 500), "key to 0ms"), none);
  EXPECT_EQ(run(doc, motion_context(doc, {a}, 500), "delete key"), "no key to delete");
  // Selected keys of objects that are gone count for nothing.
  CommandContext gone = motion_context(doc, {b}, 0);
  gone.player.selected_keyframes = {{NodeId(999999), 0.0}};
  EXPECT_EQ(run(doc, gone, "delete key"), "no key to delete");
}

TEST(MotionKeyframes, EasesKeysAfterTheFirst) {
  Document doc;
  const Motion m = motion_with({{P::X, {{0, 0}, {500, 1}, {1000, 2}}}, {P::Y, {{500, 3}}}});
  const NodeId id = add(doc, doc.pages[0].id, animated(node_of(Tag::Rect, "a"), m));
  const NodeId still = add(doc, doc.pages[0].id, node_of(Tag::Rect, "still"));
  const auto easings = [&](MotionProperty p) {
    std::vector<Easing> out;
    for (const Keyframe& k : *Motion::track(motion_in(doc, id), p)->keys) out.push_back(k.easing);
    return out;
  };
  const Easing in_out = *Easing::from_word("in-out");
  ASSERT_EQ(run(doc, motion_context(doc, {id}), "ease in-out"), "ran");
  EXPECT_EQ(easings(P::X), (std::vector<Easing>{Easing::linear(), in_out, in_out}));
  EXPECT_EQ(easings(P::Y), (std::vector<Easing>{in_out}));

  // Selected keys: only those.
  CommandContext ctx = motion_context(doc, {still});
  ctx.player.selected_keyframes = {{id, 1000.2}};
  ASSERT_EQ(run(doc, ctx, "ease linear"), "ran");
  EXPECT_EQ(easings(P::X), (std::vector<Easing>{Easing::linear(), in_out, Easing::linear()}));

  const std::vector<value::CommandArg> wobble{
      {"e", {value::ArgValue::Easing{{value::EasingArg::Keyword{"wobble"}}}}}};
  EXPECT_EQ(message(ease(motion_context(doc, {id}), wobble).error()), "no such easing");
  const std::vector<value::CommandArg> endless{
      {"e", {value::ArgValue::Easing{{value::EasingArg::Spring{INFINITY, 1}}}}}};
  EXPECT_EQ(message(ease(motion_context(doc, {id}), endless).error()),
            "the result is not a finite number");
  EXPECT_EQ(run(doc, motion_context(doc, {still}), "ease linear"), "nothing is animated");
  const auto bare = std::vector<value::CommandArg>{};
  EXPECT_EQ(message(ease(motion_context(doc, {id}), bare).error()), "which easing?");
  // The operation with no keys gives an empty edit.
  EXPECT_TRUE(ease_keys(motion_context(doc, {}), {}, in_out).ops.empty());
}

TEST(MotionKeyframes, OperationsForTheTimeline) {
  Document doc;
  const NodeId id = add(doc, doc.pages[0].id, node_of(Tag::Rect, "a"));
  const CommandContext ctx = motion_context(doc, {}, 300);
  const Tx tx = set_key_value(ctx, id, P::Rotation, KeyValue::number(45));
  EXPECT_EQ(std::string(tx.label.view()), "Keyframe value");
  model::testing::must_apply(doc, tx);
  EXPECT_EQ(keys_of(motion_in(doc, id), P::Rotation), (Keys{{0, 0}, {300, 45}}));
  // A value that is not a number is never keyed.
  const Tx bad = set_key_value(motion_context(doc, {}, 300), id, P::Rotation,
                               KeyValue::number(INFINITY));
  model::testing::must_apply(doc, bad);
  EXPECT_EQ(keys_of(motion_in(doc, id), P::Rotation), (Keys{{0, 0}, {300, 45}}));
  // Objects that are gone are left out, so the edit still applies.
  const NodeId missing(999999);
  EXPECT_TRUE(add_keys_at(ctx, std::vector{missing}, 100).ops.empty());
  EXPECT_TRUE(move_keys(ctx, std::vector<KeyRef>{{missing, 0}}, 100).ops.empty());
}

// --- Motion paths ------------------------------------------------------------------

model::Node line_path(std::string_view name, geom::Affine transform = {}) {
  geom::BezPath p{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({100, 0}),
                  geom::PathEl::line_to({100, 50})};
  return node_of(model::NodeKind::path(std::move(p)), name, transform);
}

TEST(MotionPaths, FollowTiming) {
  struct Case {
    const char* name;
    std::optional<Motion> follower;
    Keys progress;
  };
  const Case cases[] = {
      {"no keys", std::nullopt, {{0, 0}, {1000, 1}}},
      {"keys from 500 to 2000", motion_with({{P::X, {{500, 0}, {2000, 9}}}}), {{500, 0}, {2500, 1}}},
      {"a key at 0 only", motion_with({{P::X, {{0, 3}}}}), {{0, 0}, {1000, 1}}},
  };
  for (const Case& c : cases) {
    Document doc;
    const NodeId shape = add(doc, doc.pages[0].id, line_path("line", geom::Affine::translate(5, 7)));
    model::Node rect = node_of(Tag::Rect, "r");
    if (c.follower) rect = animated(rect, *c.follower);
    const NodeId r = add(doc, doc.pages[0].id, rect);
    ASSERT_EQ(run(doc, motion_context(doc, {r, shape}), "follow path"), "ran") << c.name;
    const Motion& m = motion_in(doc, r);
    EXPECT_EQ(keys_of(m, P::Path), c.progress) << c.name;
    ASSERT_TRUE(m.path) << c.name;
    EXPECT_DOUBLE_EQ(m.path->total_length(), 150.0) << c.name;
    EXPECT_FALSE(has_motion(doc, shape)) << c.name;
  }
}

TEST(MotionPaths, FollowChoosesTheShape) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId first = add(doc, page, line_path("first"));
  const NodeId second = add(doc, page, line_path("second"));
  const NodeId rect = add(doc, page, node_of(Tag::Rect, "rect"));
  const NodeId ellipse = add(doc, page, node_of(Tag::Ellipse, "ellipse"));
  const NodeId moving = add(doc, page, animated(line_path("moving"), motion_with({{P::X, {{0, 1}}}})));
  const geom::BezPath dot{geom::PathEl::move_to({3, 3})};
  const NodeId point = add(doc, page, node_of(model::NodeKind::path(dot), "dot"));

  ASSERT_EQ(run(doc, motion_context(doc, {first, second}), "follow the path"), "ran");
  EXPECT_FALSE(has_motion(doc, first));
  EXPECT_TRUE(motion_in(doc, second).path);

  const std::string none = "select the shape to follow, and the object that follows it";
  EXPECT_EQ(run(doc, motion_context(doc, {rect, ellipse}), "follow path"), none);
  EXPECT_EQ(run(doc, motion_context(doc, {moving, second}), "follow path"), none);
  EXPECT_EQ(run(doc, motion_context(doc, {first}), "follow path"),
            "select the object that follows it as well");
  EXPECT_EQ(run(doc, motion_context(doc, {point, rect}), "follow path"),
            "that shape has no line to follow");

  // Following again replaces the earlier path and progress keys.
  ASSERT_EQ(run(doc, motion_context(doc, {first, rect}), "follow path"), "ran");
  const auto earlier = motion_in(doc, rect).path;
  ASSERT_EQ(run(doc, motion_context(doc, {rect}), "path point 2 300 0"), "ran");
  ASSERT_EQ(run(doc, motion_context(doc, {first, rect}), "follow path"), "ran");
  EXPECT_EQ(motion_in(doc, rect).path, earlier);
  EXPECT_EQ(keys_of(motion_in(doc, rect), P::Path), (Keys{{0, 0}, {1000, 1}}));
}

TEST(MotionPaths, RemoveAndMovePoints) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId shape = add(doc, page, line_path("line"));
  const NodeId a = add(doc, page, node_of(Tag::Rect, "a"));
  const NodeId b = add(doc, page, animated(node_of(Tag::Rect, "b"), motion_with({{P::X, {{0, 1}}}})));
  const NodeId plain = add(doc, page, node_of(Tag::Rect, "plain"));
  ASSERT_EQ(run(doc, motion_context(doc, {shape, a, b}), "follow path"), "ran");

  struct Case {
    std::string_view line;
    std::string out;
  };
  const Case refusals[] = {
      {"path point 0 1 1", "points count from 1"},
      {"path point 1.5 1 1", "points count from 1"},
      {"path point -1 1 1", "points count from 1"},
      {"path point 7 1 1", "that path has no such point"},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(run(doc, motion_context(doc, {a, plain}), c.line), c.out) << c.line;
  }
  // A missing y is asked for before the point number is checked.
  const std::vector<value::CommandArg> no_y{{"i", {value::ArgValue::Number{0}}},
                                            {"x", {value::ArgValue::Number{1}}}};
  EXPECT_EQ(message(path_point(motion_context(doc, {a}), no_y).error()), "which y?");
  EXPECT_TRUE(move_path_point(motion_context(doc, {}), std::vector{a}, 6, 1, 1).ops.empty());

  // Point 1 is the start; only targets with a path move.
  ASSERT_EQ(run(doc, motion_context(doc, {a, plain}), "path point 1 10 20"), "ran");
  EXPECT_EQ(motion_in(doc, a).path->anchors().front(), (geom::Point{10, 20}));
  EXPECT_FALSE(has_motion(doc, plain));

  // Removing the path keeps other tracks; a path-only motion becomes none.
  ASSERT_EQ(run(doc, motion_context(doc, {a, b, plain}), "remove motion path"), "ran");
  EXPECT_FALSE(has_motion(doc, a));
  EXPECT_EQ(keys_of(motion_in(doc, b), P::X), (Keys{{0, 1}}));
  EXPECT_EQ(Motion::track(motion_in(doc, b), P::Path), nullptr);
  EXPECT_EQ(run(doc, motion_context(doc, {a, b}), "delete motion path"),
            "there is no motion path");
}

TEST(MotionPaths, MakePathFromKeyedPlaces) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const Motion two_places = motion_with({{P::X, {{0, 0}, {1000, 100}}}, {P::Y, {{0, 0}}}});
  const Motion one_place = motion_with({{P::X, {{0, 5}, {1000, 5}}}});
  const NodeId ready = add(doc, page, animated(node_of(Tag::Rect, "ready"), two_places));
  const NodeId still = add(doc, page, node_of(Tag::Rect, "still"));
  const NodeId same = add(doc, page, animated(node_of(Tag::Rect, "same"), one_place));
  const std::string two = "it needs two places: move it, and key it, first";
  EXPECT_EQ(run(doc, motion_context(doc, {still}), "motion path"), two);
  EXPECT_EQ(run(doc, motion_context(doc, {same}), "path from keys"), two);

  // The ready target gets its path; the other's sentence is not shown.
  const HandlerResult made = path_make(motion_context(doc, {ready, still}), {});
  ASSERT_TRUE(made.has_value());
  const Tx& tx = std::get<CommandOutcome::Edit>(made->outcome).tx;
  EXPECT_EQ(std::string(tx.label.view()), "Make Motion Path");
  auto applied = model::tx::apply(doc, tx);
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(motion_in(applied->document, ready).path);
  EXPECT_EQ(keys_of(motion_in(applied->document, ready), P::Path), (Keys{{0, 0}, {1000, 1}}));
  EXPECT_EQ(run(applied->document, motion_context(applied->document, {ready}), "motion path"),
            "it has a motion path already");
  // Undoing gives the earlier motion back.
  auto undone = model::tx::apply(applied->document, applied->inverse);
  ASSERT_TRUE(undone.has_value());
  EXPECT_EQ(motion_in(undone->document, ready), two_places);
}

// --- Recording edits as keys -------------------------------------------------------

struct Recorded {
  std::string ops;  // N for SetNode, M for SetMotion, other letters for others
  Tx tx;
};

Recorded keyed(const CommandContext& ctx, Tx tx) {
  Recorded out{"", key_edit_in_motion(ctx, std::move(tx))};
  for (const TxOp& op : out.tx.ops) {
    out.ops += op.get<TxOp::SetNode>() ? 'N' : op.get<TxOp::SetMotion>() ? 'M' : 'o';
  }
  return out;
}

Tx set_node(NodeId id, model::Node node) {
  return Tx::make("Edit").with(TxOp::SetNode{std::make_shared<const model::Node>(std::move(node)), id});
}

const Motion& motion_of_op(const Recorded& r, std::size_t k) {
  return *r.tx.ops[k].get<TxOp::SetMotion>()->motion;
}

TEST(MotionRecording, EditsBecomeKeysAtThePlayhead) {
  struct Case {
    const char* name;
    model::Node before;
    std::function<void(model::Node&)> change;
    std::optional<Motion> motion;
    MotionProperty property;
    Keys keys;
  };
  const auto rect = node_of(model::NodeKind(model::NodeKind::Rect{geom::Rect{0, 0, 20, 10}}), "r");
  const auto turned = [&](double degrees) {
    model::Node n = rect;
    n.transform = geom::Affine::rotate(degrees / 57.29577951308232);
    return n;
  };
  const auto faded = [&](double opacity) {
    model::Node n = rect;
    n.opacity = opacity;
    return n;
  };
  const Motion x_at_10 = motion_with({{P::X, {{0, 10}}}});
  const Motion opacity_08 = motion_with({{P::Opacity, {{0, 0.8}}}});
  const Case cases[] = {
      {"drag", rect, [](model::Node& n) { n.transform.e += 30; }, std::nullopt, P::X,
       {{0, 0}, {1500, 30}}},
      {"drag, y", rect, [](model::Node& n) { n.transform.e += 30; }, std::nullopt, P::Y,
       {{0, 0}, {1500, 0}}},
      {"drag on a track", rect, [](model::Node& n) { n.transform.e += 30; }, x_at_10, P::X,
       {{0, 10}, {1500, 40}}},
      {"turn 90", rect, [&](model::Node& n) { n.transform = turned(90).transform; }, std::nullopt,
       P::Rotation, {{0, 0}, {1500, 90}}},
      // The shortest turn, not −340°.
      {"turn across 180", turned(170), [&](model::Node& n) { n.transform = turned(-170).transform; },
       std::nullopt, P::Rotation, {{0, 0}, {1500, 20}}},
      {"turn back across 180", turned(-170), [&](model::Node& n) { n.transform = turned(170).transform; },
       std::nullopt, P::Rotation, {{0, 0}, {1500, -20}}},
      {"fade on a track", faded(0.5), [](model::Node& n) { n.opacity = 0.25; }, opacity_08,
       P::Opacity, {{0, 0.8}, {1500, 0.4}}},
      {"fade from 0", faded(0), [](model::Node& n) { n.opacity = 0.6; }, opacity_08, P::Opacity,
       {{0, 0.8}, {1500, 0.48}}},
      {"uniform scale", rect,
       [](model::Node& n) { n.transform = geom::Affine::scale(2) * n.transform; }, std::nullopt,
       P::Scale, {{0, 1}, {1500, 2}}},
  };
  for (const Case& c : cases) {
    Document doc;
    model::Node node = c.before;
    if (c.motion) node = animated(node, *c.motion);
    const NodeId id = add(doc, doc.pages[0].id, node);
    model::Node changed = node;
    c.change(changed);
    const Recorded r = keyed(motion_context(doc, {}, 1500), set_node(id, changed));
    ASSERT_EQ(r.ops, "M") << c.name;
    const Motion& m = motion_of_op(r, 0);
    const Keys got = keys_of(m, c.property);
    ASSERT_EQ(got.size(), c.keys.size()) << c.name;
    for (std::size_t k = 0; k < got.size(); ++k) {
      EXPECT_EQ(got[k].first, c.keys[k].first) << c.name;
      EXPECT_NEAR(got[k].second, c.keys[k].second, 1e-9) << c.name;
    }
    // The object keeps what it stores.
    model::testing::must_apply(doc, r.tx);
    EXPECT_EQ(doc.node(id)->node->transform, node.transform) << c.name;
    EXPECT_EQ(doc.node(id)->node->opacity, node.opacity) << c.name;
  }
}

TEST(MotionRecording, WhatPassesThrough) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto rect_kind = [](double w) {
    return model::NodeKind(model::NodeKind::Rect{geom::Rect{0, 0, w, 10}});
  };
  const NodeId id = add(doc, page, node_of(rect_kind(20), "r"));
  const NodeId flat = add(doc, page, node_of(rect_kind(20), "flat", geom::Affine::scale(0)));
  const model::Node& stored = *doc.node(id)->node;
  const CommandContext ctx = motion_context(doc, {}, 1500);

  model::Node wider = stored;
  wider.kind = rect_kind(40);
  wider.transform.e += 5;
  model::Node filled = stored;
  filled = model::Node::with_fill(filled, Rgba{1, 0, 0, 1});
  model::Node moved_filled = filled;
  moved_filled.transform.e += 30;
  model::Node unflattened = *doc.node(flat)->node;
  unflattened.transform = geom::Affine::scale(2);
  model::Node huge = stored;
  huge.transform.e = 1e308;
  model::Node huger = huge;
  huger.transform.e = INFINITY;
  model::Node moved = stored;
  moved.transform.e += 30;

  struct Case {
    const char* name;
    CommandContext ctx;
    Tx tx;
    std::string ops;
  };
  CommandContext design = ctx;
  design.mode = AppMode::Design;
  CommandContext no_auto_key = ctx;
  no_auto_key.player.auto_key = false;
  const model::NodeEntry extra =
      model::Subtree::make(std::make_shared<const model::Node>(node_of(Tag::Rect))).entries.front();
  const Case cases[] = {
      {"design mode", design, set_node(id, moved), "N"},
      {"auto-key off", no_auto_key, set_node(id, moved), "N"},
      {"size change", ctx, set_node(id, wider), "N"},
      {"fill only", ctx, set_node(id, filled), "N"},
      {"scale from 0", ctx, set_node(flat, unflattened), "N"},
      {"key not finite", ctx, set_node(id, huger), "N"},
      {"move and fill", ctx, set_node(id, moved_filled), "NM"},
      {"other operations keep their place", ctx,
       Tx::make("Edit")
           .with(TxOp::SetNode{std::make_shared<const model::Node>(moved), id})
           .append_child(doc, model::Parent::page(page), extra)
           .with(TxOp::SetNode{std::make_shared<const model::Node>(filled), id}),
       "MoN"},
      {"missing object", ctx, set_node(NodeId(999999), moved), "N"},
  };
  for (const Case& c : cases) {
    const Recorded r = keyed(c.ctx, c.tx);
    EXPECT_EQ(r.ops, c.ops) << c.name;
    EXPECT_EQ(std::string(r.tx.label.view()), "Edit") << c.name;
    if (c.ops == "N") {
      EXPECT_EQ(r.tx.ops, c.tx.ops) << c.name;
    }
  }
  // Move and fill: the fill stays an edit at the old place, the move is keys.
  const Recorded both = keyed(ctx, set_node(id, moved_filled));
  const model::Node& kept = *both.tx.ops[0].get<TxOp::SetNode>()->node;
  EXPECT_EQ(kept.transform, stored.transform);
  EXPECT_EQ(*kept.paints, *filled.paints);
  EXPECT_EQ(keys_of(motion_of_op(both, 1), P::X), (Keys{{0, 0}, {1500, 30}}));
  // A finite but huge move is keyed; every key is a finite number.
  const Recorded far = keyed(ctx, set_node(id, huge));
  ASSERT_EQ(far.ops, "M");
  for (const Track& t : motion_of_op(far, 0).tracks) {
    for (const Keyframe& k : *t.keys) EXPECT_TRUE(std::isfinite(*k.value.as_number()));
  }
}

// --- Timeline ---------------------------------------------------------------------

TEST(MotionTimeline, Lengths) {
  struct Case {
    std::optional<double> stored;
    double latest_key;
    double length;
  };
  const Case cases[] = {
      {std::nullopt, 0, 2400}, {std::nullopt, 3010, 3100}, {500, 300, 1000},
      {5000, 4200, 5000},      {std::nullopt, 2400, 2400}, {std::nullopt, 2400.5, 2500},
  };
  for (const Case& c : cases) {
    Document doc;
    if (c.stored) {
      model::testing::must_apply(
          doc, Tx::make("Length").with(model::motion::set_length_setting(doc, *c.stored)));
    }
    if (c.latest_key > 0) {
      const NodeId group = add(doc, doc.pages[0].id, node_of(Tag::Group, "g"));
      add(doc, group, animated(node_of(Tag::Rect), motion_with({{P::X, {{0, 0}, {c.latest_key, 1}}}})));
    }
    EXPECT_EQ(timeline_length(doc, doc.pages[0].id), c.length) << c.latest_key;
  }
}

TEST(MotionTimeline, LengthStretchesEveryAnimatedObject) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId a = add(doc, page, animated(node_of(Tag::Rect, "a"), motion_with({{P::X, {{0, 0}, {1200, 1}}}})));
  const NodeId b = add(doc, page, animated(node_of(Tag::Rect, "b"), motion_with({{P::Y, {{333.333, 1}}}})));
  const NodeId still = add(doc, page, node_of(Tag::Rect, "still"));
  const PageId other = add_page(doc, "Other");
  const NodeId elsewhere =
      add(doc, other, animated(node_of(Tag::Rect, "c"), motion_with({{P::X, {{100, 1}}}})));
  EXPECT_EQ(animated_descendants(doc, page), (std::vector<NodeId>{a, b}));

  ASSERT_EQ(run(doc, motion_context(doc, {still}), "length 4800ms"), "ran");
  EXPECT_EQ(timeline_length(doc, page), 4800);
  EXPECT_EQ(keys_of(motion_in(doc, a), P::X), (Keys{{0, 0}, {2400, 1}}));
  EXPECT_EQ(keys_of(motion_in(doc, b), P::Y), (Keys{{666.67, 1}}));
  EXPECT_EQ(keys_of(motion_in(doc, elsewhere), P::X), (Keys{{100, 1}}));
  EXPECT_FALSE(has_motion(doc, still));

  // Whole hundredths: 333.333 × 1.5 lands on 500.
  Document stretch;
  const NodeId s = add(stretch, stretch.pages[0].id,
                       animated(node_of(Tag::Rect), motion_with({{P::X, {{333.333, 1}}}})));
  ASSERT_EQ(run(stretch, motion_context(stretch, {}), "animation length 3600ms"), "ran");
  EXPECT_EQ(keys_of(motion_in(stretch, s), P::X), (Keys{{500, 1}}));

  struct Case {
    std::string_view line;
    std::string out;
    double length;
  };
  const Case cases[] = {
      {"length 0.3s", "ran", 300},
      {"length 10s", "ran", 10000},
      {"length 299ms", "the length is 0.3 to 10 seconds", 2400},
      {"length 0.2s", "the length is 0.3 to 10 seconds", 2400},
      {"length 10001ms", "the length is 0.3 to 10 seconds", 2400},
      {"length +1s", "ran", 3400},
  };
  for (const Case& c : cases) {
    Document fresh;
    EXPECT_EQ(run(fresh, motion_context(fresh, {}), c.line), c.out) << c.line;
    EXPECT_EQ(timeline_length(fresh, fresh.pages[0].id), std::max(c.length, 1000.0)) << c.line;
  }
}

std::variant<std::string, Playback> request_of(const CommandContext& ctx, std::string_view line) {
  const auto r = registry::run_line(registry::registry(), line, ctx);
  if (const auto* failure = std::get_if<registry::LineFailure>(&r)) {
    if (const auto* f = std::get_if<registry::LineError::Failed>(&failure->error.error)) {
      return message(f->error);
    }
    return failure->error.fmt();
  }
  const auto& out = std::get<registry::LineOutcome>(r);
  EXPECT_TRUE(out.tx.ops.empty());
  return std::get<Playback>(out.effects.at(0).effect);
}

TEST(MotionTimeline, ScrubAndSpeedRequests) {
  Document doc;
  CommandContext ctx = motion_context(doc, {}, 1000);
  ctx.player.speed = 2;
  struct Case {
    std::string_view line;
    std::optional<double> seek;
    std::optional<double> speed;
    std::string refusal;
  };
  const Case cases[] = {
      {"scrub 1.5s", 1500, {}, ""},
      {"scrub to +500ms", 500, {}, ""},
      {"playhead -500ms", 500, {}, ""},
      {"scrub 0ms", 0, {}, ""},
      {"speed 0.05", {}, 0.05, ""},
      {"speed 8", {}, 8, ""},
      {"speed *3", {}, 6, ""},
      {"speed 0.04", {}, {}, "speed is 0.05 to 8"},
      {"speed 8.5", {}, {}, "speed is 0.05 to 8"},
      {"speed *5", {}, {}, "speed is 0.05 to 8"},
      {"speed 10", {}, {}, "speed is 0.05 to 8"},
  };
  for (const Case& c : cases) {
    const auto got = request_of(ctx, c.line);
    if (!c.refusal.empty()) {
      EXPECT_EQ(std::get<std::string>(got), c.refusal) << c.line;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Playback>(got)) << c.line << std::get<std::string>(got);
    const auto& request = std::get<Playback>(got).request;
    if (c.seek) {
      EXPECT_EQ(std::get<Playback::Seek>(request).ms, *c.seek) << c.line;
    }
    if (c.speed) {
      EXPECT_DOUBLE_EQ(std::get<Playback::Speed>(request).rate, *c.speed) << c.line;
    }
  }
  const std::vector<value::CommandArg> wrong_kind{{"t", {value::ArgValue::Name{"soon"}}}};
  EXPECT_EQ(message(scrub(ctx, wrong_kind).error()), "go to when?");
  EXPECT_EQ(message(speed(ctx, {}).error()), "how fast?");
  EXPECT_EQ(message(length(ctx, {}).error()), "how long?");
  const std::vector<value::CommandArg> in_percent{
      {"t", {value::ArgValue::Length{{value::LengthAmount::Kind::Percent, 50}}}}};
  EXPECT_EQ(message(length(ctx, in_percent).error()), "how long?");
  const std::vector<value::CommandArg> below{{"t", {value::ArgValue::Number{-20}}}};
  EXPECT_EQ(std::get<Playback::Seek>(
                std::get<Playback>(std::get<CommandOutcome::Effect>(scrub(ctx, below)->outcome)
                                       .effect.effect)
                    .request)
                .ms,
            0.0);
}

TEST(MotionTimeline, PlayerRequests) {
  struct Case {
    const char* name;
    double playhead;
    bool playing;
    std::vector<Playback> requests;
    double length;
    double playhead_after;
    bool playing_after;
  };
  const auto seek = [](double ms) { return Playback{Playback::Seek{ms}}; };
  const Playback play{Playback::Play{}};
  const Playback pause{Playback::Pause{}};
  const Playback toggle{Playback::PlayPause{}};
  const Case cases[] = {
      {"play at the end starts over", 2400, false, {play}, 2400, 0, true},
      {"play near the end starts over", 2399.6, false, {play}, 2400, 0, true},
      {"play in the middle continues", 1000, false, {play}, 2400, 1000, true},
      {"seek below 0", 500, true, {seek(-300)}, 2400, 0, false},
      {"seek past the end", 500, false, {seek(9000)}, 2400, 2400, false},
      {"negative length", 500, false, {seek(300)}, -5, 0, false},
      {"pause keeps the playhead", 700, true, {pause}, 2400, 700, false},
      {"play-pause twice at the end", 2400, false, {toggle, toggle}, 2400, 0, false},
  };
  for (const Case& c : cases) {
    TimelinePlayer player;
    player.playhead = c.playhead;
    player.playing = c.playing;
    player.clock_mark = 7;
    for (const Playback& r : c.requests) apply(player, r, c.length);
    EXPECT_EQ(player.playhead, c.playhead_after) << c.name;
    EXPECT_EQ(player.playing, c.playing_after) << c.name;
  }
  TimelinePlayer player;
  player.clock_mark = 7;
  apply(player, play, 2400);
  apply(player, toggle, 2400);
  EXPECT_EQ(player.clock_mark, 7u);  // play-pause leaves the clock mark
  apply(player, pause, 2400);
  EXPECT_EQ(player.clock_mark, 0u);
  apply(player, Playback{Playback::Speed{20}}, 2400);
  EXPECT_EQ(player.speed, 8);
  apply(player, Playback{Playback::Speed{0.01}}, 2400);
  EXPECT_EQ(player.speed, 0.05);
  const TimelinePlayer before = player;
  for (const Playback& r : {Playback{Playback::ToggleLoop{}}, Playback{Playback::ToggleAutoKey{}},
                            Playback{Playback::ToggleMotionPaths{}},
                            Playback{Playback::ToggleOnionSkin{}}}) {
    apply(player, r, 2400);
  }
  EXPECT_NE(player.loop, before.loop);
  EXPECT_NE(player.auto_key, before.auto_key);
  EXPECT_NE(player.motion_paths_shown, before.motion_paths_shown);
  EXPECT_NE(player.onion_skin, before.onion_skin);
}

TEST(MotionTimeline, BrowserViewOfThePage) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto browser_frame = [&](std::string_view name, bool on, PageId where) {
    model::Node frame = node_of(Tag::Frame, name);
    model::BrowserView view;
    view.url = model::SharedText("https://example.com");
    view.on = on;
    frame.browser_view = std::make_shared<const model::BrowserView>(view);
    return add(doc, where, frame);
  };
  const PageId other = add_page(doc, "Other");
  const NodeId plain = add(doc, page, node_of(Tag::Frame, "plain"));
  browser_frame("off", false, page);
  const NodeId elsewhere = browser_frame("elsewhere", true, other);
  const std::string none = "There is no Browser View on this page. Add one, then open the timeline.";
  EXPECT_EQ(timeline_browser_view(doc, page, {}, std::nullopt).error(), none);
  const NodeId first = browser_frame("first", true, page);
  EXPECT_EQ(timeline_browser_view(doc, page, {}, std::nullopt), first);
  const NodeId second = browser_frame("second", true, page);
  EXPECT_EQ(timeline_browser_view(doc, page, {}, std::nullopt).error(),
            "Select a Browser View first.");
  EXPECT_EQ(timeline_browser_view(doc, page, std::vector{plain, second}, std::nullopt), second);
  // The selection may name a frame of another page; the caller's id wins.
  EXPECT_EQ(timeline_browser_view(doc, page, std::vector{elsewhere}, std::nullopt), elsewhere);
  EXPECT_EQ(timeline_browser_view(doc, page, std::vector{second}, plain), plain);
}

}  // namespace
}  // namespace commands::cmds::motion
