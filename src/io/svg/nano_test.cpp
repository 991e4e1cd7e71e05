#include "io/svg/nano.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "io/import/doc.hpp"

namespace io::svg::nano {
namespace {

Attributes attrs(std::initializer_list<std::pair<const char*, const char*>> list) {
  Attributes out;
  for (const auto& [k, v] : list) out.push_back({k, v});
  return out;
}

// A model fed one shape element; its node, if any.
std::optional<SvgNode> shape(std::string_view name, const Attributes& a,
                             SvgElementModel* model = nullptr) {
  SvgElementModel local;
  SvgElementModel& m = model ? *model : local;
  const auto number = m.start_element(name, a);
  m.end_element(name);
  if (!number) return std::nullopt;
  return m.nodes[*number];
}

TEST(SvgModel, FramesAndOutlines) {
  SvgElementModel m;
  EXPECT_FALSE(m.finish_node());
  m.line_to({1, 1});
  m.quad_to({0, 0}, {1, 1}, {2, 2});
  m.add_subpath(false);
  EXPECT_TRUE(m.subpaths.empty());
  m.points = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};  // not 1 + 3n
  m.add_subpath(false);
  EXPECT_TRUE(m.subpaths.empty());
  m.ellipse_outline(0, 0, 1, 1);
  ASSERT_EQ(m.subpaths.size(), 1u);
  EXPECT_EQ(m.subpaths[0].points.size(), 16u);  // four arcs and a closing segment
}

TEST(SvgModel, DeepStylesStayWithTheirOwnElements) {
  // A fill set at depth 150 of 200 nested groups paints the innermost shape.
  SvgElementModel m;
  for (int i = 0; i < 200; ++i) {
    (void)m.start_element("g", i == 149 ? attrs({{"fill", "blue"}}) : Attributes{});
  }
  const auto inner = shape("rect", attrs({{"width", "1"}, {"height", "1"}}), &m);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->fill.b, 255);
  for (int i = 0; i < 200; ++i) m.end_element("g");
  EXPECT_EQ(m.head, 0u);
  // Past the limit a push is refused and its own pop undoes nothing else.
  for (std::size_t i = 0; i < kMaxStyles + 5; ++i) m.push_style();
  EXPECT_EQ(m.head, kMaxStyles - 1);
  for (std::size_t i = 0; i < 6; ++i) m.pop_style();
  EXPECT_EQ(m.head, kMaxStyles - 1);
  m.pop_style();
  EXPECT_EQ(m.head, kMaxStyles - 2);
}

TEST(SvgModel, NumbersAndCoordinates) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"1e5", 100000}, {"1.e2", 100}, {".5", 0.5}, {"-", 0}, {".", 0},
                        {"1e999999999999", 1}, {" 5", 0}, {"2e-3", 0.002}, {"12pxz", 12}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(parse_number(c.text), c.value) << c.text;
  EXPECT_EQ(parse_coord("1em"), (Coord{1, Unit::Em}));
  EXPECT_EQ(parse_coord("12pxz"), (Coord{12, Unit::Px}));
  EXPECT_EQ(parse_coord("5%"), (Coord{5, Unit::Percent}));
  EXPECT_EQ(scan_number("1e", 0).end, 2u);
  EXPECT_EQ(scan_number("3ex", 0).token, "3");
}

