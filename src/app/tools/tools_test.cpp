#include <gtest/gtest.h>

#include <functional>
#include <numbers>

#include <fmt/format.h>

#include "agent/encode/codec.hpp"
#include "app/tools/actions.hpp"
#include "app/tools/art.hpp"
#include "app/tools/frames.hpp"
#include "app/tools/layout.hpp"
#include "app/tools/style.hpp"
#include "app/tools/tools_testing.hpp"
#include "commands/geometry.hpp"

namespace app::tools {
namespace {

using namespace testing;
using Tool = std::function<ToolResult(session::Session&, const EditOrigin&, const Json&)>;

std::string error_of(const ToolResult& r) {
  return r ? "(answered)" : r.error().message;
}

TEST(AgentTools, ReadersTakeAndRefuseExactly) {
  const Json p = Json::parse(R"({"s": " a ", "blank": "   ", "n": 3, "b": true,
                                "arr": [1, 2.5], "fmt": "PNG", "nul": null})");
  EXPECT_EQ(*required_str(p, "s"), " a ");
  EXPECT_EQ(*optional_numbers(p, "arr", 2), (std::vector<double>{1, 2.5}));
  EXPECT_FALSE(optional_str(p, "nul")->has_value());
  EXPECT_EQ(*optional_bool(p, "missing", true), true);
  struct Case {
    std::function<Result<void>()> read;
    std::string text;
  };
  const auto drop = [](auto r) -> Result<void> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  const std::vector<Case> cases = {
      {[&] { return drop(required_str(p, "blank")); }, "“blank” must not be empty."},
      {[&] { return drop(required_str(p, "nul")); }, "“nul” is required."},
      {[&] { return drop(required_str(p, "n")); }, "“n” must be a string."},
      {[&] { return drop(optional_number(p, "s")); }, "“s” must be a number."},
      {[&] { return drop(optional_bool(p, "n", false)); }, "“n” must be true or false."},
      {[&] { return drop(optional_numbers(p, "arr", 3)); }, "“arr” must be an array of 3 numbers."},
      {[&] {
         return drop(param_choice(p, "fmt", {"pdf", "png", "jpeg", "svg"}, true));
       },
       "“fmt” must be one of: pdf, png, jpeg, svg."},
      {[&] {
         return drop(value_choice(Json(7), "autoLayout.primary",
                                  {WordValue{"start", 0}, {"center", 1}, {"end", 2}}));
       },
       "“autoLayout.primary” must be one of: start, center, end."},
  };
  for (const Case& c : cases) {
    const auto r = c.read();
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.text);
    EXPECT_EQ(r.error().code, kBadParams);
  }
  EXPECT_EQ(color_hex({1.2f, 0.5f, -1.0f, 1.0f}), "#ff8000");
  EXPECT_EQ(collapse_whitespace("  a \u00a0 b\tc  "), "a b c");
}

TEST(AgentTools, BoundsPagesAndLayers) {
  ToolFixture f;
  const NodeId r = f.rect(10, 20, 30, 40);
  EXPECT_EQ(bounds_json(f.doc(), {}), Json(nullptr));
  const Json b = bounds_json(f.doc(), {r});
  EXPECT_EQ(b.dump(), "[10,20,30,40]");
  EXPECT_TRUE(b[0].is_number_integer());
  EXPECT_EQ(json_number(0.5).dump(), "0.5");

  // The topmost visible, unlocked layer holds new objects.
  const model::PageId page = f.s->current_page();
  const NodeId low = f.add(f.page(), model::Node::new_layer("Low", {1, 0, 0, 1}));
  const NodeId hidden = f.add(f.page(), model::Node::new_layer("Hidden", {1, 0, 0, 1}));
  const NodeId locked = f.add(f.page(), model::Node::new_layer("Locked", {1, 0, 0, 1}));
  f.set(hidden, [](model::Node& n) { n.visible = false; });
  f.set(locked, [](model::Node& n) { n.locked = true; });
  EXPECT_EQ(page_frame(f.doc(), page), Parent::node(low));
  EXPECT_EQ(layer_named(f.doc(), page, "Nope"), Parent::node(low));

  EXPECT_EQ(*resolve_page(f.doc(), *f.s, std::nullopt), page);
  EXPECT_EQ(*resolve_page(f.doc(), *f.s, "1"), page);
  EXPECT_EQ(*resolve_page(f.doc(), *f.s, "page 1"), page);
  EXPECT_EQ(resolve_page(f.doc(), *f.s, "Moon").error().message, "There is no page “Moon”.");
}

