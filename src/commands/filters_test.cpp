#include "commands/filters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/test_support.hpp"
#include "commands/keys.hpp"
#include "commands/shortcuts.hpp"
#include "commands/tool_lookups.hpp"
#include "model/motion/track.hpp"

namespace commands {
namespace {

using namespace commands::testing;
using Tag = model::NodeKind::Tag;
using Ids = std::vector<NodeId>;

constexpr NodeId kMissing{999'999};

model::Node flagged(Tag tag, std::string_view name, bool visible, bool locked) {
  model::Node node = node_of(tag, name);
  node.visible = visible;
  node.locked = locked;
  return node;
}

// top (group) > parent > a (plain), b (locked), c (hidden), d (absolute)
// hidden_top (hidden group) > inner > e (plain)
struct Tree {
  Document doc;
  NodeId top, parent, a, b, c, d, hidden_top, inner, e;

  Tree() {
    const PageId page = doc.pages[0].id;
    top = add(doc, page, node_of(Tag::Group, "top"));
    parent = add(doc, top, node_of(Tag::Group, "parent"));
    a = add(doc, parent, flagged(Tag::Rect, "a", true, false));
    b = add(doc, parent, flagged(Tag::Rect, "b", true, true));
    c = add(doc, parent, flagged(Tag::Rect, "c", false, false));
    model::Node absolute = node_of(Tag::Rect, "d");
    absolute.absolute = true;
    d = add(doc, parent, absolute);
    hidden_top = add(doc, page, flagged(Tag::Group, "hidden", false, false));
    inner = add(doc, hidden_top, node_of(Tag::Group, "inner"));
    e = add(doc, inner, flagged(Tag::Rect, "e", true, false));
  }
};

TEST(ChildFilters, EachCollectorKeepsItsChildren) {
  const Tree t;
  const Document& doc = t.doc;
  EXPECT_EQ(generic::collect_child_ids(doc, t.parent), (Ids{t.a, t.b, t.c, t.d}));
  EXPECT_EQ(children_except(doc, t.parent, t.b), (Ids{t.a, t.c, t.d}));
  EXPECT_EQ(in_flow_children(doc, t.parent), (Ids{t.a, t.b}));
  // The child being worked on stays whatever its flags.
  EXPECT_EQ(visible_unlocked_children_or(doc, t.parent, t.c), (Ids{t.a, t.c, t.d}));
  EXPECT_EQ(visible_unlocked_children_or(doc, t.parent, kMissing), (Ids{t.a, t.d}));

  Ids held{t.top};
  generic::extend_child_ids(doc, t.parent, held);
  EXPECT_EQ(held, (Ids{t.top, t.a, t.b, t.c, t.d}));
}

TEST(ChildFilters, EditableLooksUpToThePageUnlockedVisibleOnlyAtTheChild) {
  const Tree t;
  Ids editable;
  Ids unlocked;
  for (const NodeId parent : {t.parent, t.inner}) {
    extend_with_editable_children(t.doc, parent, editable);
    extend_with_unlocked_visible_children(t.doc, parent, unlocked);
  }
  // e is visible and unlocked itself, but its grandparent is hidden.
  EXPECT_EQ(editable, (Ids{t.a, t.d}));
  EXPECT_EQ(unlocked, (Ids{t.a, t.d, t.e}));
}

TEST(ChildFilters, LeafOrUnknownParentGivesNothing) {
  const Tree t;
  for (const NodeId parent : {t.a, kMissing}) {
    Ids out;
    generic::extend_child_ids(t.doc, parent, out);
    extend_with_editable_children(t.doc, parent, out);
    extend_with_unlocked_visible_children(t.doc, parent, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(generic::collect_child_ids(t.doc, parent).empty());
    EXPECT_TRUE(visible_unlocked_children_or(t.doc, parent, t.a).empty());
    EXPECT_TRUE(children_except(t.doc, parent, t.a).empty());
    EXPECT_TRUE(in_flow_children(t.doc, parent).empty());
  }
}

TEST(IdFilters, KeepOrderAndRepeatsAndDropUnknownIds) {
  const Tree t;
  const Ids ids{t.a, kMissing, t.b, t.a};
  EXPECT_EQ(present_ids(t.doc, ids), (Ids{t.a, t.b, t.a}));
  const auto entries = present_entries(t.doc, ids);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1]->id, t.b);
  EXPECT_EQ(entries[2]->id, t.a);
  // Unknown ids are not looked up here.
  EXPECT_EQ(ids_not_in(ids, Ids{t.b, t.c}), (Ids{t.a, kMissing, t.a}));
  EXPECT_EQ(ids_not_in(ids, Ids{}), ids);
}

TEST(IdFilters, KindFilters) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId path = add(doc, page, node_of(Tag::Path, "p"));
  const NodeId rect = add(doc, page, node_of(Tag::Rect, "r"));
  const NodeId plain_frame = add(doc, page, node_of(Tag::Frame, "f"));
  model::NodeKind::Frame laid_out;
  laid_out.layout = model::AutoLayout{};
  const NodeId layout_frame = add(doc, page, node_of(laid_out, "auto"));
  const NodeId main = add(doc, page, node_of(Tag::Frame, "main"));
  model::NodeKind::Instance linked;
  linked.master = main;
  const NodeId instance = add(doc, page, node_of(linked, "i"));
  const NodeId loose = add(doc, page, node_of(Tag::Instance, "loose"));
  const NodeId text = add(doc, page, node_of(Tag::Text, "t"));

