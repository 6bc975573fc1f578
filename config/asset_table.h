// The startup page's files, compiled in as Brotli streams with perfect-hash maps over their paths.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.h"

namespace config {

struct AssetEntry {
  std::string_view path;                // "/index.html"
  std::span<const std::uint8_t> bytes;  // complete Brotli stream
};

struct CspHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string_view source;  // "'sha256-…'"
};

struct PageHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

// Generated constant data (tools/asset_gen): a 64-bit hash key and displacement pairs, flattened;
// see config/perfect_hash.h for how a path finds its row.
struct PerfectHashData {
  std::uint64_t key = 0;
  std::span<const std::uint32_t> displacements;
};

// Read-only and lock-free: every call works on the constant data and buffers of its own.
class EmbeddedAssetTable : public platform::AssetProvider {
 public:
  EmbeddedAssetTable() = default;
  EmbeddedAssetTable(PerfectHashData files_hash, std::span<const AssetEntry> files,
                     std::span<const CspHash> global_hashes, PerfectHashData pages_hash,
                     std::span<const PageHashes> pages)
      : files_hash_(files_hash),
        files_(files),
        global_hashes_(global_hashes),
        pages_hash_(pages_hash),
        pages_(pages) {}

  // Decompressed afresh into a new buffer; nothing when no row has exactly `path` or when the
  // row's stream does not decode.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  // The global hashes, then those of the page at `path` (none when it has no row).
  std::vector<CspHash> csp_hashes(std::string_view path) const;
  // The script sources of csp_hashes, as text for the window shell.
  std::vector<std::string> csp_script_hashes(std::string_view path) const override;
  // The startup page's endless motion sampled, for its style sheet; empty for other files.
  std::string_view sampled_motion(std::string_view path) const override;
  // Every row, in row order.
  std::span<const AssetEntry> entries() const { return files_; }

  // The row whose path is exactly `path`, found by one hash and one comparison.
  const AssetEntry* find(std::string_view path) const;

 private:
  PerfectHashData files_hash_;
  std::span<const AssetEntry> files_;
  std::span<const CspHash> global_hashes_;
  PerfectHashData pages_hash_;
  std::span<const PageHashes> pages_;
};

// The Brotli stream `stream` decoded, or nothing when it is not one complete valid stream.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream);

// The table of this program, filled from the generated data by plain stores.
EmbeddedAssetTable embedded_asset_table();

}  // namespace config
