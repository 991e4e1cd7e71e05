#include "app/mqli_map/convert.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "io/mqli/util.hpp"

namespace app::mqli_map::convert {
namespace {

using namespace io::mqli;
namespace mk = model;

Uuid fixed(int n) {
  return *util::parse_uuid(fmt::format("00000000-0000-4000-8000-{:012x}", n));
}

MqliPathNode at(double x, double y, std::optional<Point> in = {}, std::optional<Point> out = {}) {
  MqliPathNode n;
  n.anchor = {x, y};
  n.in_handle = in;
  n.out_handle = out;
  return n;
}

// ---------------------------------------------------------------- small values

TEST(Convert, ColoursRoundHalvesAwayAndClamp) {
  const std::pair<mk::Rgba, MqliColor> cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, {255, 128, 0, 255}},
      {{2.0f, -1.0f, NAN, 0.2f}, {255, 0, 0, 51}},
  };
  for (const auto& [model, file] : cases) EXPECT_EQ(colour_to_file(model), file);
  for (int b = 0; b < 256; ++b) {
    const MqliColor c{static_cast<std::uint8_t>(b), 0, 0, 255};
    EXPECT_EQ(colour_to_file(colour_to_model(c)), c) << b;
  }
}

TEST(Convert, WidenedFloatsKeepTheirShortestDecimal) {
  EXPECT_EQ(widen_f32(0.3f), 0.3);
  EXPECT_EQ(widen_f32(1.0f), 1.0);
  EXPECT_EQ(widen_f32(1e-30f), 1e-30);
}

TEST(Convert, ExtrasAndAttributesKeepNumberKinds) {
  const Extras extras{{"a", 1}, {"b", 1.0}, {"c", nlohmann::json{{"x", {1, "y"}}}}};
  const mk::AttrMap attrs = extras_to_attrs(extras);
  EXPECT_TRUE(attrs.get("a")->is_number_integer());
  EXPECT_TRUE(attrs.get("b")->is_number_float());
  EXPECT_EQ(attrs_to_extras(attrs), extras);
  EXPECT_TRUE(mk::AttrMap::same(extras_to_attrs({}), mk::AttrMap::shared_empty()));
}

// ---------------------------------------------------------------- paths

TEST(Convert, ContoursBecomeElements) {
  using geom::PathEl;
  struct Case {
    const char* what;
    MqliContour contour;
    geom::BezPath want;
  };
  const Case cases[] = {
      {"straight closing adds no line",
       {{at(0, 0), at(10, 0), at(10, 10)}, true, {}},
       {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}), PathEl::line_to({10, 10}),
        PathEl::close()}},
      {"a handle on either side closes with a cubic",
       {{at(0, 0, Point{-1, 5}), at(10, 0)}, true, {}},
       {PathEl::move_to({0, 0}), PathEl::line_to({10, 0}),
        PathEl::curve_to({10, 0}, {-1, 5}, {0, 0}), PathEl::close()}},
      {"one node", {{at(3, 4)}, true, {}}, {PathEl::move_to({3, 4}), PathEl::close()}},
      {"open one node", {{at(3, 4)}, false, {}}, {PathEl::move_to({3, 4})}},
      {"no nodes", {{}, true, {}}, {}},
  };
  for (const Case& c : cases) {
    const geom::BezPath path = contours_to_path(std::vector<MqliContour>{c.contour});
    EXPECT_EQ(path, c.want) << c.what;
    // Kept for as long as the document: sized exactly.
    EXPECT_EQ(path.capacity(), path.size()) << c.what;
  }
  // Several contours, one closing with a cubic, count together.
  const geom::BezPath two = contours_to_path(std::vector<MqliContour>{
      {{at(0, 0, Point{-1, 5}), at(10, 0)}, true, {}}, {{at(0, 0), at(1, 1), at(2, 0)}, false, {}}});
  EXPECT_EQ(two.size(), 7u);
  EXPECT_EQ(two.capacity(), two.size());
}