  const Ids all{path, rect, plain_frame, layout_frame, main, instance, loose, text, kMissing};
  EXPECT_EQ(plain_path_nodes(doc, all), (Ids{path}));
  EXPECT_EQ(frames_without_layout(doc, all), (Ids{plain_frame, main}));
  EXPECT_EQ(main_components_of_instances(doc, Ids{instance, loose, instance}), (Ids{main, main}));
  EXPECT_EQ(text_node_ids(doc), (Ids{text}));
}

TEST(IdFilters, EditablePlainPathsComeReversed) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId p1 = add(doc, page, node_of(Tag::Path, "1"));
  const NodeId p2 = add(doc, page, node_of(Tag::Path, "2"));
  const NodeId p3 = add(doc, page, node_of(Tag::Path, "3"));
  const NodeId rect = add(doc, page, node_of(Tag::Rect, "r"));
  const NodeId hidden = add(doc, page, flagged(Tag::Group, "h", false, false));
  const NodeId buried = add(doc, hidden, node_of(Tag::Path, "buried"));
  const NodeId locked = add(doc, page, flagged(Tag::Path, "l", true, true));
  EXPECT_EQ(editable_plain_paths_reversed(doc, Ids{p1, rect, p2, buried, locked, kMissing, p3}),
            (Ids{p3, p2, p1}));
}

TEST(IdFilters, NamesAreLowerCasedBeyondAscii) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId umlaut = add(doc, page, node_of(Tag::Rect, "ÄRGER Box"));
  const NodeId plain = add(doc, page, node_of(Tag::Rect, "Box"));
  int calls = 0;
  const std::function<bool(std::string_view)> starts_with_umlaut = [&](std::string_view name) {
    ++calls;
    return name.starts_with("ärger");
  };
  EXPECT_EQ(nodes_named(doc, Ids{plain, kMissing, umlaut}, starts_with_umlaut), (Ids{umlaut}));
  EXPECT_EQ(calls, 2);  // the unknown id is never offered
}

TEST(IdFilters, LinkedComponentNamesSkipUnnamedParts) {
  Document doc;
  const PageId page = doc.pages[0].id;
  auto with_part = [&](std::string_view part_name) {
    model::Node node = node_of(Tag::Frame, "f");
    model::ComponentPart part;
    part.name = model::SharedText(part_name);
    node.component = std::make_shared<const model::ComponentPart>(part);
    return add(doc, page, node);
  };
  const NodeId button = with_part("Button");
  const NodeId unnamed = with_part("");
  const NodeId none = add(doc, page, node_of(Tag::Frame, "bare"));
  EXPECT_EQ(linked_component_names(doc, Ids{none, button, unnamed, button}),
            (std::vector<std::string>{"Button", "Button"}));
}

TEST(AncestorFilters, ListedAncestorsDropDescendantsOnly) {
  const Tree t;
  const Ids ids{t.top, t.a, kMissing};
  // Only the child listed: both stay.
  EXPECT_EQ(without_listed_ancestor(t.doc, ids, IdSet{t.a}), ids);
  // An ancestor two levels up listed: the child goes.
  EXPECT_EQ(without_listed_ancestor(t.doc, ids, IdSet{t.top}), (Ids{t.top, kMissing}));
  EXPECT_EQ(present_without_listed_ancestor(t.doc, ids, IdSet{t.top}), (Ids{t.top}));
  EXPECT_EQ(present_without_listed_ancestor(t.doc, ids, IdSet{}), (Ids{t.top, t.a}));
}

