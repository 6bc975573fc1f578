// The online update's download progress: the chunk callback's state and its detail texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace updates {

inline constexpr std::uint64_t kMebibyte = 1048576;

// Bytes in mebibytes with exactly one decimal, halfway cases to the even digit, computed on the
// exact value: 262144 → "0.2", 786432 → "0.8", 12900000 → "12.3".
std::string format_mebibytes(std::uint64_t bytes);
// "41 %  ·  12.3 / 29.4 Mo" (the same in every language).
std::string download_progress_detail(std::uint64_t percent, std::uint64_t downloaded,
                                     std::uint64_t total);
// "4 Mo": whole mebibytes received when the total is not known.
std::string download_size_detail(std::uint64_t mebibytes);

// The chunk callback of one download. The card changes only when the whole percent (known total)
// or the whole mebibyte count (unknown total) changes; the first piece always changes it.
class DownloadProgress {
 public:
  using Show = std::function<void(std::string_view text, double percent, std::string_view detail)>;
  DownloadProgress(Show show, std::string text) : show_(std::move(show)), text_(std::move(text)) {}

  void on_chunk(std::size_t length, std::optional<std::uint64_t> total);

 private:
  Show show_;
  std::string text_;
  std::uint64_t downloaded_ = 0;
  std::uint64_t last_shown_ = UINT64_MAX;  // a percent or a mebibyte count; neither reaches it
};

}  // namespace updates
