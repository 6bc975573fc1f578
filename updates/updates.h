// Updates, as the other subsystems see them: the localized texts, the delayed check for an online
// update and the install of an installer that the backend announced. The rest is for updates/
// and its tests alone, in the headers beside this one.
#pragma once

#include <string>
#include <string_view>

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

// The table for the user's first preferred user-interface language.
UpdateTexts update_texts();

void spawn_delayed_update_check(platform::AppHandle app, backend::BackendControlRef control);

void spawn_install_update_file(platform::AppHandle app, backend::BackendControlRef control,
                               std::string path);

}  // namespace updates
