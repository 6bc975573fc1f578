// The asset provider the page tests hand to the program's own web context: the program's
// embedded table (or another generated table), optionally with some files left out, recording
// every look-up the scheme handler makes.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "platform/assets.h"

namespace pagetest {

class PageAssets : public platform::AssetProvider {
 public:
  explicit PageAssets(config::EmbeddedAssetTable table = config::embedded_asset_table(),
                      std::set<std::string> missing = {});

  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::string> csp_script_hashes(std::string_view path) const override;
  std::string_view sampled_motion(std::string_view path) const override;

  // Table paths looked up so far, in order: a request that falls back looks up several.
  const std::vector<std::string>& lookups() const { return lookups_; }
  void forget_lookups() { lookups_.clear(); }

  // Runs `slow` inside the first look-up of `path`, before it answers: the page waits for that
  // file meanwhile, as it would for a slow read.
  void slow_down(std::string path, std::function<void()> slow);

 private:
  config::EmbeddedAssetTable table_;
  std::set<std::string> missing_;
  mutable std::vector<std::string> lookups_;
  mutable std::string slow_path_;
  mutable std::function<void()> slow_;
};

// A file of the source tree's startup_page/ folder, as it is on disk.
std::string read_source_file(std::string_view relative_path);

}  // namespace pagetest
