// The backend output reader under a flood: a child writes 100,000 "ETAPE" lines as fast as it
// can while the real window shell shows the startup page. Prints the reader's lines per second,
// the time until the main loop has run every queued hook, and the longest time the main loop
// could not run (a 1 ms timer measures it).
#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "backend/backend_control.h"
#include "config/app_context.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLines = 100000;

std::atomic<bool> measuring{false};
Clock::time_point last_tick;
Clock::duration longest_stall{};

gboolean tick(gpointer) {
  const auto now = Clock::now();
  if (measuring.load()) longest_stall = std::max(longest_stall, now - last_tick);
  last_tick = now;
  return G_SOURCE_CONTINUE;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void flood(platform::AppHandle app) {
  std::this_thread::sleep_for(std::chrono::seconds(2));  // let the startup page load
  platform::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {"-c",
               "import sys\nw = sys.stdout.buffer\nfor i in range(" + std::to_string(kLines) +
                   "):\n    w.write(b'ETAPE Pr\\xc3\\xa9paration\\xe2\\x80\\xa6 %d\\n' % i)\n"};
  spec.stdout_mode = platform::Stdio::pipe;
  spec.stdin_mode = platform::Stdio::pipe;
  auto child = platform::spawn_process(spec);
  if (!child) platform::fatal("cannot start the writer: " + child.error());
  auto channel = backend::make_backup_channel();
  auto control = std::make_shared<backend::BackendControl>();
  backend::QUITTING.store(true);  // the end of this output is expected
  last_tick = Clock::now();
  measuring.store(true);
  const auto start = Clock::now();
  backend::read_backend_output(backend::ReaderStart{app, std::move(channel.sender), control,
                                                    std::move(child->stdout_read)});
  const auto read = Clock::now() - start;
  app->run_on_main_thread([app, start, read] {
    const auto drained = Clock::now() - start;
    measuring.store(false);
    std::printf("lines: %d\nreader: %.0f ms, %.0f lines/s\nall hooks run by the main loop: %.0f ms\n"
                "longest main-loop stall: %.1f ms\n",
                kLines, ms(read), kLines / (ms(read) / 1000.0), ms(drained), ms(longest_stall));
    std::fflush(stdout);
    app->exit(0);
  });
}

}  // namespace

int main() {
  auto builder = platform::new_app_builder();
  auto context = config::build_app_context(config::embedded_asset_table());
  auto app_config = config::to_platform_config(context);
  app_config.identifier = "com.ombelune.bench-reader";
  builder->set_setup([](platform::App& app) -> platform::Status {
    platform::WindowDesc desc;
    desc.label = std::string(shell::kMainLabel);
    desc.url = "index.html";
    desc.inner_size = platform::LogicalSize{920, 580};
    desc.init_scripts.push_back(shell::desktop_init_script());
    auto window = app.build_window(std::move(desc));
    if (!window) return platform::Error{window.error()};
    g_timeout_add(1, tick, nullptr);
    platform::spawn_detached([app = app.handle()] { flood(app); });
    return {};
  });
  auto app = builder->build(std::move(app_config));
  if (!app) platform::fatal(app.error());
  builder->run(*app);
}
