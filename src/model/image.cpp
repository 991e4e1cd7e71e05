#include "model/image.hpp"

#include <openssl/evp.h>

#include <array>

#include "base/check.hpp"

namespace model {

std::string image_key(std::span<const std::uint8_t> bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // One-shot digest: fails only when the library cannot allocate.
  const int ok =
      EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  MQL_CHECK(ok == 1 && length == 32, "SHA-256 digest failed");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key(64, '0');
  for (std::size_t i = 0; i < 32; ++i) {
    key[2 * i] = kHex[digest[i] >> 4];
    key[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return key;
}

ImageAsset ImageAsset::make(std::string_view media_type, std::span<const std::uint8_t> bytes) {
  return make(media_type, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ImageAsset ImageAsset::make(std::string_view media_type, std::vector<std::uint8_t>&& bytes) {
  SharedText key(image_key(bytes));
  return ImageAsset(std::move(key), SharedText(media_type),
                    std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

bool operator==(const ImageAsset& a, const ImageAsset& b) {
  if (a.bytes_ != b.bytes_ && *a.bytes_ != *b.bytes_) return false;
  return a.key_ == b.key_ && a.media_type_ == b.media_type_;
}

base::Uuid new_uuid_v4() {
  return base::uuid_v4();
}

}  // namespace model