TEST(Convert, ElementsBecomeContours) {
  using geom::PathEl;
  // A closing node on the start merges into the first node.
  auto three = path_to_contours(
      std::vector<PathEl>{PathEl::move_to({0, 0}), PathEl::line_to({1, 0}), PathEl::line_to({1, 1}),
                          PathEl::line_to({0, 0}), PathEl::close()});
  ASSERT_EQ(three.size(), 1u);
  EXPECT_TRUE(three[0].closed);
  EXPECT_EQ(three[0].nodes.size(), 3u);

  auto loop = path_to_contours(std::vector<PathEl>{
      PathEl::move_to({0, 0}), PathEl::curve_to({5, -5}, {-5, -5}, {0, 0}), PathEl::close()});
  ASSERT_EQ(loop[0].nodes.size(), 1u);
  EXPECT_EQ(loop[0].nodes[0].out_handle, (Point{5, -5}));
  EXPECT_EQ(loop[0].nodes[0].in_handle, (Point{-5, -5}));

  auto flat = path_to_contours(
      std::vector<PathEl>{PathEl::move_to({0, 0}), PathEl::curve_to({0, 0}, {5, 5}, {10, 0})});
  EXPECT_FALSE(flat[0].nodes[0].out_handle) << "a control on its anchor is no handle";

  auto quad = path_to_contours(
      std::vector<PathEl>{PathEl::move_to({0, 0}), PathEl::quad_to({3, 0}, {3, 3})});
  EXPECT_EQ(quad[0].nodes[0].out_handle, (Point{2, 0}));
  EXPECT_EQ(quad[0].nodes[1].in_handle, (Point{3, 1}));

  auto orphan = path_to_contours(std::vector<PathEl>{
      PathEl::move_to({0, 0}), PathEl::line_to({1, 1}), PathEl::close(), PathEl::line_to({5, 5})});
  EXPECT_EQ(orphan.size(), 1u) << "a segment after a close without a move adds nothing";

  auto several = path_to_contours(std::vector<PathEl>{
      PathEl::move_to({0, 0}), PathEl::move_to({1, 1}), PathEl::line_to({2, 2}),
      PathEl::line_to({3, 1}), PathEl::close(), PathEl::move_to({5, 5}), PathEl::line_to({6, 6})});
  ASSERT_EQ(several.size(), 3u) << "each move starts a contour";
  EXPECT_EQ(several[0].nodes.size(), 1u);
  EXPECT_EQ(several[1].nodes.size(), 3u);
  EXPECT_TRUE(several[1].closed);
  EXPECT_EQ(several[2].nodes[1].anchor, (Point{6, 6}));
  EXPECT_FALSE(several[2].closed);
}

TEST(Convert, SmoothNodesHaveOpposedHandlesOnOneLine) {
  using geom::PathEl;
  const auto smooth = [](geom::Point out) {
    auto c = path_to_contours(std::vector<PathEl>{PathEl::move_to({-10, 0}),
                                                  PathEl::curve_to({-10, 0}, {-1, 0}, {0, 0}),
                                                  PathEl::curve_to(out, {10, 0}, {10, 0})});
    return c[0].nodes[1].smooth;
  };
  EXPECT_TRUE(smooth({1, 0}));
  EXPECT_FALSE(smooth({1, 0.001}));
}

TEST(Convert, PathExtrasComeBackOnlyWhileTheCountsMatch) {
  using geom::PathEl;
  mk::PathAttrs kept;
  mk::PathAttrs::Subpath sub;
  sub.attrs = extras_to_attrs({{"c", 1}});
  sub.anchors = {{extras_to_attrs({{"n", 1}}), 1}, {mk::AttrMap::shared_empty(), 0}};
  kept.subpaths = {sub};
  const std::vector<PathEl> two{PathEl::move_to({0, 0}), PathEl::line_to({1, 0})};
  const auto back = path_to_file(two, &kept);
  EXPECT_EQ(back[0].extras.at("c"), 1);
  EXPECT_EQ(back[0].nodes[0].extras.at("n"), 1);
  EXPECT_TRUE(back[0].nodes[0].smooth);
  const std::vector<PathEl> three{PathEl::move_to({0, 0}), PathEl::line_to({1, 0}),
                                  PathEl::line_to({2, 0})};
  const auto changed = path_to_file(three, &kept);
  EXPECT_TRUE(changed[0].extras.empty());
  EXPECT_FALSE(changed[0].nodes[0].smooth);
}

// ---------------------------------------------------------------- paints and strokes

