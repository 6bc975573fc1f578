// What the window shell serves under its asset scheme, and the rules it serves by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The embedded pages under the asset scheme: "ombelune://localhost/index.html".
inline constexpr std::string_view kAssetScheme = "ombelune";
inline constexpr std::string_view kAssetHost = "localhost";

// How the pages' endless motion is drawn: continuous where the GPU composites; held between
// samples where pages are painted on the CPU, since there every change costs a repaint.
enum class Motion { continuous, sampled };

// Read-only provider of the embedded files, keyed by absolute path ("/index.html").
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The file's bytes, decompressed afresh; nothing when no file has exactly that path.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  // CSP source expressions to add to "script-src" of the HTML page at `path`.
  virtual std::vector<std::string> csp_script_hashes(std::string_view path) const = 0;
  // Text appended to the file at `path` under sampled motion (style rules that replace the
  // continuous animations); empty for most files.
  virtual std::string_view sampled_motion(std::string_view /*path*/) const { return {}; }
};

struct AssetResponse {
  std::vector<std::uint8_t> body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // HTML answers only
};

// Answers a request path of the asset origin ("/", "/dashboard/", "/logo-texte%2Dx.png"):
// one trailing "/" dropped, percent-decoded, "index.html" when empty, then the file, the file
// + ".html", the file + "/index.html", and "/index.html". Nothing only when even the last fails.
// Under sampled motion the file's sampled_motion text follows its bytes.
std::optional<AssetResponse> serve_asset(const AssetProvider& assets, std::string_view request_path,
                                         std::string_view content_security_policy,
                                         Motion motion = Motion::continuous);

// `policy` with `hashes` appended to its "script-src" directive.
std::string extend_script_src(std::string_view policy, const std::vector<std::string>& hashes);

}  // namespace platform
