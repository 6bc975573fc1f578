// Updates: the localized texts, the progress card, the online update and the announced installer.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_control.h"
#include "platform/app.h"

namespace updates {

struct UpdateTexts {
  std::string_view title;
  std::string_view update_available;
  std::string_view install;
  std::string_view later;
  std::string_view backup_failed;
  std::string_view install_failed;
  std::string_view download;
  std::string_view download_failed;
  std::string_view file_saved;
  std::string_view open_file;
  std::string_view close;
  std::string_view file_update_verified;
  std::string_view backing_up;
  std::string_view downloading;
  std::string_view installing;
};

const UpdateTexts& french_texts();
const UpdateTexts& english_texts();
const UpdateTexts& arabic_texts();
// The table for the first name of `languages` (Arabic, French, otherwise English).
UpdateTexts update_texts_for(const std::vector<std::string>& languages);
// The table for the user's first preferred user-interface language.
UpdateTexts update_texts();

// Progress card in the main window; a negative percent shows progress that is not known.
void show_update_progress(platform::App& app, std::string_view text, double percent,
                          std::string_view detail);
void hide_update_progress(platform::App& app);
std::string progress_card_script(std::string_view text, double percent, std::string_view detail);

void spawn_delayed_update_check(platform::AppHandle app, backend::BackendControlRef control);
void delayed_update_check(platform::AppHandle app, backend::BackendControlRef control);
std::future<void> spawn_sleep(std::uint64_t seconds);
void sleep_seconds(std::uint64_t seconds);
std::future<bool> spawn_backup(backend::BackendControlRef control);
// A backup task that ended without a result counts as a failed backup.
bool backup_succeeded(std::future<bool> backup);
// How every installation begins, past the backup: the quit flag, the page's "fermeture" hook,
// then the backend's stop, awaited.
void stop_backend_for_install(platform::App& app, backend::BackendControlRef control);
void run_update_check(platform::AppHandle app, backend::BackendControlRef control);

void spawn_install_update_file(platform::AppHandle app, backend::BackendControlRef control,
                               std::string path);
void install_update_file(platform::AppHandle app, backend::BackendControlRef control,
                         std::string path);

}  // namespace updates
