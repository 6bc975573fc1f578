// Program entry and application assembly.
#include <nlohmann/json.hpp>
#include <optional>

#include "config/app_context.h"
#include "platform/base/fatal.h"
#include "platform/threads.h"
#include "shell/flavor.h"
#include "shell/shell.h"

namespace shell {

namespace {

// Stack size for the thread that builds the application context; the fatal message in run calls it
// 8MiB.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

config::AppContext context_thread_main(config::EmbeddedAssetTable assets) {
  return config::build_app_context(std::move(assets));
}

}  // namespace

void run() {
  start_flavor_facilities();
  auto builder = platform::new_app_builder();
  builder->register_single_instance(on_second_instance);
  builder->register_window_state({.deny_list = {std::string(kMainLabel)}});
  builder->register_dialogs();
  builder->register_shell_open();
  builder->register_process();
  builder->register_updater();

  // Filled by the context thread; the later *context relies on the lambda having run when started
  // is true.
  std::optional<config::AppContext> context;
  std::string error;
  const bool started = platform::run_on_thread_with_stack(
      kContextStackBytes,
      [&context, assets = config::embedded_asset_table()]() mutable {
        context.emplace(context_thread_main(std::move(assets)));
      },
      &error);
  if (!started) platform::fatal("unable to create thread with 8MiB stack: " + error);

  builder->set_setup(setup_app);
  auto app_config = config::to_platform_config(*context);
  app_config.updater.extra_ca_file = flavor_settings().extra_ca_file;
  // Only a test key replaces "pubkey" in the updater settings; ordered_json keeps the other keys
  // in their order when dumped again.
  if (const auto& key = flavor_settings().updater_pubkey) {
    auto settings = nlohmann::ordered_json::parse(app_config.updater.settings_json);
    settings["pubkey"] = *key;
    app_config.updater.settings_json = settings.dump();
  }
  auto app = builder->build(std::move(app_config));
  if (!app) platform::fatal("Ombelune Desktop n'a pas pu démarrer: " + app.error());
  builder->run(*app);
  // Reached only if the event loop returns; fatal then ends the program, so run keeps its noreturn
  // promise.
  platform::fatal("event loop returned");
}

// A second launch brings the existing main window forward; its arguments and folder are ignored,
// and nothing happens when the main window is gone.
void on_second_instance(const platform::AppHandle& app, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
  auto window = app->get_window(std::string(kMainLabel));
  if (!window) return;
  window->unminimize();
  window->show();
  window->set_focus();
}

}  // namespace shell
