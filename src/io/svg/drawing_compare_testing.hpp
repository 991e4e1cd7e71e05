#pragma once

// Test support (header only): two drawings of one picture compared pixel by
// pixel, librsvg's rsvg-convert of an SVG file against mql-render of a file
// it opens.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"
#include "base/testing/test_paths.hpp"

namespace io::svg::testing {

namespace fs = std::filesystem;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // ARGB, premultiplied
};

inline std::optional<Picture> read_png(const fs::path& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  // Both drawn over white, whatever format the file had.
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  cairo_surface_t* flat = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(flat);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(flat);
  Picture p{w, h, std::vector<std::uint32_t>(std::size_t(w) * std::size_t(h))};
  const unsigned char* data = cairo_image_surface_get_data(flat);
  const int stride = cairo_image_surface_get_stride(flat);
  for (int y = 0; y < h; ++y) std::memcpy(&p.pixels[std::size_t(y) * std::size_t(w)], data + y * stride, std::size_t(w) * 4);
  cairo_surface_destroy(flat);
  cairo_surface_destroy(s);
  return p;
}

// The share of pixels where a channel differs by more than 16.
inline double differing_share(const Picture& a, const Picture& b) {
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int x = int((a.pixels[i] >> shift) & 0xff), y = int((b.pixels[i] >> shift) & 0xff);
      if (std::abs(x - y) > 16) {
        ++differ;
        break;
      }
    }
  }
  return a.pixels.empty() ? 1.0 : double(differ) / double(a.pixels.size());
}

inline bool run(const std::string& program, std::vector<std::string> args, std::string& err) {
  base::process::Command cmd;
  cmd.program = program;
  cmd.args = std::move(args);
  cmd.time_limit = std::chrono::seconds(60);
  const auto r = base::process::run(cmd);
  if (!r) {
    err = base::process::message(r.error());
    return false;
  }
  err = r->err;
  return r->success();
}

// The share of differing pixels between rsvg-convert's drawing of `svg` and
// mql-render's of `ours`, both written beside them; negative (with the
// failure added) when either could not be drawn or read.
inline double draw_and_compare(const std::string& name, const fs::path& svg, const fs::path& ours) {
  const fs::path ref_png = svg.parent_path() / (name + "-svg.png");
  const fs::path our_png = ours.parent_path() / (name + "-ours.png");
  std::string err;
  if (!run("rsvg-convert", {"-o", ref_png.string(), "--", svg.string()}, err)) {
    ADD_FAILURE() << name << ": rsvg-convert: " << err;
    return -1;
  }
  if (!run(std::string(MQL_BINARY_DIR) + "/mql-render", {ours.string(), our_png.string()}, err)) {
    ADD_FAILURE() << name << ": mql-render: " << err;
    return -1;
  }
  const auto a = read_png(ref_png), b = read_png(our_png);
  if (!a || !b) {
    ADD_FAILURE() << name << ": a picture could not be read";
    return -1;
  }
  if (a->width != b->width || a->height != b->height) {
    ADD_FAILURE() << name << ": sizes differ: " << a->width << "x" << a->height << " and "
                  << b->width << "x" << b->height;
    return -1;
  }
  return differing_share(*a, *b);
}

// Seven shapes of a 200 x 120 board (a background, rectangles, an ellipse, a
// triangle, a stroked ring, a faded square) as SVG: the fixtures of the
// design-file importers draw the same shapes in their own formats.
inline constexpr std::string_view kSameShapesSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="120">
  <rect width="200" height="120" fill="#f0f0e0"/>
  <rect x="10" y="10" width="60" height="40" fill="#336699"/>
  <rect x="100" y="10" width="20" height="40" fill="#cc3333"/>
  <ellipse cx="165" cy="25" rx="25" ry="15" fill="#33aa55"/>
  <path d="M10 110 L60 110 L35 70 Z" fill="#ffaa00"/>
  <rect x="80" y="70" width="50" height="40" fill="none" stroke="#222222" stroke-width="4"/>
  <rect x="140" y="60" width="50" height="50" fill="#0000ff" opacity="0.5"/>
</svg>
)";

// Checks that mql-render draws `ours` as rsvg-convert draws the same shapes
// (at most 1% of pixels differ), and that the comparison sees one of them
// moved. The SVG is written into `dir`.
inline void expect_draws_the_same_shapes(const std::string& name, const fs::path& dir,
                                         const fs::path& ours) {
  const fs::path svg = dir / (name + ".svg");
  const auto write = [&](std::string_view text) {
    std::ofstream(svg, std::ios::binary) << text;
  };
  write(kSameShapesSvg);
  const double share = draw_and_compare(name, svg, ours);
  std::printf("differing pixels: %.4f\n", share);
  EXPECT_GE(share, 0);
  EXPECT_LE(share, 0.01);
  std::string moved(kSameShapesSvg);
  moved.replace(moved.find("x=\"10\" y=\"10\""), 13, "x=\"30\" y=\"30\"");
  write(moved);
  EXPECT_GT(draw_and_compare(name + "-moved", svg, ours), 0.01);
}

}  // namespace io::svg::testing
