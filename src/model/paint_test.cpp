#include "model/paint.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace model::paint {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(BlendMode, EveryCodeHasItsLabelAndAgentNameAndReadsBack) {
  struct Row {
    int code;
    const char* label;
    const char* agent;
  };
  const Row rows[] = {
      {0, "Normal", "normal"},
      {1, "Multiply", "multiply"},
      {2, "Screen", "screen"},
      {3, "Overlay", "overlay"},
      {4, "Soft Light", "soft-light"},
      {5, "Darken", "darken"},
      {6, "Lighten", "lighten"},
      {7, "Difference", "difference"},
      {8, "Color Dodge", "color-dodge"},
      {9, "Color Burn", "color-burn"},
      {10, "Hue", "hue"},
      {11, "Saturation", "saturation"},
      {12, "Color", "color"},
      {13, "Luminosity", "luminosity"},
  };
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(BlendMode::kCount));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto mode = BlendMode::from_code(static_cast<std::uint8_t>(row.code));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->code(), row.code);
    EXPECT_EQ(BlendMode::label(*mode), row.label);
    EXPECT_EQ(BlendMode::agent_name(*mode), row.agent);
    EXPECT_EQ(BlendMode::from_label(row.label), mode);
    // Every written form also parses loosely.
    EXPECT_EQ(BlendMode::parse_loose(row.label), mode);
    EXPECT_EQ(BlendMode::parse_loose(row.agent), mode);
  }
  EXPECT_FALSE(BlendMode::from_code(14));
  EXPECT_FALSE(BlendMode::from_code(255));
  EXPECT_EQ(BlendMode().code(), 0);
}

TEST(BlendMode, FromLabelIsExact) {
  EXPECT_EQ(BlendMode::from_label("Color Dodge"), BlendMode::ColorDodge);
  for (const char* text : {"color dodge", "ColorDodge", "Color  Dodge", " Color Dodge",
                           "color-dodge", "", "Hard Light", "normal"}) {
    EXPECT_FALSE(BlendMode::from_label(text)) << text;
  }
}

TEST(BlendMode, ParseLooseKeepsOnlyLettersAndDigits) {
  struct Row {
    const char* text;
    std::optional<BlendMode> mode;
  };
  const Row rows[] = {
      {"soft_light", BlendMode::SoftLight},
      {"SOFT LIGHT", BlendMode::SoftLight},
      {"Soft-Light", BlendMode::SoftLight},
      {"dodge", BlendMode::ColorDodge},
      {"burn", BlendMode::ColorBurn},
      {"multiply.", BlendMode::Multiply},
      {"  screen!!", BlendMode::Screen},
      {"Colour", std::nullopt},
      {"hard-light", std::nullopt},
      {"", std::nullopt},
      {"---", std::nullopt},
      {"normal2", std::nullopt},
      {"mültiply", std::nullopt},  // a non-ASCII letter is dropped, leaving "mltiply"
  };
  for (const Row& row : rows) {
    EXPECT_EQ(BlendMode::parse_loose(row.text), row.mode) << row.text;
  }
}