TEST(Convert, AnUnchangedPaintSavesAsTheRecordItCameFrom) {
  MqliPaint p = MqliPaint::solid({10, 20, 30, 255});
  p.opacity = 0.3;
  p.extras["note"] = 1.0;
  const TokenTable none;
  const auto m = paint_to_model(p, none.id_of);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->opacity, 0.3f);
  EXPECT_EQ(paint_to_file(p, *m, none), p);

  // A colour change keeps an opacity the model holds only to 32 bits.
  MqliPaint exact = p;
  exact.opacity = 0.123456789;
  mk::Paint recoloured = *paint_to_model(exact, none.id_of);
  recoloured.kind = mk::paint::Solid{{1, 0, 0, 1}};
  const MqliPaint out = paint_to_file(exact, recoloured, none);
  EXPECT_EQ(out.opacity, 0.123456789);
  EXPECT_EQ(out.color, (MqliColor{255, 0, 0, 255}));
  EXPECT_EQ(out.extras.at("note"), 1.0);

  // An opacity set in the program is written as its short decimal.
  recoloured.opacity = 0.3f;
  EXPECT_EQ(paint_to_file(exact, recoloured, none).opacity, 0.3);
}

TEST(Convert, GradientColourIsTheFirstStopOrBlack) {
  const TokenTable none;
  mk::Paint g;
  g.kind = mk::paint::Linear{{0, 0}, {1, 0}, mk::paint::make_stops({})};
  EXPECT_EQ(paint_to_file(MqliPaint{}, g, none).color, MqliColor::opaque_black());
  g.kind = mk::paint::Radial{
      {0, 0}, {1, 0}, mk::paint::make_stops({{0.25f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}})};
  const MqliPaint r = paint_to_file(MqliPaint{}, g, none);
  EXPECT_EQ(r.kind, PaintKind::Radial);
  EXPECT_EQ(r.color, (MqliColor{0, 255, 0, 255}));
  EXPECT_EQ(r.stops[0].offset, 0.25);
}

TEST(Convert, StopExtrasSurviveUntilAStopChanges) {
  const TokenTable none;
  MqliPaint p;
  p.kind = PaintKind::Linear;
  p.stops = {{0, {255, 0, 0, 255}, Extras{{"s", 1}}}, {1, {0, 0, 255, 255}, {}}};
  mk::Paint m = *paint_to_model(p, none.id_of);
  m.blend = mk::BlendMode::Multiply;
  EXPECT_EQ(paint_to_file(p, m, none).stops, p.stops);
  m.kind = mk::paint::Linear{
      {0, 0.5}, {1, 0.5}, mk::paint::make_stops({{0, {1, 0, 0, 1}}, {0.5f, {0, 0, 1, 1}}})};
  EXPECT_TRUE(paint_to_file(p, m, none).stops[0].extras.empty());
}

TEST(Convert, TokenTextsThatNameNoTokenSurvive) {
  MqliPaint p = MqliPaint::solid({1, 2, 3, 255});
  p.token = "gone";
  TokenTable table;
  const auto m = paint_to_model(p, table.id_of);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->token());
  // Rebuilt for another reason, the text still goes back.
  mk::Paint changed = *m;
  changed.visible = false;
  const MqliPaint out = paint_to_file(p, changed, table);
  EXPECT_EQ(out.token, "gone");
  EXPECT_TRUE(out.extras.empty());
  // A bound token the table cannot name is written empty.
  changed = changed.with_token(42);
  EXPECT_EQ(paint_to_file(p, changed, table).token, "");
  table.text_of[42] = "brand";
  EXPECT_EQ(paint_to_file(p, changed, table).token, "brand");
}

TEST(Convert, StrokesWithoutPaintDisappearAndWidthPointsKeepExtras) {
  const TokenTable none;
  MqliStroke s;
  s.paint = MqliPaint{};
  EXPECT_FALSE(stroke_to_model(s, none.id_of));
  s.paint = MqliPaint::solid({0, 0, 0, 255});
  s.width_points = {{0.5, 1, 2, Extras{{"w", 1}}}};
  s.extras["k"] = true;
  mk::Stroke m = *stroke_to_model(s, none.id_of);
  EXPECT_EQ(stroke_to_file(s, m, none), s);
  m.width = 3;
  const MqliStroke wider = stroke_to_file(s, m, none);
  EXPECT_EQ(wider.width, 3);
  EXPECT_EQ(wider.width_points, s.width_points);
  std::vector<mk::paint::WidthPoint> points{{0.5, 1, 3}};
  m.width_points = std::make_shared<const std::vector<mk::paint::WidthPoint>>(points);
  EXPECT_TRUE(stroke_to_file(s, m, none).width_points[0].extras.empty());
}

