// The order in which picked page elements start in a stagger.

#include <algorithm>
#include <cmath>
#include <numeric>

#include "model/motion/page.hpp"

namespace model::motion::page {

namespace {

// IEEE total order for the values a box can give: −0 before +0, NaN after
// everything.
int total_compare(double a, double b) {
  const bool na = std::isnan(a);
  const bool nb = std::isnan(b);
  if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
  if (a < b) return -1;
  if (a > b) return 1;
  const bool sa = std::signbit(a);
  const bool sb = std::signbit(b);
  if (sa != sb) return sa ? -1 : 1;
  return 0;
}

double centre_x(const ElementBox& b) {
  return b.x + b.width / 2.0;
}
double centre_y(const ElementBox& b) {
  return b.y + b.height / 2.0;
}

}  // namespace

std::string_view label(StaggerOrder order) {
  switch (order) {
    case StaggerOrder::AsPicked:
      return "As picked";
    case StaggerOrder::CentreOut:
      return "Centre out";
    case StaggerOrder::Shuffle:
      return "Shuffle";
    case StaggerOrder::LeftToRight:
      break;
  }
  return "Left → right";
}

std::vector<std::uint64_t> stagger_positions(StaggerOrder order,
                                             const std::vector<ElementBox>& boxes,
                                             std::uint32_t seed) {
  const std::size_t n = boxes.size();
  std::vector<std::size_t> arranged(n);
  std::iota(arranged.begin(), arranged.end(), std::size_t{0});

  switch (order) {
    case StaggerOrder::AsPicked:
      break;
    case StaggerOrder::CentreOut: {
      double mx = 0.0;
      double my = 0.0;
      for (const ElementBox& b : boxes) {
        mx += centre_x(b);
        my += centre_y(b);
      }
      if (n > 0) {
        mx /= static_cast<double>(n);
        my /= static_cast<double>(n);
      }
      std::vector<double> ring(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Halves away from zero: boxes in the same 4-pixel ring tie.
        ring[i] = std::round(std::hypot(centre_x(boxes[i]) - mx, centre_y(boxes[i]) - my) / 4.0);
      }
      std::stable_sort(arranged.begin(), arranged.end(), [&](std::size_t a, std::size_t b) {
        const int by_ring = total_compare(ring[a], ring[b]);
        if (by_ring != 0) return by_ring < 0;
        return total_compare(centre_x(boxes[a]), centre_x(boxes[b])) < 0;
      });
      break;
    }
    case StaggerOrder::Shuffle: {
      std::uint32_t state = seed == 0 ? 1 : seed;
      for (std::size_t i = n; i >= 2; --i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const std::size_t j = state % i;
        std::swap(arranged[i - 1], arranged[j]);
      }
      break;
    }
    case StaggerOrder::LeftToRight:
    default:
      std::stable_sort(arranged.begin(), arranged.end(), [&](std::size_t a, std::size_t b) {
        const int by_x = total_compare(centre_x(boxes[a]), centre_x(boxes[b]));
        if (by_x != 0) return by_x < 0;
        return total_compare(centre_y(boxes[a]), centre_y(boxes[b])) < 0;
      });
      break;
  }

  std::vector<std::uint64_t> place(n);
  for (std::size_t p = 0; p < n; ++p) place[arranged[p]] = p;
  return place;
}

}  // namespace model::motion::page
