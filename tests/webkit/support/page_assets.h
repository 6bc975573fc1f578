// What the page tests serve under the asset scheme: the startup page's files with the product's
// content-security policy, optionally with some files left out.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/asset_table.h"
#include "platform/assets.h"

namespace pagetest {

// The program's embedded asset table, less the paths in `missing` ("/logo.png").
class PageAssets : public platform::AssetProvider {
 public:
  explicit PageAssets(std::set<std::string> missing = {});
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::string> csp_script_hashes(std::string_view path) const override;

 private:
  config::EmbeddedAssetTable table_;
  std::set<std::string> missing_;
};

// The product's policy for its embedded pages, before the script hashes are added.
std::string page_policy();

// The answer the window shell would give for `request_path`.
std::optional<platform::AssetResponse> serve_page_file(const PageAssets& assets,
                                                       std::string_view request_path);

// A file of the source tree's startup_page/ folder, as it is on disk.
std::string read_source_file(std::string_view relative_path);

}  // namespace pagetest
