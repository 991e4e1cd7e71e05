#include "model/image.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace model {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(ImageKey, IsTheSha256OfTheBytesInLowerCaseHex) {
  std::vector<std::uint8_t> all_bytes(256);
  for (int i = 0; i < 256; ++i) all_bytes[i] = static_cast<std::uint8_t>(i);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* key;  // from sha256sum
  };
  const Case cases[] = {
      {"empty", {}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"bytes 0..255", all_bytes,
       "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880"},
      {"PNG signature",
       {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
       "4c4b6a3be1314ab86138bef4314dde022e600960d8689a2c8f8631802d20dab6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = image_key(c.bytes);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char ch) {
      return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
    }));
  }
}

TEST(ImageAsset, KeyComesFromTheBytesWhateverTheMediaType) {
  const auto png = ImageAsset::make("image/png", bytes_of("picture"));
  const auto jpeg = ImageAsset::make("image/jpeg", bytes_of("picture"));
  EXPECT_EQ(png.key(), jpeg.key());
  EXPECT_EQ(png.key(), image_key(bytes_of("picture")));
  EXPECT_EQ(png.media_type(), "image/png");
  EXPECT_NE(png, jpeg);  // equality includes the media type

  const auto empty = ImageAsset::make("image/png", std::vector<std::uint8_t>{});
  EXPECT_EQ(empty.key(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(empty.bytes().empty());
}

TEST(ImageAsset, EqualityAndSharing) {
  const std::vector<std::uint8_t> data = bytes_of("\x89PNG data");
  const auto a = ImageAsset::make("image/png", std::span<const std::uint8_t>(data));
  const auto built_apart = ImageAsset::make("image/png", std::span<const std::uint8_t>(data));
  const auto other_bytes = ImageAsset::make("image/png", bytes_of("\x89PNG dat4"));
  EXPECT_EQ(a, built_apart);
  EXPECT_NE(a, other_bytes);
  EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), data.begin(), data.end()));

  // A copy shares the bytes; it does not copy them.
  const ImageAsset copy = a;
  EXPECT_EQ(copy.shared_bytes().get(), a.shared_bytes().get());
  EXPECT_NE(built_apart.shared_bytes().get(), a.shared_bytes().get());
}

TEST(Uuid, RandomUuidsAreVersion4WithTheStandardVariant) {
  std::set<std::array<std::uint8_t, 16>> seen;
  for (int i = 0; i < 2000; ++i) {
    const base::Uuid id = new_uuid_v4();
    ASSERT_EQ(id.bytes[6] >> 4, 4) << base::to_string(id);
    ASSERT_EQ(id.bytes[8] >> 6, 0b10) << base::to_string(id);
    const std::string text = base::to_string(id);
    ASSERT_EQ(text.size(), 36u);
    ASSERT_EQ(text[14], '4') << "the 13th hex digit is the version";
    seen.insert(id.bytes);
  }
  EXPECT_EQ(seen.size(), 2000u);
}

TEST(Uuid, NameBasedUuidsAreStableAndFollowTheName) {
  struct Case {
    base::Uuid ns;
    const char* name;
    const char* want;
  };
  const Case cases[] = {
      {base::kNamespaceDns, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {base::kNamespaceUrl, "https://example.com/", "dd2c1780-811a-5296-81c5-178a0ef488bc"},
  };
  for (const auto& c : cases) {
    const base::Uuid id = uuid_v5(c.ns, c.name);
    EXPECT_EQ(base::to_string(id), c.want);
    EXPECT_EQ(uuid_v5(c.ns, c.name), id);
    EXPECT_EQ(id.bytes[6] >> 4, 5);
    EXPECT_EQ(id.bytes[8] >> 6, 0b10);
  }
  const base::Uuid instance = new_uuid_v4();
  EXPECT_NE(uuid_v5(instance, "layer/0"), uuid_v5(instance, "layer/1"));
  EXPECT_NE(uuid_v5(instance, "layer/0"), uuid_v5(new_uuid_v4(), "layer/0"));
}

}  // namespace
}  // namespace model