TEST(SvgModel, CascadeOfAttributesStylesAndClasses) {
  const auto fill_of = [](const char* sheet, const Attributes& a) {
    SvgElementModel m;
    (void)m.start_element("style", {});
    m.add_style_sheet(sheet);
    m.end_element("style");
    return shape("rect", a, &m)->fill;
  };
  const Attributes box = attrs({{"width", "1"}, {"height", "1"}});
  const auto with = [&](std::initializer_list<std::pair<const char*, const char*>> more) {
    Attributes a = box;
    for (const auto& [k, v] : more) a.push_back({k, v});
    return a;
  };
  // The first of two equal class rules wins.
  EXPECT_EQ(fill_of(".a{fill:red} .a{fill:blue}", with({{"class", "a"}})).r, 255);
  EXPECT_EQ(fill_of(".a{fill:red} .b{fill:blue}", with({{"class", "b a"}})).r, 255);
  EXPECT_EQ(fill_of(".a{fill:red} .b{fill:blue}", with({{"class", "a b"}})).b, 255);
  EXPECT_EQ(fill_of("", with({{"style", "fill:red"}, {"fill", "blue"}})).b, 255);
  EXPECT_EQ(fill_of("", with({{"fill", "blue"}, {"style", "fill:red"}})).r, 255);
  EXPECT_EQ(fill_of("", with({{"fill", "none"}})).kind, 0);
  const PaintBytes grey = fill_of("", with({{"fill", " none"}}));
  EXPECT_EQ(grey.kind, 1);
  EXPECT_EQ(grey.r, 128);

  SvgElementModel m;
  (void)m.start_element("g", attrs({{"fill-opacity", "0.5"}, {"display", "none"}}));
  const auto half = shape("rect", with({{"fill", "rgba(255,0,0,0.5)"}}), &m);
  EXPECT_EQ(half->fill.a, 63);  // 0.5 * 0.5 * 255, truncated
  EXPECT_EQ(half->visible, 0);
  const auto again = shape("rect", with({{"fill", "rgba(255,0,0,0.5)"}, {"fill-opacity", "1"},
                                         {"display", "inline"}}), &m);
  EXPECT_EQ(again->fill.a, 255);
  EXPECT_EQ(again->visible, 0);  // a hidden subtree stays hidden

  const auto styled = shape("rect", with({{"opacity", "150%"}, {"stroke-linecap", "Round"},
                                          {"stroke-dasharray", "5 5 5 5 5 5 5 5 5 5"},
                                          {"stroke-miterlimit", "-1"}}));
  EXPECT_EQ(styled->opacity, 1);
  EXPECT_EQ(styled->line_cap, 0);
  EXPECT_EQ(styled->dashes.size(), 8u);
  EXPECT_EQ(styled->miter_limit, 0);
  EXPECT_TRUE(shape("rect", with({{"stroke-dasharray", "0 0"}}))->dashes.empty());
  EXPECT_TRUE(shape("rect", with({{"stroke-dasharray", "none"}}))->dashes.empty());
  EXPECT_EQ(shape("rect", with({{"opacity", "-2"}}))->opacity, 0);
}

TEST(SvgModel, ColourForms) {
  struct Case {
    const char* text;
    int r, g, b;
    double alpha;
    bool is_color;
  };
  const Case cases[] = {
      {"#f00", 255, 0, 0, 1, true},           {"#00ff0080", 0, 255, 0, 128 / 255.0, true},
      {"rgb(0, 0, 255)", 0, 0, 255, 1, true}, {"rgb(100%, 0%, 50%)", 255, 0, 128, 1, true},
      {"hsl(120, 100%, 50%)", 0, 255, 0, 1, true}, {"RoyalBlue", 65, 105, 225, 1, true},
      {"rgba(255,0,0,0.25)", 255, 0, 0, 0.25, true}, {"inherit", 128, 128, 128, 1, false},
      {"#ggg", 128, 128, 128, 1, false},
  };
  for (const Case& c : cases) {
    const ColorValue v = parse_color_value(c.text);
    EXPECT_EQ(v.is_color, c.is_color) << c.text;
    EXPECT_EQ(v.r, c.r) << c.text;
    EXPECT_EQ(v.g, c.g) << c.text;
    EXPECT_EQ(v.b, c.b) << c.text;
    EXPECT_NEAR(v.alpha, c.alpha, 1e-9) << c.text;
  }
}