TEST(AncestorFilters, DropNestedIdsAgainstAnotherList) {
  const Tree t;
  const Ids selection{t.a, t.parent, t.e, t.top, kMissing};
  EXPECT_EQ(drop_nested_ids(t.doc, selection, selection), (Ids{t.e, t.top, kMissing}));
  EXPECT_EQ(drop_nested_ids(t.doc, selection, Ids{}), selection);
  // A member equal to the id does not drop it.
  EXPECT_EQ(drop_nested_ids(t.doc, Ids{t.a, t.a}, Ids{t.a}), (Ids{t.a, t.a}));
}

TEST(TargetFilters, LayersOpenIntoTheirChildren) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId layer = add(doc, page, model::Node::new_layer("Layer", {1, 0, 0, 1}));
  const NodeId shown = add(doc, layer, node_of(Tag::Rect, "shown"));
  const NodeId hidden = add(doc, layer, flagged(Tag::Rect, "hidden", false, false));
  const NodeId excluded = add(doc, layer, node_of(Tag::Rect, "excluded"));
  const NodeId hidden_group = add(doc, page, flagged(Tag::Group, "g", false, false));
  const NodeId inside = add(doc, hidden_group, node_of(Tag::Rect, "inside"));
  const NodeId group = add(doc, page, node_of(Tag::Group, "plain group"));
  (void)hidden;

  const Ids ids{layer, inside, kMissing, group, excluded};
  EXPECT_EQ(visible_targets(doc, ids, excluded), (Ids{shown, kMissing, group}));
  EXPECT_EQ(present_visible_targets(doc, ids), (Ids{shown, excluded, inside, group, excluded}));
}

TEST(RecordFilters, PairsAndRecords) {
  const Tree t;
  using Pair = std::pair<NodeId, double>;
  const std::vector<Pair> pairs{{t.a, 1.0}, {kMissing, 2.0}, {t.b, 1.0}, {t.a, 3.0}};
  EXPECT_EQ(present_pairs<double>(t.doc, pairs), (std::vector<Pair>{pairs[0], pairs[2], pairs[3]}));
  EXPECT_EQ((values_for_key<NodeId, double>(pairs, t.a)), (std::vector<double>{1.0, 3.0}));
  EXPECT_EQ((pairs_with_value<NodeId, double>(pairs, 1.0)), (std::vector<Pair>{pairs[0], pairs[2]}));

  std::vector<tools::AnchorEntry> entries = tools::tag_anchor_pairs({{0, 1}, {2, 3}, {0, 1}}, t.a);
  const std::vector<tools::AnchorEntry> others = tools::tag_anchor_pairs({{4, 0}}, t.b);
  entries.insert(entries.begin() + 1, others.begin(), others.end());
  EXPECT_EQ(firsts_where(entries, t.a), (std::vector<std::size_t>{0, 2, 0}));
  EXPECT_EQ(firsts_where(entries, t.b), (std::vector<std::size_t>{4}));
  tools::remove_anchor_entry(entries, {0, 1, t.a});
  EXPECT_EQ(entries,
            (std::vector<tools::AnchorEntry>{{4, 0, t.b}, {2, 3, t.a}}));
  tools::remove_anchor_entry(entries, {2, 3, t.b});  // another node's: not removed
  EXPECT_EQ(entries.size(), 2u);

  std::vector<std::string> recent{"a", "b", "a", "c"};
  remove_text(recent, "a");
  EXPECT_EQ(recent, (std::vector<std::string>{"b", "c"}));
}

TEST(RecordFilters, WidthPointsByPosition) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<model::paint::WidthPoint> points{{0.25, 1, 1}, {nan, 2, 2}, {0.5, 3, 3}};
  const auto without_quarter = tools::width_points_except(points, 0.25);
  ASSERT_EQ(without_quarter.size(), 2u);
  EXPECT_TRUE(std::isnan(without_quarter[0].t));
  EXPECT_EQ(without_quarter[1], points[2]);
  EXPECT_EQ(tools::width_points_except(points, nan).size(), 3u);
}

