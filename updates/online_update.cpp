// The online update: a delayed feed check, then (after the user's consent and a backup) the
// download under the progress card, the backend stop and the installation.
#include "updates/online_update.h"

#include <chrono>
#include <limits>

#include "backend/backend_control.h"
#include "config/app_context.h"
#include "platform/base/wait_clock.h"
#include "platform/text/text_replace.h"
#include "platform/threads.h"
#include "updates/download_progress.h"
#include "updates/install_steps.h"
#include "updates/progress_card.h"
#include "updates/updates.h"

namespace updates {

namespace {

constexpr std::uint64_t kCheckDelaySeconds = 2;
constexpr std::chrono::seconds kRequestTimeout{15};
constexpr double kUnknownPercent = -1;

// The dialog is shown with a callback that ignores the answer, so the update thread goes on
// without waiting for the dialog to close.
void warn_without_waiting(platform::App& app, const UpdateTexts& texts, std::string_view text) {
  app.dialogs().show({std::string(texts.title), std::string(text),
                      platform::MessageDialog::Kind::warning, std::nullopt},
                     [](bool) {});
}

}  // namespace

std::string format_mebibytes(std::uint64_t bytes) {
  // bytes / 2^20 in tenths: whole tenths and the exact remainder, then round half to even.
  const std::uint64_t whole = bytes >> 20;
  // Traced with 262144 bytes: whole is 0 and scaled_rest is 2621440, so tenths is 2 and remainder
  // is 524288, exactly half; 2 is even, giving "0.2". With 786432 bytes, tenths is 7 with a half
  // remainder, and 7 is odd, so it rounds up to "0.8".
  const std::uint64_t scaled_rest = (bytes & (kMebibyte - 1)) * 10;
  // No step overflows: whole stays below 2^44 and scaled_rest below ten mebibytes.
  std::uint64_t tenths = whole * 10 + (scaled_rest >> 20);
  const std::uint64_t remainder = scaled_rest & (kMebibyte - 1);
  const std::uint64_t half = kMebibyte / 2;
  if (remainder > half || (remainder == half && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string download_progress_detail(std::uint64_t percent, std::uint64_t downloaded,
                                     std::uint64_t total) {
  return std::to_string(percent) + " %  \u00b7  " + format_mebibytes(downloaded) + " / " +
         format_mebibytes(total) + " Mo";
}

std::string download_size_detail(std::uint64_t mebibytes) {
  return std::to_string(mebibytes) + " Mo";
}

void DownloadProgress::on_chunk(std::size_t length, std::optional<std::uint64_t> total) {
  // Saturates at UINT64_MAX instead of wrapping.
  downloaded_ = length > UINT64_MAX - downloaded_ ? UINT64_MAX : downloaded_ + length;
  // A total of zero, or no total, falls to the mebibyte branch, so the division never sees zero.
  if (total && *total != 0) {
    // The 128-bit product cannot overflow. The division truncates, so 12900000 of 29400000 bytes
    // shows 43, not 44.
    unsigned __int128 scaled = static_cast<unsigned __int128>(downloaded_) * 100 / *total;
    // Clamped for downloads that run past the announced total.
    std::uint64_t percent = scaled > 100 ? 100 : static_cast<std::uint64_t>(scaled);
    if (percent == last_shown_) return;
    last_shown_ = percent;
    show_(text_, static_cast<double>(percent),
          download_progress_detail(percent, downloaded_, *total));
  } else {
    // Whole mebibytes, rounded down: 1048575 bytes still counts as 0.
    std::uint64_t mebibytes = downloaded_ / kMebibyte;
    if (mebibytes == last_shown_) return;
    last_shown_ = mebibytes;
    show_(text_, kUnknownPercent, download_size_detail(mebibytes));
  }
}

// Runs on a detached thread, so the caller is not held up by the delay or the network check.
void spawn_delayed_update_check(platform::AppHandle app, backend::BackendControlRef control) {
  platform::spawn_detached(
      [app = std::move(app), control = std::move(control)]() mutable {
        delayed_update_check(std::move(app), std::move(control));
      },
      "failed to spawn the update check");
}

void delayed_update_check(platform::AppHandle app, backend::BackendControlRef control) {
  spawn_sleep(kCheckDelaySeconds).wait();
  run_update_check(std::move(app), std::move(control));
}

// The future becomes ready once the sleep ends; delayed_update_check waits on it.
std::future<void> spawn_sleep(std::uint64_t seconds) {
  return platform::spawn_blocking([seconds] { sleep_seconds(seconds); });
}

void sleep_seconds(std::uint64_t seconds) {
  // Longer than the clock's nanoseconds can count is as good as forever.
  constexpr auto kMax = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds::max()).count());
  // kMax is the largest whole number of seconds that nanoseconds can hold, so the cast to a signed
  // count cannot overflow.
  platform::wait_clock().sleep_for(
      std::chrono::seconds(static_cast<std::int64_t>(seconds > kMax ? kMax : seconds)));
}

void run_update_check(platform::AppHandle app, backend::BackendControlRef control) {
  auto built = app->updater(kRequestTimeout);
  // A failure to build the updater or to check, and an empty check result, end the check without
  // any dialog.
  if (!built) return;
  std::unique_ptr<platform::Updater> updater = std::move(*built);
  auto checked = updater->check();
  if (!checked || !checked->has_value()) return;
  const platform::Release release = std::move(**checked);

  const UpdateTexts texts = update_texts();
  // {v} becomes the offered version and {a} the running one.
  const std::string question =
      platform::replace_all(platform::replace_all(texts.update_available, "{v}", release.version),
                            "{a}", config::kVersion);
  const bool confirmed = app->dialogs().show_blocking(
      {std::string(texts.title), question, platform::MessageDialog::Kind::info,
       std::pair{std::string(texts.install), std::string(texts.later)}});
  if (!confirmed) return;

  // A negative percent draws the bar full and dimmed while the backup runs.
  show_update_progress(*app, texts.backing_up, kUnknownPercent, "");
  // Blocks until the backup ends; on failure the card is removed before the warning.
  if (!backup_succeeded(spawn_backup(control))) {
    hide_update_progress(*app);
    warn_without_waiting(*app, texts, texts.backup_failed);
    return;
  }

  const std::string downloading = platform::replace_all(texts.downloading, "{v}", release.version);
  // The bar restarts at 0 with no detail until the first chunk arrives.
  show_update_progress(*app, downloading, 0, "");
  DownloadProgress progress(
      [&app](std::string_view text, double percent, std::string_view detail) {
        show_update_progress(*app, text, percent, detail);
      },
      downloading);
  auto installer = updater->download_and_verify(
      release, [&progress](std::size_t length, std::optional<std::uint64_t> total) {
        progress.on_chunk(length, total);
      });
  if (!installer) {
    hide_update_progress(*app);
    warn_without_waiting(*app, texts, texts.install_failed);
    return;
  }

  // The card is set to full before the backend stop.
  show_update_progress(*app, texts.installing, 100, "");
  stop_backend_for_install(*app, control);

  // Returns only when the installer could not be written or started.
  updater->install(*installer, [&app] { app->cleanup_before_exit(); });
  // The blocking dialog holds off the restart until the user closes it.
  app->dialogs().show_blocking({std::string(texts.title), std::string(texts.install_failed),
                                platform::MessageDialog::Kind::warning, std::nullopt});
  app->restart();
}

}  // namespace updates
