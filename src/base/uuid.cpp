#include "base/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/hex.hpp"

namespace base {

static_assert(sizeof(uuid_t) == 16);

bool Uuid::is_nil() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

namespace {

// Bumped in a forked child, so that it never repeats its parent's stream.
std::atomic<std::uint64_t> fork_generation{1};

void after_fork_in_child() {
  fork_generation.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t rotl(std::uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

void quarter_round(std::uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = rotl(x[b] ^ x[c], 7);
}

// A ChaCha20 key stream under a key from getrandom: one per thread, seeded
// once (and again in a forked child). Reading the kernel for every uuid
// cost a system call each; the stream is as unpredictable as its key.
class RandomStream {
 public:
  void fill16(std::uint8_t* out) {
    const std::uint64_t generation = fork_generation.load(std::memory_order_relaxed);
    if (generation != generation_) reseed(generation);
    if (used_ == sizeof(block_)) refill();
    std::memcpy(out, block_ + used_, 16);
    used_ += 16;
  }

 private:
  void reseed(std::uint64_t generation) {
    static const bool registered = pthread_atfork(nullptr, nullptr, after_fork_in_child) == 0;
    (void)registered;
    std::uint8_t key[32];
    std::size_t got = 0;
    while (got < sizeof(key)) {
      const ssize_t n = getrandom(key + got, sizeof(key) - got, 0);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        break;
      }
    }
    // Without getrandom: libuuid's own source of randomness.
    for (std::size_t at = got / 16 * 16; at < sizeof(key); at += 16) uuid_generate_random(key + at);
    std::memcpy(key_, key, sizeof(key));
    explicit_bzero(key, sizeof(key));
    counter_ = 0;
    used_ = sizeof(block_);
    generation_ = generation;
  }

  void refill() {
    std::uint32_t state[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
    std::memcpy(state + 4, key_, sizeof(key_));
    state[12] = static_cast<std::uint32_t>(counter_);
    state[13] = static_cast<std::uint32_t>(counter_ >> 32);
    state[14] = 0;
    state[15] = 0;
    ++counter_;
    std::uint32_t x[16];
    std::memcpy(x, state, sizeof(x));
    for (int round = 0; round < 10; ++round) {
      quarter_round(x, 0, 4, 8, 12);
      quarter_round(x, 1, 5, 9, 13);
      quarter_round(x, 2, 6, 10, 14);
      quarter_round(x, 3, 7, 11, 15);
      quarter_round(x, 0, 5, 10, 15);
      quarter_round(x, 1, 6, 11, 12);
      quarter_round(x, 2, 7, 8, 13);
      quarter_round(x, 3, 4, 9, 14);
    }
    for (int i = 0; i < 16; ++i) {
      const std::uint32_t v = x[i] + state[i];
      for (int b = 0; b < 4; ++b) block_[4 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
    used_ = 0;
  }

  std::uint32_t key_[8] = {};
  std::uint64_t counter_ = 0;
  std::uint8_t block_[64] = {};
  std::size_t used_ = sizeof(block_);
  std::uint64_t generation_ = 0;  // never a live generation: the first use seeds
};

thread_local RandomStream stream;

}  // namespace

Uuid uuid_v4() {
  Uuid id;
  stream.fill16(id.bytes.data());
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  Uuid id;
  uuid_generate_sha1(id.bytes.data(), ns.bytes.data(), name.data(), name.size());
  return id;
}

std::string to_string(const Uuid& id) {
  char text[37];
  uuid_unparse_lower(id.bytes.data(), text);
  return std::string(text, 36);
}

std::optional<Uuid> parse_uuid_canonical(std::string_view text) {
  // uuid_parse accepts trailing bytes after the 36 characters; ours does not.
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  std::size_t out = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int hi = base::hex_digit_value(text[i]);
    const int lo = base::hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id.bytes[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return id;
}

}  // namespace base