// Every refusal answers its code and text and leaves the session as it was.
TEST(AgentTools, RefusalsAreExactAndChangeNothing) {
  struct Case {
    std::string name;
    Tool tool;
    std::string params;  // "{a}", "{b}", "{locked}" stand for the objects' ids
    bool select_a = false;
    std::int64_t code = kBadParams;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"nothing selected", style::set_style, R"({"fill": "#fff"})", false, kBadParams,
       "Nothing is selected. Pass “ids”, or call select first."},
      {"empty ids", style::set_style, R"({"ids": [], "fill": "#fff"})", true, kBadParams,
       "“ids” is empty."},
      {"unknown id", layout::group, R"({"ids": ["{a}", "nope"]})", false, kBadParams,
       "No object has the id nope. Call document_get for the current ids."},
      {"all locked", layout::delete_objects, R"({"ids": ["{locked}"]})", false, kBadParams,
       "Those objects are locked. The user can unlock them in the Layers panel."},
      {"no group", layout::ungroup, R"({"ids": ["{a}", "{b}"]})", false, kBadParams,
       "None of those objects is a group."},
      {"distribute two", layout::distribute, R"({"axis": "horizontal", "ids": ["{a}", "{b}"]})",
       false, kBadParams, "Distribute needs three or more objects."},
      {"align alone", layout::align, R"({"edge": "left", "ids": ["{a}"]})", false, kBadParams,
       "This page has no frame. Select two or more objects to align them to each other."},
      {"no style", style::set_style, R"({"ids": ["{a}"]})", false, kBadParams,
       "Pass at least one of fill, stroke, opacity or blendMode."},
      {"selection, no style", style::set_style, R"({})", true, kBadParams,
       "Pass at least one of fill, stroke, opacity or blendMode."},
      {"opacity", style::set_style, R"({"ids": ["{a}"], "opacity": 1.5})", false, kBadParams,
       "“opacity” must be 0 to 1."},
      {"one stop", style::set_style,
       R"({"ids": ["{a}"], "fill": {"kind": "linearGradient", "stops": [{"color": "red"}]}})",
       false, kBadParams, "A gradient needs at least two stops."},
      {"blend", style::set_style, R"({"ids": ["{a}"], "blendMode": "Loud"})", false, kBadParams,
       "“blendMode” Loud is not a blend mode. See the schema for the list."},
      {"zero scale", style::transform, R"({"ids": ["{a}"], "scale": [1, 0]})", false, kBadParams,
       "“scale” must not be zero."},
      {"matrix and translate", style::transform,
       R"({"ids": ["{a}"], "matrix": [1, 0, 0, 1, 10, 0], "translate": [10, 0]})", false,
       kBadParams, "Pass either “matrix”, or translate, rotate and scale, not both."},
      {"flat matrix", style::transform, R"({"ids": ["{a}"], "matrix": [1, 2, 2, 4, 0, 0]})", false,
       kBadParams, "“matrix” flattens the objects to nothing; its determinant is zero."},
      {"named group, nothing selected", dispatch::apply_named_action, R"({"name": "group"})", false,
       kBadParams, "Nothing is selected. Select something first."},
      {"nothing to undo", dispatch::apply_named_action, R"({"name": "undo"})", false, kBadParams,
       "There's nothing to undo."},
      {"arrange without order", dispatch::apply_named_action, R"({"name": "arrange"})", true,
       kBadParams, "“order” is required."},
      {"opacity value", dispatch::apply_named_action, R"({"name": "opacity", "value": 1.5})", true,
       kBadParams, "“value” must be 0 to 1."},
      {"rename empty", layout::rename, R"({"names": {"{a}": "   "}})", false, kBadParams,
       "{a}'s new name is empty."},
      {"hidden word", art::update_object, R"({"object": {"id": "{a}", "hidden": "yes"}})", false,
       kBadParams, "“hidden” must be true or false."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFixture f;
    const NodeId a = f.rect(0, 0, 10, 10);
    const NodeId b = f.rect(20, 0, 10, 10);
    const NodeId locked = f.rect(40, 0, 10, 10);
    f.set(locked, [](model::Node& n) { n.locked = true; });
    if (c.select_a) f.s->select_nodes({a});
    // The builders above made steps: undo them for the nothing-to-undo case.
    if (c.params.find("undo") != std::string::npos) {
      while (f.s->history().undo_count() > 0) ASSERT_TRUE(f.s->undo());
    }
    std::string params = c.params, text = c.text;
    for (auto [key, id] :
         {std::pair<std::string, NodeId>{"{a}", a}, {"{b}", b}, {"{locked}", locked}}) {
      for (std::string* s : {&params, &text}) {
        for (auto at = s->find(key); at != std::string::npos; at = s->find(key)) {
          s->replace(at, key.size(), f.id(id));
        }
      }
    }
    const model::Document before = f.doc();
    const std::size_t steps = f.s->history().undo_count();
    const ToolResult r = c.tool(*f.s, f.agent, Json::parse(params));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, text);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_TRUE(model::Document::same_content(before, f.doc()));
    EXPECT_EQ(f.s->history().undo_count(), steps);
    EXPECT_EQ(f.s->proposal(), nullptr);
  }
}

TEST(AgentTools, LockedDocumentAnswersTheLockCode) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  ASSERT_TRUE(f.s->commit(model::tx::Tx::make("lock").with(model::tx::TxOp::SetDocumentInfo{
                              model::SharedText("Untitled"), true}),
                          "file.lock"));
  const ToolError e = edit_error(*f.s, f.agent, "whatever the store said");
  EXPECT_EQ(e.code, kLocked);
  EXPECT_EQ(e.message, kLockedText);
  const Json params{{"ids", {f.id(a)}}, {"kind", "rect"}, {"rect", {0, 0, 5, 5}}};
  for (const Tool& tool : std::vector<Tool>{frames::create_object, frames::frame_selection}) {
    const ToolResult r = tool(*f.s, f.agent, params);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, kLocked);
  }
}

