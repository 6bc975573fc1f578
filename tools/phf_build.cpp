/*
 * Builds a hash-and-displace perfect hash of distinct strings under one 64-bit key. Each string's
 * g hash picks a bucket, and buckets are placed fullest first. Each bucket takes the first pair
 * (d1, d2) that sends all its members to distinct free rows. The pairs are stored flattened per
 * bucket, order maps each row to its string's index, and one bucket with no fitting pair fails the
 * whole key.
 */
#include "tools/phf_build.h"

#include <algorithm>

#include "config/perfect_hash.h"

namespace asset_gen {

// The same attempt always yields the same key, since the starting seed is a constant.
std::uint64_t candidate_key(unsigned attempt) {
  // splitmix64 from a fixed seed
  std::uint64_t z = 0x0b1e1a5e0b1e1a5eULL + (attempt + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string>& keys,
                                              std::uint64_t key) {
  const std::size_t rows = keys.size();
  PerfectHash out;
  if (rows == 0) return out;
  const std::size_t buckets = config::phf::bucket_count(rows);

  std::vector<config::phf::Hashes> hashes;
  for (const auto& k : keys) hashes.push_back(config::phf::hash(k, key));
  std::vector<std::vector<std::size_t>> members(buckets);
  // Buckets come from g, while rows come from f1 and f2.
  for (std::size_t i = 0; i < rows; ++i) members[hashes[i].g % buckets].push_back(i);
  std::vector<std::size_t> bucket_order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) bucket_order[b] = b;
  // Fullest buckets first, while the table is still empty.
  std::stable_sort(bucket_order.begin(), bucket_order.end(), [&](std::size_t a, std::size_t b) {
    return members[a].size() > members[b].size();
  });

  // Entry 2b holds d1 and 2b+1 holds d2; an empty bucket keeps 0, 0.
  out.displacements.assign(2 * buckets, 0);
  std::vector<std::optional<std::size_t>> slots(rows);
  std::vector<std::size_t> tried(rows, 0);
  // Bumping generation on each attempt retires the old marks in tried without clearing it, so two
  // members of one bucket that land on the same row are caught.
  std::size_t generation = 0;
  std::vector<std::size_t> placed;
  for (std::size_t b : bucket_order) {
    bool done = members[b].empty();
    for (std::uint32_t d1 = 0; d1 < rows && !done; ++d1) {
      for (std::uint32_t d2 = 0; d2 < rows && !done; ++d2) {
        ++generation;
        placed.clear();
        bool fits = true;
        for (std::size_t k : members[b]) {
          const std::size_t slot = config::phf::displace(hashes[k].f1, hashes[k].f2, d1, d2) % rows;
          if (slots[slot] || tried[slot] == generation) {
            fits = false;
            break;
          }
          tried[slot] = generation;
          placed.push_back(slot);
        }
        if (!fits) continue;
        for (std::size_t i = 0; i < placed.size(); ++i) slots[placed[i]] = members[b][i];
        out.displacements[2 * b] = d1;
        out.displacements[2 * b + 1] = d2;
        done = true;
      }
    }
    if (!done) return std::nullopt;
  }
  // Every row is filled here: rows keys each took a distinct row out of rows, so dereferencing s
  // is sound.
  for (const auto& s : slots) out.order.push_back(*s);
  return out;
}

}  // namespace asset_gen
