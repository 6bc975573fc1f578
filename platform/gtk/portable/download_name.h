// Where a download is saved: a plain file name in the download folder that fits the file system
// and is not taken yet.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace platform {

// Names are never cut below this many bytes, whatever limit the caller gives.
inline constexpr std::size_t kMinFileNameBytes = 32;

// `suggested` reduced to a plain file name in `folder`, or the first free variant of it in the
// way users know: "facture.pdf", "facture (1).pdf", "facture (2).pdf"... Every candidate is at
// most `max_name_bytes` long: a longer name loses the end of its stem, cut on a UTF-8 character
// boundary, and keeps its extension.
std::filesystem::path free_download_path(
    const std::filesystem::path& folder, const std::string& suggested,
    const std::function<bool(const std::filesystem::path&)>& taken, std::size_t max_name_bytes);

}  // namespace platform