// An agent's structure edit is the person's command: same step, same label,
// same document.
TEST(AgentTools, GroupMatchesTheCommand) {
  struct Case {
    std::string command;
    Tool tool;
    std::string extra;      // JSON members beside "ids"
    bool on_group = false;  // else on the two top-level rectangles
  };
  const std::vector<Case> cases = {
      {"object.group", layout::group, "", false},
      {"object.ungroup", layout::ungroup, "", true},
      {"arrange.front", layout::arrange, R"("order": "bringToFront")", true},
      {"arrange.back", layout::arrange, R"("order": "sendToBack")", false},
      {"edit.delete", layout::delete_objects, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    std::vector<std::unique_ptr<ToolFixture>> runs;
    std::vector<std::vector<NodeId>> targets;
    for (int side = 0; side < 2; ++side) {
      auto f = std::make_unique<ToolFixture>();
      const NodeId g = f->group(f->page());
      const NodeId a = f->rect(0, 0, 10, 10, Parent::node(g), "A");
      (void)f->rect(20, 0, 10, 10, Parent::node(g), "B");
      const NodeId c2 = f->rect(40, 0, 10, 10, f->page(), "C");
      const NodeId d = f->rect(60, 0, 10, 10, f->page(), "D");
      (void)a;
      targets.push_back(c.on_group ? std::vector<NodeId>{g} : std::vector<NodeId>{c2, d});
      runs.push_back(std::move(f));
    }
    // The person runs the command with the objects selected.
    ToolFixture& person = *runs[0];
    ASSERT_TRUE(person.s->run_command_with(c.command, std::nullopt, targets[0], {}));
    // The agent names them.
    ToolFixture& agent = *runs[1];
    Json params = Json::parse("{" + c.extra + "}");
    params["ids"] = id_texts(agent.doc(), targets[1]);
    const ToolResult r = c.tool(*agent.s, agent.agent, params);
    ASSERT_TRUE(r) << error_of(r);
    const auto* mine = person.s->history().last_step();
    const auto* theirs = agent.s->history().last_step();
    ASSERT_TRUE(theirs->owner);
    EXPECT_EQ(theirs->label.view(), mine->label.view());
    EXPECT_EQ(theirs->meta.op->view(), c.command);
    EXPECT_EQ(theirs->owner->view(), "Claude");
    // Same structure: names page-ordered, with their kinds.
    const auto shape = [](const model::Document& doc, model::PageId page) {
      std::string out;
      for (NodeId id : commands::descendant_ids(doc, page)) {
        const model::Node& n = *doc.node(id)->node;
        out += fmt::format("{}:{} ", n.kind.word(), n.name.view());
      }
      return out;
    };
    EXPECT_EQ(shape(agent.doc(), agent.s->current_page()),
              shape(person.doc(), person.s->current_page()));
  }
}

TEST(AgentTools, GroupAnswersAndNames) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  const NodeId b = f.rect(20, 0, 10, 10);
  const ToolResult r =
      layout::group(*f.s, f.agent, Json{{"ids", {f.id(a), f.id(b)}}, {"name", "Say \"hi\""}});
  ASSERT_TRUE(r) << error_of(r);
  const auto g = resolve_id(f.doc(), (*r)["id"].get<std::string>());
  ASSERT_TRUE(g);
  EXPECT_EQ(f.node(*g).name.view(), "Say \"hi\"");
  EXPECT_EQ(f.doc().node(a)->parent, Parent::node(*g));

  // Ungrouping the group and a path answers the released objects and the
  // path in stacking order.
  const NodeId c = f.rect(40, 0, 10, 10);
  const ToolResult u = layout::ungroup(*f.s, f.agent, Json{{"ids", {f.id(c), f.id(*g)}}});
  ASSERT_TRUE(u) << error_of(u);
  EXPECT_EQ((*u)["ids"], Json({f.id(a), f.id(b), f.id(c)}));
}

TEST(AgentTools, TransformRotatesAboutTheCentre) {
  ToolFixture f;
  const NodeId r = f.rect(0, 0, 100, 50);
  const ToolResult t = style::transform(*f.s, f.agent, Json{{"ids", {f.id(r)}}, {"rotate", 90}});
  ASSERT_TRUE(t) << error_of(t);
  const auto& b = (*t)["bounds"];
  EXPECT_NEAR(b[0].get<double>(), 25, 1e-9);
  EXPECT_NEAR(b[1].get<double>(), -25, 1e-9);
  EXPECT_NEAR(b[2].get<double>(), 50, 1e-9);
  EXPECT_NEAR(b[3].get<double>(), 100, 1e-9);
  EXPECT_EQ(f.s->history().last_step()->label.view(), "Transform");
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "object.transform");

  // A child of a rotated, scaled group moves on the page exactly as a
  // top-level object under the same parameters.
  const NodeId g = f.group(f.page(), geom::Affine::rotate(0.7) * geom::Affine::scale(2, 0.5));
  const NodeId inner = f.rect(10, 10, 20, 30, Parent::node(g));
  const geom::Rect was = commands::node_world_bounds(f.doc(), inner);
  const NodeId top = f.rect(was.x0, was.y0, was.width(), was.height());
  for (NodeId id : {inner, top}) {
    ASSERT_TRUE(style::transform(
        *f.s, f.agent,
        Json{{"ids", {f.id(id)}}, {"translate", {15, -5}}, {"scale", 2}, {"origin", {0, 0}}}));
  }
  const geom::Rect moved = commands::node_world_bounds(f.doc(), inner);
  const geom::Rect expected = commands::node_world_bounds(f.doc(), top);
  EXPECT_NEAR(moved.x0, expected.x0, 1e-6);
  EXPECT_NEAR(moved.y0, expected.y0, 1e-6);
  EXPECT_NEAR(moved.x1, expected.x1, 1e-6);
  EXPECT_NEAR(moved.y1, expected.y1, 1e-6);

  // A group and its child together: the child moves once, with the group.
  const geom::Rect before = commands::node_world_bounds(f.doc(), inner);
  ASSERT_TRUE(style::transform(*f.s, f.agent,
                               Json{{"ids", {f.id(g), f.id(inner)}}, {"translate", {10, 0}}}));
  EXPECT_NEAR(commands::node_world_bounds(f.doc(), inner).x0, before.x0 + 10, 1e-6);
}

