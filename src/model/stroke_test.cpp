#include "model/stroke.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace model::paint {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Stroke, SolidHasTheDefaults) {
  const Stroke s = Stroke::solid(Rgba{0, 0, 0, 1}, 2.0);
  EXPECT_EQ(s.paint, Paint::solid(Rgba{0, 0, 0, 1}));
  EXPECT_EQ(s.width, 2.0);
  EXPECT_EQ(s.cap, LineCap::Butt);
  EXPECT_EQ(s.join, LineJoin::Miter);
  EXPECT_EQ(s.miter_limit, 10.0);
  EXPECT_EQ(s.arrow_scale, 100.0);
  ASSERT_TRUE(s.dashes);
  EXPECT_TRUE(s.dashes->empty());
  EXPECT_FALSE(s.align_dashes);
  EXPECT_EQ(s.align, StrokeAlign::Center);
  EXPECT_EQ(s.width_profile, WidthProfile::Uniform);
  ASSERT_TRUE(s.width_points);
  EXPECT_TRUE(s.width_points->empty());
  EXPECT_EQ(s.start_arrow, ArrowKind::None);
  EXPECT_EQ(s.end_arrow, ArrowKind::None);
  EXPECT_TRUE(AttrMap::same(s.attrs, AttrMap::shared_empty()));
  EXPECT_FALSE(s.needs_outline());
  EXPECT_TRUE(s.is_drawn());
}

TEST(Stroke, StoredWordsRoundTripAndDefaultsAreLeftOut) {
  for (auto v : {LineCap::Butt, LineCap::Round, LineCap::Square}) {
    EXPECT_EQ(line_cap_from_word(stored_word(v)), v);
  }
  for (auto v : {LineJoin::Miter, LineJoin::Round, LineJoin::Bevel}) {
    EXPECT_EQ(line_join_from_word(stored_word(v)), v);
  }
  for (auto v : {StrokeAlign::Center, StrokeAlign::Inside, StrokeAlign::Outside}) {
    EXPECT_EQ(stroke_align_from_word(stored_word(v)), v);
  }
  for (auto v : {WidthProfile::TaperStart, WidthProfile::TaperEnd, WidthProfile::Bulge,
                 WidthProfile::Custom}) {
    EXPECT_EQ(width_profile_from_word(stored_word(v)), v);
  }
  for (auto v : {ArrowKind::Arrow, ArrowKind::Triangle, ArrowKind::Circle, ArrowKind::Square,
                 ArrowKind::Bar}) {
    EXPECT_EQ(arrow_kind_from_word(stored_word(v)), v);
  }
  EXPECT_EQ(stored_word(LineJoin::Miter), "miter");
  EXPECT_EQ(stored_word(WidthProfile::TaperStart), "taperStart");
  EXPECT_EQ(stored_word(StrokeAlign::Outside), "outside");
  EXPECT_EQ(stored_word(ArrowKind::Bar), "bar");
  EXPECT_EQ(stored_word(WidthProfile::Uniform), "");
  EXPECT_EQ(stored_word(ArrowKind::None), "");
  EXPECT_FALSE(width_profile_from_word(""));
  EXPECT_FALSE(arrow_kind_from_word(""));
  EXPECT_FALSE(line_cap_from_word("Round"));
  EXPECT_EQ(static_cast<int>(LineCap::Square), 2);
  EXPECT_EQ(static_cast<int>(LineJoin::Bevel), 2);
}

TEST(Stroke, DrawnAndOutlined) {
  const Stroke base = Stroke::solid(Rgba{}, 1.0);
  struct Row {
    const char* what;
    Stroke (*change)(Stroke);
    bool drawn;
    bool outlined;
  };
  const Row rows[] = {
      {"plain", [](Stroke s) { return s; }, true, false},
      {"width 0",
       [](Stroke s) {
         s.width = 0;
         return s;
       },
       false, false},
      {"hidden paint",
       [](Stroke s) {
         s.paint.visible = false;
         return s;
       },
       false, false},
      {"paint opacity 0",
       [](Stroke s) {
         s.paint.opacity = 0;
         return s;
       },
       false, false},
      {"dashes only",
       [](Stroke s) {
         s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{4, 2, 1});
         return s;
       },
       true, false},
      {"aligned dashes without dashes",
       [](Stroke s) {
         s.align_dashes = true;
         return s;
       },
       true, false},
      {"aligned dashes",
       [](Stroke s) {
         s.align_dashes = true;
         s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{4, 2});
         return s;
       },
       true, true},
      {"inside",
       [](Stroke s) {
         s.align = StrokeAlign::Inside;
         return s;
       },
       true, true},
      {"end arrow",
       [](Stroke s) {
         s.end_arrow = ArrowKind::Arrow;
         return s;
       },
       true, true},
      {"start arrow",
       [](Stroke s) {
         s.start_arrow = ArrowKind::Bar;
         return s;
       },
       true, true},
      {"profile without points",
       [](Stroke s) {
         s.width_profile = WidthProfile::Bulge;
         return s;
       },
       true, true},
      {"width points",
       [](Stroke s) {
         s.width_points =
             std::make_shared<const std::vector<WidthPoint>>(std::vector<WidthPoint>{{0, 1, 1}});
         return s;
       },
       true, true},
      {"round cap stays direct",
       [](Stroke s) {
         s.cap = LineCap::Round;
         return s;
       },
       true, false},
  };
  for (const Row& row : rows) {
    const Stroke s = row.change(base);
    EXPECT_EQ(s.is_drawn(), row.drawn) << row.what;
    EXPECT_EQ(s.needs_outline(), row.outlined) << row.what;
  }
}