TEST(SvgModel, BasicShapes) {
  const auto points_of = [](std::string_view name, const Attributes& a) {
    const auto node = shape(name, a);
    return node ? node->subpaths[0].points : std::vector<Pt>{};
  };
  // rx alone gives ry; radii are capped at half the sides.
  const auto r1 = shape("rect", attrs({{"width", "40"}, {"height", "20"}, {"rx", "5"}}));
  EXPECT_EQ(r1->subpaths[0].points.size(), 1u + 3 * 9);
  EXPECT_EQ(r1->subpaths[0].points[0], (Pt{5, 0}));
  EXPECT_EQ(r1->subpaths[0].points[3], (Pt{35, 0}));
  EXPECT_EQ(r1->subpaths[0].points[6], (Pt{40, 5}));
  const auto r2 = points_of("rect", attrs({{"width", "40"}, {"height", "20"}, {"rx", "30"}}));
  EXPECT_EQ(r2[6], (Pt{40, 10}));
  EXPECT_EQ(points_of("rect", attrs({{"width", "4"}, {"height", "4"}, {"rx", "10"}, {"ry", "0.00005"}})).size(), 13u);
  EXPECT_EQ(points_of("rect", attrs({{"width", "4"}, {"height", "4"}, {"rx", "0.00005"}, {"ry", "10"}})).size(), 28u);
  EXPECT_FALSE(shape("rect", attrs({{"width", "0"}, {"height", "4"}})));
  EXPECT_EQ(shape("rect", attrs({{"width", "-10"}, {"height", "4"}}))->bounds_min.x, -10);
  EXPECT_EQ(shape("circle", attrs({{"r", "-5"}}))->bounds_max.x, 5);
  EXPECT_FALSE(shape("circle", attrs({{"r", "0"}})));
  EXPECT_EQ(points_of("line", attrs({{"x1", "5"}, {"y1", "5"}, {"x2", "5"}, {"y2", "5"}})).size(), 4u);
  // Polygon points: a trailing separator adds a lone 0; a stray letter reads 0.
  EXPECT_EQ(points_of("polyline", attrs({{"points", "0,0 10,0 10,10 "}})).size(), 7u);
  const auto odd = points_of("polyline", attrs({{"points", "0,0 10,0 10 "}}));
  ASSERT_EQ(odd.size(), 7u);
  EXPECT_EQ(odd[6], (Pt{10, 0}));
  const auto letter = points_of("polyline", attrs({{"points", "0,0 x 10"}}));
  ASSERT_EQ(letter.size(), 4u);
  EXPECT_EQ(letter[3], (Pt{0, 10}));
  EXPECT_FALSE(shape("polygon", attrs({{"points", "1 1"}})));

  // Percentages against the viewBox.
  SvgElementModel m;
  (void)m.start_element("svg", attrs({{"viewBox", "0 0 200 100"}}));
  EXPECT_EQ(shape("rect", attrs({{"x", "10%"}, {"width", "1"}, {"height", "1"}}), &m)->bounds_min.x, 20);
  EXPECT_NEAR(shape("circle", attrs({{"r", "10%"}}), &m)->bounds_max.x,
              10 * std::sqrt(200.0 * 200 + 100 * 100) / std::sqrt(2.0) / 100, 1e-9);
}