TEST(RecordFilters, PaintsStrokesAndTracks) {
  std::vector<model::paint::Paint> paints(3, model::paint::Paint::solid({0, 0, 0, 1}));
  paints[1].visible = false;
  const auto shown = visible_paints(paints);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], &paints[0]);
  EXPECT_EQ(shown[1], &paints[2]);

  std::vector<model::paint::Stroke> strokes(3, model::paint::Stroke::solid({0, 0, 0, 1}, 2.0));
  strokes[0].width = 0.0;
  strokes[2].paint.visible = false;
  EXPECT_EQ(visible_strokes(strokes), (std::vector<const model::paint::Stroke*>{&strokes[0],
                                                                                &strokes[1]}));
  EXPECT_EQ(drawn_strokes(strokes), (std::vector<const model::paint::Stroke*>{&strokes[1]}));

  using model::motion::MotionProperty;
  std::vector<model::motion::Track> tracks(3);
  tracks[0].property = MotionProperty::X;
  tracks[1].property = MotionProperty::Colour;
  tracks[2].property = MotionProperty::Path;
  EXPECT_EQ(track_property_codes(tracks), (std::vector<std::uint8_t>{0, 5}));
}

model::Node free_path(std::string_view name, geom::BezPath elements) {
  return node_of(model::NodeKind::path(std::move(elements)), name);
}

using geom::PathEl;

TEST(NodeFilters, PathShapes) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const geom::BezPath triangle{PathEl::move_to({0, 0}), PathEl::line_to({9, 0}),
                               PathEl::line_to({4, 7}), PathEl::close()};
  geom::BezPath triangle_and_line = triangle;
  triangle_and_line.push_back(PathEl::move_to({20, 0}));
  triangle_and_line.push_back(PathEl::line_to({30, 0}));
  const NodeId closed = add(doc, page, free_path("closed", triangle));
  const NodeId mixed = add(doc, page, free_path("mixed", triangle_and_line));
  const NodeId lone = add(doc, page, free_path("lone", {PathEl::move_to({1, 1})}));
  const NodeId lone_closed =
      add(doc, page, free_path("lone closed", {PathEl::move_to({1, 1}), PathEl::close()}));
  const NodeId two_moves =
      add(doc, page, free_path("two moves", {PathEl::move_to({1, 1}), PathEl::move_to({2, 2})}));
  const NodeId open_line =
      add(doc, page, free_path("line", {PathEl::move_to({0, 0}), PathEl::line_to({5, 0})}));
  const NodeId hidden = add(doc, page, flagged(Tag::Group, "hidden", false, false));
  const NodeId buried = add(doc, hidden, free_path("buried", triangle_and_line));
  model::Node locked_layer = model::Node::new_layer("Locked", {1, 0, 0, 1});
  locked_layer.locked = true;
  const NodeId layer = add(doc, page, locked_layer);
  const NodeId in_locked = add(doc, layer, free_path("in locked", triangle_and_line));
  const NodeId rect = add(doc, page, node_of(Tag::Rect, "rect"));

  const Ids all{closed, mixed, lone, lone_closed, two_moves, open_line, buried, in_locked, rect};
  EXPECT_EQ(filters::open_paths(doc, all), (Ids{mixed, open_line}));
  EXPECT_EQ(filters::stray_points(doc, all), (Ids{lone, lone_closed}));
  EXPECT_EQ(filters::pen_paths(doc, all),
            (Ids{closed, mixed, lone, lone_closed, two_moves, open_line}));
  EXPECT_EQ(filters::compound_paths(doc, all), (Ids{mixed, two_moves, buried, in_locked}));
}

TEST(NodeFilters, KindsSkipLayersAndUnreachableNodes) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId layer = add(doc, page, model::Node::new_layer("Layer", {1, 0, 0, 1}));
  const NodeId text = add(doc, layer, node_of(Tag::Text, "t"));
  const NodeId image = add(doc, page, node_of(Tag::Image, "i"));
  const NodeId locked_text = add(doc, page, flagged(Tag::Text, "lt", true, true));
  model::Node clipping = node_of(Tag::Group, "clip");
  clipping.kind.get_mut<model::NodeKind::Group>()->clip = true;
  const NodeId clip_group = add(doc, page, clipping);
  const NodeId mask = add(doc, clip_group, node_of(Tag::Rect, "mask"));
  const NodeId masked = add(doc, clip_group, node_of(Tag::Rect, "masked"));
  const NodeId plain_group = add(doc, page, node_of(Tag::Group, "plain"));
  const NodeId first_plain = add(doc, plain_group, node_of(Tag::Rect, "first"));

  const Ids all{layer, text, image, locked_text, clip_group, mask, masked, first_plain};
  EXPECT_EQ(filters::text_objects(doc, all), (Ids{text}));
  EXPECT_EQ(filters::images(doc, all), (Ids{image}));
  EXPECT_EQ(filters::clipping_masks(doc, all), (Ids{mask}));
  // Only what sits on the page itself.
  EXPECT_EQ(filters::inverse_candidates(doc, all, Ids{image}), (Ids{clip_group}));
}

