#include "commands/cmds/select.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "commands/registry.hpp"
#include "commands/test_support.hpp"

namespace commands::cmds::select {
namespace {

using namespace commands::testing;
using Ids = std::vector<NodeId>;
using Tag = model::NodeKind::Tag;
using filters::SameAs;

model::Node flagged(Tag tag, std::string_view name, bool visible, bool locked) {
  model::Node node = node_of(tag, name);
  node.visible = visible;
  node.locked = locked;
  return node;
}

// The ids a handler selects, or its error text.
struct Answer {
  Ids ids;
  std::string error;
  friend bool operator==(const Answer&, const Answer&) = default;
};

std::ostream& operator<<(std::ostream& os, const Answer& a) {
  os << "{";
  for (const NodeId id : a.ids) os << id.value << " ";
  return os << "'" << a.error << "'}";
}

Answer answer(const HandlerResult& r) {
  if (!r) return {{}, message(r.error())};
  const auto* effect = std::get_if<CommandOutcome::Effect>(&r->outcome);
  if (effect == nullptr) return {{}, "an edit"};
  const auto* select = std::get_if<CommandEffect::Select>(&effect->effect.effect);
  if (select == nullptr) return {{}, "another effect"};
  return {select->ids, ""};
}

Answer run(std::string_view id, const Document& doc, Ids selection,
           std::vector<value::CommandArg> args = {}) {
  const Command* command = registry::registry().find(id);
  EXPECT_NE(command, nullptr) << id;
  if (command == nullptr) return {};
  return answer(run_handler(*command, context(doc, std::move(selection)), args));
}

Answer err(std::string text) { return {{}, std::move(text)}; }
Answer sel(Ids ids) { return {std::move(ids), ""}; }

// On the page, bottom first: a, hidden, locked, b, group g > (g1, g_hidden,
// g2), layer L > (l1, l_hidden), top.
struct Stack {
  Document doc;
  NodeId a, hidden, locked, b, g, g1, g_hidden, g2, layer, l1, l_hidden, top;

