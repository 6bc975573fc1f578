// The program's side of the channel on which the web-process module asks about main-frame
// requests before they leave (the design is at the top of navigation.h). Main thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace platform::gtk {

// How long a web process waits for an answer before it blocks the navigation itself.
inline constexpr std::chrono::milliseconds kNavigationAnswerTimeout{30000};

// Opens the channel and has `context` load the module found beside the program
// (`resource_dir`/web-process/); before the context's first web view. False, with a message on
// stderr, when the module is missing or the channel cannot be opened: the checks then never
// run, and the windows refuse every address that is not the application's own.
bool enable_navigation_checks(WebKitWebContext* context, const std::filesystem::path& resource_dir,
                              const std::string& identifier);

// True once a web process has greeted the program with the channel's secret.
bool navigation_checks_running();

// Closes the channel and removes its folder: at the end of the process. Web processes still
// running then block every main-frame navigation.
void close_navigation_channel();

// For tests: where the channel listens.
std::filesystem::path navigation_channel_path();

}  // namespace platform::gtk
