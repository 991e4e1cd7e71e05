#include "base/keyed_hash.hpp"

#include "base/siphash.hpp"

#include <random>

namespace base {
namespace {

std::uint64_t read_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

}  // namespace

std::uint64_t siphash24(const SipKey& key, std::span<const std::uint8_t> data) {
  SipHasher<2, 4> h(read_le(key.data()), read_le(key.data() + 8));
  h.write(data.data(), data.size());
  return h.finish();
}

const SipKey& process_sip_key() {
  static const SipKey key = [] {
    SipKey k{};
    std::random_device device;
    for (std::size_t i = 0; i < k.size(); i += 4) {
      const std::uint32_t word = device();
      for (std::size_t j = 0; j < 4; ++j) k[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
    }
    return k;
  }();
  return key;
}

}  // namespace base