TEST(AgentTools, SetStyleReachesStyleableObjects) {
  ToolFixture f;
  const NodeId g = f.group(f.page());
  const NodeId path = f.add(Parent::node(g), model::Node::make("P", NodeKind::path({})));
  const NodeId nested = f.group(Parent::node(g), {}, "Inner");
  const NodeId deep =
      f.add(Parent::node(nested),
            model::Node::make("T", NodeKind(NodeKind::Text{model::rich::TextRun::make("x")})));
  const NodeId image = f.add(Parent::node(g), model::Node::make("I", Tag::Image));
  const NodeId instance = f.add(Parent::node(g), model::Node::make("N", Tag::Instance));
  const NodeId locked = f.rect(0, 0, 5, 5, Parent::node(g));
  f.set(locked, [](model::Node& n) { n.locked = true; });

  const ToolResult r = style::set_style(
      *f.s, f.agent,
      Json{{"ids", {f.id(g)}}, {"fill", "#ff0000"}, {"stroke", {{"width", 3}}}, {"opacity", 0.5}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ((*r)["ids"], Json({f.id(g)}));
  const model::Paint red = model::Paint::solid({1, 0, 0, 1});
  for (NodeId id : {path, deep}) {
    ASSERT_EQ(f.node(id).paints->size(), 1u);
    EXPECT_EQ(f.node(id).paints->front(), red);
    ASSERT_EQ(f.node(id).strokes->size(), 1u);
    EXPECT_EQ(f.node(id).strokes->front().width, 3.0);
    EXPECT_EQ(f.node(id).opacity, 1.0);
  }
  for (NodeId id : {nested, image, instance, locked}) {
    EXPECT_TRUE(f.node(id).paints->empty() || !(f.node(id).paints->front() == red));
    EXPECT_TRUE(f.node(id).strokes->empty());
  }
  EXPECT_EQ(f.node(g).opacity, 0.5);
  const auto* step = f.s->history().last_step();
  EXPECT_EQ(step->label.view(), "Set Style");
  EXPECT_EQ(step->forward.ops.size(), 3u);  // one replace per changed object

  // "Soft Light" is found; "none" empties.
  ASSERT_TRUE(style::set_style(*f.s, f.agent,
                               Json{{"ids", {f.id(path)}},
                                    {"blendMode", "Soft Light"},
                                    {"fill", "none"},
                                    {"stroke", {{"color", "none"}}}}));
  EXPECT_EQ(f.node(path).blend_mode, model::paint::BlendMode::SoftLight);
  EXPECT_TRUE(f.node(path).paints->empty());
  EXPECT_TRUE(f.node(path).strokes->empty());
}

TEST(AgentTools, PaintAndStrokeReaders) {
  using style::read_paint;
  const auto solid = [](const Json& v) {
    return std::get<model::paint::Solid>(read_paint(v, "fill")->value().kind).color;
  };
  EXPECT_EQ(solid("#abc"), solid("#aabbcc"));
  EXPECT_FLOAT_EQ(solid("#00000080").a, 128 / 255.0f);
  EXPECT_EQ(solid(" Dark Blue "), solid("#00008b"));
  EXPECT_EQ(solid("transparent"), (model::paint::Rgba{0, 0, 0, 0}));
  EXPECT_EQ(solid(Json{{"kind", 3}, {"color", "red"}}), (model::paint::Rgba{1, 0, 0, 1}));
  const auto grad = read_paint(Json::parse(R"({"kind": "linearGradient", "opacity": 4,
      "stops": [{"offset": 1.5, "color": "#000"}, {"color": "#fff"}], "start": [0.25]})"),
                               "fill");
  ASSERT_TRUE(grad);
  const auto& lin = std::get<model::paint::Linear>((*grad)->kind);
  EXPECT_EQ(lin.start, (geom::Point{0, 0.5}));
  EXPECT_EQ(lin.end, (geom::Point{1, 0.5}));
  EXPECT_EQ((*lin.stops)[0].offset, 1.0f);
  EXPECT_EQ((*grad)->opacity, 1.0f);

  const std::vector<std::pair<Json, std::string>> refused = {
      {Json::object(), "A solid fill needs a color."},
      {true, "“fill” must be \"none\", a colour such as \"#ff6600\", or paint JSON."},
      {"#12", "“fill” is not a colour: #12."},
      {Json{{"kind", "pattern"}},
       "“fill” has no paint kind “pattern”. Use none, solid, linearGradient or radialGradient."},
      {Json::parse(R"({"kind": "radialGradient", "stops": [{"offset": 0}, {"color": "red"}]})"),
       "Each gradient stop needs a color."},
  };
  for (const auto& [v, text] : refused) EXPECT_EQ(read_paint(v, "fill").error().message, text);

  const std::vector<std::pair<Json, std::string>> strokes = {
      {Json{{"width", -1}}, "“stroke.width” must be a number, zero or more."},
      {Json{{"width", "2"}}, "“stroke.width” must be a number, zero or more."},
      {Json{{"arrowScale", 0}}, "“stroke.arrowScale” must be a percentage above zero."},
      {Json{{"cap", "Round"}}, "“stroke.cap” must be one of: butt, square, round."},
      {Json{{"colour", "red"}},
       "“stroke” has no field “colour”. Use paint, color, width, cap, join, miterLimit, dashes, "
       "align, startArrow, endArrow or arrowScale."},
  };
  for (const auto& [v, text] : strokes) {
    EXPECT_EQ(style::read_stroke_change(v).error().message, text);
  }

  // Only the first of three strokes changes; "none" removes them all.
  using model::paint::Stroke;
  const std::vector<Stroke> three = {Stroke::solid({1, 0, 0, 1}, 2), Stroke::solid({0, 1, 0, 1}, 3),
                                     Stroke::solid({0, 0, 1, 1}, 4)};
  const auto change = style::read_stroke_change(
      Json::parse(R"({"width": 9, "dashes": [1, "x", 2], "cap": "round"})"));
  const auto out = style::apply_stroke_change(*change, three);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].width, 9.0);
  EXPECT_EQ(*out[0].dashes, (std::vector<double>{1, 2}));
  EXPECT_EQ(out[1], three[1]);
  EXPECT_EQ(out[2], three[2]);
  const auto fresh = style::apply_stroke_change(*style::read_stroke_change(Json::object()), {});
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0], Stroke::solid({0, 0, 0, 1}, 1));
  EXPECT_TRUE(style::apply_stroke_change(
                  *style::read_stroke_change(Json{{"color", "red"}, {"paint", "none"}}), three)
                  .empty());
}

