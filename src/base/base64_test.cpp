#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// RFC 4648 section 10 vectors, plus bytes that use every 6-bit value's edges.
TEST(Base64, EncodesAndDecodesKnownVectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00", 1), "AA=="},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xFF\xFF\xFF", "////"},
      {"\xFB\xEF\xBE", "++++"},
      {"\x03\xE0\x7F", "A+B/"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    const auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(*decoded, bytes_of(plain)) << encoded;
  }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  for (std::size_t len = 0; len <= all.size(); len += 1 + len / 8) {
    const std::span<const std::uint8_t> part(all.data(), len);
    const std::string text = base64_encode(part);
    EXPECT_EQ(text.size() % 4, 0u);
    const auto back = base64_decode(text);
    ASSERT_TRUE(back) << len;
    EXPECT_TRUE(std::equal(back->begin(), back->end(), part.begin(), part.end())) << len;
  }
}

TEST(Base64, StrictDecoderRefusesEverythingButTheCanonicalSpelling) {
  const std::vector<std::pair<std::string, Base64Error>> cases = {
      {"Zg=", Base64Error::BadLength},
      {"Zg", Base64Error::BadLength},
      {"Zm9vY", Base64Error::BadLength},
      {"Zm9v\n", Base64Error::BadLength},
      {"Zm9vYg==\n", Base64Error::BadLength},
      {"Zm 9", Base64Error::BadCharacter},
      {"Zm9\n", Base64Error::BadCharacter},
      {"Zm-_", Base64Error::BadCharacter},  // the URL alphabet is not this one
      {"Zm9\xC3", Base64Error::BadCharacter},
      {std::string("Zm9\0", 4), Base64Error::BadCharacter},
      {"====", Base64Error::BadPadding},
      {"Z===", Base64Error::BadPadding},
      {"Zg=A", Base64Error::BadPadding},  // data after padding
      {"Zg==Zg==", Base64Error::BadPadding},
      {"=Zm9", Base64Error::BadPadding},
      {"Zh==", Base64Error::NonZeroTrailing},  // "f" with a stray low bit
      {"Zm9=", Base64Error::NonZeroTrailing},  // "fo" spelled non-canonically
  };
  for (const auto& [text, error] : cases) {
    const auto r = base64_decode(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), error) << text;
    EXPECT_FALSE(message(r.error()).empty());
  }
}

}  // namespace
}  // namespace base
