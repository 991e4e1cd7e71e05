#include "ui/tools_layer/cursors.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

namespace ui::cursors {
namespace {

using ::commands::tools::CursorKind;
using ::commands::tools::ToolKind;

TEST(Cursors, RestingCursorsOfTheTools) {
  const struct {
    std::string_view tool, cursor;
  } cases[] = {
      {"pen", "pen"},          {"pencil", "pencil"},
      {"brush", "brush"},      {"eraser", "eraser"},
      {"eyedropper", "eyedropper"}, {"width", "width"},
      {"frame", "frame"},      {"browser", "frame"},
      {"scissors", "scissors"}, {"gradient", "gradient"},
      {"path", "direct-select"}, {"directSelect", "direct-select"},
      {"direct_select", "direct-select"}, {"shapeBuilder", "shape-builder"},
      {"shape_builder", "shape-builder"}, {"text", "text"},
      {"type", "text"},        {"type_on_path", "text"},
      {"hand", "grab"},        {"zoom", "zoom-in"},
      {"line", "crosshair"},   {"star", "crosshair"},
      {"shape", "crosshair"},  {"ellipse", "crosshair"},
      {"polygon", "crosshair"}, {"rectangle", "crosshair"},
      {"rounded_rectangle", "crosshair"}, {"select", "default"},
      {"easing", "default"},   {"inspect", "default"},
      {"keyframe", "default"}, {"Pen", "default"},
      {"", "default"},
  };
  for (const auto& c : cases) EXPECT_EQ(cursor_for_tool(c.tool), c.cursor) << c.tool;
}

TEST(Cursors, HoverCursorsOfTheVectorTools) {
  const struct {
    CursorKind cursor;
    ToolKind kind;
    std::string_view name;
  } cases[] = {
      {CursorKind::Default, ToolKind::Unset, "default"},
      {CursorKind::Default, ToolKind::DirectSelect, "direct-select"},
      {CursorKind::Default, ToolKind::Pen, "pen"},
      {CursorKind::PenPlace, ToolKind::Pen, "pen"},
      {CursorKind::PenContinue, ToolKind::Pen, "pointer"},
      {CursorKind::PenAdd, ToolKind::Pen, "copy"},
      {CursorKind::PenDelete, ToolKind::Pen, "not-allowed"},
      {CursorKind::PenConvert, ToolKind::Pen, "copy"},
      {CursorKind::PenClose, ToolKind::Pen, "pointer"},
      {CursorKind::PenJoin, ToolKind::Pen, "pointer"},
      {CursorKind::ToolDrag, ToolKind::Gradient, "gradient"},
      {CursorKind::ToolDrag, ToolKind::Pencil, "pencil"},
      {CursorKind::ToolDrag, ToolKind::ShapeBuilder, "shape-builder"},
      {CursorKind::ToolDrag, ToolKind::Width, "width"},
      {CursorKind::Scissors, ToolKind::Scissors, "scissors"},
      {CursorKind::Eyedropper, ToolKind::Eyedropper, "eyedropper"},
      {CursorKind::Default, ToolKind::Other, "default"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_for_hover(c.cursor, c.kind), c.name)
        << static_cast<int>(c.cursor) << " " << static_cast<int>(c.kind);
  }
}

TEST(Cursors, PathDataIsTracedOrRefused) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
  cairo_t* cr = cairo_create(surface);
  for (std::string_view name : {"pen", "brush", "scissors", "zoom-in-drawn", "eyedropper"}) {
    EXPECT_TRUE(trace_path_data(cr, drawn_path_data(name))) << name;
  }
  EXPECT_TRUE(drawn_path_data("default").empty());
  EXPECT_TRUE(trace_path_data(cr, "M0 0 Q 12 0, 12 12"));
  double x = 0, y = 0;
  cairo_get_current_point(cr, &x, &y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 12);
  EXPECT_FALSE(trace_path_data(cr, "M4 20 L"));
  EXPECT_FALSE(trace_path_data(cr, "M4 20 L nan 3"));
  std::string huge = "M0 0";
  while (huge.size() <= 5000) huge += " L1 1";
  EXPECT_FALSE(trace_path_data(cr, huge)) << "longer than any cursor is refused unread";
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

}  // namespace
}  // namespace ui::cursors