TEST(AgentTools, AlignAndDistributeMoveInOneStep) {
  ToolFixture f;
  const NodeId board = f.frame(0, 0, 400, 300, f.page());
  const NodeId a = f.rect(10, 10, 20, 20, Parent::node(board));
  const NodeId b = f.rect(100, 50, 40, 20);
  const NodeId c = f.rect(300, 0, 10, 10);
  // One object aligns to the board it sits in.
  ASSERT_TRUE(layout::align(*f.s, f.agent, Json{{"edge", "right"}, {"ids", {f.id(a)}}}));
  EXPECT_DOUBLE_EQ(commands::node_world_bounds(f.doc(), a).x1, 400);
  EXPECT_EQ(f.s->history().last_step()->label.view(), "Align");
  // Objects already in place: answered, no step.
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(layout::align(*f.s, f.agent, Json{{"edge", "right"}, {"ids", {f.id(a)}}}));
  EXPECT_EQ(f.s->history().undo_count(), steps);
  // Three objects: only the middle one (c, centred between b and a) moves.
  const double bx = commands::node_world_bounds(f.doc(), b).center().x;
  const ToolResult d = layout::distribute(
      *f.s, f.agent, Json{{"axis", "horizontal"}, {"ids", {f.id(c), f.id(b), f.id(a)}}});
  ASSERT_TRUE(d) << error_of(d);
  EXPECT_EQ((*d)["ids"], Json({f.id(c), f.id(b), f.id(a)}));
  const auto cx = [&](NodeId id) { return commands::node_world_bounds(f.doc(), id).center().x; };
  EXPECT_DOUBLE_EQ(cx(b), bx);
  EXPECT_DOUBLE_EQ(cx(c), (cx(a) + cx(b)) / 2);
  EXPECT_EQ(f.s->history().last_step()->forward.ops.size(), 1u);
}

TEST(AgentTools, CreateObjectBuildsATreeInPageCoordinates) {
  ToolFixture f;
  f.s->set_coop_proposals(true);
  // The parent: a group rotated by 90 degrees about (100, 100).
  const NodeId turned = f.group(f.page(), geom::Affine::translate(100, 100) *
                                              geom::Affine::rotate(std::numbers::pi / 2) *
                                              geom::Affine::translate(-100, -100));
  const NodeId loose = f.rect(500, 500, 10, 10);
  const Json params = Json::parse(R"({"parent": "P", "rect": [0, 0, 300, 200], "name": "Card",
      "children": [
        {"kind": "rect", "rect": [10, 10, 100, 50], "fill": "#00ff00"},
        {"rect": [10, 100, 200, 80], "children": [
           {"kind": "ellipse", "rect": [20, 110, 30, 30]},
           {"kind": "text", "at": [60, 120], "text": {"content": "Hi", "size": 12}},
           "L"]}]})");
  Json p = params;
  p["parent"] = f.id(turned);
  p["children"][1]["children"][2] = f.id(loose);
  const ToolResult r = frames::create_object(*f.s, f.agent, p);
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ((*r)["kind"], "frame");
  ASSERT_EQ((*r)["created"].size(), 5u);
  EXPECT_EQ((*r)["moved"], Json({f.id(loose)}));
  // In the agent's copy, every object sits where the call put it on the page.
  const model::Document& agent_view = target_document(*f.s, f.agent);
  const auto world = [&](const Json& id) {
    return commands::node_world_bounds(agent_view, *resolve_id(agent_view, id.get<std::string>()));
  };
  const geom::Rect root = world((*r)["id"]);
  EXPECT_NEAR(root.x0, 0, 1e-9);
  EXPECT_NEAR(root.y1, 200, 1e-9);
  const geom::Rect ellipse = world((*r)["created"][3]);
  EXPECT_NEAR(ellipse.x0, 20, 1e-9);
  EXPECT_NEAR(ellipse.y0, 110, 1e-9);
  const geom::Rect moved = world((*r)["moved"][0]);
  EXPECT_NEAR(moved.x0, 500, 1e-9);
  EXPECT_NEAR(moved.y0, 500, 1e-9);
  // The person's committed document has none of it yet.
  EXPECT_FALSE(f.s->committed().node(*resolve_id(agent_view, (*r)["id"].get<std::string>())));
  ASSERT_NE(f.s->proposal(), nullptr);

  // Straight into the history: one step, labelled after the kind.
  f.s->deny_proposal();
  f.s->set_coop_proposals(false);
  const ToolResult direct = frames::create_object(
      *f.s, f.agent, Json::parse(R"({"rect": [0, 0, 10, 10], "fill": "none"})"));
  ASSERT_TRUE(direct) << error_of(direct);
  const auto* step = f.s->history().last_step();
  EXPECT_EQ(step->label.view(), "Create Frame");
  EXPECT_EQ(step->meta.op->view(), "agent.create_object");
  EXPECT_EQ(f.s->selection(),
            (std::vector<NodeId>{*resolve_id(f.doc(), (*direct)["id"].get<std::string>())}));
}

