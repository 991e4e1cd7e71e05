#include "geom/trace/image_trace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/check.hpp"
#include "geom/reduce.hpp"

namespace geom::image_trace {
namespace {

constexpr std::uint32_t kMaxSide = 1600;

// width·height·bytes, or none when it does not fit in 64 bits.
std::optional<std::uint64_t> checked_size(std::uint64_t width, std::uint64_t height,
                                          std::uint64_t bytes) {
  std::uint64_t pixels = 0, total = 0;
  if (__builtin_mul_overflow(width, height, &pixels)) return std::nullopt;
  if (__builtin_mul_overflow(pixels, bytes, &total)) return std::nullopt;
  return total;
}

double luminance(double r, double g, double b) {
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0;
}

// ---------------------------------------------------------------------------
// Contours of a mask

// Outgoing edges of a pixel-corner vertex, one bit per direction.
enum Dir : std::uint8_t { kDown = 1, kUp = 2, kLeft = 4, kRight = 8 };

struct IPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

Dir left_of(Dir d) {
  switch (d) {
    case kRight:
      return kUp;
    case kDown:
      return kRight;
    case kUp:
      return kLeft;
    case kLeft:
      break;
  }
  return kDown;
}
Dir right_of(Dir d) {
  switch (d) {
    case kRight:
      return kDown;
    case kDown:
      return kLeft;
    case kUp:
      return kRight;
    case kLeft:
      break;
  }
  return kUp;
}

// Every side of an inside pixel that borders the outside becomes an edge
// running with the inside on its left; edges are followed turning left
// first, so pixels that touch only at a corner land on separate contours.
std::vector<std::vector<IPoint>> follow_contours(std::span<const std::uint8_t> mask, std::size_t w,
                                                 std::size_t h) {
  const std::size_t vw = w + 1;
  std::vector<std::uint8_t> out((w + 1) * (h + 1), 0);
  auto inside = [&](std::size_t x, std::size_t y) { return mask[y * w + x] != 0; };
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (!inside(x, y)) continue;
      if (x == 0 || !inside(x - 1, y)) out[y * vw + x] |= kDown;
      if (y + 1 == h || !inside(x, y + 1)) out[(y + 1) * vw + x] |= kRight;
      if (x + 1 == w || !inside(x + 1, y)) out[(y + 1) * vw + x + 1] |= kUp;
      if (y == 0 || !inside(x, y - 1)) out[y * vw + x + 1] |= kLeft;
    }
  }

  std::vector<std::vector<IPoint>> contours;
  for (std::size_t start = 0; start < out.size(); ++start) {
    while (out[start] != 0) {
      std::vector<IPoint> contour;
      std::size_t v = start;
      Dir dir = kDown;
      for (Dir d : {kDown, kUp, kLeft, kRight}) {
        if (out[v] & d) {
          dir = d;
          break;
        }
      }
      for (;;) {
        contour.push_back({static_cast<std::int64_t>(v % vw), static_cast<std::int64_t>(v / vw)});
        out[v] &= static_cast<std::uint8_t>(~dir);
        switch (dir) {
          case kDown:
            v += vw;
            break;
          case kUp:
            v -= vw;
            break;
          case kLeft:
            v -= 1;
            break;
          case kRight:
            v += 1;
            break;
        }
        if (v == start) break;
        Dir next = left_of(dir);
        if (!(out[v] & next)) next = dir;
        if (!(out[v] & next)) next = right_of(dir);
        MQL_CHECK(out[v] & next, "pixel contour ends away from its start");
        dir = next;
      }
      contours.push_back(std::move(contour));
    }
  }
  return contours;
}

// Corners only: vertices on the line through their neighbours go.
std::vector<IPoint> corners(const std::vector<IPoint>& ring) {
  std::vector<IPoint> out;
  std::size_t n = ring.size();
  for (std::size_t i = 0; i < n; ++i) {
    IPoint a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
    std::int64_t cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (cross != 0) out.push_back(b);
  }
  return out;
}

double segment_distance(Point a, Point b, Point q) {
  Point ab = b - a;
  double len2 = length_sq(ab);
  if (len2 < 1e-12) return distance(q, a);
  double t = std::clamp(dot(q - a, ab) / len2, 0.0, 1.0);
  return distance(q, a + ab * t);
}

// Point reduction as for freehand strokes, but measured to the chord
// segment, so the ring's closing chord (of zero length) works too.
std::vector<Point> reduce(const std::vector<Point>& p, double epsilon) {
  return reduce_polyline(p, epsilon, segment_distance);
}

