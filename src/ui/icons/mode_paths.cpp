#include "ui/icons/mode_paths.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>

#include "base/check.hpp"
#include "geom/curve.hpp"
#include "geom/svg_path.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/canvas/viewport.hpp"

namespace ui::icons {
namespace {

namespace gsk = render::gsk_compat;

gsk::PathRef parsed(std::string_view data) {
  auto path = geom::read_svg_path(data);
  MQL_CHECK(path.has_value(), "icon path");
  return canvas::marks::build_path(*path, [](geom::Point p) { return p; });
}

gsk::PathRef rounded_rect(float x, float y, float w, float h) {
  const float r = 1;
  gsk::GskPathBuilder* b = gsk::gsk_path_builder_new();
  constexpr float k = 0.5523f;
  gsk::gsk_path_builder_move_to(b, x + r, y);
  gsk::gsk_path_builder_line_to(b, x + w - r, y);
  gsk::gsk_path_builder_cubic_to(b, x + w - r + r * k, y, x + w, y + r - r * k, x + w, y + r);
  gsk::gsk_path_builder_line_to(b, x + w, y + h - r);
  gsk::gsk_path_builder_cubic_to(b, x + w, y + h - r + r * k, x + w - r + r * k, y + h, x + w - r,
                                 y + h);
  gsk::gsk_path_builder_line_to(b, x + r, y + h);
  gsk::gsk_path_builder_cubic_to(b, x + r - r * k, y + h, x, y + h - r + r * k, x, y + h - r);
  gsk::gsk_path_builder_line_to(b, x, y + r);
  gsk::gsk_path_builder_cubic_to(b, x, y + r - r * k, x + r - r * k, y, x + r, y);
  gsk::gsk_path_builder_close(b);
  gsk::PathRef path = gsk::PathRef::adopt(gsk::gsk_path_builder_to_path(b));
  gsk::gsk_path_builder_unref(b);
  return path;
}

gsk::PathRef circle(float cx, float cy, float radius) {
  gsk::GskPathBuilder* b = gsk::gsk_path_builder_new();
  const graphene_point_t centre = GRAPHENE_POINT_INIT(cx, cy);
  gsk::gsk_path_builder_add_circle(b, &centre, radius);
  gsk::PathRef path = gsk::PathRef::adopt(gsk::gsk_path_builder_to_path(b));
  gsk::gsk_path_builder_unref(b);
  return path;
}

thread_local int built_count = 0;
thread_local bool building = false;

struct Key {
  double t;
  CurveValues v;
};

CurveValues evaluate(std::span<const Key> keys, const std::array<double, 4>& ease, double t,
                     const CurveValues& before, const CurveValues& end) {
  if (std::isnan(t) || t <= 0) return before;
  if (t >= 1) return end;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].t) {
      const Key& a = keys[i - 1];
      const Key& b = keys[i];
      const double local = cubic_bezier_ease(ease, (t - a.t) / (b.t - a.t));
      CurveValues out;
      for (int j = 0; j < 3; ++j) out[j] = a.v[j] + (b.v[j] - a.v[j]) * local;
      return out;
    }
  }
  return end;
}

void stroke(gsk::Snapshot& out, const gsk::PathRef& path, const GdkRGBA& colour, float width,
            std::optional<std::pair<float, float>> dash = std::nullopt) {
  const gsk::StrokeRef s(width);
  gsk::gsk_stroke_set_line_cap(s.get(), gsk::GSK_LINE_CAP_ROUND);
  gsk::gsk_stroke_set_line_join(s.get(), gsk::GSK_LINE_JOIN_ROUND);
  if (dash) {
    const float pattern[2] = {dash->first, dash->second};
    gsk::gsk_stroke_set_dash(s.get(), pattern, 2);
  }
  out.append_stroke(path.get(), s.get(), colour);
}

void rotate(gsk::Snapshot& out, float degrees) {
  GskTransform* t = gsk_transform_rotate(nullptr, degrees);
  out.transform(t);
  gsk_transform_unref(t);
}

}  // namespace

double path_data_length(std::string_view data) {
  auto path = geom::read_svg_path(data);
  if (!path) return 0;
  double total = 0;
  for (const geom::PathSeg& seg : geom::Segments(*path)) total += geom::arclen(seg, 1e-6);
  return total;
}

const ModeIconPaths& ModeIconPaths::get() {
  thread_local std::unique_ptr<const ModeIconPaths> set;
  if (set) return *set;
  MQL_CHECK(!building, "mode icon paths built inside their own construction");
  building = true;
  auto made = std::make_unique<ModeIconPaths>();
  made->scribble = parsed(kScribbleData);
  made->arc = parsed(kArcData);
  made->pencil = parsed(
      "M0.4 -0.4 L1.2 -3 L6.6 -8.4 a1.2 1.2 0 0 1 1.7 0 a1.2 1.2 0 0 1 0 1.7 L2.9 -1.3 Z M5.6 "
      "-7.4 L7.3 -5.7");
  made->wave = parsed(
      "M-8 9 C -6 5, -4 5, -2.5 9 S 1 13, 2.5 9 S 6 2.2, 8 2.2 L 13.8 8 L 8 13.8 L 2.2 8 L 8 2.2");
  made->needle = parsed("M8 12 L8 7.6");
  made->sparkle = parsed("M13 1.5 L13 4.5 M11.5 3 L14.5 3");
  made->scribble_length = static_cast<float>(path_data_length(kScribbleData));
  made->arc_length = static_cast<float>(path_data_length(kArcData));
  made->blocks = {rounded_rect(2, 2, 12, 3), rounded_rect(2, 8, 3, 6), rounded_rect(8, 8, 6, 6)};
  made->hub = circle(8, 12, 1);
  set = std::move(made);
  building = false;
  ++built_count;
  return *set;
}