TEST(NodeFilters, FirstFound) {
  const Tree t;
  const Document& doc = t.doc;
  // c is hidden, b locked; the group top has neither fill nor stroke.
  EXPECT_EQ(filters::first_paintable(doc, Ids{kMissing, t.top, t.b, t.c}), t.c);
  EXPECT_FALSE(filters::first_paintable(doc, Ids{t.top, t.parent}));
  EXPECT_EQ(filters::first_visible_artwork(doc, Ids{t.e, t.c, t.a, t.d}, t.a), t.d);
  EXPECT_EQ(filters::first_visible_artwork(doc, Ids{t.e, kMissing}, t.a), kMissing);
  EXPECT_EQ(filters::first_visible(doc, Ids{kMissing, t.c, t.e}), t.e);
  EXPECT_FALSE(filters::first_visible(doc, Ids{}));
  EXPECT_EQ(filters::first_without_selected_ancestor(doc, Ids{t.a, t.e, t.top}, IdSet{t.parent}),
            t.e);
}

TEST(NodeFilters, UnionBoundsIgnoresNaN) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(filters::union_bounds({}));
  const std::vector<geom::Rect> rects{{nan, 0, 5, nan}, {-1, 2, nan, 7}, {3, -4, 9, 1}};
  const auto box = filters::union_bounds(rects);
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, (geom::Rect{-1, -4, 9, 7}));
}

TEST(NodeFilters, ToolBindingAndGuides) {
  using keys::KeyChord;
  using keys::KeyKind;
  const auto binding = [](std::string_view id, KeyChord chord) {
    shortcuts::ShortcutBinding b;
    b.command_id = id;
    b.default_chord = chord;
    return b;
  };
  const std::vector<shortcuts::ShortcutBinding> list{
      binding("edit.pen", {KeyKind::Char, U'p', 0, 0}),
      binding("tool.pen", {KeyKind::Char, U'p', 0, keys::kShift}),
      binding("tool.pencil", {KeyKind::Char, U'p', 0, 0}),
      binding("tool.f5", {KeyKind::Function, 0, 5, 0}),
      binding("tool.enter", {KeyKind::Enter, 0, 0, keys::kCtrl}),
  };
  const auto found = [&](KeyChord chord) {
    const auto* b = filters::tool_binding_for_chord(list, chord);
    return b == nullptr ? std::string_view("none") : b->command_id;
  };
  EXPECT_EQ(found({KeyKind::Char, U'p', 0, 0}), "tool.pencil");
  EXPECT_EQ(found({KeyKind::Char, U'p', 0, keys::kShift}), "tool.pen");
  EXPECT_EQ(found({KeyKind::Function, 0, 5, 0}), "tool.f5");
  EXPECT_EQ(found({KeyKind::Function, 0, 6, 0}), "none");
  EXPECT_EQ(found({KeyKind::Enter, 0, 0, keys::kCtrl}), "tool.enter");
  EXPECT_EQ(found({KeyKind::Char, U'q', 0, 0}), "none");

  Document doc;
  const PageId page = doc.pages[0].id;
  model::Page with_guides = doc.pages[0];
  with_guides.guides = std::make_shared<const std::vector<model::Guide>>(
      std::vector{*model::Guide::make(10, 0), *model::Guide::make(20, 1)});
  doc.pages = doc.pages.set(0, with_guides);
  EXPECT_EQ(filters::guide_at(doc, page, 1), (filters::GuideAt{1, 20, 1}));
  EXPECT_FALSE(filters::guide_at(doc, page, 2));
  EXPECT_FALSE(filters::guide_at(doc, model::PageId(999'999), 0));
}

}  // namespace
}  // namespace commands
