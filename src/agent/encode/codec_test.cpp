#include "agent/encode/codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <numbers>

#include "agent/encode/ids.hpp"
#include "agent/encode/pages.hpp"
#include "model/document.hpp"
#include "model/image.hpp"
#include "model/node.hpp"
#include "model/tx/tx_testing.hpp"

namespace agent::encode {
namespace {

using model::Document;
using model::Node;
using model::NodeId;
using model::NodeKind;
using model::Parent;
using model::testing::first_page;
using model::testing::must_apply;
using nlohmann::json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Puts `node` on the first page (or under `parent`) and returns its id.
NodeId put(Document& doc, Node node, std::optional<NodeId> parent = std::nullopt) {
  auto subtree = model::Subtree::make(std::make_shared<const Node>(std::move(node)));
  const NodeId id = subtree.entries.front().id;
  const Parent where = parent ? Parent::node(*parent) : Parent::page(first_page(doc));
  must_apply(
      doc, model::tx::Tx::make("Add").append_child(doc, where, std::move(subtree.entries.front())));
  return id;
}

json record(const Document& doc, NodeId id, bool include_images = false) {
  return encode_node(doc, *doc.node(id), include_images);
}

TEST(AgentCodec, NumbersAreIntegersOnlyWhenWholeAndBelowNineQuadrillion) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12"},
      {-0.0, "0"},
      {12.5, "12.5"},
      {0.1, "0.1"},
      {8999999999999999.0, "8999999999999999"},
      {-8999999999999999.0, "-8999999999999999"},
      {9000000000000000.0, "9e+15"},
      {1e16, "1e+16"},
      {static_cast<double>(0.3f), "0.30000001192092896"},
      {kNaN, "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    const json value = json_number(c.value);
    EXPECT_EQ(value.dump(), c.text) << c.value;
    if (value.is_number()) {
      EXPECT_EQ(value.is_number_integer(),
                std::string_view(c.text).find_first_of(".e") == std::string_view::npos)
          << c.text;
    }
  }
}

TEST(AgentCodec, ColourChannelsClampAndRoundHalfAway) {
  struct Case {
    model::Rgba colour;
    const char* text;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{1, 0, 0, 1}, "#ff0000ff"},
      {{0, 0, 0, 0}, "#00000000"},
      {{1.5f, -0.2f, 0.5f, nan}, "#ff008000"},
      {{1, 1, 1, 0.5f}, "#ffffff80"},
      {{0.2f, 0.4f, 0.6f, 0.8f}, "#336699cc"},
  };
  for (const Case& c : cases) EXPECT_EQ(colour_text(c.colour), c.text);
}

TEST(AgentCodec, PlainRectangleCarriesOnlyItsCoreMembersInKeyOrder) {
  Document doc;
  Node node = Node::make("Box", NodeKind::Tag::Rect);
  node.kind = NodeKind(NodeKind::Rect{{10, 20, 110, 70}, {}, {}});
  node.paints = std::make_shared<const std::vector<model::Paint>>(
      std::vector{model::Paint::solid({1, 0, 0, 1})});
  const NodeId id = put(doc, node);
  const json out = record(doc, id);
  EXPECT_EQ(out.dump(), R"({"fill":{"color":"#ff0000ff","kind":"solid"},"id":")" +
                            node_uuid_text(doc, id) + R"(","kind":"rect","name":"Box","page":")" +
                            numeric_id_text(first_page(doc).value) +
                            R"(","shape":{"radii":[0,0,0,0],"rect":[10,20,100,50]}})");
}

