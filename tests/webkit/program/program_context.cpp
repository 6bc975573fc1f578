/*
 * Builds the program's own application context on a thread with an 8 MiB stack, turns it into a
 * platform configuration that the caller may adjust, and hands it to run_tests_with_app through a
 * builder whose window state leaves out the main window's label.
 */
#include "program/program_context.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "platform/threads.h"
#include "shell/shell.h"
#include "support/layer_support.h"

namespace layer_test {

void run_tests_on_program_context(int& argc, char** argv, platform::AppHandle& app,
                                  const std::filesystem::path& home,
                                  const std::function<void(platform::AppConfig&)>& adjust) {
  // GTK and GoogleTest each take the options they know out of argc and argv, so both must see them
  // before anything else parses them.
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Filled only inside the lambda on the other thread, so it stays empty when that thread fails.
  std::optional<config::AppContext> context;
  std::string error;
  if (!platform::run_on_thread_with_stack(
          8 * 1024 * 1024,
          [&context] {
            context.emplace(config::build_app_context(config::embedded_asset_table()));
          },
          &error)) {
    std::fprintf(stderr, "cannot build the context: %s\n", error.c_str());
    // _exit ends at once, skipping atexit handlers and static destructors.
    _exit(1);
  }
  auto builder = platform::new_app_builder();
  builder->register_window_state({.deny_list = {std::string(shell::kMainLabel)}});
  auto config = config::to_platform_config(*context);
  if (adjust) adjust(config);
  run_tests_with_app(*builder, config, app, home);
}

}  // namespace layer_test