TEST(AgentTools, CreateObjectLimitsAndPaths) {
  // 500 objects pass, the 501st is refused without a path.
  const auto with_children = [](std::size_t n) {
    Json children = Json::array();
    for (std::size_t i = 0; i < n; ++i) children.push_back(Json{{"kind", "rect"}});
    return Json{{"rect", {0, 0, 100, 100}}, {"children", children}};
  };
  {
    ToolFixture f;
    const ToolResult ok = frames::create_object(*f.s, f.agent, with_children(499));
    ASSERT_TRUE(ok) << error_of(ok);
    EXPECT_EQ((*ok)["created"].size(), 500u);
    const ToolResult over = frames::create_object(*f.s, f.agent, with_children(500));
    EXPECT_EQ(error_of(over),
              "One call makes at most 500 objects. Make the rest in a second call.");
  }
  // Nesting: "children" at depth 8 is refused, even empty; at depth 7 a full
  // array passes.
  const auto nested = [](int depth, Json innermost) {
    Json spec = Json{{"children", innermost}};
    for (int d = depth - 1; d >= 0; --d) spec = Json{{"children", Json::array({spec})}};
    spec["rect"] = {0, 0, 10, 10};
    return spec;
  };
  ToolFixture f;
  EXPECT_EQ(error_of(frames::create_object(*f.s, f.agent, nested(8, Json::array()))),
            "Children nest at most 8 deep.");
  EXPECT_TRUE(frames::create_object(*f.s, f.agent, nested(7, Json::array({Json::object()}))));

  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"kind": "rect"})", "“rect” is required: [x, y, width, height] on the page."},
      {R"({"rect": [0, 0, 0, 10]})", "“rect” needs a width and a height above zero."},
      {R"({"rect": [0, 0, 2000000, 10]})", "“rect” is at most 1000000 points wide or high."},
      {R"({"kind": "ellipse", "rect": [0, 0, 5, 5], "radius": 2})",
       "“radius” is for a frame or a rectangle."},
      {R"({"rect": [0, 0, 5, 5], "radius": [1, 2, 3]})",
       "“radius” must be a number, or four numbers (top left, top right, bottom right, bottom "
       "left), zero or more."},
      {R"({"rect": [0, 0, 5, 5], "children": [{"children": [{}, {"opacity": 2}]}]})",
       "children[0]: children[1]: “opacity” must be 0 to 1."},
      {R"({"rect": [0, 0, 5, 5], "children": [7]})",
       "children[0] must be an object id, or an object to make."},
      {R"({"kind": "box", "rect": [0, 0, 5, 5]})",
       "“kind” must be one of: frame, rect, ellipse, text (not box)."},
      {R"({"kind": "text", "at": [0, 0]})",
       "A text needs “text”: {content, family?, style?, size?, align?}."},
      {R"({"rect": [0, 0, 5, 5], "autoLayout": {"direction": null}})",
       "“autoLayout.direction” must be one of: horizontal, vertical."},
      {R"({"rect": [0, 0, 5, 5], "autoLayout": {"padding": [1, 2, 3]}})",
       "“autoLayout.padding” must be a number, or [left, top, right, bottom], each from 0 to "
       "10000000."},
      {R"({"rect": [0, 0, 5, 5], "layout": {"minWidth": 10000001}})",
       "“layout.minWidth” must be a number from 0 to 10000000, or null to take it away."},
  };
  for (const auto& [params, text] : refused) {
    EXPECT_EQ(error_of(frames::create_object(*f.s, f.agent, Json::parse(params))), text) << params;
  }
}

TEST(AgentTools, CreateObjectMovesAndWraps) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  const NodeId g = f.group(f.page());
  Json twice{{"rect", {0, 0, 50, 50}}, {"children", {f.id(a), f.id(a)}}};
  EXPECT_EQ(error_of(frames::create_object(*f.s, f.agent, twice)),
            f.id(a) + " is listed twice in “children”.");
  Json holds{{"parent", f.id(g)}, {"rect", {0, 0, 50, 50}}, {"children", {f.id(g)}}};
  EXPECT_EQ(error_of(frames::create_object(*f.s, f.agent, holds)),
            f.id(g) + " holds the parent, so it can't go into it.");

  const ToolResult r = frames::create_object(*f.s, f.agent, Json::parse(R"({
      "rect": [0, 0, 600, 200], "autoLayout": {"wrap": true, "stackBelow": 300},
      "layout": {"width": "hug"},
      "children": [{"kind": "rect", "rect": [0, 0, 240, 100], "layout": {"width": "fill"}}]})"));
  ASSERT_TRUE(r) << error_of(r);
  const NodeId card = *resolve_id(f.doc(), (*r)["created"][1].get<std::string>());
  EXPECT_EQ(f.node(card).min_width, 240.0);
  ASSERT_EQ((*r)["notes"].size(), 1u);
  EXPECT_EQ((*r)["notes"][0], "stackBelow has no effect on " + (*r)["id"].get<std::string>() +
                                  ": the frame hugs its width. Set layout.width to fill or fixed.");
}

