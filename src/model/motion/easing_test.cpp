#include "model/motion/easing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace model::motion {
namespace {

// A CSS cubic-bezier timing function evaluated independently: the curve in
// Bernstein form, x(s) = t solved by plain bisection to 1e-12 (x is monotonic
// when both control x values lie in 0..1), then y(s).
double css_cubic_bezier(double x1, double y1, double x2, double y2, double t) {
  const auto bern = [](double p1, double p2, double s) {
    const double m = 1.0 - s;
    return 3.0 * m * m * s * p1 + 3.0 * m * s * s * p2 + s * s * s;
  };
  if (t <= 0.0) return 0.0;
  if (t >= 1.0) return 1.0;
  double lo = 0.0;
  double hi = 1.0;
  while (hi - lo > 1e-12) {
    const double mid = (lo + hi) / 2.0;
    if (bern(x1, x2, mid) < t) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return bern(y1, y2, (lo + hi) / 2.0);
}

TEST(Easing, CubicBezierMatchesCssEvaluation) {
  struct Curve {
    double x1, y1, x2, y2;
  };
  const Curve curves[] = {
      // Presets and the CSS table.
      {0.2, 0.9, 0.3, 1},
      {0.65, 0, 0.35, 1},
      {0.25, 0.1, 0.25, 1},
      {0.42, 0, 1, 1},
      {0, 0, 0.58, 1},
      {0.42, 0, 0.58, 1},
      {0.16, 1, 0.3, 1},
      {0.25, 1, 0.5, 1},
      {0.34, 1.56, 0.64, 1},
      // Custom curves: diagonal, flat ends where Newton stalls, overshoot
      // below 0 and above 1, nearly vertical steps.
      {0, 0, 1, 1},
      {0.5, 0.5, 0.5, 0.5},
      {0, 0, 0, 0},
      {1, 1, 1, 1},
      {0.9, 0, 0.1, 1},
      {0, 1, 1, 0},
      {0.5, -0.5, 0.5, 1.5},
      {0.99, 0, 0.01, 1},
      {0.01, 0, 0.99, 1},
      {0.1, -2, 0.9, 3},
  };
  for (const Curve& c : curves) {
    const Easing e = Easing::cubic_bezier(c.x1, c.y1, c.x2, c.y2);
    for (int i = 0; i <= 1000; ++i) {
      const double t = i / 1000.0;
      const double expected = css_cubic_bezier(c.x1, c.y1, c.x2, c.y2, t);
      ASSERT_NEAR(Easing::apply(e, t), expected, 1e-6)
          << "got " << Easing::apply(e, t) << " want " << expected << " "
          << "cubic-bezier(" << c.x1 << ", " << c.y1 << ", " << c.x2 << ", " << c.y2
          << ") at t = " << t;
    }
    for (double t : {1e-9, 1e-6, 0.999999, 1 - 1e-9}) {
      ASSERT_NEAR(Easing::apply(e, t), css_cubic_bezier(c.x1, c.y1, c.x2, c.y2, t), 1e-6)
          << "near an end, t = " << t;
    }
  }
}

TEST(Easing, SymmetricStepHitsItsCentreExactly) {
  // x'(0.5) = 0 here, so y(x) is vertical at the centre and no bisection
  // reaches 1e-6 there; by symmetry the value is exactly one half.
  const Easing step = Easing::cubic_bezier(1, 0, 0, 1);
  EXPECT_DOUBLE_EQ(Easing::apply(step, 0.5), 0.5);
  EXPECT_NEAR(Easing::apply(step, 0.25) + Easing::apply(step, 0.75), 1.0, 1e-9);
}

TEST(Easing, DiagonalCurveIsLinearAndBrokenCurveStillAnswers) {
  const Easing diag = Easing::cubic_bezier(0.3, 0.3, 0.7, 0.7);
  for (double t : {0.1, 0.25, 0.5, 0.9}) EXPECT_NEAR(Easing::apply(diag, t), t, 1e-9);
  // x not monotonic (outside the CSS range): still a finite value in range of y.
  const Easing wild = Easing::cubic_bezier(2.5, 0.2, -1.5, 0.8);
  for (int i = 0; i <= 20; ++i) {
    const double v = Easing::apply(wild, i / 20.0);
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(Easing, EveryKindClampsProgress) {
  const Easing all[] = {Easing::linear(), Easing(), Easing::spring(6, 10.5), Easing::bounce(),
                        Easing::cubic_bezier(0.5, -3, 0.5, 4)};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Easing& e : all) {
    SCOPED_TRACE(Easing::to_text(e));
    EXPECT_EQ(Easing::apply(e, 0.0), 0.0);
    EXPECT_EQ(Easing::apply(e, -5.0), 0.0);
    EXPECT_EQ(Easing::apply(e, nan), 0.0);
    EXPECT_EQ(Easing::apply(e, 1.0), 1.0);
    EXPECT_EQ(Easing::apply(e, 7.0), 1.0);
  }
}

TEST(Easing, SpringAndBounceFollowTheirFormulas) {
  const Easing spring = Easing::spring(6, 10.5);
  EXPECT_DOUBLE_EQ(Easing::apply(spring, 0.5), 1.0 - std::exp(-3.0) * std::cos(5.25));
  bool overshoots = false;
  for (int i = 1; i < 100; ++i) overshoots = overshoots || Easing::apply(spring, i / 100.0) > 1.0;
  EXPECT_TRUE(overshoots);

  const Easing b = Easing::bounce();
  EXPECT_DOUBLE_EQ(Easing::apply(b, 0.2), 7.5625 * 0.04);
  EXPECT_DOUBLE_EQ(Easing::apply(b, 0.5), 7.5625 * std::pow(0.5 - 1.5 / 2.75, 2) + 0.75);
  EXPECT_DOUBLE_EQ(Easing::apply(b, 0.85), 7.5625 * std::pow(0.85 - 2.25 / 2.75, 2) + 0.9375);
  EXPECT_DOUBLE_EQ(Easing::apply(b, 0.95), 7.5625 * std::pow(0.95 - 2.625 / 2.75, 2) + 0.984375);
  // The four arcs meet: no jump at the thresholds.
  for (double edge : {1 / 2.75, 2 / 2.75, 2.5 / 2.75}) {
    EXPECT_NEAR(Easing::apply(b, edge - 1e-12), Easing::apply(b, edge), 1e-9) << edge;
  }
}

TEST(Easing, ExtremeSpringNeverGivesNonFiniteProgress) {
  const Easing e = Easing::spring(-1e300, 1);
  EXPECT_TRUE(std::isfinite(Easing::apply(e, 0.5)));
}

TEST(Easing, DefaultIsThePresetEaseOut) {
  EXPECT_EQ(Easing(), Easing::cubic_bezier(0.2, 0.9, 0.3, 1));
  EXPECT_EQ(Easing().curve.index(), 1u);
}

TEST(Easing, KeywordLabelAndText) {
  struct Row {
    Easing easing;
    std::optional<std::string_view> keyword;
    const char* label;
    const char* text;
  };
  const Row rows[] = {
      {Easing::linear(), "linear", "Linear", "linear"},
      {Easing::bounce(), "bounce", "Bounce", "bounce"},
      {Easing::spring(6, 10.5), "spring", "Spring", "spring"},
      {Easing::spring(5, 10.5), std::nullopt, "Spring", "spring(5,10.5)"},
      {Easing::cubic_bezier(0.2, 0.9, 0.3, 1), "ease-out", "Ease out", "ease-out"},
      {Easing::cubic_bezier(0.65, 0, 0.35, 1), "ease-in-out", "In-out", "ease-in-out"},
      {Easing::cubic_bezier(0.25, 0.1, 0.25, 1), std::nullopt, "Ease",
       "cubic-bezier(0.25,0.1,0.25,1)"},
      {Easing::cubic_bezier(0.42, 0, 1, 1), std::nullopt, "Ease in", "cubic-bezier(0.42,0,1,1)"},
      {Easing::cubic_bezier(0, 0, 0.58, 1), std::nullopt, "Ease out (CSS)",
       "cubic-bezier(0,0,0.58,1)"},
      {Easing::cubic_bezier(0.42, 0, 0.58, 1), std::nullopt, "Ease in and out",
       "cubic-bezier(0.42,0,0.58,1)"},
      {Easing::cubic_bezier(0.16, 1, 0.3, 1), std::nullopt, "Soft out",
       "cubic-bezier(0.16,1,0.3,1)"},
      {Easing::cubic_bezier(0.25, 1, 0.5, 1), std::nullopt, "Ease out quart",
       "cubic-bezier(0.25,1,0.5,1)"},
      {Easing::cubic_bezier(0.34, 1.56, 0.64, 1), std::nullopt, "Spring",
       "cubic-bezier(0.34,1.56,0.64,1)"},
      {Easing::cubic_bezier(0.1, 0.2, 0.3, 0.4), std::nullopt, "Custom",
       "cubic-bezier(0.1,0.2,0.3,0.4)"},
      {Easing::cubic_bezier(1e-7, -2.5, 1, 1e21), std::nullopt, "Custom",
       "cubic-bezier(0.0000001,-2.5,1,1000000000000000000000)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(Easing::keyword(row.easing), row.keyword);
    EXPECT_EQ(Easing::label(row.easing), row.label);
    EXPECT_EQ(Easing::to_text(row.easing), row.text);
    // Every stored text reads back to an equal easing.
    EXPECT_EQ(Easing::from_text(row.text), row.easing);
  }
}

TEST(Easing, StoredTextRoundTripsAwkwardNumbers) {
  const double values[] = {0.1, 1.0 / 3.0, -0.0, 5e-324, 1e-300, 123456.789, 0.30000000000000004};
  for (double v : values) {
    const Easing e = Easing::cubic_bezier(v, -v, 1.0 - 1e-17, v * 3);
    const std::string text = Easing::to_text(e);
    EXPECT_EQ(text.find('e', text.find('(')), std::string::npos) << text;
    EXPECT_EQ(Easing::from_text(text), e) << text;
    const Easing s = Easing::spring(v, v * 7);
    EXPECT_EQ(Easing::from_text(Easing::to_text(s)), s) << Easing::to_text(s);
  }
}

TEST(Easing, FromWord) {
  const Easing in = Easing::cubic_bezier(0.42, 0, 1, 1);
  struct Row {
    const char* text;
    std::optional<Easing> easing;
  };
  const Row rows[] = {
      {"linear", Easing::linear()},
      {"in", in},
      {"ease in", in},
      {"ease_in", in},
      {"EASE-IN", in},
      {"  Ease In  ", in},
      {"out", Easing()},
      {"ease-out", Easing()},
      {"in out", Easing::cubic_bezier(0.65, 0, 0.35, 1)},
      {"ease-in-out", Easing::cubic_bezier(0.65, 0, 0.35, 1)},
      {"ease", Easing::cubic_bezier(0.25, 0.1, 0.25, 1)},
      {"soft", Easing::cubic_bezier(0.16, 1, 0.3, 1)},
      {"Soft Out", Easing::cubic_bezier(0.16, 1, 0.3, 1)},
      {"spring", Easing::spring(6, 10.5)},
      {"bounce", Easing::bounce()},
      {"ease  in", std::nullopt},  // two spaces: ease--in
      {"easein", std::nullopt},
      {"", std::nullopt},
      {"cubic-bezier(0,0,1,1)", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(Easing::from_word(row.text), row.easing) << row.text;
}

TEST(Easing, FromCssAndFromTextDiffer) {
  // The same keywords name different curves as presets and as CSS.
  EXPECT_EQ(Easing::from_css("ease-out"), Easing::cubic_bezier(0, 0, 0.58, 1));
  EXPECT_EQ(Easing::from_word("ease-out"), Easing::cubic_bezier(0.2, 0.9, 0.3, 1));
  EXPECT_EQ(Easing::from_css("ease-in-out"), Easing::cubic_bezier(0.42, 0, 0.58, 1));
  EXPECT_EQ(Easing::from_text("ease-in-out"), Easing::cubic_bezier(0.65, 0, 0.35, 1));

  struct Row {
    const char* text;
    std::optional<Easing> css;
    std::optional<Easing> stored;
  };
  const auto cb = Easing::cubic_bezier;
  const Row rows[] = {
      {"linear", Easing::linear(), Easing::linear()},
      {"  LINEAR ", Easing::linear(), Easing::linear()},
      {"ease", cb(0.25, 0.1, 0.25, 1), cb(0.25, 0.1, 0.25, 1)},
      {"ease-in", cb(0.42, 0, 1, 1), cb(0.42, 0, 1, 1)},
      {"cubic-bezier(0.1, 0.2, 0.3, 0.4)", cb(0.1, 0.2, 0.3, 0.4), cb(0.1, 0.2, 0.3, 0.4)},
      {"cubic-bezier( 0 ,-5, 1 , 9 )", cb(0, -5, 1, 9), cb(0, -5, 1, 9)},
      {"CUBIC-BEZIER(0,0,1,1)", cb(0, 0, 1, 1), std::nullopt},  // stored prefix is lower case only
      {"cubic-bezier(1.2,0,0.5,1)", std::nullopt, cb(1.2, 0, 0.5, 1)},
      {"cubic-bezier(0,0,-0.1,1)", std::nullopt, cb(0, 0, -0.1, 1)},
      {"cubic-bezier(0,0,1)", std::nullopt, std::nullopt},
      {"cubic-bezier()", std::nullopt, std::nullopt},
      {"cubic-bezier(0,0,1,1,1)", std::nullopt, std::nullopt},
      {"cubic-bezier(0,0,1,x)", std::nullopt, std::nullopt},
      {"cubic-bezier(0,,1,1)", std::nullopt, std::nullopt},
      {"cubic-bezier(0,0,1,1", std::nullopt, std::nullopt},
      {"spring(6,10.5)", std::nullopt, Easing::spring(6, 10.5)},
      {"spring(2, 3)", std::nullopt, Easing::spring(2, 3)},
      {"spring(2)", std::nullopt, std::nullopt},
      {"bounce", std::nullopt, Easing::bounce()},
      {"steps(4)", std::nullopt, std::nullopt},
      // Numbers that are not finite are refused everywhere.
      {"cubic-bezier(0,inf,1,1)", std::nullopt, std::nullopt},
      {"cubic-bezier(0,nan,1,1)", std::nullopt, std::nullopt},
      {"cubic-bezier(0,1e999,1,1)", std::nullopt, std::nullopt},
      {"cubic-bezier(nan,0,1,1)", std::nullopt, std::nullopt},
      {"spring(infinity,1)", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Easing::from_css(row.text), row.css) << "css: " << row.text;
    EXPECT_EQ(Easing::from_text(row.text), row.stored) << "stored: " << row.text;
  }
}

TEST(Easing, CheckedRefusesNonFiniteParameters) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Easing::checked(Easing::cubic_bezier(0, inf, 1, 1)));
  EXPECT_FALSE(Easing::checked(Easing::spring(std::nan(""), 1)));
  EXPECT_TRUE(Easing::checked(Easing::cubic_bezier(2, -3, 4, 5)));
  EXPECT_TRUE(Easing::checked(Easing::bounce()));
}

}  // namespace
}  // namespace model::motion
