#pragma once

// The page motion model: what the motion script of a live page reports about
// the animations on that page, grouped for the page timeline (one group per
// kind of animation on like elements), with labels for display.
//
// The report comes from a web page and is not trusted. Reading never fails
// (a missing or mistyped value takes its default), reads at most
// kMaxEntries entries (more set `truncated`), groups in linear time, keeps
// every text plain (valid UTF-8 without control characters, at most
// kMaxTextBytes bytes; never markup) and every number finite.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace model::motion::page {

inline constexpr std::size_t kMaxEntries = 2000;
inline constexpr std::size_t kMaxTextBytes = 1024;
// Per entry: properties, keyframes, and properties of one keyframe.
inline constexpr std::size_t kMaxListItems = 256;

struct PageKeyframe {
  double offset = 0.0;
  std::string easing;
  std::vector<std::pair<std::string, std::string>> props;
  friend bool operator==(const PageKeyframe&, const PageKeyframe&) = default;
};

struct AnimationTarget {
  std::optional<std::int64_t> index;  // place in a stagger group
  std::string selector;
  std::string label;
  double extra = 0.0;  // the element's own extra delay
  double start = 0.0;
  double length = 0.0;
  bool infinite = false;
  friend bool operator==(const AnimationTarget&, const AnimationTarget&) = default;
};

struct PageAnimation {
  std::string key;  // unique within a PageMotion
  std::string label;
  std::string detail;
  std::string kind;      // "css-animation", "css-transition", "script", "gsap"
  std::string timeline;  // "document" or "scroll"
  std::string trigger;
  std::string name;
  std::string easing;
  std::vector<std::string> selectors;
  std::vector<std::string> properties;
  std::vector<AnimationTarget> targets;
  std::vector<PageKeyframe> keyframes;
  double start = 0.0;
  double end = 0.0;
  double delay = 0.0;
  double duration = 0.0;
  double stagger = 0.0;
  bool potential = false;
  bool infinite = false;
  friend bool operator==(const PageAnimation&, const PageAnimation&) = default;
};

struct PageMotion {
  std::string url;
  std::vector<PageAnimation> animations;  // time-driven first, then scroll-driven
  double time = 0.0;
  double end = 0.0;
  double scroll_y = 0.0;
  double scroll_max = 0.0;
  double viewport = 0.0;
  bool held = false;
  bool truncated = false;
  bool reduced_rule = false;
  bool reduced = false;

  // Reads the script's report; an empty PageMotion for a value that is not
  // an object or has no "animations" array.
  [[nodiscard]] static PageMotion from_scan(const nlohmann::json& report);
  // The first animation whose key equals `key` byte for byte.
  [[nodiscard]] static const PageAnimation* find(const PageMotion& motion, std::string_view key);
  // The trigger label of the first time-driven animation, else of the first
  // one; empty without animations.
  [[nodiscard]] static std::string lead_trigger_label(const PageMotion& motion);

  friend bool operator==(const PageMotion&, const PageMotion&) = default;
};

// True when some animation is not scroll-driven.
[[nodiscard]] bool has_time_driven_animation(const PageMotion& motion);
// "On load", "On hover", "On focus", "On scroll", "On press", "From a
// script", "On change" (any other word); empty for the empty word.
[[nodiscard]] std::string trigger_label(std::string_view trigger);
// "li#first", "li.item" or "li" from an entry's "tag", "id" and "cls".
[[nodiscard]] std::string element_label(const nlohmann::json& entry);
// Seconds with two decimals and " s"; negative times show as zero.
[[nodiscard]] std::string seconds_text(double ms);

// The order in which picked page elements start in a stagger.
enum class StaggerOrder : std::uint8_t {
  AsPicked = 0,
  LeftToRight = 1,  // also any value past the last
  CentreOut = 2,
  Shuffle = 3,
};
// "As picked", "Left → right", "Centre out", "Shuffle".
[[nodiscard]] std::string_view label(StaggerOrder order);

// A layout box in page pixels.
struct ElementBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

// Each box's place (0 starts first), in the order of the boxes: always a
// permutation of 0..n−1. Sorts are stable, so equal boxes keep the picked
// order; the seed matters only for Shuffle. O(n log n).
[[nodiscard]] std::vector<std::uint64_t> stagger_positions(StaggerOrder order,
                                                           const std::vector<ElementBox>& boxes,
                                                           std::uint32_t seed);

}  // namespace model::motion::page