int ModeIconPaths::built_on_this_thread() {
  return built_count;
}

CurveValues design_icon_part(int part, double elapsed) {
  static constexpr Key kParts[3][5] = {
      {{0, {0, -3.5, 0}},
       {0.45, {0, -3.5, 1}},
       {0.72, {0, 0.7, 1}},
       {0.86, {0, -0.3, 1}},
       {1, {0, 0, 1}}},
      {{0, {-3.5, 0, 0}},
       {0.45, {-3.5, 0, 1}},
       {0.72, {0.7, 0, 1}},
       {0.86, {-0.3, 0, 1}},
       {1, {0, 0, 1}}},
      {{0, {3, 3, 0}},
       {0.45, {3, 3, 1}},
       {0.72, {-0.6, -0.6, 1}},
       {0.86, {0.25, 0.25, 1}},
       {1, {0, 0, 1}}},
  };
  const int row = std::clamp(part, 0, 2);
  const double t = (elapsed - 150.0 * std::max(part, 0)) / 560.0;
  return evaluate(kParts[row], {0, 0, 0.58, 1}, t, kParts[row][0].v, {0, 0, 1});
}

CurveValues draw_icon_swing(double elapsed) {
  static constexpr Key kKeys[] = {{0, {0, 0, 1}},          {0.18, {-38, 20, 0.78}},
                                  {0.38, {32, -14, 1.18}}, {0.58, {-38, 20, 0.78}},
                                  {0.8, {32, -14, 1.18}},  {1, {0, 0, 1}}};
  return evaluate(kKeys, {0.42, 0, 0.58, 1}, elapsed / 900.0, {0, 0, 1}, {0, 0, 1});
}

CurveValues motion_icon_swing(double elapsed) {
  static constexpr Key kKeys[] = {{0, {32.81, 1, 1}},          {0.45, {-7, 1, 1}},
                                  {0.74, {-28, 1.14, 0.88}},   {0.86, {-24.9, 0.94, 1.06}},
                                  {0.94, {-26.3, 1.02, 0.99}}, {1, {-25.93, 1, 1}}};
  return evaluate(kKeys, {0.45, 0.05, 0.55, 0.95}, elapsed / 1000.0, {32.81, 1, 1}, {-25.93, 1, 1});
}

void draw_mode_art(gsk::Snapshot& out, std::uint8_t mode, double elapsed, const GdkRGBA& colour) {
  const ModeIconPaths& paths = ModeIconPaths::get();
  const bool intro = std::isfinite(elapsed);
  switch (mode) {
    case 1: {
      constexpr float kCentres[3][2] = {{8, 3.5}, {3.5, 11}, {11, 11}};
      for (int i = 0; i < 3; ++i) {
        const CurveValues v = intro ? design_icon_part(i, elapsed) : CurveValues{0, 0, 1};
        out.save();
        out.translate(static_cast<float>(kCentres[i][0] + v[0]),
                      static_cast<float>(kCentres[i][1] + v[1]));
        const float s = static_cast<float>(std::max(v[2], 0.001));
        out.scale(s, s);
        out.translate(-kCentres[i][0], -kCentres[i][1]);
        out.append_fill(paths.blocks[i].get(), gsk::GSK_FILL_RULE_WINDING, colour);
        out.restore();
      }
      break;
    }
    case 2: {
      const CurveValues v = intro ? motion_icon_swing(elapsed) : CurveValues{-25.93, 1, 1};
      out.save();
      out.push_clip(GRAPHENE_RECT_INIT(0, 0, 16, 16));
      // The wave slides in from the left and settles with its head centred.
      out.translate(static_cast<float>((v[0] + 25.93) / 6.0), 0);
      out.translate(8, 8);
      out.scale(static_cast<float>(v[1]), static_cast<float>(v[2]));
      out.translate(-8, -8);
      stroke(out, paths.wave, colour, 1.5f);
      out.pop();
      out.restore();
      break;
    }
    case 3: {
      const double progress = intro ? std::min(elapsed / 900.0, 1.0) : 1.0;
      const float drawn = static_cast<float>(paths.arc_length * progress);
      stroke(out, paths.arc, colour, 1.5f,
             std::make_pair(std::max(drawn, 0.001f), paths.arc_length + 1));
      out.save();
      out.translate(8, 12);
      rotate(out, static_cast<float>(-60.0 + 90.0 * progress));
      out.translate(-8, -12);
      stroke(out, paths.needle, colour, 1.5f);
      out.restore();
      out.append_fill(paths.hub.get(), gsk::GSK_FILL_RULE_WINDING, colour);
      stroke(out, paths.sparkle, colour, 1.2f);
      break;
    }
    default: {
      const double progress = intro ? std::min(elapsed / 900.0, 1.0) : 1.0;
      const float drawn = static_cast<float>(paths.scribble_length * progress);
      stroke(out, paths.scribble, colour, 1.5f,
             std::make_pair(std::max(drawn, 0.001f), paths.scribble_length + 1));
      const CurveValues v = intro ? draw_icon_swing(elapsed) : CurveValues{0, 0, 1};
      out.save();
      out.translate(14.5f, 11.5f);
      rotate(out, static_cast<float>(v[0] / 4.0));
      out.scale(static_cast<float>(v[2]), static_cast<float>(v[2]));
      stroke(out, paths.pencil, colour, 1.2f);
      out.restore();
      break;
    }
  }
}

}  // namespace ui::icons
