#pragma once

// Test support (header only): the document of the canvas screenshot tests
// and the comparison of a screenshot's board with the engine's picture.

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace app::window::testing {

// An 800 x 600 white board at the page's origin holding a red rectangle
// over (300, 250)-(500, 400) and a blue triangle, none stroked.
inline constexpr const char* kShotDocument =
    R"({"artboardsListed":true,"background":"#ffffffff","format":"marqueline","guides":[],"height":600,"objects":[)"
    R"({"id":"00000000-0000-4000-8000-00000000000a","kind":"layer","name":"Layer 1"},)"
    R"({"clipsContent":true,"fill":{"color":"#ffffffff","kind":"solid"},"id":"00000000-0000-4000-8000-00000000000b","kind":"frame","name":"Board","parent":"00000000-0000-4000-8000-00000000000a","shape":{"kind":"rectangle","placement":[1,0,0,1,0,0],"rect":[0,0,800,600]},"stroke":{"paint":{"kind":"none"},"width":1}},)"
    R"({"fill":{"color":"#ffff0000","kind":"solid"},"id":"00000000-0000-4000-8000-00000000000c","kind":"path","name":"Red","parent":"00000000-0000-4000-8000-00000000000b","path":{"contours":[{"closed":true,"nodes":[{"anchor":[300,250]},{"anchor":[500,250]},{"anchor":[500,400]},{"anchor":[300,400]}]}],"fillRule":"nonzero"},"stroke":{"paint":{"kind":"none"},"width":1}},)"
    R"({"fill":{"color":"#ff0000ff","kind":"solid"},"id":"00000000-0000-4000-8000-00000000000d","kind":"path","name":"Blue","parent":"00000000-0000-4000-8000-00000000000b","path":{"contours":[{"closed":true,"nodes":[{"anchor":[560,80]},{"anchor":[720,80]},{"anchor":[640,230]}]}],"fillRule":"nonzero"},"stroke":{"paint":{"kind":"none"},"width":1}})"
    R"(],"version":8,"width":800})";

inline constexpr int kBoardWidth = 800;
inline constexpr int kBoardHeight = 600;
inline constexpr int kRedLeft = 300;
inline constexpr int kRedTop = 250;
inline constexpr int kRedWidth = 200;

// Opaque pixels as 0xRRGGBB, row by row.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  [[nodiscard]] std::uint32_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// A PNG file's pixels; none when it cannot be read.
inline std::optional<Image> read_png(const std::string& path) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return std::nullopt;
  }
  cairo_surface_flush(s);
  Image img;
  img.width = cairo_image_surface_get_width(s);
  img.height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  img.pixels.reserve(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
  for (int y = 0; y < img.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < img.width; ++x) img.pixels.push_back(row[x] & 0xffffffu);
  }
  cairo_surface_destroy(s);
  return img;
}

[[nodiscard]] inline bool is_red(std::uint32_t p) {
  return ((p >> 16) & 0xff) > 200 && ((p >> 8) & 0xff) < 60 && (p & 0xff) < 60;
}

// The top-left pixel of the red rectangle, and its width along that row.
struct RedSpot {
  int x = 0;
  int y = 0;
  int width = 0;
};
inline std::optional<RedSpot> find_red(const Image& img) {
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (!is_red(img.at(x, y))) continue;
      // The row below the edge, clear of its antialiasing.
      const int row = std::min(y + 2, img.height - 1);
      int w = 0;
      for (int i = x; i < img.width && is_red(img.at(i, row)); ++i) ++w;
      return RedSpot{x, y, w};
    }
  }
  return std::nullopt;
}

struct Difference {
  double mean = 0;           // mean channel difference
  double share_over_32 = 0;  // pixels with a channel off by more than 32
  int compared = 0;
};

// The board's pixels 4 px in from its edges, the board's top-left at
// (left, top) in `shot`, against the engine's picture of the board.
inline Difference compare_board(const Image& shot, int left, int top, const Image& engine) {
  Difference d;
  constexpr int kInset = 4;
  long long sum = 0;
  int over = 0;
  for (int y = kInset; y < engine.height - kInset; ++y) {
    for (int x = kInset; x < engine.width - kInset; ++x) {
      const int sx = left + x;
      const int sy = top + y;
      if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height) {
        ++over;
        sum += 3 * 255;
      } else {
        const std::uint32_t a = shot.at(sx, sy);
        const std::uint32_t b = engine.at(x, y);
        int worst = 0;
        for (int shift : {16, 8, 0}) {
          const int diff = std::abs(static_cast<int>((a >> shift) & 0xff) -
                                    static_cast<int>((b >> shift) & 0xff));
          sum += diff;
          worst = std::max(worst, diff);
        }
        if (worst > 32) ++over;
      }
      ++d.compared;
    }
  }
  if (d.compared > 0) {
    d.mean = static_cast<double>(sum) / (3.0 * d.compared);
    d.share_over_32 = static_cast<double>(over) / d.compared;
  }
  return d;
}

}  // namespace app::window::testing