TEST(AgentTools, UpdateKeepsVisibility) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  f.set(a, [](model::Node& n) { n.visible = false; });
  // A partial update with a name leaves the person's Hide alone.
  ASSERT_TRUE(
      art::update_object(*f.s, f.agent, Json{{"object", {{"id", f.id(a)}, {"name", "Renamed"}}}}));
  EXPECT_EQ(f.node(a).name.view(), "Renamed");
  EXPECT_FALSE(f.node(a).visible);
  ASSERT_TRUE(art::update_object(
      *f.s, f.agent, Json{{"object", {{"id", f.id(a)}, {"kind", "rect"}, {"opacity", 0.5}}}}));
  EXPECT_FALSE(f.node(a).visible);
  // Only an explicit boolean shows it.
  const ToolResult bad =
      art::update_object(*f.s, f.agent, Json{{"object", {{"id", f.id(a)}, {"hidden", "no"}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, kBadParams);
  EXPECT_EQ(bad.error().message, "“hidden” must be true or false.");
  EXPECT_FALSE(f.node(a).visible);
  ASSERT_TRUE(
      art::update_object(*f.s, f.agent, Json{{"object", {{"id", f.id(a)}, {"hidden", false}}}}));
  EXPECT_TRUE(f.node(a).visible);
  EXPECT_EQ(f.s->history().last_step()->label.view(), "Edit Object");
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "agent.update_object");
}

TEST(AgentTools, UpdateObjectEditsAndSkipsNoChange) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  const NodeId g = f.group(f.page());
  const NodeId board = f.frame(0, 0, 100, 100, f.page());
  f.set(a, [](model::Node& n) {
    n.paints = std::make_shared<const std::vector<model::Paint>>(
        1, model::Paint::solid({0.85f, 0.85f, 0.85f, 1.0f}));
  });
  // The object as a reader wrote it back, colours rounded to 8 bits.
  const Json same = Json::parse(R"({"kind": "rect", "name": "R", "hidden": false,
      "locked": false, "opacity": 1, "transform": [1, 0, 0, 1, 0, 0], "fill": "#d9d9d9",
      "shape": {"rect": [0, 0, 10, 10], "radii": [0, 0, 0, 0]}, "layout": {"width": "fixed"}})");
  Json object = same;
  object["id"] = f.id(a);
  const std::size_t steps = f.s->history().undo_count();
  ASSERT_TRUE(art::update_object(*f.s, f.agent, Json{{"object", object}}));
  EXPECT_EQ(f.s->history().undo_count(), steps);

  object["shape"] = Json::parse(R"({"rect": [0, 0, 100, 50], "radii": [4, 4, -2, "x"]})");
  object["transform"] = {1, 0, 0, 1, 5, 6};
  const ToolResult r = art::update_object(*f.s, f.agent, Json{{"object", object}});
  ASSERT_TRUE(r) << error_of(r);
  const auto* rect = f.node(a).kind.get<NodeKind::Rect>();
  EXPECT_EQ(rect->rect, (geom::Rect{0, 0, 100, 50}));
  EXPECT_EQ(rect->radii, (std::array<double, 4>{4, 4, 0, 0}));
  EXPECT_EQ((*r)["bounds"].dump(), "[5,6,100,50]");

  const std::vector<std::pair<Json, std::string>> refused = {
      {Json{{"id", f.id(a)}, {"kind", "group"}},
       "A group stays a group, and a path, text or image stays one of those."},
      {Json{{"id", f.id(g)}, {"kind", "path"}},
       "A group stays a group, and a path, text or image stays one of those."},
      {Json{{"id", f.id(a)}, {"transform", nullptr}},
       "The object JSON is not valid: transform must be 6 numbers."},
      {Json{{"id", f.id(a)}, {"autoLayout", {{"gap", 4}}}}, "“autoLayout” is for a frame."},
      {Json{{"id", f.id(board)}, {"shape", {{"radii", -1}}}},
       "“shape.radii” must be a number, or four numbers (top left, top right, bottom right, "
       "bottom left), zero or more."},
      {Json{{"name", "x"}}, "The object JSON is not valid: it has no id."},
  };
  for (const auto& [o, text] : refused) {
    EXPECT_EQ(error_of(art::update_object(*f.s, f.agent, Json{{"object", o}})), text);
  }
  // {"gap": 4} on a frame without auto layout starts from padding 10.
  ASSERT_TRUE(art::update_object(
      *f.s, f.agent, Json{{"object", {{"id", f.id(board)}, {"autoLayout", {{"gap", 4}}}}}}));
  const auto& layout = *f.node(board).kind.get<NodeKind::Frame>()->layout;
  EXPECT_EQ(layout.gap, 4.0);
  EXPECT_EQ(layout.padding, (std::array<double, 4>{10, 10, 10, 10}));
}

// Every kind sent back exactly as the reader wrote it changes nothing.
TEST(AgentTools, UpdateObjectSentBackAsReadChangesNothing) {
  ToolFixture f;
  const NodeId rect = f.rect(0.5, 1, 10, 10);
  f.set(rect, [](model::Node& n) {
    n.paints = std::make_shared<const std::vector<model::Paint>>(
        1, model::Paint::solid({0.85f, 0.3f, 0.1f, 0.5f}));
    n.strokes = std::make_shared<const std::vector<model::paint::Stroke>>(
        1, model::paint::Stroke::solid({0.2f, 0.2f, 0.2f, 1}, 2.5));
    n.opacity = 0.7;
    n.visible = false;
    n.transform = geom::Affine::rotate(0.3);
    n.kind.get_mut<NodeKind::Rect>()->radii = {1, 2, 3, 4};
  });
  const NodeId board = f.frame(0, 0, 100, 100, f.page());
  f.set(board, [](model::Node& n) {
    auto& frame = *n.kind.get_mut<NodeKind::Frame>();
    frame.layout = frames::default_auto_layout();
    model::RoundedCorners corners;
    corners.radii = {4, 4, 4, 4};
    frame.corners = std::make_shared<const model::RoundedCorners>(corners);
    n.width_sizing = model::Sizing::Hug;
  });
  const NodeId ellipse =
      f.add(Parent::node(board), model::Node::make("E", NodeKind(NodeKind::Ellipse{{0, 0, 5, 8}})));
  const NodeId text = f.add(
      f.page(), model::Node::make("T", NodeKind(NodeKind::Text{model::rich::TextRun::make("Hi")})));
  const geom::BezPath elements = {geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({10, 5}),
                                  geom::PathEl::curve_to({12, 6}, {13, 7}, {20, 0})};
  const NodeId path = f.add(f.page(), model::Node::make("P", NodeKind::path(elements)));
  const NodeId g = f.group(f.page());
  const NodeId gradient = f.rect(0, 0, 10, 10, Parent::node(g));
  f.set(gradient, [](model::Node& n) {
    const auto paint = style::read_paint(Json::parse(R"({"kind": "radialGradient", "stops": [
        {"offset": 0, "color": "#102030"}, {"offset": 0.4, "color": "#ffffff80"}],
        "start": [0.5, 0.5], "end": [1, 0.5]})"),
                                         "fill");
    n.paints = std::make_shared<const std::vector<model::Paint>>(1, **paint);
  });
  for (NodeId id : {rect, board, ellipse, text, path, g, gradient}) {
    const Json object = agent::encode::encode_node(f.doc(), *f.doc().node(id), false);
    SCOPED_TRACE(object.dump());
    const model::Document before = f.doc();
    const std::size_t steps = f.s->history().undo_count();
    const ToolResult r = art::update_object(*f.s, f.agent, Json{{"object", object}});
    ASSERT_TRUE(r) << error_of(r);
    EXPECT_EQ(f.s->history().undo_count(), steps);
    EXPECT_TRUE(model::Document::same_content(before, f.doc()));
  }
}