TEST(SvgModel, PathDataAndArcs) {
  const auto subpaths = [](const char* d) {
    const auto node = shape("path", attrs({{"d", d}}));
    return node ? node->subpaths : std::vector<SvgSubpath>{};
  };
  EXPECT_TRUE(subpaths("L 10 10").empty());
  EXPECT_EQ(subpaths("M0 0 10 0 10 10")[0].points.size(), 7u);
  EXPECT_EQ(subpaths("m 10 10 l 5 0")[0].points[0], (Pt{10, 10}));
  const auto closed = subpaths("M0 0 L10 0 L10 10 Z L20 20");
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_TRUE(closed[0].closed);
  EXPECT_EQ(closed[1].points.front(), (Pt{0, 0}));
  EXPECT_EQ(closed[1].points.back(), (Pt{20, 20}));
  const auto relative = subpaths("M5 5 L10 5 L10 10 z m 1 1 l 1 0");
  EXPECT_EQ(relative[1].points[0], (Pt{6, 6}));
  EXPECT_EQ(subpaths("M0 0 L1 1 Z 5 5").size(), 1u);
  EXPECT_EQ(subpaths("M0 0 L1 1 X 5 5 L 2 2")[0].points.back(), (Pt{2, 2}));
  // A half turn is three cubics, a quarter turn two, less one.
  EXPECT_EQ(subpaths("M0 0 A10 10 0 0 1 20 0")[0].points.size(), 1u + 3 * 3);
  EXPECT_EQ(subpaths("M0 0 A10 10 0 0 1 10 10")[0].points.size(), 1u + 3 * 2);
  EXPECT_EQ(subpaths("M0 0 A10 10 0 0 1 5 1")[0].points.size(), 1u + 3);
  // Flags without separators.
  const auto flags = subpaths("M0 0 A 1 1 0 11 2 2");
  EXPECT_NEAR(flags[0].points.back().x, 2, 1e-9);
  EXPECT_NEAR(flags[0].points.back().y, 2, 1e-9);
  const auto packed = subpaths("M0 50 a25 25 0 1150 50");
  EXPECT_NEAR(packed[0].points.back().x, 50, 1e-6);
  EXPECT_NEAR(packed[0].points.back().y, 100, 1e-6);
  // Degenerate arcs are lines; a small radius is scaled up to reach.
  EXPECT_EQ(subpaths("M0 0 A0 10 0 0 1 10 0")[0].points.size(), 4u);
  const auto scaled = subpaths("M0 0 A1 1 0 0 1 10 0")[0].points;
  ASSERT_EQ(scaled.size(), 10u);  // a half turn about the chord's midpoint
  for (std::size_t k = 0; k < scaled.size(); k += 3) {
    EXPECT_NEAR(std::hypot(scaled[k].x - 5, scaled[k].y), 5, 1e-6) << k;
  }
  // T after L reflects nothing: a straight quadratic.
  const auto t = subpaths("M0 0 L10 0 T20 0")[0].points;
  EXPECT_NEAR(t[4].y, 0, 1e-12);
  EXPECT_NEAR(t[5].y, 0, 1e-12);
}

TEST(SvgModel, CubicBoundsFindTheCurvesExtremes) {
  const auto inside = cubic_bounds({0, 0}, {2, 1}, {8, 1}, {10, 2});
  EXPECT_EQ(inside.first, (Pt{0, 0}));
  EXPECT_EQ(inside.second, (Pt{10, 2}));
  const auto over = cubic_bounds({0, 0}, {0, 10}, {10, 10}, {10, 0});
  EXPECT_NEAR(over.second.y, 7.5, 1e-12);
  mqli::MqliPath path;
  path.contours.push_back({{{std::nullopt, mqli::Point{0, 10}, {0, 0}, {}, false},
                            {mqli::Point{10, 10}, std::nullopt, {10, 0}, {}, false}},
                           false, {}});
  EXPECT_NEAR(import::doc::path_bounds(path).height, 7.5, 1e-9);
  EXPECT_EQ(import::doc::path_bounds(mqli::MqliPath{}), (import::doc::Rect{}));
}