TEST(AgentCodec, SharedMembersAppearOnlyAwayFromTheirDefaults) {
  struct Case {
    const char* what;
    void (*change)(Node&);
    const char* key;
    std::optional<json> value;  // none: the member is left out
  };
  const Case cases[] = {
      {"opacity 1", [](Node& n) { n.opacity = 1.0; }, "opacity", std::nullopt},
      {"opacity 0.5", [](Node& n) { n.opacity = 0.5; }, "opacity", 0.5},
      {"opacity 0", [](Node& n) { n.opacity = 0.0; }, "opacity", 0},
      {"opacity NaN", [](Node& n) { n.opacity = kNaN; }, "opacity", json(nullptr)},
      {"hidden", [](Node& n) { n.visible = false; }, "hidden", true},
      {"locked", [](Node& n) { n.locked = true; }, "locked", true},
      {"collapsed", [](Node& n) { n.expanded = false; }, "collapsed", true},
      {"soft light", [](Node& n) { n.blend_mode = model::BlendMode::SoftLight; }, "blendMode",
       "softLight"},
      {"colour dodge", [](Node& n) { n.blend_mode = model::BlendMode::ColorDodge; }, "blendMode",
       "colorDodge"},
      {"identity", [](Node& n) { n.transform = {}; }, "transform", std::nullopt},
      {"translate", [](Node& n) { n.transform = geom::Affine::translate(10, 20); }, "transform",
       json::array({1, 0, 0, 1, 10, 20})},
      {"NaN transform", [](Node& n) { n.transform.e = kNaN; }, "transform",
       json::array({1, 0, 0, 1, nullptr, 0})},
      {"owner", [](Node& n) { n.owner = model::SharedText("Claude"); }, "owner", "Claude"},
      {"lifted", [](Node& n) { n.lifted_from = model::SharedText("screen 1"); }, "liftedFrom",
       "screen 1"},
      {"default layout", [](Node&) {}, "layout", std::nullopt},
      {"hug width", [](Node& n) { n.width_sizing = model::Sizing::Hug; }, "layout",
       json{{"absolute", false}, {"height", "fixed"}, {"width", "hug"}}},
      {"limits", [](Node& n) { n.min_width = 40.0, n.max_width = 120.5; }, "layout",
       json{{"absolute", false},
            {"height", "fixed"},
            {"maxWidth", 120.5},
            {"minWidth", 40},
            {"width", "fixed"}}},
      {"absolute", [](Node& n) { n.absolute = true; }, "layout",
       json{{"absolute", true}, {"height", "fixed"}, {"width", "fixed"}}},
  };
  for (const Case& c : cases) {
    Document doc;
    Node node = Node::make("n", NodeKind::Tag::Ellipse);
    c.change(node);
    const json out = record(doc, put(doc, node));
    if (!c.value) {
      EXPECT_FALSE(out.contains(c.key)) << c.what << ": " << out.dump();
      continue;
    }
    ASSERT_TRUE(out.contains(c.key)) << c.what << ": " << out.dump();
    EXPECT_EQ(out[c.key].dump(), c.value->dump()) << c.what;
  }
}

model::PaintList paints(std::vector<model::Paint> list) {
  return std::make_shared<const std::vector<model::Paint>>(std::move(list));
}

model::StrokeList strokes(std::vector<model::paint::Stroke> list) {
  return std::make_shared<const std::vector<model::paint::Stroke>>(std::move(list));
}

