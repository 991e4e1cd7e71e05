#include "geom/stroke/dashes.hpp"

#include <algorithm>
#include <cmath>

#include "geom/stroke/measure.hpp"

namespace geom::stroke {
namespace {

constexpr double kMinLength = 1e-9;
constexpr double kStub = 1e-4;
// cos(2°): smaller turns are no corners for aligned dashes.
constexpr double kCornerCos = 0.9993908270190958;

std::vector<double> doubled(std::span<const double> dashes) {
  std::vector<double> pattern(dashes.begin(), dashes.end());
  if (pattern.size() % 2 == 1) pattern.insert(pattern.end(), dashes.begin(), dashes.end());
  return pattern;
}

bool valid_pattern(std::span<const double> pattern) {
  return std::ranges::all_of(pattern, [](double v) { return std::isfinite(v) && v >= 0.0; });
}

double sum(std::span<const double> pattern) {
  double s = 0.0;
  for (double v : pattern) s += v;
  return s;
}

// sub_range for ranges whose starts mostly grow: skips the segments that end
// before the start once, so cutting many dashes costs O(segments + dashes)
// instead of their product. A start further back begins the walk afresh.
class RangeWalker {
 public:
  explicit RangeWalker(std::span<const MeasuredSegment> segments) : segments_(segments) {}

  std::vector<MeasuredSegment> range(double a, double b) {
    if (a < before_) {
      index_ = 0;
      before_ = 0.0;
    }
    // Stubs start a little before their dash: keep a margin.
    while (index_ < segments_.size() && a - 1e-3 >= before_ + segments_[index_].length) {
      before_ += segments_[index_].length;
      ++index_;
    }
    std::vector<MeasuredSegment> out;
    double d = before_;
    for (std::size_t i = index_; i < segments_.size(); ++i) {
      const MeasuredSegment& seg = segments_[i];
      double e = d + seg.length;
      if (b <= d) break;
      if (a < e) {
        MeasuredSegment piece = cut_segment(seg, a - d, b - d);
        if (piece.length > kMinLength) out.push_back(piece);
      }
      d = e;
    }
    return out;
  }