TEST(SvgModel, Gradients) {
  SvgElementModel m;
  (void)m.start_element("stop", attrs({{"offset", "0"}}));  // before any gradient: dropped
  (void)m.start_element("linearGradient", attrs({{"id", "g"}}));
  (void)m.start_element("stop", attrs({{"offset", "0.5"}, {"stop-color", "red"}}));
  (void)m.start_element("stop", attrs({{"offset", "50%"}, {"stop-color", "blue"}}));
  m.end_element("linearGradient");
  (void)m.start_element("stop", attrs({{"offset", "0.2"}, {"stop-color", "lime"}}));
  ASSERT_EQ(m.gradients.size(), 1u);
  const std::vector<SvgGradientStop> stops = m.gradients[0].stops;
  ASSERT_EQ(stops.size(), 3u);
  EXPECT_EQ(stops[0].g, 255);
  EXPECT_EQ(stops[1].r, 255);
  EXPECT_EQ(stops[2].b, 255);

  // Cycles and self references give no paint; inheritance takes only stops.
  (void)m.start_element("linearGradient", attrs({{"id", "a"}, {"xlink:href", "#b"}}));
  (void)m.start_element("linearGradient", attrs({{"id", "b"}, {"xlink:href", "#a"}}));
  (void)m.start_element("linearGradient", attrs({{"id", "self"}, {"href", "#self"}}));
  (void)m.start_element("radialGradient", attrs({{"id", "child"}, {"href", "#g"}, {"fx", "0"}}));
  const auto node = shape("rect", attrs({{"width", "100"}, {"height", "50"}}), &m);
  for (const char* id : {"a", "self", "missing", ""}) {
    bool missing = false;
    const SvgPaint p = m.resolve_paint(2, {}, id, *node, missing);
    EXPECT_TRUE(missing) << id;
    EXPECT_EQ(p.kind, SvgPaint::Kind::None) << id;
  }
  bool missing = false;
  const SvgPaint child = m.resolve_paint(2, {}, "child", *node, missing);
  EXPECT_FALSE(missing);
  EXPECT_EQ(child.stops, stops);
  EXPECT_EQ(child.gradient_kind, 1);
  EXPECT_DOUBLE_EQ(child.transform.e, 50);  // its own centre, not the focus
  EXPECT_DOUBLE_EQ(child.transform.f, 25);

  // A node scaled to nothing cannot carry a gradient.
  SvgNode flat = *node;
  flat.transform = {1, 0, 0, 0, 0, 0};
  missing = false;
  EXPECT_EQ(m.resolve_paint(2, {}, "g", flat, missing).kind, SvgPaint::Kind::None);
  EXPECT_TRUE(missing);
}

TEST(SvgModel, GradientUnitsPlaceTheAxis) {
  SvgElementModel m;
  (void)m.start_element("svg", attrs({{"viewBox", "10 0 200 100"}}));
  (void)m.start_element("linearGradient", attrs({{"id", "bare"}, {"x1", "0.5"}}));
  (void)m.start_element("stop", {});
  (void)m.start_element("linearGradient", attrs({{"id", "pct"}, {"x1", "50%"}}));
  (void)m.start_element("stop", {});
  (void)m.start_element("linearGradient", attrs({{"id", "px"}, {"x1", "0.5px"}}));
  (void)m.start_element("stop", {});
  (void)m.start_element("linearGradient",
                        attrs({{"id", "user"}, {"gradientUnits", "userSpaceOnUse"}, {"x2", "100%"}}));
  (void)m.start_element("stop", {});
  // In box units the gradient's own transform turns about the box's centre.
  (void)m.start_element("linearGradient",
                        attrs({{"id", "turned"}, {"gradientTransform", "rotate(90 0.5 0.5)"}}));
  (void)m.start_element("stop", {});
  const auto node = shape("rect", attrs({{"x", "20"}, {"width", "100"}, {"height", "50"}}), &m);
  bool turned_missing = false;
  const SvgPaint turned = m.resolve_paint(2, {}, "turned", *node, turned_missing);
  EXPECT_NEAR(turned.transform.e, 120, 1e-9);
  EXPECT_NEAR(turned.transform.f, 0, 1e-9);
  EXPECT_NEAR(turned.transform.c, 0, 1e-9);  // the axis now runs down the box
  EXPECT_NEAR(turned.transform.d, 50, 1e-9);
  const auto start_x = [&](const char* id) {
    bool missing = false;
    return m.resolve_paint(2, {}, id, *node, missing).transform.e;
  };
  EXPECT_DOUBLE_EQ(start_x("bare"), 70);
  EXPECT_DOUBLE_EQ(start_x("pct"), 70);
  EXPECT_DOUBLE_EQ(start_x("px"), 0.5);
  bool missing = false;
  const SvgPaint user = m.resolve_paint(2, {}, "user", *node, missing);
  EXPECT_DOUBLE_EQ(user.transform.e, 10);
  EXPECT_DOUBLE_EQ(user.transform.c, 200);  // dx
}