TEST(Stroke, EqualityComparesEveryFieldAndListsByContent) {
  const Stroke a = Stroke::solid(Rgba{}, 1.0);
  Stroke b = a;
  b.dashes = std::make_shared<const std::vector<double>>();  // another empty list
  EXPECT_EQ(a, b);

  struct Row {
    const char* what;
    Stroke (*change)(Stroke);
  };
  const Row rows[] = {
      {"width",
       [](Stroke s) {
         s.width = 2;
         return s;
       }},
      {"cap",
       [](Stroke s) {
         s.cap = LineCap::Square;
         return s;
       }},
      {"join",
       [](Stroke s) {
         s.join = LineJoin::Round;
         return s;
       }},
      {"miter",
       [](Stroke s) {
         s.miter_limit = 4;
         return s;
       }},
      {"align dashes",
       [](Stroke s) {
         s.align_dashes = true;
         return s;
       }},
      {"align",
       [](Stroke s) {
         s.align = StrokeAlign::Outside;
         return s;
       }},
      {"profile",
       [](Stroke s) {
         s.width_profile = WidthProfile::Custom;
         return s;
       }},
      {"start arrow",
       [](Stroke s) {
         s.start_arrow = ArrowKind::Circle;
         return s;
       }},
      {"end arrow",
       [](Stroke s) {
         s.end_arrow = ArrowKind::Triangle;
         return s;
       }},
      {"arrow scale",
       [](Stroke s) {
         s.arrow_scale = 50;
         return s;
       }},
      {"paint",
       [](Stroke s) {
         s.paint.blend = BlendMode::Hue;
         return s;
       }},
      {"dashes",
       [](Stroke s) {
         s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{1});
         return s;
       }},
      {"width points",
       [](Stroke s) {
         s.width_points =
             std::make_shared<const std::vector<WidthPoint>>(std::vector<WidthPoint>{{0.5, 1, 2}});
         return s;
       }},
      {"attrs",
       [](Stroke s) {
         AttrMap::insert(s.attrs, "k", nlohmann::json("v"));
         return s;
       }},
  };
  for (const Row& row : rows) EXPECT_NE(a, row.change(a)) << row.what;

  Stroke nan = a;
  nan.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{kNaN});
  EXPECT_NE(nan, nan);
}

TEST(Stroke, CheckedRefusesNonFiniteAndClampsAsTheFileDoes) {
  struct Bad {
    const char* what;
    Stroke (*change)(Stroke);
    ContentErrorKind kind;
    const char* field;
  };
  const Bad bad[] = {
      {"NaN width",
       [](Stroke s) {
         s.width = kNaN;
         return s;
       },
       ContentErrorKind::NotFinite, "width"},
      {"infinite width",
       [](Stroke s) {
         s.width = kInf;
         return s;
       },
       ContentErrorKind::NotFinite, "width"},
      {"negative width",
       [](Stroke s) {
         s.width = -1;
         return s;
       },
       ContentErrorKind::Negative, "width"},
      {"NaN miter",
       [](Stroke s) {
         s.miter_limit = kNaN;
         return s;
       },
       ContentErrorKind::NotFinite, "miterLimit"},
      {"infinite arrow scale",
       [](Stroke s) {
         s.arrow_scale = -kInf;
         return s;
       },
       ContentErrorKind::NotFinite, "arrowScale"},
      {"NaN dash",
       [](Stroke s) {
         s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{4, kNaN});
         return s;
       },
       ContentErrorKind::NotFinite, "dashes[1]"},
      {"negative dash",
       [](Stroke s) {
         s.dashes = std::make_shared<const std::vector<double>>(std::vector<double>{-4});
         return s;
       },
       ContentErrorKind::Negative, "dashes[0]"},
      {"too many dashes",
       [](Stroke s) {
         s.dashes = std::make_shared<const std::vector<double>>(Stroke::kMaxDashes + 1, 1.0);
         return s;
       },
       ContentErrorKind::TooMany, "dashes"},
      {"width point",
       [](Stroke s) {
         s.width_points = std::make_shared<const std::vector<WidthPoint>>(
             std::vector<WidthPoint>{{0, 1, 1}, {kInf, 1, 1}});
         return s;
       },
       ContentErrorKind::NotFinite, "widthPoints[1].t"},
      {"negative half-width",
       [](Stroke s) {
         s.width_points =
             std::make_shared<const std::vector<WidthPoint>>(std::vector<WidthPoint>{{0, 1, -1}});
         return s;
       },
       ContentErrorKind::Negative, "widthPoints[0].right"},
      {"paint colour",
       [](Stroke s) {
         s.paint = Paint::solid(Rgba{std::nanf(""), 0, 0, 1});
         return s;
       },
       ContentErrorKind::NotFinite, "paint.color"},
  };
  const Stroke base = Stroke::solid(Rgba{}, 1.0);
  for (const Bad& row : bad) {
    const auto r = Stroke::checked(row.change(base));
    ASSERT_FALSE(r) << row.what;
    EXPECT_EQ(r.error().kind, row.kind) << row.what;
    EXPECT_EQ(r.error().field, row.field) << row.what;
  }

  struct Clamp {
    double miter_in, miter_out, scale_in, scale_out;
  };
  const Clamp clamps[] = {
      {0.2, 1.0, 0.0, 1.0},
      {-5, 1.0, 5000, 1000},
      {4, 4, 250, 250},
  };
  for (const Clamp& c : clamps) {
    Stroke s = base;
    s.miter_limit = c.miter_in;
    s.arrow_scale = c.scale_in;
    const auto r = Stroke::checked(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->miter_limit, c.miter_out);
    EXPECT_EQ(r->arrow_scale, c.scale_out);
  }
  EXPECT_EQ(message(ContentError{ContentErrorKind::NotFinite, "width", 0}),
            "\u201cwidth\u201d must be a finite number.");
}

}  // namespace
}  // namespace model::paint
