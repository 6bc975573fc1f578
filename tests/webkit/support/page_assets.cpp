/*
 * Serves page assets from an embedded table and records every requested path in order. Paths in
 * the missing set answer nothing. One chosen path can run a callback just before its first answer,
 * so a test can act while the page waits for that file.
 */
#include "support/page_assets.h"

#include <fstream>
#include <iterator>
#include <utility>

namespace pagetest {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which callers
// cannot tell apart from an empty file.
std::string read_source_file(std::string_view relative_path) {
  std::ifstream in(std::string(OMB_SOURCE_DIR) + "/startup_page/" + std::string(relative_path),
                   std::ios::binary);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PageAssets::PageAssets(config::EmbeddedAssetTable table, std::set<std::string> missing)
    : table_(table), missing_(std::move(missing)) {}

std::optional<std::vector<std::uint8_t>> PageAssets::get(std::string_view path) const {
  lookups_.emplace_back(path);
  if (slow_ && path == slow_path_) {
    // Taken out first: the page's later requests for the same file answer at once.
    auto slow = std::exchange(slow_, nullptr);
    slow();
  }
  // The missing set is checked after the slow callback, so a held path that is also missing still
  // runs the callback first.
  if (missing_.contains(std::string(path))) return std::nullopt;
  return table_.get(path);
}

std::string_view PageAssets::sampled_motion(std::string_view path) const {
  return table_.sampled_motion(path);
}

std::vector<std::string> PageAssets::csp_script_hashes(std::string_view path) const {
  return table_.csp_script_hashes(path);
}

void PageAssets::slow_down(std::string path, std::function<void()> slow) {
  slow_path_ = std::move(path);
  slow_ = std::move(slow);
}

}  // namespace pagetest