TEST(SvgModel, WholeIdsResolve) {
  SvgElementModel m;
  const std::string base(63, 'g');
  const std::string longer = base + "-70byte";  // 70 bytes, its first 63 those of `base`
  (void)m.start_element("linearGradient", attrs({{"id", base.c_str()}}));
  (void)m.start_element("stop", attrs({{"stop-color", "red"}}));
  (void)m.start_element("linearGradient", attrs({{"id", longer.c_str()}}));
  (void)m.start_element("stop", attrs({{"stop-color", "blue"}}));
  ASSERT_EQ(longer.size(), 70u);
  const std::string ref = "url(#" + longer + ")";
  const auto node = shape("rect", attrs({{"width", "1"}, {"height", "1"}, {"fill", ref.c_str()}}), &m);
  bool missing = false;
  const SvgPaint p = m.resolve_paint(2, node->fill, node->fill_gradient, *node, missing);
  ASSERT_EQ(p.stops.size(), 1u);
  EXPECT_EQ(p.stops[0].b, 255);
}

TEST(SvgModel, Viewports) {
  struct Case {
    Attributes svg;
    SvgViewTransform view;
  };
  const Case cases[] = {
      {attrs({{"width", "100"}, {"height", "50"}}), {0, 0, 1, 1, 1}},
      {attrs({{"width", "200"}, {"height", "100"}, {"viewBox", "0 0 100 100"}}), {50, 0, 1, 1, 1}},
      {attrs({{"width", "200"}, {"height", "100"}, {"viewBox", "0 0 100 100"},
              {"preserveAspectRatio", "xMinYMin"}}), {0, 0, 1, 1, 1}},
      {attrs({{"width", "200"}, {"height", "100"}, {"viewBox", "0 0 100 100"},
              {"preserveAspectRatio", "xMaxYMax meet"}}), {100, 0, 1, 1, 1}},
      {attrs({{"width", "200"}, {"height", "100"}, {"viewBox", "0 0 100 100"},
              {"preserveAspectRatio", "xMidYMid slice"}}), {0, -25, 2, 2, 2}},
      {attrs({{"width", "200"}, {"height", "100"}, {"viewBox", "0 0 100 100"},
              {"preserveAspectRatio", "none"}}), {0, 0, 2, 1, 1.5}},
      {attrs({{"width", "100"}, {"height", "200"}, {"viewBox", "0 0 100 100"},
              {"preserveAspectRatio", "xMidYMax meet"}}), {0, 100, 1, 1, 1}},
      {attrs({{"width", "100"}, {"height", "200"}, {"viewBox", "0 0 100 100"},
              {"preserveAspectRatio", "xMidYMin"}}), {0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SvgElementModel m;
    (void)m.start_element("svg", c.svg);
    m.compute_view_transform();
    EXPECT_DOUBLE_EQ(m.view->tx, c.view.tx);
    EXPECT_DOUBLE_EQ(m.view->ty, c.view.ty);
    EXPECT_DOUBLE_EQ(m.view->sx, c.view.sx);
    EXPECT_DOUBLE_EQ(m.view->sy, c.view.sy);
  }
  // No size at all: the box of the drawing.
  SvgElementModel m;
  (void)m.start_element("svg", {});
  (void)shape("rect", attrs({{"x", "5"}, {"y", "6"}, {"width", "10"}, {"height", "20"}}), &m);
  m.compute_view_transform();
  EXPECT_EQ(m.width, 10);
  EXPECT_EQ(m.height, 20);
  EXPECT_EQ(m.view->tx, -5);
  // A percentage width reads 0 and takes the viewBox's.
  SvgElementModel pct;
  (void)pct.start_element("svg", attrs({{"width", "50%"}, {"viewBox", "0 0 30 40"}}));
  pct.compute_view_transform();
  EXPECT_EQ(pct.width, 30);
  // A viewBox cut short ends the element's attributes.
  SvgElementModel cut;
  (void)cut.start_element("svg", attrs({{"viewBox", "0 0 100"}, {"preserveAspectRatio", "none"}}));
  EXPECT_EQ(cut.view_width, 100);
  EXPECT_EQ(cut.align_kind, 1);
}

TEST(SvgModel, DefsAndOtherElements) {
  SvgElementModel m;
  (void)m.start_element("g", attrs({{"fill", "red"}}));
  (void)m.start_element("defs", {});
  (void)m.start_element("g", attrs({{"fill", "blue"}}));
  EXPECT_FALSE(m.start_element("path", attrs({{"d", "M0 0 L1 1"}})));
  m.end_element("path");
  m.end_element("g");
  m.end_element("defs");
  const auto after = shape("rect", attrs({{"width", "1"}, {"height", "1"}}), &m);
  EXPECT_EQ(after->fill.r, 255);
  (void)m.start_element("clipPath", {});
  EXPECT_TRUE(m.start_element("path", attrs({{"d", "M0 0 L1 1"}})));
  // Elements the model does not read take their parent's style.
  (void)m.start_element("text", attrs({{"fill", "blue"}}));
  EXPECT_EQ(m.style_snapshots[m.element_styles.back()].fill_color.r, 255);
  // An ancestor's id is inherited.
  SvgElementModel ids;
  (void)ids.start_element("g", attrs({{"id", "outer"}}));
  EXPECT_EQ(shape("rect", attrs({{"width", "1"}, {"height", "1"}}), &ids)->id, "outer");
}

TEST(SvgModel, NodeGeometry) {
  const auto geometry = [](std::string_view name, const Attributes& a, double scale = 1) {
    SvgElementModel m;
    (void)m.start_element("svg", attrs({{"width", "100"}, {"height", "100"}}));
    const auto number = m.start_element(name, a);
    m.compute_view_transform();
    m.view->sx = m.view->sy = m.view->average = scale;
    bool missing = false;
    return node_geometry(m, m.nodes[*number], missing);
  };
  const auto rect = geometry("rect", attrs({{"width", "10"}, {"height", "10"}}));
  ASSERT_EQ(rect.path.contours.size(), 1u);
  const auto& nodes = rect.path.contours[0].nodes;
  ASSERT_EQ(nodes.size(), 4u);
  for (const auto& n : nodes) {
    EXPECT_FALSE(n.in_handle || n.out_handle || n.smooth);
  }
  const auto circle = geometry("circle", attrs({{"cx", "5"}, {"cy", "5"}, {"r", "5"}}));
  ASSERT_EQ(circle.path.contours[0].nodes.size(), 4u);
  for (const auto& n : circle.path.contours[0].nodes) {
    EXPECT_TRUE(n.in_handle && n.out_handle && n.smooth);
  }
  EXPECT_EQ(circle.path.contours[0].nodes[0].anchor, (mqli::Point{10, 5}));
  EXPECT_EQ(geometry("line", attrs({{"x2", "5"}})).path.contours[0].nodes.size(), 2u);
  EXPECT_EQ(geometry("path", attrs({{"d", "M0 0 C0 0 10 0 10 0"}})).path.contours[0].nodes.size(), 2u);
  EXPECT_EQ(geometry("path", attrs({{"d", "M0 0 L0 0 L10 0"}})).path.contours[0].nodes.size(), 2u);
  const auto two = geometry("path", attrs({{"d", "M0 0 L1 0 M5 5 L6 5"}}));
  EXPECT_EQ(two.path.contours[0].nodes[0].anchor, (mqli::Point{5, 5}));
  const auto scaled = geometry("path", attrs({{"d", "M0 0 L1 0"}, {"stroke-width", "3"},
                                              {"stroke-dasharray", "1 2"}}), 2);
  EXPECT_EQ(scaled.stroke_width, 6);
  EXPECT_EQ(scaled.dashes, (std::vector<double>{2, 4}));
}

}  // namespace
}  // namespace io::svg::nano
