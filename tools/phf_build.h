// Generation of the hash-and-displace maps that config/perfect_hash.h looks up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace asset_gen {

struct PerfectHash {
  std::vector<std::uint32_t> displacements;  // pairs, flattened
  std::vector<std::size_t> order;            // row i holds keys[order[i]]
};

// The map of `keys` (distinct) under `key`, or nothing when this key admits none.
std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys,
                                              std::uint64_t key);

// The n-th candidate hash key: a fixed sequence, so that builds are reproducible.
std::uint64_t candidate_key(unsigned attempt);

}  // namespace asset_gen
