#include "base/keyed_hash.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(KeyedHash, MatchesTheReferenceVectors) {
  base::SipKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  std::vector<std::uint8_t> message;
  for (std::uint8_t i = 0; i < 15; ++i) message.push_back(i);
  EXPECT_EQ(base::siphash24(key, message), 0xa129ca6149be45e5ULL);
  // Empty input and an exact block take the other tail paths.
  EXPECT_EQ(base::siphash24(key, {}), 0x726fdb47dd0e0e31ULL);
  message.resize(8);
  EXPECT_EQ(base::siphash24(key, message), 0x93f5f5799a932462ULL);
}

TEST(KeyedHash, HashesTextAndViewsAlike) {
  const base::KeyedHash h;
  const std::string text = "3f2a0c1e-0000-4000-8000-000000000001";
  EXPECT_EQ(h(text), h(std::string_view(text)));
  EXPECT_NE(h(text), h(std::string_view(text).substr(1)));
}

}  // namespace