TEST(AgentCodec, KindMembers) {
  struct Case {
    const char* what;
    NodeKind kind;
    json members;  // the record's members beyond id, kind, name, page
  };
  auto corners = [](std::array<double, 4> radii) {
    auto c = std::make_shared<model::RoundedCorners>();
    c->radii = radii;
    return std::shared_ptr<const model::RoundedCorners>(std::move(c));
  };
  model::AutoLayout stack;
  stack.direction = model::LayoutDirection::Vertical;
  stack.gap = 8;
  stack.padding = {1, 2, 3, 4.5};
  stack.primary = model::LayoutAlign::Center;
  stack.counter = model::LayoutAlign::End;
  stack.wrap = true;
  stack.counter_gap = 6;
  model::AutoLayout below = stack;
  below.stack_below = 320;
  model::NodeKind::Text empty_text;
  empty_text.run.text = model::SharedText("");
  empty_text.run.family = model::SharedText("Serif");
  empty_text.run.style = model::SharedText("Bold Italic");
  empty_text.run.size = 18.5;
  empty_text.run.area = model::rich::TextArea{200, 40};
  std::vector<model::BrushPoint> points(250);
  for (std::size_t i = 0; i < points.size(); ++i) points[i].x = static_cast<double>(i);
  const auto brush = std::make_shared<const model::BrushStroke>(
      model::BrushStroke::make("Ink", std::move(points), 3.5, 40.0f));
  const geom::BezPath wave{geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({1, -0.0}),
                           geom::PathEl::quad_to({1.5, 2}, {0.1, 1e21}),
                           geom::PathEl::curve_to({-3, 4}, {5, 6}, {7.25, 8}),
                           geom::PathEl::close()};
  const auto instance_of = [](NodeId master) {
    NodeKind::Instance instance;
    instance.master = master;
    return instance;
  };
  const Case cases[] = {
      {"plain group", NodeKind(NodeKind::Group{}), json::object()},
      {"clipping group with a mask",
       NodeKind(NodeKind::Group{true, model::Mask{true, false}}),
       {{"clip", true}, {"mask", {{"clip", true}, {"inverted", false}}}}},
      {"path",
       NodeKind::path(wave),
       {{"path", {{"svg", "M0,0 L1,-0 Q1.5,2 0.1,1000000000000000000000 C-3,4 5,6 7.25,8 Z"}}}}},
      {"rect without radii",
       NodeKind(NodeKind::Rect{{0, 0, 10, 5}, {}, {}}),
       {{"shape", {{"radii", {0, 0, 0, 0}}, {"rect", {0, 0, 10, 5}}}}}},
      {"rect with radii, corners as stored",
       NodeKind(NodeKind::Rect{{30, 0, 10, 5}, {1, 2, 3, 4}, {}}),
       {{"shape", {{"radii", {1, 2, 3, 4}}, {"rect", {30, 0, -20, 5}}}}}},
      {"ellipse", NodeKind(NodeKind::Ellipse{{0, 0, 4, 4}}), {{"shape", {{"rect", {0, 0, 4, 4}}}}}},
      {"text with empty content",
       NodeKind(empty_text),
       {{"text",
         {{"content", ""}, {"family", "Serif"}, {"size", 18.5}, {"style", "Bold Italic"}}}}},
      {"plain frame",
       NodeKind(NodeKind::Frame{std::nullopt, {0, 0, 100, 50}, nullptr, true}),
       {{"shape", {{"rect", {0, 0, 100, 50}}}}}},
      {"frame whose four radii are 0",
       NodeKind(NodeKind::Frame{std::nullopt, {0, 0, 100, 50}, corners({0, 0, 0, 0}), true}),
       {{"shape", {{"rect", {0, 0, 100, 50}}}}}},
      {"frame that does not clip, rounded",
       NodeKind(NodeKind::Frame{std::nullopt, {0, 0, 100, 50}, corners({8, 0, 8, 0}), false}),
       {{"clipsContent", false}, {"shape", {{"radii", {8, 0, 8, 0}}, {"rect", {0, 0, 100, 50}}}}}},
      {"auto layout",
       NodeKind(NodeKind::Frame{stack, {0, 0, 100, 50}, nullptr, true}),
       {{"autoLayout",
         {{"counter", "end"},
          {"counterGap", 6},
          {"direction", "vertical"},
          {"gap", 8},
          {"padding", {1, 2, 3, 4.5}},
          {"primary", "center"},
          {"spaceBetween", false},
          {"wrap", true}}},
        {"shape", {{"rect", {0, 0, 100, 50}}}}}},
      {"auto layout with a stack width",
       NodeKind(NodeKind::Frame{below, {0, 0, 1, 1}, nullptr, true}),
       {{"autoLayout",
         {{"counter", "end"},
          {"counterGap", 6},
          {"direction", "vertical"},
          {"gap", 8},
          {"padding", {1, 2, 3, 4.5}},
          {"primary", "center"},
          {"spaceBetween", false},
          {"stackBelow", 320},
          {"wrap", true}}},
        {"shape", {{"rect", {0, 0, 1, 1}}}}}},
      {"instance of a master the document lost",
       NodeKind(instance_of(NodeId(0x1'0000'0000'002a))),
       {{"master", "00000000-0000-0000-0001-00000000002a"}}},
      {"instance without a master", NodeKind(NodeKind::Instance{}), json::object()},
      {"paint layer",
       NodeKind(NodeKind::PaintLayer{0.75, model::BlendMode::SoftLight}),
       {{"paintLayer", {{"blend", "soft-light"}, {"opacity", 0.75}}}}},
      {"brush stroke",
       NodeKind(NodeKind::BrushStroke{brush}),
       {{"stroke", {{"brush", "Ink"}, {"points", 250}, {"smoothing", 40}, {"width", 3.5}}}}},
  };
  for (const Case& c : cases) {
    Document doc;
    json out = record(doc, put(doc, Node::make("n", c.kind)));
    for (const char* key : {"id", "kind", "name", "page"}) out.erase(key);
    EXPECT_EQ(out.dump(), c.members.dump()) << c.what;
  }
}

TEST(AgentCodec, ImageIsSummarisedUnlessImagesAreAsked) {
  Document doc;
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  const auto asset =
      std::make_shared<const model::ImageAsset>(model::ImageAsset::make("image/png", png));
  must_apply(doc,
             model::tx::Tx::make("Image").with(model::tx::TxOp::SetImage{asset->key(), asset}));
  Node photo = Node::make("Photo", NodeKind(NodeKind::Image{asset->key(), {640, 480}}));
  photo.paints = paints({model::Paint::solid({1, 1, 1, 1})});
  const NodeId id = put(doc, photo);
  Node lost = Node::make("Lost", NodeKind(NodeKind::Image{model::SharedText("00ff"), {1, 2}}));
  const NodeId lost_id = put(doc, lost);

  const json summary = record(doc, id);
  EXPECT_EQ(summary["image"], "(omitted: pass includeImages to get the PNG)");
  EXPECT_EQ(summary["imageSize"].dump(), "[640,480]");
  EXPECT_FALSE(summary.contains("fill"));
  const json full = record(doc, id, true);
  EXPECT_EQ(full["image"], "iVBORw0KGgo=");
  EXPECT_EQ(full["imageSize"].dump(), "[640,480]");
  EXPECT_EQ(record(doc, lost_id, true)["image"],
            "(missing: the document keeps no picture for this image)");
}

TEST(AgentCodec, PaintsAndStrokes) {
  model::Paint hidden = model::Paint::solid({0, 0, 1, 1});
  hidden.visible = false;
  hidden.opacity = 0.25f;
  model::Paint gradient;
  gradient.kind = model::paint::Linear{
      {0, 0.5},
      {1, 0.5},
      model::paint::make_stops({{1.0f, {1, 1, 1, 1}}, {0.3f, {1, 0, 0, 1}}, {0.0f, {0, 0, 0, 1}}})};
  model::Paint radial;
  radial.kind =
      model::paint::Radial{{0.5, 0.5}, {1, 0.5}, model::paint::make_stops({{0.0f, {0, 0, 0, 0}}})};
  model::paint::Stroke solid_stroke;
  solid_stroke.paint = model::Paint::solid({0, 0, 0, 1});
  solid_stroke.width = 2;
  model::paint::Stroke dashed = solid_stroke;
  dashed.cap = model::paint::LineCap::Round;
  dashed.join = model::paint::LineJoin::Bevel;
  dashed.miter_limit = 4.5;
  dashed.dashes = std::make_shared<const std::vector<double>>(std::vector{4.0, 2.5});

  EXPECT_EQ(encode_paint(hidden).dump(),
            R"({"color":"#0000ffff","hidden":true,"kind":"solid","opacity":0.25})");
  EXPECT_EQ(
      encode_paint(gradient).dump(),
      R"({"end":[1,0.5],"kind":"linearGradient","start":[0,0.5],"stops":[)"
      R"({"color":"#ffffffff","offset":1},{"color":"#ff0000ff","offset":0.30000001192092896},)"
      R"({"color":"#000000ff","offset":0}]})");
  EXPECT_EQ(
      encode_paint(radial).dump(),
      R"({"end":[1,0.5],"kind":"radialGradient","start":[0.5,0.5],"stops":[{"color":"#00000000","offset":0}]})");
  EXPECT_EQ(
      encode_stroke(solid_stroke).dump(),
      R"({"cap":"butt","dashes":[],"join":"miter","miterLimit":10,"paint":{"color":"#000000ff","kind":"solid"},"width":2})");
  EXPECT_EQ(
      encode_stroke(dashed).dump(),
      R"({"cap":"round","dashes":[4,2.5],"join":"bevel","miterLimit":4.5,"paint":{"color":"#000000ff","kind":"solid"},"width":2})");

  struct Case {
    NodeKind::Tag tag;
    std::size_t fills;
    std::size_t strokes;
    std::vector<std::string> keys;  // paint members present
  };
  const Case cases[] = {
      {NodeKind::Tag::Text, 2, 1, {"fill", "moreFills", "stroke"}},
      {NodeKind::Tag::Path, 1, 3, {"fill", "moreStrokes", "stroke"}},
      {NodeKind::Tag::Frame, 0, 0, {}},
      {NodeKind::Tag::Instance, 3, 0, {"fill", "moreFills"}},
      {NodeKind::Tag::Group, 2, 2, {}},
      {NodeKind::Tag::Image, 1, 1, {}},
      {NodeKind::Tag::PaintLayer, 1, 0, {}},
  };
  for (const Case& c : cases) {
    Document doc;
    Node node = Node::make("n", c.tag);
    node.paints = paints(std::vector<model::Paint>(c.fills, gradient));
    node.strokes = strokes(std::vector<model::paint::Stroke>(c.strokes, dashed));
    const json out = record(doc, put(doc, node));
    std::vector<std::string> keys;
    for (const char* key : {"fill", "moreFills", "moreStrokes", "stroke"}) {
      if (out.contains(key)) keys.emplace_back(key);
    }
    EXPECT_EQ(keys, c.keys) << NodeKind::kind_word(c.tag);
    if (out.contains("moreFills")) {
      EXPECT_EQ(out["moreFills"].size(), c.fills - 1);
    }
    if (out.contains("moreStrokes")) {
      EXPECT_EQ(out["moreStrokes"].size(), c.strokes - 1);
    }
  }
}

TEST(AgentCodec, NodeBoxMapsEveryLevelThroughItsTransform) {
  Document doc;
  Node box = Node::make("Box", NodeKind(NodeKind::Rect{{0, 0, 100, 50}, {}, {}}));
  box.transform = geom::Affine::translate(10, 20);
  const NodeId plain = put(doc, box);
  EXPECT_EQ(rect_array(*node_box(doc, plain)).dump(), "[10,20,100,50]");

  Node turned = box;
  turned.transform = geom::Affine::rotate(std::numbers::pi / 4);
  const NodeId rotated = put(doc, turned);
  const geom::Rect r = *node_box(doc, rotated);
  EXPECT_GT(r.width(), 100);
  EXPECT_GT(r.height(), 50);
  EXPECT_NEAR(r.width(), 150 / std::sqrt(2.0), 1e-9);

  // A group has no box of its own; its children count through its transform,
  // and so do a text without a box (none) and an image (ordered corners).
  Node group = Node::make("Group", NodeKind::Tag::Group);
  group.transform = geom::Affine::translate(1000, 0);
  const NodeId g = put(doc, group);
  EXPECT_EQ(node_box(doc, g), std::nullopt);
  const NodeId point_text = put(doc, Node::make("Label", NodeKind::Tag::Text), g);
  EXPECT_EQ(node_box(doc, point_text), std::nullopt);
  EXPECT_EQ(node_box(doc, g), std::nullopt);
  Node flipped = Node::make("Photo", NodeKind(NodeKind::Image{model::SharedText("k"), {-30, 40}}));
  const NodeId image = put(doc, flipped, g);
  EXPECT_EQ(rect_array(*node_box(doc, image)).dump(), "[-30,0,30,40]");
  put(doc, box, g);
  EXPECT_EQ(rect_array(*node_box(doc, g)).dump(), "[970,0,140,70]");
  EXPECT_EQ(node_box(doc, NodeId(0)), std::nullopt);
}

TEST(AgentCodec, NodeBoxWalksDeepNestingWithoutRecursion) {
  Document doc;
  NodeId parent = put(doc, Node::make("g", NodeKind::Tag::Group));
  const NodeId root = parent;
  model::tx::Tx tx = model::tx::Tx::make("Nest");
  std::vector<model::NodeEntry> entries;
  for (int i = 0; i < 50000; ++i) {
    Node g = Node::make("g", NodeKind::Tag::Group);
    g.transform = geom::Affine::translate(1, 0);
    auto entry = model::Subtree::make(std::make_shared<const Node>(g)).entries.front();
    const NodeId id = entry.id;
    must_apply(doc, model::tx::Tx::make("Add").with(
                        model::tx::TxOp::insert(Parent::node(parent), 0, std::move(entry))));
    parent = id;
  }
  put(doc, Node::make("leaf", NodeKind(NodeKind::Rect{{0, 0, 1, 1}, {}, {}})), parent);
  EXPECT_EQ(rect_array(*node_box(doc, root)).dump(), "[50000,0,1,1]");
}

}  // namespace
}  // namespace agent::encode