std::vector<Point> simplified_ring(const std::vector<IPoint>& ring, double simplify) {
  std::vector<Point> pts;
  pts.reserve(ring.size() + 1);
  for (IPoint q : ring) pts.push_back({static_cast<double>(q.x), static_cast<double>(q.y)});
  if (pts.size() == 3) return pts;
  std::vector<Point> closed = pts;
  closed.push_back(pts.front());
  std::vector<Point> kept = reduce(closed, std::fmax(simplify, 0.2));
  std::size_t kept_count = kept.size();
  if (kept.size() >= 2 && distance(kept.back(), kept.front()) <= 0.001) kept.pop_back();
  if (kept_count < 2 || kept.size() < 3) return pts;
  return kept;
}

double shoelace(const std::vector<Point>& ring) {
  double twice = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    Point a = ring[i], b = ring[(i + 1) % ring.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return twice / 2.0;
}

std::string layer_name(Rgb c) {
  return fmt::format("Traced #{:02x}{:02x}{:02x}", c[0], c[1], c[2]);
}

// ---------------------------------------------------------------------------
// Median cut

struct Box {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::array<std::uint8_t, 3> lo{};
  std::array<std::uint8_t, 3> hi{};
  int range(int c) const { return hi[c] - lo[c]; }
  int widest() const { return std::max({range(0), range(1), range(2)}); }
};

void measure(Box& box, const std::vector<Rgb>& colours) {
  box.lo = {255, 255, 255};
  box.hi = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i)
    for (int c = 0; c < 3; ++c) {
      box.lo[c] = std::min(box.lo[c], colours[i][c]);
      box.hi[c] = std::max(box.hi[c], colours[i][c]);
    }
}

std::vector<Rgb> median_cut(std::vector<Rgb> colours, std::size_t wanted) {
  std::vector<Box> boxes{{0, colours.size(), {}, {}}};
  measure(boxes[0], colours);
  while (boxes.size() < wanted) {
    std::size_t pick = 0;
    for (std::size_t i = 1; i < boxes.size(); ++i)
      if (boxes[i].widest() > boxes[pick].widest()) pick = i;
    Box& box = boxes[pick];
    if (box.widest() < 2 || box.end - box.begin < 2) break;
    int r = box.range(0), g = box.range(1), b = box.range(2);
    int channel = (b >= r && b >= g) ? 2 : (g >= r ? 1 : 0);
    std::size_t mid = box.begin + (box.end - box.begin) / 2;
    std::nth_element(colours.begin() + static_cast<std::ptrdiff_t>(box.begin),
                     colours.begin() + static_cast<std::ptrdiff_t>(mid),
                     colours.begin() + static_cast<std::ptrdiff_t>(box.end),
                     [channel](const Rgb& x, const Rgb& y) { return x[channel] < y[channel]; });
    Box upper{mid, box.end, {}, {}};
    box.end = mid;
    measure(box, colours);
    measure(upper, colours);
    boxes.push_back(upper);
  }
  std::vector<Rgb> palette;
  for (const Box& box : boxes) {
    std::array<std::uint64_t, 3> sum{};
    for (std::size_t i = box.begin; i < box.end; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += colours[i][c];
    std::uint64_t n = box.end - box.begin;
    palette.push_back({static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                       static_cast<std::uint8_t>(sum[2] / n)});
  }
  return palette;
}

}  // namespace

std::optional<TracedLayer> trace_mask(std::span<const std::uint8_t> mask, std::uint32_t width,
                                      std::uint32_t height, Rgb color, double simplify,
                                      double min_area, double scale) {
  auto need = checked_size(width, height, 1);
  if (width == 0 || height == 0 || !need || mask.size() < *need) return std::nullopt;
  const double least_area = std::fmax(min_area, 1.0);
  TracedLayer layer{layer_name(color), {{}, FillRule::EvenOdd}, color};
  for (const std::vector<IPoint>& contour : follow_contours(mask, width, height)) {
    if (contour.size() < 4) continue;
    std::vector<IPoint> ring = corners(contour);
    if (ring.size() < 3) continue;
    std::vector<Point> pts = simplified_ring(ring, simplify);
    if (std::abs(shoelace(pts)) < least_area) continue;
    path::Subpath sp{{}, true};
    sp.nodes.reserve(pts.size());
    for (Point p : pts) sp.nodes.push_back(path::PathNode::corner(p * scale));
    layer.path.subpaths.push_back(std::move(sp));
  }
  if (layer.path.subpaths.empty()) return std::nullopt;
  return layer;
}