TEST(Paint, SolidHasEveryOtherFieldAtItsDefault) {
  const Paint p = Paint::solid(Rgba{0.1f, 0.2f, 0.3f, 0.4f});
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.opacity, 1.0f);
  ASSERT_TRUE(std::holds_alternative<Solid>(p.kind));
  EXPECT_EQ(std::get<Solid>(p.kind).color, (Rgba{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(p.blend, BlendMode::Normal);
  EXPECT_FALSE(p.swatch_node);
  EXPECT_FALSE(p.extra);
  EXPECT_FALSE(p.token());
  // Default colour is opaque black.
  EXPECT_EQ(Rgba{}, (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(Paint{}, Paint::solid(Rgba{}));
}

TEST(Paint, KindWords) {
  EXPECT_EQ(file_word(Solid{}), "solid");
  EXPECT_EQ(file_word(Linear{}), "linear");
  EXPECT_EQ(file_word(Radial{}), "radial");
  EXPECT_EQ(agent_word(Solid{}), "solid");
  EXPECT_EQ(agent_word(Linear{}), "linearGradient");
  EXPECT_EQ(agent_word(Radial{}), "radialGradient");
  EXPECT_EQ(PaintKind(Radial{}).index(), 2u);
}

Paint gradient_paint() {
  Paint p;
  p.kind = Linear{{0, 0}, {1, 1}, make_stops({{0.0f, Rgba{1, 0, 0, 1}}, {1.0f, Rgba{0, 0, 1, 1}}})};
  return p;
}

TEST(Paint, EqualityComparesEveryFieldByValue) {
  const Paint base = gradient_paint();
  struct Row {
    const char* what;
    Paint (*change)(Paint);
  };
  const Row rows[] = {
      {"visible",
       [](Paint p) {
         p.visible = false;
         return p;
       }},
      {"opacity",
       [](Paint p) {
         p.opacity = 0.5f;
         return p;
       }},
      {"blend",
       [](Paint p) {
         p.blend = BlendMode::Screen;
         return p;
       }},
      {"swatch node",
       [](Paint p) {
         p.swatch_node = NodeId(7);
         return p;
       }},
      {"kind tag",
       [](Paint p) {
         auto& l = std::get<Linear>(p.kind);
         p.kind = Radial{l.start, l.end, l.stops};
         return p;
       }},
      {"end point",
       [](Paint p) {
         std::get<Linear>(p.kind).end.y = 2;
         return p;
       }},
      {"stop colour",
       [](Paint p) {
         auto& l = std::get<Linear>(p.kind);
         auto stops = *l.stops;
         stops[1].color.g = 0.5f;
         l.stops = make_stops(stops);
         return p;
       }},
      {"stop count",
       [](Paint p) {
         auto& l = std::get<Linear>(p.kind);
         auto stops = *l.stops;
         stops.pop_back();
         l.stops = make_stops(stops);
         return p;
       }},
      {"token", [](Paint p) { return p.with_token(42); }},
      {"NaN opacity",
       [](Paint p) {
         p.opacity = kNaN;
         return p;
       }},
  };
  for (const Row& row : rows) {
    EXPECT_NE(base, row.change(base)) << row.what;
  }
  // A separately built list with equal stops is equal.
  Paint copy = base;
  std::get<Linear>(copy.kind).stops = make_stops(*std::get<Linear>(base.kind).stops);
  EXPECT_EQ(base, copy);
}

TEST(Paint, NotANumberNeverEqualsItself) {
  Paint p = Paint::solid(Rgba{kNaN, 0, 0, 1});
  EXPECT_NE(p, p);
  Paint g = gradient_paint();
  std::get<Linear>(g.kind).stops = make_stops({{kNaN, Rgba{}}});
  const Paint same_list = g;  // shares the one stop list
  EXPECT_NE(g, same_list);
}

TEST(Paint, ExtraEqualityAbsentPresentAndContent) {
  const Paint plain = Paint::solid(Rgba{});
  Paint with_swatch = plain;
  with_swatch.extra =
      std::make_shared<const PaintExtra>(PaintExtra{{}, std::nullopt, SharedText("Brand")});
  Paint same_swatch = plain;
  same_swatch.extra =
      std::make_shared<const PaintExtra>(PaintExtra{{}, std::nullopt, SharedText("Brand")});
  Paint other_attrs = same_swatch;
  PaintExtra extra = *other_attrs.extra;
  AttrMap::insert(extra.attrs, "k", nlohmann::json(1));
  other_attrs.extra = std::make_shared<const PaintExtra>(extra);

  EXPECT_NE(plain, with_swatch);
  EXPECT_EQ(with_swatch, same_swatch);
  EXPECT_NE(same_swatch, other_attrs);
}

TEST(Paint, WithTokenKeepsOtherBindingsAndDropsAnEmptyRecord) {
  Paint p = Paint::solid(Rgba{});
  p.extra = std::make_shared<const PaintExtra>(PaintExtra{{}, std::nullopt, SharedText("Brand")});
  const Paint bound = p.with_token(9);
  EXPECT_EQ(bound.token(), 9u);
  EXPECT_EQ(bound.extra->swatch, SharedText("Brand"));
  EXPECT_FALSE(p.token());  // the original is untouched

  const Paint only_token = Paint::solid(Rgba{}).with_token(3);
  EXPECT_FALSE(only_token.with_token(std::nullopt).extra);
}

TEST(Paint, RadialRadiusIsRoundAndNeverBelowMinimum) {
  const Radial r{{0.5, 0.5}, {1.0, 0.5}, empty_stops()};
  EXPECT_DOUBLE_EQ(radial_radius(r, 0, 0, 200, 100), 100.0);
  const Radial same{{0.3, 0.3}, {0.3, 0.3}, empty_stops()};
  EXPECT_DOUBLE_EQ(radial_radius(same, 0, 0, 200, 100), 0.001);
  const Radial nan{{kNaN, 0}, {1, 0}, empty_stops()};
  EXPECT_DOUBLE_EQ(radial_radius(nan, 0, 0, 10, 10), 0.001);
}

TEST(Paint, TextColourTakesOpacityAndFirstStop) {
  Paint solid = Paint::solid(Rgba{1, 0, 0, 0.8f});
  solid.opacity = 0.5f;
  ASSERT_TRUE(solid.text_color());
  EXPECT_FLOAT_EQ(solid.text_color()->a, 0.4f);

  Paint g = gradient_paint();
  g.opacity = 0.5f;
  EXPECT_EQ(g.text_color(), (Rgba{1, 0, 0, 0.5f}));

  Paint empty;
  empty.kind = Radial{};
  EXPECT_FALSE(empty.text_color());
}

TEST(Paint, CheckedRefusesNonFiniteNumbers) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* what;
    Paint paint;
    const char* field;
  };
  Paint nan_opacity = Paint::solid(Rgba{});
  nan_opacity.opacity = kNaN;
  Paint bad_start = gradient_paint();
  std::get<Linear>(bad_start.kind).start.x = std::numeric_limits<double>::infinity();
  Paint bad_stop = gradient_paint();
  std::get<Linear>(bad_stop.kind).stops = make_stops({{0, Rgba{}}, {inf, Rgba{}}});
  Paint bad_stop_colour = gradient_paint();
  std::get<Linear>(bad_stop_colour.kind).stops = make_stops({{0, Rgba{0, kNaN, 0, 1}}});
  const Row rows[] = {
      {"opacity", nan_opacity, "opacity"},
      {"colour", Paint::solid(Rgba{0, 0, inf, 1}), "color"},
      {"gradient start", bad_start, "start"},
      {"stop offset", bad_stop, "stops[1].offset"},
      {"stop colour", bad_stop_colour, "stops[0].color"},
  };
  for (const Row& row : rows) {
    const auto r = Paint::checked(row.paint);
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().kind, ContentErrorKind::NotFinite);
    EXPECT_EQ(r.error().field, row.field);
  }
  // Out-of-range but finite values are kept: they are clamped where drawn.
  Paint loud = Paint::solid(Rgba{2, -1, 0, 1});
  loud.opacity = 2.0f;
  const auto ok = Paint::checked(loud);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, loud);

  Paint many = gradient_paint();
  std::get<Linear>(many.kind).stops = make_stops(std::vector<GradientStop>(Paint::kMaxStops + 1));
  const auto too_many = Paint::checked(many);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error().kind, ContentErrorKind::TooMany);
  EXPECT_EQ(message(too_many.error()),
            "\u201cstops\u201d has too many entries; at most 4096 are allowed.");
}

}  // namespace
}  // namespace model::paint
