#pragma once

// Pictures kept in a document, stored once under a key made from their bytes
// so that every object showing the same picture shares one copy, and the
// random and name-based identities that objects and records get.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/uuid.hpp"
#include "model/ids.hpp"

namespace model {

// The content key of a picture: the SHA-256 digest of the bytes as 64
// lower-case hexadecimal digits.
[[nodiscard]] std::string image_key(std::span<const std::uint8_t> bytes);

// An encoded picture exactly as it was received, never re-encoded. The key
// is always computed from the bytes; nothing can set it otherwise. Copies
// share the key, the media type and the bytes.
class ImageAsset {
 public:
  // Nothing is decoded or checked: any bytes, the empty string included, make
  // an asset. O(n) for the digest (and the copy of `bytes`).
  [[nodiscard]] static ImageAsset make(std::string_view media_type,
                                       std::span<const std::uint8_t> bytes);
  [[nodiscard]] static ImageAsset make(std::string_view media_type,
                                       std::vector<std::uint8_t>&& bytes);

  [[nodiscard]] const SharedText& key() const { return key_; }
  // As its maker states it, e.g. "image/png".
  [[nodiscard]] const SharedText& media_type() const { return media_type_; }
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return *bytes_; }
  [[nodiscard]] const std::shared_ptr<const std::vector<std::uint8_t>>& shared_bytes() const {
    return bytes_;
  }

  // Key, media type and bytes equal byte for byte.
  friend bool operator==(const ImageAsset& a, const ImageAsset& b);

 private:
  ImageAsset(SharedText key, SharedText media_type,
             std::shared_ptr<const std::vector<std::uint8_t>> bytes)
      : key_(std::move(key)), media_type_(std::move(media_type)), bytes_(std::move(bytes)) {}

  SharedText key_;
  SharedText media_type_;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;  // never null
};

// A random version-4 UUID (version nibble 4, variant bits 10).
[[nodiscard]] base::Uuid new_uuid_v4();

// The name-based version-5 UUID of `name` in the namespace `ns`: SHA-1 of
// the namespace bytes then the name bytes. The same inputs always give the
// same UUID. (The base function itself, so calls never turn ambiguous.)
using base::uuid_v5;

}  // namespace model