 private:
  std::span<const MeasuredSegment> segments_;
  std::size_t index_ = 0;
  double before_ = 0.0;
};

// Direction into and out of the vertex between two segments.
Vec2 incoming(const MeasuredSegment& s) {
  for (Point q : {s.p2, s.p1, s.p0}) {
    Vec2 d = s.p3 - q;
    double len = length(d);
    if (len > kMinLength) return d / len;
  }
  return {1, 0};
}

Vec2 outgoing(const MeasuredSegment& s) {
  for (Point q : {s.p1, s.p2, s.p3}) {
    Vec2 d = q - s.p0;
    double len = length(d);
    if (len > kMinLength) return d / len;
  }
  return {1, 0};
}

bool is_corner(const MeasuredSegment& before, const MeasuredSegment& after) {
  double c = dot(incoming(before), outgoing(after));
  return c < kCornerCos;  // false for not-a-number
}

struct Interval {
  double start, end;
};

}  // namespace

std::vector<double> dash_lengths(std::span<const double> values, double width) {
  double w = std::max(width, 1e-9);
  if (std::isnan(width)) w = 1e-9;
  std::vector<double> out;
  out.reserve(values.size() * 2);
  for (double v : values) out.push_back(std::isnan(v) ? 0.01 : std::max(v / w, 0.01));
  if (out.size() % 2 == 1) out.insert(out.end(), out.begin(), out.end());
  return out;
}

std::optional<DashedElements> running_dashes_measured(std::span<const PathEl> elements,
                                                      std::span<const double> dashes) {
  std::vector<double> pattern = doubled(dashes);
  if (!valid_pattern(pattern)) return std::nullopt;
  if (pattern.empty() || sum(pattern) <= kMinLength)
    return DashedElements{BezPath(elements.begin(), elements.end()), measure_subpaths(elements)};

  DashedElements out;
  // Appends the pieces as a subpath, and their measured form (the same as
  // measuring the appended elements, without measuring them again).
  auto emit = [&out](std::vector<MeasuredSegment> pieces, bool close) {
    if (pieces.empty()) return;
    append_pieces(pieces, out.elements);
    if (close) out.elements.push_back(PathEl::close());
    bool closed = distance(pieces.front().p0, pieces.back().p3) < 1e-6;
    out.subpaths.push_back({std::move(pieces), closed});
  };
  std::size_t budget = kMaxDashes;
  const std::size_t count = pattern.size();
  for (const MeasuredSubpath& sp : measure_subpaths(elements)) {
    double len = sp.length();
    if (budget == 0) {
      emit(sp.segments, sp.closed);
      continue;
    }
    RangeWalker walker(sp.segments);
    double y = 0.0;
    for (std::size_t k = 0;; ++k) {
      double entry = pattern[k % count];
      double x = y + entry;
      if (k % 2 == 0) {
        if (budget == 0) {
          // Out of dashes: the rest of the outline stays solid.
          if (sp.closed && y <= 0.0) {
            emit(sp.segments, true);
          } else {
            emit(walker.range(y, len), false);
          }
          break;
        }
        --budget;
        double e = std::isnan(x) ? len : std::min(x, len);
        std::vector<MeasuredSegment> pieces = walker.range(y, e);
        if (sp.closed && y <= 0.0 && e >= len - kMinLength) {
          emit(std::move(pieces), true);
        } else if (entry <= kMinLength && pieces.empty()) {
          emit(walker.range(std::max(y - kStub, 0.0), std::min(y + kStub, len)), false);
        } else {
          emit(std::move(pieces), false);
        }
      }
      y = x;
      if (!(x < len - kMinLength)) break;
    }
  }
  return out;
}

std::optional<BezPath> running_dashes(std::span<const PathEl> elements,
                                      std::span<const double> dashes) {
  auto dashed = running_dashes_measured(elements, dashes);
  if (!dashed) return std::nullopt;
  return std::move(dashed->elements);
}

BezPath aligned_dashes(std::span<const PathEl> elements, std::span<const double> dashes) {
  std::vector<double> pattern = doubled(dashes);
  double period = sum(pattern);
  if (pattern.empty() || period <= kMinLength) return BezPath(elements.begin(), elements.end());
  if (!valid_pattern(pattern)) return {};

  BezPath out;
  std::size_t budget = kMaxDashes;
  const double dash_count = static_cast<double>((pattern.size() + 1) / 2);
  for (const MeasuredSubpath& sp : measure_subpaths(elements)) {
    const auto& segs = sp.segments;
    const double len = sp.length();
    const std::size_t n = segs.size();

    // Stops: the ends of an open subpath and every corner.
    std::vector<double> stops;
    std::vector<double> before(n, 0.0);
    for (std::size_t i = 1; i < n; ++i) before[i] = before[i - 1] + segs[i - 1].length;
    if (!sp.closed) stops.push_back(0.0);
    if (sp.closed && is_corner(segs[n - 1], segs[0])) stops.push_back(0.0);
    for (std::size_t i = 1; i < n; ++i)
      if (is_corner(segs[i - 1], segs[i])) stops.push_back(before[i]);
    bool cornerless = false;
    if (sp.closed) {
      if (stops.empty()) {
        stops = {0.0, len};
        cornerless = true;
      } else {
        stops.push_back(stops.front() + len);
      }
    } else {
      stops.push_back(len);
    }

    std::vector<Interval> recorded;
    for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
      double a = stops[s];
      double r = stops[s + 1] - a;
      if (!(r > kMinLength)) continue;
      double k = std::max(std::round(r / period), 1.0);
      if ((k + 1.0) * dash_count > static_cast<double>(budget)) {
        // Too fine to cut: this stretch and the rest stay solid.
        budget = 0;
        recorded.push_back({a, a + r});
        continue;
      }
      budget -= static_cast<std::size_t>((k + 1.0) * dash_count);
      double sigma = r / (period * k);
      double o = cornerless ? 0.0 : pattern[0] * sigma * 0.5;
      auto reps = static_cast<std::size_t>(k);
      for (std::size_t j = 0; j <= reps; ++j) {
        double z = static_cast<double>(j) * period * sigma - o;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
          double l = pattern[i] * sigma;
          if (i % 2 == 0) {
            double lo = std::max(z, 0.0);
            double hi = std::isnan(z + l) ? r : std::min(z + l, r);
            bool dot_here = l <= kMinLength && z >= 0.0 && z <= r;
            if (hi - lo > kMinLength || dot_here) recorded.push_back({lo + a, hi + a});
          }
          z += l;
        }
      }
    }

    std::vector<Interval> kept;
    for (const Interval& iv : recorded) {
      if (!kept.empty() && iv.start - kept.back().end < 1e-6) {
        kept.back().end = std::max(kept.back().end, iv.end);
      } else {
        kept.push_back(iv);
      }
    }
    if (sp.closed && kept.size() >= 2 && kept.back().end >= stops.back() - 1e-6 &&
        kept.front().start <= stops.front() + 1e-6) {
      kept.front().start = kept.back().start - len;
      kept.pop_back();
    }

    RangeWalker walker(segs);
    for (Interval iv : kept) {
      double s = iv.start;
      double e = iv.end;
      std::vector<MeasuredSegment> pieces;
      if (sp.closed) {
        for (int guard = 0; guard < 4 && s >= len - kMinLength; ++guard) {
          s -= len;
          e -= len;
        }
      }
      if (sp.closed && s < 0.0) {
        pieces = sub_range(segs, len + s, len);
        auto tail = sub_range(segs, 0.0, e);
        pieces.insert(pieces.end(), tail.begin(), tail.end());
      } else if (sp.closed && e > len) {
        pieces = sub_range(segs, s, len);
        auto tail = sub_range(segs, 0.0, e - len);
        pieces.insert(pieces.end(), tail.begin(), tail.end());
      } else {
        pieces = walker.range(s, e);
      }
      if (pieces.empty() && e - s <= kMinLength)
        pieces = walker.range(std::max(s - kStub, 0.0), std::min(s + kStub, len));
      append_pieces(pieces, out);
    }
  }
  return out;
}

}  // namespace geom::stroke
