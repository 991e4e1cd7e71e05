#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ui/tools_layer/cursors.hpp"

namespace ui::cursors {
namespace {

class Gtk : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check()); }
};
[[maybe_unused]] const auto* const kGtk = ::testing::AddGlobalTestEnvironment(new Gtk);

TEST(NamedCursor, PenIsDrawnOnceAndTheSameCursorComesBack) {
  const std::size_t before = drawn_count();
  GdkCursor* a = named_cursor("pen");
  GdkCursor* b = named_cursor("pen");
  EXPECT_EQ(a, b);
  EXPECT_EQ(drawn_count(), before + 1);
  GdkTexture* texture = gdk_cursor_get_texture(a);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(gdk_texture_get_width(texture), 24);
  EXPECT_EQ(gdk_texture_get_height(texture), 24);
  EXPECT_EQ(gdk_cursor_get_hotspot_x(a), 4);
  EXPECT_EQ(gdk_cursor_get_hotspot_y(a), 20);
  // A white line drawing over a dark outline: both show, nothing is filled.
  const gsize stride = 24 * 4;
  std::vector<guchar> px(stride * 24);
  gdk_texture_download(texture, px.data(), stride);
  int white = 0, dark = 0;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] == 255 && px[i] == 255 && px[i + 1] == 255) ++white;
    if (px[i + 3] > 100 && px[i] < 40 && px[i + 2] < 40) ++dark;
  }
  EXPECT_GT(white, 20);
  EXPECT_GT(dark, 20);
  g_object_unref(a);
  g_object_unref(b);
}

TEST(NamedCursor, DrawnCursorsAndTheirFallbacks) {
  const struct {
    const char* name;
    const char* fallback;
    int hot_x, hot_y;
  } cases[] = {
      {"pencil", "crosshair", 4, 20},     {"brush", "crosshair", 4, 20},
      {"eraser", "crosshair", 6, 17},     {"eyedropper", "crosshair", 4, 20},
      {"width", "col-resize", 12, 12},    {"frame", "crosshair", 9, 9},
      {"gradient", "crosshair", 9, 9},    {"rotate", "crosshair", 12, 12},
      {"scissors", "crosshair", 14, 12},  {"direct-select", "default", 5, 3},
      {"shape-builder", "default", 4, 3}, {"zoom-out-drawn", "crosshair", 10, 10},
  };
  for (const auto& c : cases) {
    GdkCursor* cursor = named_cursor(c.name);
    ASSERT_NE(gdk_cursor_get_texture(cursor), nullptr) << c.name;
    GdkCursor* fallback = gdk_cursor_get_fallback(cursor);
    ASSERT_NE(fallback, nullptr) << c.name;
    EXPECT_STREQ(gdk_cursor_get_name(fallback), c.fallback) << c.name;
    EXPECT_EQ(gdk_cursor_get_hotspot_x(cursor), c.hot_x) << c.name;
    EXPECT_EQ(gdk_cursor_get_hotspot_y(cursor), c.hot_y) << c.name;
    g_object_unref(cursor);
  }
}

TEST(NamedCursor, ZoomInIsTheThemesWithTheDrawnMagnifierBehindIt) {
  GdkCursor* zoom = named_cursor("zoom-in");
  EXPECT_STREQ(gdk_cursor_get_name(zoom), "zoom-in");
  GdkCursor* drawn = named_cursor("zoom-in-drawn");
  EXPECT_EQ(gdk_cursor_get_fallback(zoom), drawn) << "the drawn one, cached under its own name";
  EXPECT_NE(gdk_cursor_get_texture(drawn), nullptr);
  GdkCursor* grab = named_cursor("grab");
  EXPECT_STREQ(gdk_cursor_get_name(grab), "grab");
  EXPECT_EQ(gdk_cursor_get_fallback(grab), nullptr);
  for (GdkCursor* c : {zoom, drawn, grab}) g_object_unref(c);
}

}  // namespace
}  // namespace ui::cursors
