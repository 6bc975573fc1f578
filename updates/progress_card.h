// The update progress card in the main window.
#pragma once

#include <string>
#include <string_view>

#include "platform/app.h"

namespace updates {

// A negative percent shows progress that is not known.
void show_update_progress(platform::App& app, std::string_view text, double percent,
                          std::string_view detail);
void hide_update_progress(platform::App& app);
std::string progress_card_script(std::string_view text, double percent, std::string_view detail);

}  // namespace updates