// ---------------------------------------------------------------- tokens

TEST(Convert, TokensSaveAsReadUntilChangedModeByMode) {
  MqliToken t;
  t.id = "c";
  t.name = "C";
  t.value = {MqliColor{1, 2, 3, 255}, Extras{{"v", 1}}};
  t.modes["Dark"] = {MqliColor{4, 5, 6, 255}, Extras{{"d", 1}}};
  t.modes["Light"] = {MqliColor{7, 8, 9, 255}, Extras{{"l", 1}}};
  t.extras["t"] = 1;
  mk::DesignToken m = token_to_model(t, 7);
  EXPECT_EQ(token_to_file(&t, m), t);
  m.mode_values.insert_or_assign(mk::SharedText("Dark"),
                                 mk::TokenValue::colour({0.2f, 0.4f, 0.6f, 1}));
  m.mode_values.emplace(mk::SharedText("Print"), mk::TokenValue::colour({0, 0, 0, 1}));
  const MqliToken out = token_to_file(&t, m);
  EXPECT_EQ(std::get<MqliColor>(out.modes.at("Dark").form), (MqliColor{51, 102, 153, 255}));
  EXPECT_EQ(out.modes.at("Dark").extras.at("d"), 1) << "the value's own extras stay";
  EXPECT_EQ(out.modes.at("Light"), t.modes.at("Light"));
  EXPECT_TRUE(out.modes.at("Print").extras.empty());
  EXPECT_EQ(out.extras.at("t"), 1);
}

TEST(Convert, TypographyWeightsAreClamped) {
  for (const auto& [weight, want] :
       {std::pair{70000, 65535}, std::pair{-5, 0}, std::pair{600, 600}}) {
    MqliTypeStyle type;
    type.weight = weight;
    const mk::TokenValue v = token_value_to_model({type, {}});
    EXPECT_EQ(v.as_typography()->weight, want);
  }
  const mk::DesignToken fresh = mk::DesignToken::make("New", 2, mk::TokenValue::number(8));
  const MqliToken written = token_to_file(nullptr, fresh);
  EXPECT_EQ(std::get<double>(written.value.form), 8);
  EXPECT_TRUE(written.value.extras.empty());
  EXPECT_TRUE(written.extras.empty());
}

// ---------------------------------------------------------------- text

TEST(Convert, Utf16PositionsMapToCharacterStarts) {
  // "a", U+1F600 (4 bytes, 2 units), "b".
  const std::string text =
      "a\xF0\x9F\x98\x80"
      "b";
  const TextPositions p(text);
  EXPECT_EQ(p.byte_of(0), 0u);
  EXPECT_EQ(p.byte_of(1), 1u);
  EXPECT_EQ(p.byte_of(2), 1u) << "inside the pair";
  EXPECT_EQ(p.byte_of(3), 5u);
  EXPECT_EQ(p.byte_of(4), 6u);
  EXPECT_EQ(p.byte_of(99), 6u);
  EXPECT_EQ(p.byte_of(-3), 0u);
  EXPECT_EQ(p.utf16_of(1), 1);
  EXPECT_EQ(p.utf16_of(3), 1) << "inside the emoji";
  EXPECT_EQ(p.utf16_of(5), 3);
  EXPECT_EQ(p.utf16_of(40), 4);
}

TEST(Convert, TextRunsAndKernsBecomeByteOffsets) {
  MqliText t;
  t.string =
      "a\xF0\x9F\x98\x80"
      "b";
  MqliCharStyle bold = t.character;
  bold.style = "Bold";
  t.runs = {MqliRun{1, 2, bold}};
  t.kerns = {{0, 5}, {2, 7}};
  const auto run = text_to_model(t, {});
  ASSERT_EQ(run.rich->runs->size(), 1u);
  EXPECT_EQ((*run.rich->runs)[0].start, 1u);
  EXPECT_EQ((*run.rich->runs)[0].end, 5u);
  EXPECT_EQ(*run.rich->kerns, (mk::rich::KernMap{{1, 7}}));
  // Half of a surrogate pair covers no character.
  t.runs = {MqliRun{1, 1, bold}};
  t.kerns.clear();
  EXPECT_TRUE(text_to_model(t, {}).rich->runs->empty());
}

