// Paints, strokes, paths, rectangle shapes, frames' auto layout and browser
// views, components and instances: each read from JSON and written back.

#include <gtest/gtest.h>

#include "io/mqli/decode.hpp"
#include "io/mqli/encode.hpp"
#include "io/mqli/rect_contour.hpp"
#include "io/mqli/test_support.hpp"

namespace io::mqli {
namespace {

using testing::json;
using testing::text_of;

MqliPaint paint(std::string_view text) {
  auto p = decode::read_paint(json(text));
  EXPECT_TRUE(p) << text;
  return p ? *p : MqliPaint{};
}

MqliStroke stroke(std::string_view text) {
  auto s = decode::read_stroke(json(text));
  EXPECT_TRUE(s) << text;
  return s ? *s : MqliStroke{};
}

// ---------------------------------------------------------------- paints

TEST(Paints, ReadAndWrittenBackSparsely) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"({"kind":"solid"})", R"({"color":"#ff000000","kind":"solid"})"},
      {R"({"kind":"none","color":"#123"})", R"({"kind":"none"})"},
      // A gradient's colour is its first stop's, and is not stored.
      {R"({"kind":"linear","color":"#00ff00","stops":[{"offset":0,"color":"red"},{"offset":1,"color":"#0000ff"}]})",
       R"({"end":[1,0.5],"kind":"linear","start":[0,0.5],"stops":[{"color":"#ffff0000","offset":0},{"color":"#ff0000ff","offset":1}]})"},
      {R"({"kind":"radial","stops":[{"offset":1.5},{"offset":-2,"color":"#fff"},7],"start":[0.2,0.3,1],"end":[0.5,0.5]})",
       R"({"end":[0.5,0.5],"kind":"radial","start":[0,0.5],"stops":[{"color":"#ff000000","offset":1},{"color":"#ffffffff","offset":0},{"color":"#ff000000","offset":0}]})"},
      {R"({"kind":"solid","opacity":2})", R"({"color":"#ff000000","kind":"solid"})"},
      {R"({"kind":"solid","opacity":0.5,"hidden":true,"blendMode":"Soft Light","swatch":"Brand","token":"t1"})",
       R"({"blendMode":"Soft Light","color":"#ff000000","hidden":true,"kind":"solid","opacity":0.5,"swatch":"Brand","token":"t1"})"},
      {R"({"kind":"solid","blendMode":"multiply","hidden":"yes","swatch":3})",
       R"({"color":"#ff000000","kind":"solid"})"},
      // Unknown members survive in the paint and in each stop.
      {R"({"kind":"linear","stops":[{"offset":0.25,"color":"#80ff0000","q":{"deep":[1,{"x":null}]}}],"zz":[true]})",
       R"({"end":[1,0.5],"kind":"linear","start":[0,0.5],"stops":[{"color":"#80ff0000","offset":0.25,"q":{"deep":[1,{"x":null}]}}],"zz":[true]})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(encode::paint_to_value(paint(c.in))), c.out) << c.in;

  const MqliPaint gradient = paint(cases[2].in);
  EXPECT_EQ(gradient.color, (MqliColor{255, 0, 0, 255}));
}

TEST(Paints, WithoutAKnownKindAreRefused) {
  for (const char* bad : {R"({})", R"({"kind":"Solid"})", R"({"kind":1})", R"([])", R"(3)",
                          R"(null)", R"({"kind":"pattern"})"}) {
    const auto p = decode::read_paint(json(bad));
    ASSERT_FALSE(p) << bad;
    EXPECT_EQ(message(p.error()), "unknown paint kind");
  }
}

// ---------------------------------------------------------------- strokes

TEST(Strokes, ReadClampsAndWritesDefaultsItMust) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"3",
       R"({"cap":"butt","dashes":[],"join":"miter","miterLimit":10,"paint":{"color":"#ff000000","kind":"solid"},"width":1})"},
      {R"({"width":-3,"miterLimit":0.5,"cap":"ROUND","join":"bevel","dashes":[2,-1,"x"],"arrowScale":5000})",
       R"({"arrowScale":1000,"cap":"butt","dashes":[2,0,0],"join":"bevel","miterLimit":1,"paint":{"color":"#ff000000","kind":"solid"},"width":0})"},
      {R"({"arrowScale":100,"align":"inside","startArrow":"circle","endArrow":"Bar","alignDashes":true,"widthProfile":"taperEnd"})",
       R"({"align":"inside","alignDashes":true,"cap":"butt","dashes":[],"join":"miter","miterLimit":10,"paint":{"color":"#ff000000","kind":"solid"},"startArrow":"circle","width":1,"widthProfile":"taperEnd"})"},
      {R"({"widthProfile":"custom","widthPoints":[{"t":2,"left":-1,"right":3,"k":1},"x"],"other":{"a":1}})",
       R"({"cap":"butt","dashes":[],"join":"miter","miterLimit":10,"other":{"a":1},"paint":{"color":"#ff000000","kind":"solid"},"width":1,"widthPoints":[{"k":1,"left":0,"right":3,"t":1},{"left":0,"right":0,"t":0}],"widthProfile":"custom"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(encode::stroke_to_value(stroke(c.in))), c.out) << c.in;

  const auto bad = decode::read_stroke(json(R"({"paint":3})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, DecodeErrorKind::UnknownPaintKind);
}

TEST(Strokes, EveryFieldRoundTrips) {
  MqliStroke s;
  s.paint = MqliPaint::solid({1, 2, 3, 4});
  s.paint.opacity = 0.25;
  s.width = 2.5;
  s.cap = LineCap::Square;
  s.join = LineJoin::Round;
  s.miter_limit = 4;
  s.dashes = {1, 0.5};
  s.align = StrokeAlign::Outside;
  s.start_arrow = ArrowKind::Triangle;
  s.end_arrow = ArrowKind::Square;
  s.arrow_scale = 250;
  s.align_dashes = true;
  s.width_profile = WidthProfile::Bulge;
  s.width_points = {{0.5, 1, 2, {{"x", "y"}}}};
  s.extras = {{"future", JsonValue::array({1, "two"})}};
  EXPECT_EQ(stroke(text_of(encode::stroke_to_value(s))), s);
}

// ---------------------------------------------------------------- paths

TEST(Paths, ReadLenientlyAndWrittenBack) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"3", R"({"contours":[],"fillRule":"nonzero"})"},
      {R"({"fillRule":"evenOdd","contours":{}})", R"({"contours":[],"fillRule":"nonzero"})"},
      {R"({"fillRule":"evenodd","contours":["s",{"closed":1,"nodes":[{"anchor":[1,2,3]},{"anchor":[1,2],"in":[1,2],"out":[3,4],"smooth":true}]}]})",
       R"({"contours":[{"closed":false,"nodes":[]},{"closed":false,"nodes":[{"anchor":[0,0]},{"anchor":[1,2],"out":[3,4],"smooth":true}]}],"fillRule":"evenodd"})"},
      // Unknown members at every level.
      {R"({"p":1,"contours":[{"closed":true,"c":[2],"nodes":[{"anchor":[0.5,1],"n":{"m":null}}]}]})",
       R"({"contours":[{"c":[2],"closed":true,"nodes":[{"anchor":[0.5,1],"n":{"m":null}}]}],"fillRule":"nonzero","p":1})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(encode::path_to_value(decode::read_path(json(c.in)))), c.out) << c.in;
}

// ---------------------------------------------------------------- shapes

MqliRectShape rect(double x, double y, double w, double h, std::array<double, 4> radii = {},
                   std::array<CornerKind, 4> corners = {}) {
  MqliRectShape s;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  s.radii = radii;
  s.corners = corners;
  return s;
}

TEST(Shapes, ReadRequiresKindAndFourNumbersPlace) {
  EXPECT_FALSE(decode::read_rect_shape(json(R"({"kind":"Rectangle","rect":[0,0,1,1]})")));
  EXPECT_FALSE(decode::read_rect_shape(json(R"({"kind":"rectangle","rect":[0,0,1]})")));
  EXPECT_FALSE(decode::read_rect_shape(json(R"([1])")));
  const auto s = decode::read_rect_shape(json(
      R"({"kind":"rectangle","rect":[1,"x",3,4],"placement":[2,0,0,2,5,6],"radii":[1,-2],"corners":["inverted","chamfer","round","Chamfer",7],"e":{"k":[]}})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->y, 0);
  EXPECT_EQ(s->radii, (std::array<double, 4>{1, 0, 0, 0}));
  EXPECT_EQ(s->corners, (std::array<CornerKind, 4>{CornerKind::Inverted, CornerKind::Chamfer,
                                                   CornerKind::Round, CornerKind::Round}));
  EXPECT_EQ(
      text_of(encode::rect_shape_to_value(*s)),
      R"({"corners":["inverted","chamfer","round","round"],"e":{"k":[]},"kind":"rectangle","placement":[2,0,0,2,5,6],"radii":[1,0,0,0],"rect":[1,0,3,4]})");
}

TEST(Shapes, OutlineCornersRadiiAndPlacement) {
  {
    const auto c = rounded_rect_contour(rect(10, 20, 30, 40));
    ASSERT_EQ(c.size(), 1u);
    EXPECT_TRUE(c[0].closed);
    ASSERT_EQ(c[0].nodes.size(), 4u);
    EXPECT_EQ(c[0].nodes[0].anchor, (Point{10, 20}));
    EXPECT_EQ(c[0].nodes[2].anchor, (Point{40, 60}));
    for (const MqliPathNode& n : c[0].nodes) EXPECT_FALSE(n.in_handle || n.out_handle);
  }
  {
    // Radius 4 at corner 0: starts at its second point, ends with its first.
    const auto c = rounded_rect_contour(rect(0, 0, 20, 10, {4, 0, 0, 0}));
    ASSERT_EQ(c[0].nodes.size(), 5u);
    EXPECT_EQ(c[0].nodes.front().anchor, (Point{4, 0}));
    EXPECT_EQ(c[0].nodes.back().anchor, (Point{0, 4}));
    const double kr = 0.5522847498307936 * 4;
    EXPECT_EQ(c[0].nodes.front().in_handle, (Point{4 - kr, 0}));
    EXPECT_EQ(c[0].nodes.back().out_handle, (Point{0, 4 - kr}));
  }
  {
    // Radii clamp to half the shorter side; negative width folds into x.
    const auto c = rounded_rect_contour(rect(10, 0, -40, 10, {100, 100, 100, 100}));
    ASSERT_EQ(c[0].nodes.size(), 8u);
    double min_x = 1e9;
    double max_x = -1e9;
    for (const MqliPathNode& n : c[0].nodes) {
      min_x = std::min(min_x, n.anchor.x);
      max_x = std::max(max_x, n.anchor.x);
    }
    EXPECT_EQ(min_x, -30);
    EXPECT_EQ(max_x, 10);
    EXPECT_EQ(c[0].nodes[0].anchor, (Point{-25, 0}));
  }
  {
    // An inverted corner curves inwards, a chamfer is a straight cut.
    const auto c = rounded_rect_contour(
        rect(0, 0, 20, 20, {4, 4, 0, 0}, {CornerKind::Inverted, CornerKind::Chamfer}));
    const double kr = 0.5522847498307936 * 4;
    EXPECT_EQ(c[0].nodes.back().anchor, (Point{0, 4}));
    EXPECT_EQ(c[0].nodes.back().out_handle, (Point{kr, 4}));
    EXPECT_EQ(c[0].nodes.front().in_handle, (Point{4, kr}));
    EXPECT_FALSE(c[0].nodes[1].out_handle);  // corner 1 chamfer
    EXPECT_FALSE(c[0].nodes[2].in_handle);
  }
  {
    MqliRectShape s = rect(0, 0, 2, 1);
    s.placement = {2, 0, 0, 3, 10, 20};
    const auto c = rounded_rect_contour(s);
    EXPECT_EQ(c[0].nodes[2].anchor, (Point{14, 23}));
  }
}

TEST(Shapes, PathKeepsItsShapeOnlyWhileTheyMatch) {
  const MqliRectShape s = rect(5, 5, 50, 30, {6, 0, 3, 0});
  std::vector<MqliContour> outline = rounded_rect_contour(s);
  EXPECT_TRUE(decode::shape_matches_path(s, outline));
  outline[0].nodes[3].anchor.x = std::nextafter(outline[0].nodes[3].anchor.x, 1e9);
  EXPECT_FALSE(decode::shape_matches_path(s, outline));
  EXPECT_FALSE(decode::shape_matches_path(s, {}));
}

// ---------------------------------------------------------------- frames

TEST(AutoLayout, ReadAndWritten) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"true",
       R"({"counter":"start","counterGap":10,"direction":"horizontal","gap":10,"padding":[10,10,10,10],"primary":"start","spaceBetween":false,"wrap":false})"},
      {R"({"direction":"Vertical","gap":-4,"padding":[1,2,3],"primary":"middle","stackBelow":0})",
       R"({"counter":"start","counterGap":10,"direction":"horizontal","gap":-4,"padding":[10,10,10,10],"primary":"start","spaceBetween":false,"wrap":false})"},
      {R"({"direction":"vertical","padding":[1,-2,"x",4],"primary":"end","counter":"center","wrap":true,"spaceBetween":true,"counterGap":2.5,"stackBelow":24,"u":"v"})",
       R"({"counter":"center","counterGap":2.5,"direction":"vertical","gap":10,"padding":[1,0,0,4],"primary":"end","spaceBetween":true,"stackBelow":24,"u":"v","wrap":true})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(encode::auto_layout_to_value(decode::read_auto_layout(json(c.in)))), c.out)
        << c.in;
  EXPECT_EQ(decode::direction_from_name("diagonal"), 2);
}

TEST(BrowserView, ReadAndWritten) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"7", R"({"scroll":[0,0],"url":""})"},
      {R"({"url":"https://a.example/","scroll":[-10,20],"on":false,"k":[1]})",
       R"({"k":[1],"on":false,"scroll":[0,20],"url":"https://a.example/"})"},
      {R"({"url":"ftp://x/","scroll":[1,2,3],"on":true})", R"({"scroll":[0,0],"url":""})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_of(encode::browser_view_to_value(decode::read_browser_view(json(c.in)))), c.out)
        << c.in;
}

TEST(BrowserView, AddressesAreNormalised) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"HTTPS://User:Pw@EXAMPLE.com:0443/a%20b?q=1#frag",
       "https://User:Pw@example.com:443/a%20b?q=1#frag"},
      {"https://example.com/a b", std::nullopt},
      {"http://h/%7e%2f%4A", "http://h/~%2FJ"},
      {"http://h/caf\u00e9", "http://h/caf%C3%A9"},
      {"http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"http://[::1]x/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://h:99999/", std::nullopt},
      {"http://h:8a/", std::nullopt},
      {"http://h:/p", "http://h/p"},
      {"ftp://h/", std::nullopt},
      {"example.com", std::nullopt},
      {"http://h/a#b#c", std::nullopt},
      {"http://h/a#x%2Fy", "http://h/a#x%2Fy"},
      {"http:///x", std::nullopt},
      {"http://a%41b/", std::nullopt},
      {"http://ex ample/", std::nullopt},
      {"http://B\u00fccher.DE/", "http://B\u00fccher.DE/"},
      {"http://@h", "http://@h"},
      {"http://u@v@H", "http://u@v@h"},
      {"http://h/%", std::nullopt},
      {"http://h/%g1", std::nullopt},
      {"http://h/<tag>", std::nullopt},
      {"http://a:b:80?x", "http://a:b:80?x"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode::normalise_url(c.in), c.out) << c.in;
  // Normalised addresses stay as they are.
  for (const Case& c : cases) {
    if (!c.out) continue;
    EXPECT_EQ(decode::normalise_url(*c.out), c.out) << *c.out;
  }
}

// ---------------------------------------------------------------- components

TEST(Components, ComponentReadAndWritten) {
  const MqliComponent c = decode::read_component(
      json(R"({"set":"Buttons","variant":{"size":"L","n":3},"placement":[1,0,0,1,5],"x":{}})"));
  EXPECT_EQ(c.variant, (std::map<std::string, std::string>{{"size", "L"}}));
  EXPECT_TRUE(c.placement.is_identity());
  EXPECT_EQ(text_of(encode::component_to_value(c)),
            R"({"placement":[1,0,0,1,0,0],"set":"Buttons","variant":{"size":"L"},"x":{}})");
  const MqliComponent d = decode::read_component(json(R"({"placement":[2,1,"s",4,5,6]})"));
  EXPECT_EQ(d.placement, (Matrix{2, 1, 0, 4, 5, 6}));
  EXPECT_EQ(text_of(encode::component_to_value(d)),
            R"({"placement":[2,1,0,4,5,6],"set":"","variant":{}})");
}

TEST(Components, InstanceMastersAndOverrides) {
  auto inst = decode::read_instance(json(R"({
      "master":"{0123ABCD-4567-89AB-CDEF-0123456789AB}","set":"dropped","keep":1,
      "overrides":{
        "a":{"visible":"true"},
        "b":{},
        "c":{"later":[1]},
        "d":{"fill":{"kind":"solid","color":"#f00"},"stroke":{"kind":"none"},"text":5},
        "e":7}})"));
  ASSERT_TRUE(inst);
  EXPECT_EQ(
      text_of(encode::instance_to_value(*inst)),
      R"({"keep":1,"master":"0123abcd-4567-89ab-cdef-0123456789ab","overrides":{"a":{"visible":false},"c":{"later":[1]},"d":{"fill":{"color":"#ffff0000","kind":"solid"},"stroke":{"kind":"none"},"text":""}},"placement":[1,0,0,1,0,0]})");

  auto none = decode::read_instance(json(R"({"master":"nope"})"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->master.is_nil());
  EXPECT_EQ(
      text_of(encode::instance_to_value(*none)),
      R"({"master":"00000000-0000-0000-0000-000000000000","overrides":{},"placement":[1,0,0,1,0,0]})");

  const auto bad =
      decode::read_instance(json(R"({"overrides":{"x":{"stroke":{"kind":"Solid"}}}})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, DecodeErrorKind::UnknownPaintKind);
}

}  // namespace
}  // namespace io::mqli
