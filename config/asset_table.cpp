#include "config/asset_table.h"

#include <brotli/decode.h>

#include <memory>

#include "config/perfect_hash.h"

namespace config {
namespace {

// The one row of `rows` that `path` can be in, compared byte for byte; nullptr when it differs.
template <class Row>
const Row* lookup(const PerfectHashData& hash, std::span<const Row> rows, std::string_view path) {
  const std::size_t buckets = hash.displacements.size() / 2;
  if (rows.empty() || buckets == 0) return nullptr;
  const Row& row =
      rows[phf::row_of(phf::hash(path, hash.key), hash.displacements.data(), buckets, rows.size())];
  return row.path == path ? &row : nullptr;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

}  // namespace

// Compiled in from config/startup_motion_sampled.css (scripts/make-startup-motion.py).
extern const std::string_view kSampledStartupMotion;

std::string_view EmbeddedAssetTable::sampled_motion(std::string_view path) const {
  return path == "/demarrage.css" ? kSampledStartupMotion : std::string_view();
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stream) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // The stored length is the first capacity: most files are stored at least as long as they are
  // or compress to a few times less, so a couple of doublings at most.
  std::vector<std::uint8_t> out(stream.size() < 64 ? 64 : stream.size());
  std::size_t avail_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t avail_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult r = BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in,
                                                                &avail_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.data());
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(written);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or a stream cut short (needs more input than there is).
    return std::nullopt;
  }
}

const AssetEntry* EmbeddedAssetTable::find(std::string_view path) const {
  return lookup(files_hash_, files_, path);
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view path) const {
  const AssetEntry* row = find(path);
  if (!row) return std::nullopt;
  return brotli_decode(row->bytes);
}

std::vector<CspHash> EmbeddedAssetTable::csp_hashes(std::string_view path) const {
  std::vector<CspHash> out(global_hashes_.begin(), global_hashes_.end());
  if (const PageHashes* page = lookup(pages_hash_, pages_, path))
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  return out;
}

std::vector<std::string> EmbeddedAssetTable::csp_script_hashes(std::string_view path) const {
  std::vector<std::string> out;
  for (const CspHash& h : csp_hashes(path))
    if (h.kind == CspHash::Kind::script) out.emplace_back(h.source);
  return out;
}

}  // namespace config