  Stack() {
    const PageId page = doc.pages[0].id;
    a = add(doc, page, node_of(Tag::Rect, "a"));
    hidden = add(doc, page, flagged(Tag::Rect, "hidden", false, false));
    locked = add(doc, page, flagged(Tag::Rect, "locked", true, true));
    b = add(doc, page, node_of(Tag::Ellipse, "b"));
    g = add(doc, page, node_of(Tag::Group, "g"));
    g1 = add(doc, g, node_of(Tag::Rect, "g1"));
    g_hidden = add(doc, g, flagged(Tag::Rect, "g_hidden", false, false));
    g2 = add(doc, g, node_of(Tag::Rect, "g2"));
    layer = add(doc, page, model::Node::new_layer("L", {1, 0, 0, 1}));
    l1 = add(doc, layer, node_of(Tag::Rect, "l1"));
    l_hidden = add(doc, layer, flagged(Tag::Rect, "l_hidden", false, false));
    top = add(doc, page, node_of(Tag::Rect, "top"));
  }
};

TEST(SelectCommands, StepsThroughSiblingsParentsAndChildren) {
  const Stack s;
  const NodeId gone{999'999};
  const struct {
    std::string_view id;
    Ids selection;
    Answer want;
  } cases[] = {
      // Above skips the hidden and the locked object; the top-most stays.
      {"selection.next_above", {s.a}, sel({s.b})},
      {"selection.next_above", {s.top}, sel({s.top})},
      {"selection.next_above", {gone, s.g1}, sel({s.g2})},
      {"selection.next_below", {s.b}, sel({s.a})},
      {"selection.next_below", {s.a}, sel({s.a})},
      {"selection.next_below", {}, err("nothing is selected")},
      // Siblings wrap round, skipping hidden ones; a locked reference is
      // still found among them.
      {"select.next_sibling", {s.g2}, sel({s.g1})},
      {"select.previous_sibling", {s.g1}, sel({s.g2})},
      {"select.next_sibling", {s.g1}, sel({s.g2})},
      {"select.next_sibling", {s.locked}, sel({s.b})},
      {"select.previous_sibling", {s.a}, sel({s.top})},
      {"select.next_sibling", {s.top}, sel({s.a})},
      {"select.next_sibling", {s.l1}, sel({s.l1})},
      {"select.previous_sibling", {gone}, err("nothing is selected")},
      // Parents once each; an object on the page is its own parent.
      {"select.parent", {s.g1, s.g2}, sel({s.g})},
      {"select.parent", {s.a, s.g1, s.a}, sel({s.a, s.g})},
      {"select.parent", {gone}, err("nothing is selected")},
      // Children of containers; a container selected twice counts once.
      {"select.into", {s.g, s.layer, s.g}, sel({s.g1, s.g2, s.l1})},
      {"select.into", {s.a, s.b}, err("nothing is inside")},
      // Whole-page picks: direct children only; all keeps the layer.
      {"edit.select_all", {}, sel({s.a, s.b, s.g, s.layer, s.top})},
      {"selection.inverse", {s.a, s.g1}, sel({s.b, s.g, s.top})},
      {"selection.inverse", {}, sel({s.a, s.b, s.g, s.top})},
      // Editable children of each layer holding a selected object.
      {"selection.same_layers", {s.l1, s.l_hidden}, sel({s.l1})},
      {"selection.same_layers", {s.layer}, sel({s.l1})},
      {"selection.same_layers", {s.a, s.g1}, err("the selection is not on a layer")},
      {"selection.same_layers", {}, err("the selection is not on a layer")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.id, s.doc, c.selection), c.want) << c.id << " #" << (&c - cases);
  }
}

TEST(SelectCommands, SelectingChangesNothingElse) {
  const Stack s;
  // The handlers answer with an effect only: no edit, no step.
  for (const Command& c : registry::registry().commands()) {
    if (!c.id.starts_with("selection.") && !c.id.starts_with("select.") &&
        c.id != "edit.select_all") {
      continue;
    }
    if (c.handler == nullptr) continue;
    const HandlerResult r = run_handler(c, context(s.doc, {s.g1}), {});
    if (r) {
      EXPECT_TRUE(std::holds_alternative<CommandOutcome::Effect>(r->outcome)) << c.id;
    }
  }
}

model::Node painted(Tag tag, std::string_view name, model::paint::Rgba fill) {
  return model::Node::with_fill(node_of(tag, name), fill);
}

model::Node stroked(model::Node node, model::paint::Rgba colour, double width,
                    bool visible = true) {
  model::paint::Stroke stroke = model::paint::Stroke::solid(colour, width);
  stroke.paint.visible = visible;
  auto strokes = std::make_shared<std::vector<model::paint::Stroke>>(*node.strokes);
  strokes->push_back(stroke);
  node.strokes = std::move(strokes);
  return node;
}

model::Node text(std::string_view name, std::string_view family, std::string_view style,
                 double size) {
  model::Node node = node_of(Tag::Text, name);
  auto& run = node.kind.get_mut<model::NodeKind::Text>()->run;
  run.family = model::SharedText(family);
  run.style = model::SharedText(style);
  run.size = size;
  return node;
}

TEST(SelectCommands, SameAttributeRules) {
  constexpr model::paint::Rgba kRed{1, 0, 0, 1};
  constexpr model::paint::Rgba kBlue{0, 0, 1, 1};
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const model::Node red = painted(Tag::Rect, "r", kRed);
  model::Node red_hidden_extra = red;
  {
    auto paints = std::make_shared<std::vector<model::paint::Paint>>(*red.paints);
    paints->push_back(model::paint::Paint::solid(kBlue));
    paints->back().visible = false;
    red_hidden_extra.paints = std::move(paints);
  }
  model::Node half = red;
  half.opacity = 0.5;
  model::Node half_near = red;
  half_near.opacity = 0.5 + 5e-7;
  model::Node nan_opacity = red;
  nan_opacity.opacity = kNaN;
  model::Node multiply = red;
  multiply.blend_mode = model::paint::BlendMode::Multiply;
  const model::Node blue = painted(Tag::Ellipse, "b", kBlue);
  const model::Node red_2 = stroked(red, kBlue, 2);
  const model::Node red_2_hidden_first = stroked(stroked(red, kRed, 9, false), kBlue, 2);
  const model::Node blue_2 = stroked(blue, kBlue, 2);
  const model::Node blue_3 = stroked(blue, kBlue, 3);
  const model::Node red_3_red = stroked(red, kRed, 3);
  const model::Node hidden_stroke = stroked(red, kBlue, 2, false);
  const model::Node sans = text("t", "Sans", "Regular", 12);
  const model::Node sans_bold = text("t", "Sans", "Bold", 12);
  const model::Node sans_big = text("t", "Sans", "Regular", 12.5);
  const model::Node serif = text("t", "Serif", "Regular", 12);

  const struct {
    const model::Node& a;
    const model::Node& b;
    SameAs code;
    bool same;
  } cases[] = {
      {red, red_hidden_extra, SameAs::Fill, true},  // hidden paints do not count
      {red, blue, SameAs::Fill, false},
      {red, half, SameAs::Opacity, false},
      {half, half_near, SameAs::Opacity, true},
      {nan_opacity, nan_opacity, SameAs::Opacity, false},
      {red, multiply, SameAs::Blend, false},
      {red, blue, SameAs::Blend, true},
      {red_2, blue_2, SameAs::Stroke, true},
      {red_2, red_3_red, SameAs::Stroke, false},
      {red_2, red_2_hidden_first, SameAs::Stroke, true},
      {red_2, blue_2, SameAs::FillAndStroke, false},
      {red_2, red_2_hidden_first, SameAs::FillAndStroke, true},
      // Weight: the first visible stroke's width; none and none are the same.
      {red, blue, SameAs::StrokeWeight, true},
      {red, hidden_stroke, SameAs::StrokeWeight, true},
      {red, red_2, SameAs::StrokeWeight, false},
      {red_2, red_2_hidden_first, SameAs::StrokeWeight, true},
      {blue_2, blue_3, SameAs::StrokeWeight, false},
      {sans, sans_bold, SameAs::FontFamily, true},
      {sans, serif, SameAs::FontFamily, false},
      {sans, sans_bold, SameAs::FontFamilyStyleSize, false},
      {sans, sans_big, SameAs::FontFamilyStyleSize, false},
      {sans, sans, SameAs::FontFamilyStyleSize, true},
      {red, red, SameAs::FontFamily, false},  // only texts have a family
  };
  for (const auto& c : cases) {
    EXPECT_EQ(filters::same_attribute(c.a, c.b, c.code), c.same) << "#" << (&c - cases);
    EXPECT_EQ(filters::same_attribute(c.b, c.a, c.code), c.same) << "#" << (&c - cases);
  }
}

TEST(SelectCommands, SameOnThePage) {
  constexpr model::paint::Rgba kRed{1, 0, 0, 1};
  Document doc;
  const PageId page = doc.pages[0].id;
  const NodeId r1 = add(doc, page, painted(Tag::Rect, "r1", kRed));
  const NodeId group = add(doc, page, painted(Tag::Group, "group", kRed));
  const NodeId inner = add(doc, group, painted(Tag::Ellipse, "inner", kRed));
  const NodeId hidden_group = add(doc, page, flagged(Tag::Group, "hidden group", false, false));
  add(doc, hidden_group, painted(Tag::Rect, "under hidden", kRed));
  const NodeId locked = add(doc, page, model::Node::with_fill(flagged(Tag::Rect, "l", true, true), kRed));
  const NodeId instance = add(doc, page, painted(Tag::Instance, "inst", kRed));
  const NodeId blue = add(doc, page, painted(Tag::Rect, "blue", {0, 0, 1, 1}));
  const NodeId label = add(doc, page, text("label", "Sans", "Regular", 12));
  const NodeId other_page_rect = add(doc, add_page(doc, "Two"), painted(Tag::Rect, "far", kRed));

  const struct {
    std::string_view id;
    Ids selection;
    Answer want;
  } cases[] = {
      {"selection.same_fill", {inner}, sel({r1, inner})},
      // The reference stays even when it would not pass itself.
      {"selection.same_fill", {locked}, sel({r1, inner, locked})},
      {"selection.same_fill", {blue}, sel({blue})},
      {"selection.same_fill", {group}, err("select an object, not a group")},
      {"selection.same_fill", {instance}, err("select an object, not a group")},
      {"selection.same_fill", {}, err("nothing is selected")},
      // Only the current page is scanned.
      {"selection.same_fill", {other_page_rect}, sel({r1, inner})},
      {"selection.same_font", {r1}, err("the selection has no type")},
      {"selection.same_font_style_size", {blue}, err("the selection has no type")},
      {"selection.same_font", {label}, sel({label})},
      {"selection.same_weight", {r1}, sel({r1, inner, blue, label})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.id, doc, c.selection), c.want) << c.id << " #" << (&c - cases);
  }
}

TEST(SelectCommands, KindPicks) {
  Document doc;
  const PageId page = doc.pages[0].id;
  const auto path = [](std::string_view name, geom::BezPath elements) {
    model::Node node = node_of(Tag::Path, name);
    node.kind.get_mut<model::NodeKind::Path>()->elements =
        std::make_shared<const geom::BezPath>(std::move(elements));
    return node;
  };
  using geom::PathEl;
  const geom::BezPath open_line{PathEl::move_to({0, 0}), PathEl::line_to({5, 5})};
  const geom::BezPath triangle{PathEl::move_to({0, 0}), PathEl::line_to({5, 0}),
                               PathEl::line_to({0, 5}), PathEl::close()};
  const NodeId line = add(doc, page, path("line", open_line));
  const NodeId closed = add(doc, page, path("triangle", triangle));
  const NodeId lone = add(doc, page, path("lone", {PathEl::move_to({1, 1})}));
  model::Node clip_group = node_of(Tag::Group, "clip");
  clip_group.kind.get_mut<model::NodeKind::Group>()->clip = true;
  const NodeId clip = add(doc, page, clip_group);
  const NodeId mask = add(doc, clip, path("mask", triangle));
  const NodeId masked = add(doc, clip, node_of(Tag::Text, "masked"));
  const NodeId locked_group = add(doc, page, flagged(Tag::Group, "locked", true, true));
  add(doc, locked_group, path("locked line", open_line));
  add(doc, locked_group, node_of(Tag::Text, "locked text"));
  const NodeId picture = add(doc, page, node_of(Tag::Image, "picture"));
  const NodeId layer = add(doc, page, model::Node::new_layer("texts", {0, 1, 0, 1}));
  const NodeId in_layer = add(doc, layer, node_of(Tag::Text, "in layer"));

  const struct {
    std::string_view id;
    Ids want;
  } cases[] = {
      {"selection.open_paths", {line}},
      {"selection.stray_points", {lone}},
      {"selection.clipping_masks", {mask}},
      {"selection.text_objects", {masked, in_layer}},
      {"selection.images", {picture}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.id, doc, {}), sel(c.want)) << c.id;
  (void)closed;

  // A page without any: the selection is cleared, without a message.
  Document empty;
  add(empty, empty.pages[0].id, path("triangle", triangle));
  EXPECT_EQ(run("selection.open_paths", empty, {}), sel({}));
}

}  // namespace
}  // namespace commands::cmds::select
