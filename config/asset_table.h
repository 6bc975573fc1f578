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
  std::string_view path;               // "/index.html"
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

// Generated constant data (see tools/): a 64-bit hash key, displacement pairs and rows.
struct PerfectHashData {
  std::uint64_t key = 0;
  std::span<const std::uint32_t> displacements;  // pairs, flattened
};

class EmbeddedAssetTable : public platform::AssetProvider {
 public:
  EmbeddedAssetTable() = default;
  EmbeddedAssetTable(PerfectHashData files_hash, std::span<const AssetEntry> files,
                     std::span<const CspHash> global_hashes, PerfectHashData pages_hash,
                     std::span<const PageHashes> pages)
      : files_hash_(files_hash), files_(files), global_hashes_(global_hashes),
        pages_hash_(pages_hash), pages_(pages) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::string> csp_script_hashes(std::string_view path) const override;
  std::span<const AssetEntry> entries() const { return files_; }

 private:
  PerfectHashData files_hash_;
  std::span<const AssetEntry> files_;
  std::span<const CspHash> global_hashes_;
  PerfectHashData pages_hash_;
  std::span<const PageHashes> pages_;
};

// The table of this program, filled from the generated data by plain stores.
EmbeddedAssetTable embedded_asset_table();

}  // namespace config
