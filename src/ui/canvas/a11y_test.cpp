#include "ui/canvas/a11y.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <limits>

#include "render/test_support.hpp"
#include "text/test_support.hpp"
#include "ui/canvas/canvas.hpp"
#include "ui/canvas/canvas_testing.hpp"
#include "ui/canvas/mql_canvas.hpp"

namespace ui::canvas {
namespace {

using namespace render::testing;
using testing::RecordingHost;
using testing::RecordingSurface;

class GtkTypes : public ::testing::Environment {
 public:
  void SetUp() override { (void)gtk_init_check(); }
};
[[maybe_unused]] const auto* const kTypes = ::testing::AddGlobalTestEnvironment(new GtkTypes);
const auto& kFonts = text::testing::use_test_fonts();

Node named(Node n, std::string_view name) {
  n.name = model::SharedText(name);
  return n;
}

class CanvasA11y : public ::testing::Test {
 protected:
  DocBuilder b;
  std::shared_ptr<RecordingHost> host;
  RecordingSurface surface;
  base::CheckedCell<CanvasState> state;
  std::unique_ptr<Canvas> canvas;

  void build(double zoom = 1.0, geom::Point pan = {}) {
    (void)kFonts;
    host = std::make_shared<RecordingHost>(b.doc, b.page);
    canvas = std::make_unique<Canvas>(host, surface, state);
    canvas->on_resized(1600, 1200);
    canvas->set_pan_zoom(pan, zoom);
  }
};

TEST_F(CanvasA11y, ThePageExposesItsTopmost200VisibleObjects) {
  std::vector<model::NodeId> ids;
  for (int i = 0; i < 250; ++i) {
    ids.push_back(b.add(named(filled_rect(i, 0, i + 10, 10), "r" + std::to_string(i))));
  }
  Node off = filled_rect(0, 0, 5, 5);
  off.visible = false;
  b.add(std::move(off));
  b.add(group());  // draws nothing
  build();
  const auto entries = a11y_entries(*canvas);
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front().label, "r249");
  EXPECT_EQ(entries.back().label, "r50");
}

TEST_F(CanvasA11y, AnObjectsNameDescriptionRoleAndBounds) {
  b.add(named(filled_rect(10, 20, 130, 100), "Card"));
  b.add(render::testing::text("Hello"));
  build(2.0, {100, 50});
  const auto entries = a11y_entries(*canvas);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "text") << "a text without a name";
  EXPECT_EQ(entries[0].role, GTK_ACCESSIBLE_ROLE_LABEL);
  EXPECT_TRUE(entries[0].description.starts_with("text, "));
  EXPECT_EQ(entries[1].label, "Card");
  EXPECT_EQ(entries[1].description, "rectangle, 120 by 80, at 10, 20");
  EXPECT_EQ(entries[1].role, GTK_ACCESSIBLE_ROLE_IMG);
  EXPECT_EQ(entries[1].bounds, (Bounds{120, 90, 240, 160}));
}

TEST_F(CanvasA11y, TheEnteredGroupsChildrenTopmostFirst) {
  const model::NodeId g = b.add(named(group(), "G"));
  b.add(named(filled_rect(0, 0, 10, 10), "low"), g);
  b.add(named(with_fill(ellipse(0, 0, 10, 10), rgb(0, 0, 1)), "high"), g);
  b.add(named(filled_rect(50, 50, 60, 60), "outside"));
  build();
  ASSERT_EQ(a11y_entries(*canvas).size(), 2u) << a11y_entries(*canvas)[0].label;
  canvas->set_entered_group(g);
  const auto entries = a11y_entries(*canvas);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, "high");
  EXPECT_EQ(entries[0].description, "ellipse, 10 by 10, at 0, 0");
  EXPECT_EQ(entries[1].label, "low");
}

TEST(CanvasA11yBounds, RoundedAndHeldToThe32BitRange) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    geom::Rect box;
    Bounds want;
  } cases[] = {
      {{0.5, -0.5, 10.49, 2.5}, {1, -1, 10, 3}},
      {{-1e300, -1e300, 1e300, 1e300}, {kMin, kMin, kMax, kMax}},
      {{nan, 0, nan, 5}, {0, 0, 0, 5}},
      {{-inf, 0, inf, 1}, {kMin, 0, kMax, 1}},
      {{3e9, 0, 3e9 + 1, 1}, {kMax, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    const Bounds got = a11y_bounds(c.box, 1.0, {});
    EXPECT_EQ(got, c.want) << c.box.x0 << " " << c.box.y0 << " " << c.box.x1 << " " << c.box.y1;
  }
}

TEST(CanvasWarmUp, TileGlDecision) {
  const struct {
    const char* env;
    std::string_view renderer;
    bool gl;
  } cases[] = {
      {"1", "GskCairoRenderer", true},  {"true", "GskCairoRenderer", false},
      {"01", "GskCairoRenderer", false}, {nullptr, "GskCairoRenderer", false},
      {"0", "GskGLRenderer", true},     {"01", "GskNglRenderer", false},
      {nullptr, "MyGLThing", true},     {"", "GskVulkanRenderer", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(want_gl_tiles(c.env, c.renderer), c.gl) << (c.env ? c.env : "unset") << " "
                                                       << c.renderer;
  }
}

}  // namespace
}  // namespace ui::canvas