TEST(Convert, PlainTextSharesTheDefaultDetails) {
  MqliText t;
  t.string = "x";
  t.character.family = "Serif";
  const auto run = text_to_model(t, {});
  EXPECT_EQ(run.family, "Serif");
  EXPECT_EQ(run.rich, mk::rich::RichText::shared_default());
}

TEST(Convert, UnknownStyleReferencesStayAsText) {
  MqliCharStyle c;
  c.characterStyle = fixed(0x99);
  const mk::CharFormat f = char_style_to_model(c, {});
  EXPECT_FALSE(f.character_style);
  EXPECT_EQ(*f.keep.get("characterStyle"), "00000000-0000-4000-8000-000000000099");
  const MqliCharStyle back = char_style_to_file(f, {});
  EXPECT_FALSE(back.characterStyle);
  EXPECT_EQ(back.extras.at("characterStyle"), "00000000-0000-4000-8000-000000000099");
  StyleIndex known{{fixed(0x99), 5}};
  EXPECT_EQ(char_style_to_model(c, known).character_style->value, 5u);
  EXPECT_EQ(char_style_to_file(char_style_to_model(c, known), {}).characterStyle, std::nullopt)
      << "an id the saver has no UUID for is left out";
}

TEST(Convert, NamedStylesKeepTheirRecordAndTypeTokenText) {
  MqliTextStyle s;
  s.id = fixed(1);
  s.name = "Body";
  s.character.characterStyle = fixed(2);  // inside a named style: never resolved
  s.typeToken = "unknown-type";
  s.extras["x"] = 1;
  const TokenTable none;
  mk::NamedStyle m = text_style_to_model(s, 9, none.id_of);
  EXPECT_FALSE(mk::TextStyleRef::resolve(m).character_style);
  EXPECT_EQ(text_style_to_file(&s, fixed(1), m, none), s);
  m.size = 30;
  const MqliTextStyle changed = text_style_to_file(&s, fixed(1), m, none);
  EXPECT_EQ(changed.character.size, 30);
  EXPECT_EQ(changed.typeToken, "unknown-type");
  EXPECT_EQ(changed.character.extras.at("characterStyle"), "00000000-0000-4000-8000-000000000002");
  // Binding replaces the text; unbinding a known token clears it.
  TokenTable tokens;
  tokens.text_of = {{4, "type-a"}, {5, "type-b"}};
  tokens.id_of = {{"type-a", 4}, {"type-b", 5}};
  m.type_token = 4;
  const MqliTextStyle bound = text_style_to_file(&s, fixed(1), m, tokens);
  EXPECT_EQ(bound.typeToken, "type-a");
  MqliTextStyle known = s;
  known.typeToken = "type-b";
  EXPECT_EQ(text_style_to_model(known, 9, tokens.id_of).type_token, 5u);
  mk::NamedStyle unbound = text_style_to_model(known, 9, tokens.id_of);
  unbound.type_token.reset();
  EXPECT_EQ(text_style_to_file(&known, fixed(1), unbound, tokens).typeToken, "");
  mk::NamedStyle rebound = text_style_to_model(known, 9, tokens.id_of);
  rebound.type_token = 4;
  EXPECT_EQ(text_style_to_file(&known, fixed(1), rebound, tokens).typeToken, "type-a");

  mk::NamedStyle fresh;
  fresh.id = mk::TextStyleId{11};
  fresh.name = mk::SharedText("New");
  fresh.kind = mk::StyleKind::Paragraph;
  const MqliTextStyle made = text_style_to_file(nullptr, fixed(3), fresh, none);
  EXPECT_EQ(made.id, fixed(3));
  EXPECT_EQ(made.kind, TextStyleKind::Paragraph);
  EXPECT_TRUE(made.extras.empty());
  EXPECT_TRUE(made.typeToken.empty());
}

}  // namespace
}  // namespace app::mqli_map::convert
