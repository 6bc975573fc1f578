// For test programs that run on the program's own application context and embedded pages.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/app.h"

namespace layer_test {

// Builds the context as the program does (on a thread with a large stack), registers the window
// state as the program does, lets `adjust` change the configuration, then runs the tests as
// run_tests_with_app does. Ends with 1 when the context cannot be built.
[[noreturn]] void run_tests_on_program_context(
    int& argc, char** argv, platform::AppHandle& app, const std::filesystem::path& home,
    const std::function<void(platform::AppConfig&)>& adjust = {});

}  // namespace layer_test
