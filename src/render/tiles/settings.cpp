#include "render/tiles/settings.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>

#include "base/utf8.hpp"

namespace render::tiles {

namespace {

// A finite budget or threshold: not-a-number would never end a frame's work
// (every comparison false), so it counts as unset.
double bounded(double v, double fallback, double hi) {
  if (std::isnan(v)) return fallback;
  return std::clamp(v, 0.0, hi);
}

}  // namespace

double parse_setting(std::optional<std::string_view> value, double fallback) {
  if (!value || value->empty() || !base::is_valid_utf8(*value)) return fallback;
  std::string_view s = *value;
  // from_chars takes a minus sign but not a plus; "+-1" stays invalid.
  if (s.front() == '+') {
    s.remove_prefix(1);
    if (s.empty() || s.front() == '-' || s.front() == '+') return fallback;
  }
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (end != s.data() + s.size()) return fallback;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as the infinity of its sign, underflow as zero.
    const bool negative = s.front() == '-';
    const std::string_view digits = negative ? s.substr(1) : s;
    const auto e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos
                          ? (e + 1 < digits.size() && digits[e + 1] == '-')
                          : (digits.front() == '.' || digits.starts_with("0."));
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return fallback;
  // "nan(...)" is from_chars' own extension, not decimal notation.
  if (std::isnan(v) && s.find('(') != std::string_view::npos) return fallback;
  return v;
}

double read_setting(std::string_view name, double fallback) {
  const std::string key(name);
  const char* raw = std::getenv(key.c_str());
  if (raw == nullptr) return fallback;
  return parse_setting(std::string_view(raw), fallback);
}

std::uint64_t saturate_u64(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  // 2^64 as a double; anything at or above it saturates.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint64_t megabytes(double mb) {
  return saturate_u64(mb * 1048576.0);
}

std::uint64_t default_threads(std::optional<std::uint64_t> processors) {
  if (!processors || *processors == 0) return 2;
  if (*processors < 3) return 1;
  return std::min<std::uint64_t>(*processors - 2, 4);
}

std::optional<std::uint64_t> available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::uint64_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  if (n == 0) return std::nullopt;
  return n;
}

std::int32_t clamp_base(std::int32_t base) {
  return std::clamp(base, kMinBase, kMaxBase);
}

std::int32_t read_base() {
  return clamp_base(saturate_i32(read_setting("MQL_TILE_BASE", kDefaultBase)));
}

TileSettings TileSettings::from_env() {
  return from_env(available_processors());
}

TileSettings TileSettings::from_env(std::optional<std::uint64_t> processors) {
  const TileSettings d;
  TileSettings s;
  const double threads =
      read_setting("MQL_TILE_THREADS", static_cast<double>(default_threads(processors)));
  s.threads = std::min(saturate_u64(threads), kMaxThreads);
  s.cache_bytes = megabytes(read_setting("MQL_TILE_CACHE_MB", 192.0));
  s.install_bytes = megabytes(read_setting("MQL_TILE_INSTALL_MB", 8.0));
  s.install_idle_bytes = megabytes(read_setting("MQL_TILE_INSTALL_IDLE_MB", 64.0));
  s.ms = bounded(read_setting("MQL_TILE_MS", d.ms), d.ms, kMaxBudgetMs);
  s.idle_ms = bounded(read_setting("MQL_TILE_IDLE_MS", d.idle_ms), d.idle_ms, kMaxBudgetMs);
  s.text_ms = bounded(read_setting("MQL_TILE_TEXT_MS", d.text_ms), d.text_ms, kMaxBudgetMs);
  s.text_idle_ms =
      bounded(read_setting("MQL_TILE_TEXT_IDLE_MS", d.text_idle_ms), d.text_idle_ms, kMaxBudgetMs);
  s.lod = bounded(read_setting("MQL_TILE_LOD", d.lod), d.lod, kMaxDetailPx);
  s.lod_draft = bounded(read_setting("MQL_TILE_LOD_DRAFT", d.lod_draft), d.lod_draft, kMaxDetailPx);
  return s;
}

}  // namespace render::tiles
