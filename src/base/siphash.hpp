#pragma once

// Streaming SipHash-c-d with a 128-bit key. The text engine's cache keys use
// SipHash-1-3 under two zero keys; keyed hash maps use SipHash-2-4.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace base {

template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0)
      : v0_(0x736f6d6570736575ULL ^ k0),
        v1_(0x646f72616e646f6dULL ^ k1),
        v2_(0x6c7967656e657261ULL ^ k0),
        v3_(0x7465646279746573ULL ^ k1) {}

  void write(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += n;
    while (n > 0 && ntail_ != 0) {
      push_tail(*p++);
      --n;
    }
    while (n >= 8) {
      std::uint64_t m = 0;
      for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
      block(m);
      p += 8;
      n -= 8;
    }
    while (n > 0) {
      push_tail(*p++);
      --n;
    }
  }

  [[nodiscard]] std::uint64_t finish() const {
    SipHasher s = *this;
    const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | s.tail_;
    s.v3_ ^= b;
    for (int i = 0; i < C; ++i) s.round();
    s.v0_ ^= b;
    s.v2_ ^= 0xff;
    for (int i = 0; i < D; ++i) s.round();
    return s.v0_ ^ s.v1_ ^ s.v2_ ^ s.v3_;
  }

 private:
  void push_tail(unsigned char byte) {
    tail_ |= static_cast<std::uint64_t>(byte) << (8 * ntail_);
    if (++ntail_ == 8) {
      block(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
  void block(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

}  // namespace base
