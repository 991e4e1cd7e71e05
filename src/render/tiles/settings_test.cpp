#include "render/tiles/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace render::tiles {
namespace {

const char* const kVars[] = {
    "MQL_TILE_THREADS",         "MQL_TILE_BASE", "MQL_TILE_CACHE_MB", "MQL_TILE_INSTALL_MB",
    "MQL_TILE_INSTALL_IDLE_MB", "MQL_TILE_MS",   "MQL_TILE_IDLE_MS",  "MQL_TILE_TEXT_MS",
    "MQL_TILE_TEXT_IDLE_MS",    "MQL_TILE_LOD",  "MQL_TILE_LOD_DRAFT"};

// Clears every tile variable for the test and puts the old values back.
class TileEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kVars); ++i) {
      if (saved_[i]) {
        setenv(kVars[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVars[i]);
      }
    }
  }
  static void set(const char* name, const char* value) { setenv(name, value, 1); }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(ParseSetting, WholeValueDecimalOrFallback) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<std::string_view> text;
    double want;  // NaN: want not-a-number
  };
  const Case cases[] = {
      {std::nullopt, 7.0}, {"", 7.0},        {"6", 6.0},      {" 6", 7.0},   {"6 ", 7.0},
      {"256.9", 256.9},    {"-1", -1.0},     {"+2.5", 2.5},   {"+-2", 7.0},  {"++2", 7.0},
      {"1e3", 1000.0},     {"2.5E-1", 0.25}, {".5", 0.5},     {"5.", 5.0},   {"inf", inf},
      {"-Infinity", -inf}, {"NaN", NAN},     {"nan(1)", 7.0}, {"0x10", 7.0}, {"four", 7.0},
      {"1e400", inf},      {"-1e400", -inf}, {"1e-400", 0.0}, {"\xff", 7.0}, {"4\xc3\xa9", 7.0},
  };
  for (const Case& c : cases) {
    const double got = parse_setting(c.text, 7.0);
    const std::string label(c.text.value_or("<unset>"));
    if (std::isnan(c.want)) {
      EXPECT_TRUE(std::isnan(got)) << label;
    } else {
      EXPECT_EQ(got, c.want) << label;
    }
  }
}

TEST(ParseSetting, SaturatingConversions) {
  EXPECT_EQ(saturate_u64(NAN), 0u);
  EXPECT_EQ(saturate_u64(-3.0), 0u);
  EXPECT_EQ(saturate_u64(16.9), 16u);
  EXPECT_EQ(saturate_u64(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate_i32(NAN), 0);
  EXPECT_EQ(saturate_i32(256.9), 256);
  EXPECT_EQ(saturate_i32(-1e12), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(saturate_i32(1e12), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(megabytes(0.5), 524288u);
  EXPECT_EQ(megabytes(-1), 0u);
  EXPECT_EQ(megabytes(NAN), 0u);
}

TEST(DefaultThreads, ByProcessorCount) {
  EXPECT_EQ(default_threads(std::nullopt), 2u);
  EXPECT_EQ(default_threads(1), 1u);
  EXPECT_EQ(default_threads(2), 1u);
  EXPECT_EQ(default_threads(3), 1u);
  EXPECT_EQ(default_threads(4), 2u);
  EXPECT_EQ(default_threads(6), 4u);
  EXPECT_EQ(default_threads(64), 4u);
  EXPECT_GE(available_processors().value_or(1), 1u);
}

TEST_F(TileEnv, DefaultsWithEightProcessors) {
  const TileSettings s = TileSettings::from_env(8);
  EXPECT_EQ(s.threads, 4u);
  EXPECT_EQ(s.cache_bytes, 192u * 1048576u);
  EXPECT_EQ(s.install_bytes, 8u * 1048576u);
  EXPECT_EQ(s.install_idle_bytes, 64u * 1048576u);
  EXPECT_EQ(s.ms, 4.0);
  EXPECT_EQ(s.idle_ms, 12.0);
  EXPECT_EQ(s.text_ms, 5.0);
  EXPECT_EQ(s.text_idle_ms, 8.0);
  EXPECT_EQ(s.lod, 2.0);
  EXPECT_EQ(s.lod_draft, 12.0);
  EXPECT_EQ(read_base(), 128);
  EXPECT_EQ(TileSettings::from_env(3).threads, 1u);
  EXPECT_EQ(TileSettings::from_env(std::nullopt).threads, 2u);
}

TEST_F(TileEnv, SetValuesReplaceDefaults) {
  set("MQL_TILE_THREADS", "16");
  set("MQL_TILE_CACHE_MB", "0.5");
  set("MQL_TILE_INSTALL_MB", "-1");
  set("MQL_TILE_INSTALL_IDLE_MB", "1e30");
  set("MQL_TILE_MS", "four");
  set("MQL_TILE_IDLE_MS", " 6");
  set("MQL_TILE_TEXT_MS", "7.5");
  set("MQL_TILE_LOD", "0");
  set("MQL_TILE_BASE", "256.9");
  const TileSettings s = TileSettings::from_env(8);
  EXPECT_EQ(s.threads, 16u);  // the default's cap of 4 is not a cap on set values
  EXPECT_EQ(s.cache_bytes, 524288u);
  EXPECT_EQ(s.install_bytes, 0u);
  EXPECT_EQ(s.install_idle_bytes, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(s.ms, 4.0);
  EXPECT_EQ(s.idle_ms, 12.0);
  EXPECT_EQ(s.text_ms, 7.5);
  EXPECT_EQ(s.lod, 0.0);
  EXPECT_EQ(read_base(), 256);
}

TEST_F(TileEnv, AbsurdValuesAreClamped) {
  set("MQL_TILE_THREADS", "10000");
  set("MQL_TILE_MS", "nan");
  set("MQL_TILE_IDLE_MS", "-5");
  set("MQL_TILE_TEXT_MS", "1e9");
  set("MQL_TILE_LOD_DRAFT", "NaN");
  const TileSettings s = TileSettings::from_env(8);
  EXPECT_EQ(s.threads, kMaxThreads);
  EXPECT_EQ(s.ms, 4.0);  // a not-a-number budget would never end a frame
  EXPECT_EQ(s.idle_ms, 0.0);
  EXPECT_EQ(s.text_ms, kMaxBudgetMs);
  EXPECT_EQ(s.lod_draft, 12.0);

  set("MQL_TILE_THREADS", "0");
  EXPECT_EQ(TileSettings::from_env(8).threads, 0u);  // the pool still starts one worker

  const std::pair<const char*, std::int32_t> bases[] = {
      {"0", kMinBase},    {"-64", kMinBase}, {"nan", kMinBase},
      {"1e12", kMaxBase}, {"64", 64},        {"x", 128},
  };
  for (const auto& [text, want] : bases) {
    set("MQL_TILE_BASE", text);
    EXPECT_EQ(read_base(), want) << text;
  }
}

}  // namespace
}  // namespace render::tiles
