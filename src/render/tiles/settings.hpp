#pragma once

// The MQL_TILE_* tuning of the tile cache, read once per cache.

#include <cstdint>
#include <optional>
#include <string_view>

namespace render::tiles {

// The whole value of the environment variable parsed as a decimal number
// ("1e3", "-0.5", "+2", "inf", "nan" are numbers; " 6" and "6 " are not); the
// fallback when it is unset, not UTF-8 or not a number in full.
[[nodiscard]] double read_setting(std::string_view name, double fallback);

// The same rule applied to a value already in hand (none = unset).
[[nodiscard]] double parse_setting(std::optional<std::string_view> value, double fallback);

// f64 to integer with saturation; not-a-number gives 0.
[[nodiscard]] std::uint64_t saturate_u64(double v);
[[nodiscard]] std::int32_t saturate_i32(double v);

// Megabytes to bytes (x 1,048,576), saturated.
[[nodiscard]] std::uint64_t megabytes(double mb);

// Worker count when MQL_TILE_THREADS is unset: processors - 2 within 1..4,
// 1 below three processors, 2 when the count is unknown (none).
[[nodiscard]] std::uint64_t default_threads(std::optional<std::uint64_t> processors);

// Processors this process may run on (its affinity mask); none if unknown.
[[nodiscard]] std::optional<std::uint64_t> available_processors();

// Bounds that keep a mistyped variable from breaking the process: thread
// counts above kMaxThreads, edges outside kMinBase..kMaxBase.
inline constexpr std::uint64_t kMaxThreads = 64;
inline constexpr std::int32_t kMinBase = 16;
inline constexpr std::int32_t kMaxBase = 1024;
inline constexpr std::int32_t kDefaultBase = 128;
// The tile edge (base x scale factor squared) never exceeds this.
inline constexpr std::int32_t kMaxTilePx = 4096;
// Millisecond budgets and detail thresholds above these are treated as these.
inline constexpr double kMaxBudgetMs = 1000.0;
inline constexpr double kMaxDetailPx = 1.0e6;

// MQL_TILE_BASE as the engine reads it, clamped to kMinBase..kMaxBase.
[[nodiscard]] std::int32_t read_base();
// The clamp read_base applies, for a base already converted.
[[nodiscard]] std::int32_t clamp_base(std::int32_t base);

struct TileSettings {
  std::uint64_t threads = 2;                       // MQL_TILE_THREADS
  std::uint64_t cache_bytes = 192ull << 20;        // MQL_TILE_CACHE_MB
  std::uint64_t install_bytes = 8ull << 20;        // MQL_TILE_INSTALL_MB, moving
  std::uint64_t install_idle_bytes = 64ull << 20;  // MQL_TILE_INSTALL_IDLE_MB
  double ms = 4.0;                                 // MQL_TILE_MS, moving
  double idle_ms = 12.0;                           // MQL_TILE_IDLE_MS
  double text_ms = 5.0;                            // MQL_TILE_TEXT_MS, moving
  double text_idle_ms = 8.0;                       // MQL_TILE_TEXT_IDLE_MS
  double lod = 2.0;                                // MQL_TILE_LOD, final tiles
  double lod_draft = 12.0;                         // MQL_TILE_LOD_DRAFT

  // Every setting but the base edge and the GL switch, from the environment.
  [[nodiscard]] static TileSettings from_env();
  // As from_env with a given processor count (tests).
  [[nodiscard]] static TileSettings from_env(std::optional<std::uint64_t> processors);

  friend bool operator==(const TileSettings&, const TileSettings&) = default;
};

}  // namespace render::tiles