std::vector<TracedLayer> trace_image(const Picture& picture, const TraceOptions& options) {
  const std::uint32_t w = picture.width, h = picture.height;
  auto need = checked_size(w, h, 4);
  if (w == 0 || h == 0 || !need || picture.rgba.size() < *need) return {};

  // Working picture: reduced so that its larger side is at most 1600.
  std::uint32_t ww = w, wh = h;
  double scale = 1.0;
  std::vector<std::uint8_t> reduced;
  std::span<const std::uint8_t> px = picture.rgba.first(static_cast<std::size_t>(*need));
  if (std::max(w, h) > kMaxSide) {
    double f = static_cast<double>(kMaxSide) / std::max(w, h);
    ww = static_cast<std::uint32_t>(std::max(std::round(f * w), 1.0));
    wh = static_cast<std::uint32_t>(std::max(std::round(f * h), 1.0));
    scale = 1.0 / f;
    reduced.resize(static_cast<std::size_t>(ww) * wh * 4);
    std::vector<std::size_t> cols(ww);
    for (std::uint32_t i = 0; i < ww; ++i)
      cols[i] = std::min(static_cast<std::size_t>(std::floor((i + 0.5) * w / ww)),
                         static_cast<std::size_t>(w) - 1);
    for (std::uint32_t j = 0; j < wh; ++j) {
      std::size_t sy = std::min(static_cast<std::size_t>(std::floor((j + 0.5) * h / wh)),
                                static_cast<std::size_t>(h) - 1);
      const std::uint8_t* src_row = px.data() + sy * w * 4;
      std::uint8_t* dst = reduced.data() + static_cast<std::size_t>(j) * ww * 4;
      for (std::uint32_t i = 0; i < ww; ++i) std::copy_n(src_row + cols[i] * 4, 4, dst + i * 4);
    }
    px = reduced;
  }
  const std::size_t count = static_cast<std::size_t>(ww) * wh;
  const double simplify = std::fmax(options.simplify, 0.2);
  const double min_area = std::fmax(options.min_area, 1.0);
  std::vector<TracedLayer> out;

  if (options.colors <= 1) {
    const double t = std::fmin(std::fmax(options.threshold, 0.02), 0.98);
    std::vector<std::uint8_t> mask(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = px.data() + i * 4;
      std::uint8_t a = p[3];
      if (a < 16) continue;
      double lum = luminance(p[0], p[1], p[2]);
      if (options.ignore_white && a >= 201 && lum > 0.92) continue;
      mask[i] = lum < t || (a <= 249 && lum < t + 0.15);
    }
    if (auto layer = trace_mask(mask, ww, wh, {0x11, 0x11, 0x11}, simplify, min_area, scale))
      out.push_back(std::move(*layer));
    return out;
  }

  std::vector<Rgb> colours;
  colours.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = px.data() + i * 4;
    if (p[3] > 15) colours.push_back({p[0], p[1], p[2]});
  }
  if (colours.empty()) return out;
  std::vector<Rgb> palette =
      median_cut(std::move(colours), std::min<std::uint32_t>(options.colors, 16));

  // Nearest palette entry per pixel (the first on ties); 0xff for none.
  std::vector<std::uint8_t> entry(count, 0xff);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = px.data() + i * 4;
    if (p[3] <= 15) continue;
    int best = -1;
    int best_d = 0;
    for (std::size_t k = 0; k < palette.size(); ++k) {
      int dr = p[0] - palette[k][0], dg = p[1] - palette[k][1], db = p[2] - palette[k][2];
      int d = dr * dr + dg * dg + db * db;
      if (best < 0 || d < best_d) {
        best = static_cast<int>(k);
        best_d = d;
      }
    }
    entry[i] = static_cast<std::uint8_t>(best);
  }
  std::vector<std::uint8_t> mask(count);
  for (std::size_t k = 0; k < palette.size(); ++k) {
    const Rgb& c = palette[k];
    if (options.ignore_white && luminance(c[0], c[1], c[2]) > 0.92) continue;
    bool any = false;
    for (std::size_t i = 0; i < count; ++i) {
      mask[i] = entry[i] == k;
      any |= mask[i] != 0;
    }
    if (!any) continue;
    if (auto layer = trace_mask(mask, ww, wh, c, simplify, min_area, scale))
      out.push_back(std::move(*layer));
  }
  return out;
}

}  // namespace geom::image_trace
