#include "render/paint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "base/base64.hpp"
#include "base/uuid.hpp"
#include "model/image.hpp"
#include "render/pixels_for_tests.hpp"
#include "render/scene.hpp"
#include "render/test_support.hpp"
#include "text/layout.hpp"

namespace render::paint {
namespace {

using namespace render::testing;

TEST(ZoomLevel, LevelsAndTolerances) {
  struct Case {
    double zoom;
    std::int32_t level;
    double tolerance;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {1, 0, 0.25},
      {4, 4, 0.0625},
      {0.5, -2, 0.5},
      {1000, 20, 0.01},
      {0, -40, 262144.0},
      {-3, -40, 262144.0},
      {std::nan(""), -40, 262144.0},
      {inf, std::numeric_limits<std::int32_t>::max(), 0.05},
      {1.3, 1, 0.25 / std::sqrt(2.0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zoom_level(c.zoom), c.level) << c.zoom;
    EXPECT_NEAR(level_tolerance(c.level), c.tolerance, 1e-12) << c.zoom;
  }
  EXPECT_EQ(level_tolerance(2048), 0.05);
  EXPECT_EQ(level_tolerance(std::numeric_limits<std::int32_t>::min()), 0.05);
}

TEST(GskTransform, FactorsMultiplyBackToTheAffine) {
  const std::vector<geom::Affine> cases = {{2, 0, 0, 3, 10, 20},
                                           {0, 1, -1, 0, 5, 5},
                                           {1, 2, 2, 4, 7, 8},
                                           {1, 0.5, -0.3, 2, -4, 9},
                                           geom::Affine::rotate(2.5) * geom::Affine::scale(-1, 3),
                                           {0, 0, 3, -4, 1, 2},
                                           {0, 0, 0, 0, 5, 6}};
  for (const geom::Affine& m : cases) {
    GskTransform* t = to_gsk_transform(m);
    // Every result is a 2D transform (a general matrix would be drawn as a
    // placeholder by the cairo renderer).
    EXPECT_GE(gsk_transform_get_category(t), GSK_TRANSFORM_CATEGORY_2D);
    float xx, yx, xy, yy, dx, dy;
    gsk_transform_to_2d(t, &xx, &yx, &xy, &yy, &dx, &dy);
    EXPECT_NEAR(xx, m.a, 1e-5);
    EXPECT_NEAR(yx, m.b, 1e-5);
    EXPECT_NEAR(xy, m.c, 1e-5);
    EXPECT_NEAR(yy, m.d, 1e-5);
    EXPECT_NEAR(dx, m.e, 1e-5);
    EXPECT_NEAR(dy, m.f, 1e-5);
    gsk_transform_unref(t);
  }
  // An axis-aligned affine stays a translation and a scale.
  GskTransform* axis = to_gsk_transform({2, 0, 0, 3, 10, 20});
  EXPECT_GE(gsk_transform_get_category(axis), GSK_TRANSFORM_CATEGORY_2D_AFFINE);
  gsk_transform_unref(axis);
}

TEST(LayerList, BlendedLayersTakeEverythingBelowThem) {
  const GdkRGBA red{1, 0, 0, 1};
  const graphene_rect_t r = GRAPHENE_RECT_INIT(0, 0, 1, 1);
  auto colour = [&]() { return NodeRef::adopt(gsk_color_node_new(&red, &r)); };
  std::vector<NodeRef> list;
  push_blended(list, colour(), 1);  // nothing below: plain
  EXPECT_EQ(list.size(), 1u);
  push_blended(list, colour(), 0);
  push_blended(list, colour(), 2);
  push_blended(list, colour(), 0);
  ASSERT_EQ(list.size(), 2u);
  ASSERT_EQ(gsk_render_node_get_node_type(list[0].get()), GSK_BLEND_NODE);
  EXPECT_EQ(gsk_blend_node_get_blend_mode(list[0].get()), GSK_BLEND_MODE_SCREEN);
  EXPECT_EQ(gsk_render_node_get_node_type(gsk_blend_node_get_bottom_child(list[0].get())),
            GSK_CONTAINER_NODE);
  EXPECT_EQ(gsk_render_node_get_node_type(list[1].get()), GSK_COLOR_NODE);
  EXPECT_EQ(gsk_render_node_get_node_type(join_nodes(list).get()), GSK_CONTAINER_NODE);
  EXPECT_EQ(join_nodes(std::span(list).first(1)).get(), list[0].get());
  EXPECT_EQ(gsk_container_node_get_n_children(join_nodes({}).get()), 0u);
  EXPECT_FALSE(gsk_blend_mode(0));
  EXPECT_FALSE(gsk_blend_mode(14));
  EXPECT_EQ(gsk_blend_mode(13), GSK_BLEND_MODE_LUMINOSITY);
}

class Painting : public ::testing::Test {
 protected:
  scene::Scene build() {
    PaintContext::set_document(context, b.doc);
    return scene::Scene::build(b.doc, b.page, *context.text);
  }
  // The page drawn at zoom 1 over (0, 0)..(w, h).
  Pixels draw(int w, int h) {
    const scene::Scene s = build();
    NodeRef node = render_items(context, s.items, 1.0);
    return draw_node(node.get(), w, h);
  }
  void add_image(const std::vector<std::uint8_t>& bytes, std::string* key) {
    auto asset =
        std::make_shared<const model::ImageAsset>(model::ImageAsset::make("image/png", bytes));
    *key = std::string(asset->key().view());
    DocBuilder::must(
        b.doc, model::tx::Tx::make("img").with(model::tx::TxOp::SetImage{asset->key(), asset}));
  }
  DocBuilder b;
  PaintContext context = PaintContext::make();
};

TEST_F(Painting, PlainStrokesAreBuiltOncePerContentComplexOnesPerLevel) {
  const NodeId plain = b.add(with_stroke(filled_rect(0, 0, 10, 10), stroke(rgb(0, 0, 0), 2)));
  scene::Scene s = build();
  (void)build_node(context, s.items[0], 1.0);
  (void)build_node(context, s.items[0], 1.3);
  EXPECT_EQ(context.node_cache.size(), 1u);

  model::Stroke arrow = stroke(rgb(0, 0, 0), 2);
  arrow.end_arrow = model::paint::ArrowKind::Arrow;
  b.set(plain, with_stroke(filled_rect(0, 0, 10, 10), arrow));
  s = build();
  (void)build_node(context, s.items[0], 1.0);
  (void)build_node(context, s.items[0], 1.3);
  EXPECT_EQ(context.node_cache.size(), 3u);
  EXPECT_TRUE(needs_zoom_level(s.items[0]));
}

TEST_F(Painting, CacheTrimsOnlyPastItsLimit) {
  for (std::uint64_t i = 0; i < 70000; ++i) context.node_cache[{i, 0}] = {NodeRef(), i % 500};
  context.frame = 100;
  PaintContext::end_frame(context);
  EXPECT_EQ(context.node_cache.size(), 70000u);
  EXPECT_EQ(context.frame, 101u);
  context.frame = 500;
  PaintContext::end_frame(context);
  // Kept: last used at 381 or later, 119 of every 500.
  EXPECT_EQ(context.node_cache.size(), 140u * 119u);
  for (const auto& [key, entry] : context.node_cache) EXPECT_GE(entry.last_used, 381u);
  PaintContext::set_picture_mode(context, false);
  EXPECT_FALSE(context.node_cache.empty());
  PaintContext::set_picture_mode(context, true);
  EXPECT_TRUE(context.node_cache.empty());
}

TEST_F(Painting, FillsBlendWithTheFillsBelowThem) {
  model::Paint blue = model::Paint::solid(rgb(0, 0, 1));
  blue.blend = model::BlendMode::Multiply;
  b.add(with_paints(rect(0, 0, 10, 10), {model::Paint::solid(rgb(1, 0, 0)), blue}));
  const scene::Scene s = build();
  NodeRef node = build_node(context, s.items[0], 1.0);
  GskRenderNode* blend = find_node(node.get(), GSK_BLEND_NODE);
  ASSERT_TRUE(blend);
  EXPECT_EQ(gsk_blend_node_get_blend_mode(blend), GSK_BLEND_MODE_MULTIPLY);
  // Red times blue is black.
  const Pixels px = draw_node(node.get(), 10, 10);
  EXPECT_EQ(px.at(5, 5).r, 0);
  EXPECT_EQ(px.at(5, 5).a, 255);
}

TEST_F(Painting, HiddenOrTransparentFillsAddNoLayer) {
  model::Paint hidden = model::Paint::solid(rgb(1, 0, 0));
  hidden.visible = false;
  model::Paint clear = model::Paint::solid(rgb(0, 1, 0));
  clear.opacity = 0;
  b.add(with_paints(rect(0, 0, 10, 10), {hidden, clear}));
  const scene::Scene s = build();
  NodeRef node = build_node(context, s.items[0], 1.0);
  EXPECT_EQ(gsk_render_node_get_node_type(node.get()), GSK_CONTAINER_NODE);
  EXPECT_EQ(gsk_container_node_get_n_children(node.get()), 0u);
}

TEST_F(Painting, GradientsSpanTheShapesBox) {
  model::paint::Linear lin;
  lin.start = {0, 0.5};
  lin.end = {1, 0.5};
  lin.stops = model::paint::make_stops({{0, rgb(1, 0, 0)}, {1, rgb(0, 0, 1)}});
  model::Paint linear;
  linear.kind = lin;
  b.add(with_paints(rect(10, 20, 110, 70), {linear}));
  model::paint::Radial rad;
  rad.start = {0.5, 0.5};
  rad.end = {1, 0.5};
  rad.stops = model::paint::make_stops({{0, rgb(0, 1, 0)}, {1, rgb(0, 0, 0)}});
  model::Paint radial;
  radial.kind = rad;
  b.add(with_paints(rect(0, 100, 200, 200), {radial}));
  model::paint::Linear single;
  single.stops = model::paint::make_stops({{0.3f, rgb(0, 1, 0)}});
  single.end = {1, 0};
  model::Paint one;
  one.kind = single;
  b.add(with_paints(rect(300, 0, 340, 40), {one}));
  const Pixels px = draw(400, 220);
  EXPECT_GT(px.at(11, 45).r, 240);
  EXPECT_LT(px.at(108, 45).r, 15);
  EXPECT_GT(px.at(108, 45).b, 240);
  EXPECT_NEAR(px.at(60, 45).r, 128, 4);
  EXPECT_EQ(px.at(60, 19).a, 0);  // clipped to the shape
  // Radius 100 on a 200 wide box: half way out is half way between stops.
  EXPECT_GT(px.at(100, 150).g, 245);
  EXPECT_NEAR(px.at(150, 150).g, 128, 4);
  EXPECT_NEAR(px.at(100, 199).g, 128, 4);  // a circle, not an ellipse
  // A single stop paints its colour from the offset on, and before it.
  EXPECT_GT(px.at(302, 20).g, 250);
  EXPECT_GT(px.at(338, 20).g, 250);
}

TEST_F(Painting, ColourStopsClampAndTakeOpacity) {
  const std::vector<model::paint::GradientStop> stops = {{1.5f, rgb(1, 0, 0, 0.8f)},
                                                         {-1.0f, rgb(0, 1, 0)}};
  const std::vector<GskColorStop> out = color_stops(stops, 0.5f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].offset, 1.0f);
  EXPECT_NEAR(out[0].color.alpha, 0.4f, 1e-6);
  EXPECT_EQ(out[1].offset, 0.0f);
  EXPECT_NEAR(out[1].color.alpha, 0.5f, 1e-6);
}

TEST_F(Painting, ComplexStrokesAreOutlinedAndFilled) {
  model::Stroke s = stroke(rgb(0, 0, 0), 4);
  s.end_arrow = model::paint::ArrowKind::Triangle;
  EXPECT_TRUE(is_complex_stroke(s));
  model::Stroke aligned_no_dash = stroke(rgb(0, 0, 0), 4);
  aligned_no_dash.align_dashes = true;
  EXPECT_FALSE(is_complex_stroke(aligned_no_dash));
  const geom::stroke::StrokeShape shape = stroke_style(s);
  EXPECT_EQ(shape.end_arrow, geom::stroke::ArrowKind::Triangle);
  model::Stroke caps = stroke(rgb(0, 0, 0), 4);
  caps.cap = model::paint::LineCap::Round;
  caps.join = model::paint::LineJoin::Bevel;
  EXPECT_EQ(stroke_style(caps).cap, geom::stroke::LineCap::Round);
  EXPECT_EQ(stroke_style(caps).join, geom::stroke::LineJoin::Bevel);

  b.add(with_stroke(path({geom::PathEl::move_to({10, 50}), geom::PathEl::line_to({150, 50})}), s));
  const Pixels px = draw(200, 100);
  EXPECT_EQ(px.at(80, 50).a, 255);
  EXPECT_EQ(px.at(80, 56).a, 0);
  // The arrowhead is wider than the line.
  bool head = false;
  for (int x = 130; x < 200; ++x) head |= px.at(x, 56).a > 128;
  EXPECT_TRUE(head);
}

TEST_F(Painting, DashesFarFinerThanTheLineAreBounded) {
  // Two hundred million dashes if cut one by one (each raised to a hundredth
  // of the width); the outliner stops after its first 50,000, a thousand
  // units, and leaves the rest solid.
  model::Stroke fine = stroke(rgb(0, 0, 0), 1);
  fine.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{0.001, 0.001});
  b.add(with_stroke(path({geom::PathEl::move_to({-2000, 5.5}), geom::PathEl::line_to({4e6, 5.5})}),
                    fine));
  const Pixels px = draw(100, 10);
  EXPECT_EQ(px.at(50, 5).a, 255);
}

TEST_F(Painting, MissingOrBrokenImagesShowAGreyBoxDecodedOnce) {
  b.add(image("0000", 40, 20));
  std::string key;
  add_image({0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0}, &key);
  b.add(at(image(key, 40, 20), geom::Affine::translate(0, 30)));
  const Pixels px = draw(60, 60);
  for (int y : {10, 40}) {
    const Pixel p = px.at(20, y);
    EXPECT_NEAR(p.a, 89, 1);
    EXPECT_NEAR(p.r, 45, 1);
  }
  EXPECT_EQ(context.textures.size(), 2u);
  (void)draw(60, 60);
  EXPECT_EQ(context.textures.size(), 2u);
}

TEST_F(Painting, ImagesDrawTheirPixelsAtTheirSize) {
  std::string key;
  add_image(png_bytes(4, 4, [](int x, int) { return x < 2 ? 0xff0000ffu : 0x0000ffffu; }), &key);
  b.add(image(key, 40, 40));
  const Pixels px = draw(40, 40);
  EXPECT_GT(px.at(5, 20).r, 250);
  EXPECT_GT(px.at(35, 20).b, 250);
}

TEST_F(Painting, GroupsMasksAndClipGroups) {
  // Opacity 0.5 over a luminance mask fading from white to black: the
  // content shows where the mask is light.
  model::paint::Linear fade;
  fade.start = {0, 0.5};
  fade.end = {1, 0.5};
  fade.stops = model::paint::make_stops({{0, rgb(1, 1, 1)}, {1, rgb(0, 0, 0)}});
  model::Paint fade_paint;
  fade_paint.kind = fade;
  Node g = group(0.5);
  g.kind.get_mut<NodeKind::Group>()->mask = model::Mask{};
  const NodeId gid = b.add(g);
  b.add(with_paints(rect(0, 0, 40, 40), {fade_paint}), gid);
  b.add(filled_rect(0, 0, 40, 40, rgb(1, 0, 0)), gid);
  b.add(filled_rect(0, 0, 40, 40, rgb(0, 1, 0)), gid);
  Pixels px = draw(60, 60);
  EXPECT_NEAR(px.at(1, 20).a, 125, 4);
  EXPECT_NEAR(px.at(1, 20).g, 125, 4);
  EXPECT_EQ(px.at(1, 20).r, 0);
  EXPECT_LT(px.at(38, 20).a, 10);
  EXPECT_EQ(px.at(50, 20).a, 0);

  // Inverted: dark parts show; outside the mask nothing does.
  Node inv = b.node(gid);
  inv.kind.get_mut<NodeKind::Group>()->mask = model::Mask{false, true};
  b.set(gid, inv);
  px = draw(60, 60);
  EXPECT_LT(px.at(1, 20).a, 10);
  EXPECT_NEAR(px.at(38, 20).a, 125, 6);
  EXPECT_EQ(px.at(50, 20).a, 0);
}

TEST_F(Painting, ClipGroupsClipToTheFirstChild) {
  Node g = group();
  g.kind.get_mut<NodeKind::Group>()->clip = true;
  const NodeId gid = b.add(g);
  b.add(with_fill(ellipse(0, 0, 40, 40), rgb(1, 0, 0)), gid);  // gives only its outline
  b.add(filled_rect(0, 0, 100, 100, rgb(0, 0, 1)), gid);
  Pixels px = draw(100, 100);
  EXPECT_EQ(px.at(20, 20).a, 255);
  EXPECT_EQ(px.at(2, 2).a, 0);
  EXPECT_EQ(px.at(60, 60).a, 0);

  EXPECT_EQ(px.at(20, 20).r, 0);
  // A clipping path without paint (as imports make them) still clips.
  DocBuilder unpainted;
  const NodeId g2 = unpainted.add(g);
  unpainted.add(ellipse(0, 0, 40, 40), g2);
  unpainted.add(filled_rect(0, 0, 100, 100, rgb(0, 0, 1)), g2);
  b = unpainted;
  px = draw(100, 100);
  EXPECT_EQ(px.at(20, 20).a, 255);
  EXPECT_EQ(px.at(90, 90).a, 0);

  // An image as the first child clips to its bounds.
  DocBuilder img;
  const NodeId g3 = img.add(g);
  img.add(at(image("none", 30, 30), geom::Affine::translate(10, 10)), g3);
  img.add(filled_rect(0, 0, 100, 100, rgb(0, 0, 1)), g3);
  b = img;
  px = draw(100, 100);
  EXPECT_EQ(px.at(5, 5).a, 0);
  EXPECT_EQ(px.at(35, 35).b, 255);
  EXPECT_EQ(px.at(45, 45).a, 0);
}

TEST_F(Painting, OutlineModeDrawsHairlinesAndCrossedBoxes) {
  b.add(image("none", 100, 50));
  context.outline_mode = true;
  const Pixels px = draw(120, 60);
  EXPECT_GT(px.at(50, 25).a, 100);  // where the diagonals cross
  EXPECT_GT(px.at(20, 10).a, 100);  // on the first diagonal
  EXPECT_GT(px.at(20, 40).a, 50);   // on the second
  EXPECT_EQ(px.at(50, 10).a, 0);
  EXPECT_EQ(px.at(50, 10).r, 0);
  EXPECT_GT(px.at(50, 0).a, 60);  // the box edge
}

TEST_F(Painting, PictureModeDrawsFramePicturesBetweenFillsAndStrokes) {
  const std::vector<std::uint8_t> png = png_bytes(2, 2, [](int, int) { return 0x00ff00ffu; });
  Node f = with_stroke(with_fill(frame(0, 0, 40, 40), rgb(1, 0, 0)), stroke(rgb(0, 0, 1), 4));
  auto view = std::make_shared<model::BrowserView>();
  view->picture = model::SharedText("  " + base::base64_encode(std::span(png)) + "\n");
  f.browser_view = view;
  const NodeId fid = b.add(f);
  context.picture_mode = true;
  Pixels px = draw(50, 50);
  EXPECT_GT(px.at(20, 20).g, 250);  // the picture over the fill
  EXPECT_GT(px.at(0, 20).b, 250);   // the stroke over the picture
  context.picture_mode = false;
  context.node_cache.clear();
  px = draw(50, 50);
  EXPECT_GT(px.at(20, 20).r, 250);

  // A turned corner transform: no picture.
  Node turned = b.node(fid);
  auto corners = std::make_shared<model::RoundedCorners>();
  corners->transform = geom::Affine::rotate(0.2);
  turned.kind.get_mut<NodeKind::Frame>()->corners = corners;
  b.set(fid, turned);
  context.picture_mode = true;
  px = draw(60, 60);
  EXPECT_LT(px.at(20, 20).g, 10);

  // Text that is not Base64 leaves the frame as it is.
  Node broken = b.node(fid);
  broken.kind.get_mut<NodeKind::Frame>()->corners = nullptr;
  auto bad = std::make_shared<model::BrowserView>();
  bad->picture = model::SharedText("not base64!");
  broken.browser_view = bad;
  b.set(fid, broken);
  px = draw(60, 60);
  EXPECT_GT(px.at(20, 20).r, 250);
}

TEST_F(Painting, PlaceholdersTakeTheDominantColour) {
  Node t = text("abc");
  t.opacity = 0.6;
  b.add(t);
  model::paint::Linear empty;
  model::Paint gradient;
  gradient.kind = empty;
  b.add(with_paints(path({geom::PathEl::move_to({0, 0}), geom::PathEl::line_to({5, 5})}),
                    {gradient}));
  b.add(with_fill(filled_rect(0, 0, 5, 5, rgb(0, 1, 0, 0.5f)), rgb(0, 1, 0, 0.5f)));
  const scene::Scene s = build();
  const std::optional<NodeRef> text_flat = placeholder_node(context, s.items[0]);
  ASSERT_TRUE(text_flat);
  GskRenderNode* colour = find_node(text_flat->get(), GSK_COLOR_NODE);
  ASSERT_TRUE(colour);
  EXPECT_NEAR(gsk_color_node_get_color(colour)->alpha, 0.6, 1e-6);
  EXPECT_EQ(gsk_color_node_get_color(colour)->red, 0.0f);
  EXPECT_FALSE(placeholder_node(context, s.items[1]));
  const std::optional<NodeRef> half = placeholder_node(context, s.items[2]);
  ASSERT_TRUE(half);
  EXPECT_NEAR(gsk_color_node_get_color(find_node(half->get(), GSK_COLOR_NODE))->alpha, 0.5, 1e-6);
  context.outline_mode = true;
  EXPECT_FALSE(placeholder_node(context, s.items[0]));
}

TEST_F(Painting, ItemsDrawUnderTheirClipsAndTransforms) {
  const NodeId f = b.add(at(frame(0, 0, 30, 30), geom::Affine::translate(10, 10)));
  b.add(at(filled_rect(0, 0, 100, 100, rgb(1, 0, 1)), geom::Affine::scale(2)), f);
  const Pixels px = draw(60, 60);
  EXPECT_EQ(px.at(5, 5).a, 0);
  EXPECT_EQ(px.at(15, 15).a, 255);
  EXPECT_EQ(px.at(45, 45).a, 0);
}


// A chain of `depth` groups under the page with a rectangle at the bottom,
// put straight into the node map (a transaction per level would be slow).
std::pair<NodeId, NodeId> nest(model::Document& doc, model::PageId page, std::size_t depth,
                               const Node& group_node) {
  std::vector<NodeId> chain(depth + 1);
  for (NodeId& id : chain) id = NodeId::fresh();
  const auto shared_group = std::make_shared<const Node>(group_node);
  const auto rect = std::make_shared<const Node>(filled_rect(0, 0, 10, 10, rgb(1, 0, 0)));
  auto nodes = doc.nodes.transient();
  auto uuids = doc.uuids.transient();
  for (std::size_t i = 0; i <= depth; ++i) {
    model::NodeEntry e{.id = chain[i],
                       .uuid = base::uuid_v4(),
                       .parent = i == 0 ? model::Parent::page(page) : model::Parent::node(chain[i - 1]),
                       .children = {},
                       .node = i == depth ? rect : shared_group};
    if (i < depth) e.children = e.children.push_back(chain[i + 1]);
    uuids.insert(e.uuid.bytes, e.id);
    nodes.insert(e.id, std::make_shared<const model::NodeEntry>(std::move(e)));
  }
  doc.nodes = std::move(nodes).persistent();
  doc.uuids = std::move(uuids).persistent();
  model::Page p = doc.pages[0];
  p.children = p.children.push_back(chain[0]);
  doc.pages = doc.pages.set(0, p);
  return {chain.front(), chain.back()};
}

TEST(Scene, DeepNestingDoesNotOverflow) {
  struct Case {
    const char* what;
    std::size_t depth;
    double opacity;
  };
  const Case cases[] = {
      {"plain groups", 50'000, 1.0},
      {"translucent groups", 20'000, 0.99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocBuilder b;
    const auto [top, rect] = nest(b.doc, b.page, c.depth, group(c.opacity));
    PaintContext context = PaintContext::make();
    PaintContext::set_document(context, b.doc);
    {
      scene::Scene s = scene::Scene::build(b.doc, b.page, *context.text);
      ASSERT_EQ(s.items.size(), 1u);
      const bool isolated = c.opacity < scene::kOpaque;
      EXPECT_EQ(s.items[0].id, isolated ? top : rect);
      EXPECT_EQ(s.items[0].bounds, (geom::Rect{0, 0, 10, 10}));

      // Hit testing walks down to the rectangle; a miss walks the chain too.
      EXPECT_EQ(scene::Scene::hit_test(s, 5, 5, 0), std::vector<NodeId>{isolated ? top : rect});
      EXPECT_TRUE(scene::Scene::hit_test(s, 5, 10.5, 0.25).empty());
      EXPECT_FALSE(needs_zoom_level(s.items[0]));

      // Painting builds one node per group and draws the rectangle.
      NodeRef node = render_items(context, s.items, 1.0);
      ASSERT_TRUE(node);
      const Pixels pixels = draw_node(node.get(), 12, 12);
      EXPECT_GT(pixels.at(5, 5).r, 0) << "the rectangle is drawn";
      EXPECT_EQ(pixels.at(11, 11).a, 0);

      // The item of the top group alone, as an update re-makes it.
      const scene::WalkContext walk{b.doc, *context.text};
      const std::optional<scene::SceneItem> again =
          scene::item_for_node(walk, *b.doc.node(top), {},
                               std::make_shared<const std::vector<scene::ClipEntry>>());
      EXPECT_EQ(again.has_value(), isolated);
    }
  }
}

}  // namespace
}  // namespace render::paint