TEST(AgentTools, FrameCommandsOnChosenObjects) {
  ToolFixture f;
  const NodeId g = f.group(f.page());
  const NodeId inner = f.rect(0, 0, 10, 10, Parent::node(g));
  const NodeId b = f.rect(30, 0, 10, 10);
  // A group and its child: only the group is framed.
  const ToolResult framed =
      frames::frame_selection(*f.s, f.agent, Json{{"ids", {f.id(inner), f.id(g), f.id(b)}}});
  ASSERT_TRUE(framed) << error_of(framed);
  EXPECT_EQ((*framed)["children"], Json({f.id(g), f.id(b)}));
  const NodeId frame = *resolve_id(f.doc(), (*framed)["id"].get<std::string>());
  EXPECT_EQ(f.doc().node(b)->parent, Parent::node(frame));
  EXPECT_EQ(f.s->history().last_step()->meta.op->view(), "object.frame_selection");

  // A plain rectangle is wrapped into a new frame, which the answer names;
  // the agent's keys land on it in the same step.
  const NodeId loose = f.rect(100, 100, 20, 20);
  const std::size_t steps = f.s->history().undo_count();
  const ToolResult added = frames::add_auto_layout(
      *f.s, f.agent,
      Json{{"ids", {f.id(loose)}}, {"autoLayout", {{"gap", 4}, {"direction", "vertical"}}}});
  ASSERT_TRUE(added) << error_of(added);
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
  const NodeId wrapper = *resolve_id(f.doc(), (*added)["frames"][0].get<std::string>());
  EXPECT_NE(wrapper, loose);
  EXPECT_EQ(f.doc().node(loose)->parent, Parent::node(wrapper));
  const auto& layout = *f.node(wrapper).kind.get<NodeKind::Frame>()->layout;
  EXPECT_EQ(layout.gap, 4.0);
  EXPECT_EQ(layout.direction, model::LayoutDirection::Vertical);

  EXPECT_EQ(error_of(frames::add_auto_layout(
                *f.s, f.agent, Json{{"ids", {f.id(b)}}, {"autoLayout", {{"gap", -1}}}})),
            "“autoLayout.gap” must be a number from 0 to 10000000.");
  EXPECT_EQ(f.s->history().undo_count(), steps + 1);
}

TEST(AgentTools, RenameInOneStep) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  const NodeId b = f.rect(20, 0, 10, 10);
  f.set(b, [](model::Node& n) { n.locked = true; });
  const std::string long_name(200, 'x');
  const ToolResult r = layout::rename(
      *f.s, f.agent, Json{{"names", {{f.id(a), "  New \t name  "}, {f.id(b), long_name}}}});
  ASSERT_TRUE(r) << error_of(r);
  EXPECT_EQ((*r)["renamed"], 2);
  EXPECT_EQ(f.node(a).name.view(), "New name");
  EXPECT_EQ(f.node(b).name.size(), 120u);
  EXPECT_EQ(f.s->history().last_step()->forward.ops.size(), 2u);
  EXPECT_EQ(error_of(layout::rename(*f.s, f.agent, Json{{"names", Json::object()}})),
            "names maps object ids to their new names.");
  EXPECT_EQ(error_of(layout::rename(*f.s, f.agent, Json{{"names", {{"zz", "a"}}}})),
            "No object has the id zz.");
}

TEST(AgentTools, NamedActions) {
  ToolFixture f;
  const NodeId a = f.rect(0, 0, 10, 10);
  const NodeId b = f.rect(20, 0, 10, 10);
  // A view action changes nothing and answers the newest undo step.
  const ToolResult zoom = dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "zoomIn"}});
  ASSERT_TRUE(zoom);
  EXPECT_EQ(*zoom, (Json{{"done", "zoomIn"}, {"undo", "add"}}));
  f.s->select_nodes({a, b});
  const ToolResult grouped = dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "group"}});
  ASSERT_TRUE(grouped) << error_of(grouped);
  EXPECT_EQ((*grouped)["undo"], "group");
  EXPECT_NE(f.doc().node(a)->parent, f.page());

  f.s->select_nodes({a});
  ASSERT_TRUE(
      dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "fill"}, {"color", "#0000ff"}}));
  EXPECT_EQ(f.node(a).paints->front(), model::Paint::solid({0, 0, 1, 1}));
  EXPECT_EQ(f.s->history().last_step()->label.view(), "Fill");
  ASSERT_TRUE(
      dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "stroke"}, {"color", "red"}}));
  ASSERT_EQ(f.node(a).strokes->size(), 1u);
  EXPECT_EQ(f.node(a).strokes->front().width, 1.0);
  ASSERT_TRUE(
      dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "strokeWidth"}, {"width", 0}}));
  EXPECT_EQ(f.node(a).strokes->front().width, 0.0);
  EXPECT_EQ(error_of(dispatch::apply_named_action(*f.s, f.agent,
                                                  Json{{"name", "strokeWidth"}, {"width", -1}})),
            "“width” must be a number, zero or more.");
  // The opacity it has already: nothing changed, no step to name.
  const ToolResult same =
      dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "opacity"}, {"value", 1}});
  ASSERT_TRUE(same) << error_of(same);
  EXPECT_EQ((*same)["undo"], "");
  const ToolResult faded =
      dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "opacity"}, {"value", 0.5}});
  ASSERT_TRUE(faded) << error_of(faded);
  EXPECT_EQ((*faded)["undo"], "Set Style");
  const ToolResult undone = dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "undo"}});
  ASSERT_TRUE(undone) << error_of(undone);

  for (const auto& [id, dialog] :
       std::vector<std::pair<std::string_view, bool>>{{"path.offset", true},
                                                      {"object.reflect_dialog", true},
                                                      {"object.move", false},
                                                      {"path.offset ", false},
                                                      {"Path.offset", false}}) {
    EXPECT_EQ(facade::is_dialog_command(id), dialog) << id;
  }

  // With the agent's proposal open, its undo is refused.
  f.s->set_coop_proposals(true);
  ASSERT_TRUE(style::set_style(*f.s, f.agent, Json{{"ids", {f.id(a)}}, {"opacity", 0.2}}));
  EXPECT_EQ(error_of(dispatch::apply_named_action(*f.s, f.agent, Json{{"name", "undo"}})),
            "A proposal is open: nothing in it is in the history yet. Edit again, or wait for the "
            "person to accept or deny it.");
}

}  // namespace
}  // namespace app::tools
