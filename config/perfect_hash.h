// The keyed hash and displacement step shared by the build-time generator (tools/) and the
// run-time look-up, so that both pick the same row for a path.
//
// Hash and displace: SipHash-1-3 with a 128-bit output splits into g (picks a bucket) and f1, f2;
// each bucket holds a displacement pair (d1, d2) and a path's row is (d2 + f1 * d1 + f2) mod rows,
// in wrapping 32-bit arithmetic.
#pragma once

#include <cstdint>
#include <string_view>

namespace config::phf {

struct Hashes {
  std::uint32_t g = 0;
  std::uint32_t f1 = 0;
  std::uint32_t f2 = 0;
};

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  constexpr void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  constexpr void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
  constexpr std::uint64_t finish_part() {
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

// SipHash-1-3, 128-bit output, keys (0, key).
constexpr Hashes hash(std::string_view text, std::uint64_t key) {
  const std::uint64_t k0 = 0, k1 = key;
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b)
      m |= std::uint64_t(static_cast<unsigned char>(text[i + b])) << (8 * b);
    s.compress(m);
  }
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (int b = 0; i + b < n; ++b)
    last |= std::uint64_t(static_cast<unsigned char>(text[i + b])) << (8 * b);
  s.compress(last);
  s.v2 ^= 0xee;
  const std::uint64_t low = s.finish_part();
  s.v1 ^= 0xdd;
  const std::uint64_t high = s.finish_part();
  return {static_cast<std::uint32_t>(low >> 32), static_cast<std::uint32_t>(low),
          static_cast<std::uint32_t>(high)};
}

constexpr std::uint32_t displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1,
                                 std::uint32_t d2) {
  return d2 + f1 * d1 + f2;
}

// The one row that `h` can be in: `displacements` holds `buckets` pairs; `rows` > 0.
constexpr std::size_t row_of(const Hashes& h, const std::uint32_t* displacements,
                             std::size_t buckets, std::size_t rows) {
  const std::size_t b = h.g % buckets;
  return displace(h.f1, h.f2, displacements[2 * b], displacements[2 * b + 1]) % rows;
}

// About five paths per bucket.
constexpr std::size_t bucket_count(std::size_t rows) { return (rows + 4) / 5; }

}  // namespace config::phf
