// The backend output reader under a flood: a child writes LINES "ETAPE" lines (default 100,000)
// as fast as it can while the real window shows the startup page. Prints one "name = value" line
// per figure:
//  - the time until the reader has read the whole output, until the main loop has run the last
//    hook call, and until the page has run the last hook; how many hook calls the page ran
//    (calls it had not taken yet give way to later ones);
//  - the longest main-loop stall over the whole run, the backlog included: the longest gap
//    between the ticks of a 1 ms timer at the priority of input events and of one at the
//    priority of drawing, measured until both have ticked after the page ran the last hook;
//  - the longest turn of the main loop, from one poll for input to the next, and the turn in
//    which the main thread ran longest (on a busy machine a turn also waits for a processor);
//  - the longest answer to a window-manager ping sent from another thread during the flood;
//  - resident memory of the program and of its web process before the flood and at their peak
//    during it;
//  - the same stalls and ping answers over a quiet stretch before the flood: what the machine's
//    own load costs; and how much of the longest stall the main thread spent running
//    (bench/support/loop_watch.h).
// bench/reader_figures.py runs it several times per size and prints medians.
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <thread>

#include "backend/backend_control.h"
#include "bench/support/loop_watch.h"
#include "bench/support/process_memory.h"
#include "bench/support/x_ping_probe.h"
#include "config/app_context.h"
#include "platform/gtk/web_window.h"
#include "platform/os/process.h"
#include "platform/threads.h"
#include "shell/shell.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kReadyPrefix[] = "omb-bench-ready:";
constexpr char kDonePrefix[] = "omb-bench-done:";
// Evaluated once the page has loaded: its hooks exist by then.
constexpr char kReadyScript[] = "document.title = 'omb-bench-ready:' + typeof window.etape";
// Counts the hook calls the page really runs.
constexpr char kCountScript[] =
    "(function () { var hook = window.etape, count = 0;"
    " window.etape = function (text) { count++; return hook(text); };"
    " window.ombBenchCount = function () { return count; }; })()";
// Sent after the last hook call, the way hook calls go: the page runs it after the last step.
constexpr char kDoneScript[] =
    "document.title = 'omb-bench-done:' + window.ombBenchCount() + ':' +"
    " document.getElementById('etape').title";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The machine is shared: a quiet stretch before the flood shows what its load alone costs.
constexpr auto kQuietStretch = std::chrono::seconds(3);
enum Stretch { quiet = 1, flooding = 2 };
const char* const kTimerNames[] = {"input", "drawing"};

struct Run {
  long lines = 100000;
  platform::AppHandle app;
  unsigned long xid = 0;
  pid_t web = 0;
  double idle_program = 0, idle_web = 0;
  Clock::time_point start;
  Clock::duration read{}, drained{}, page{};
  std::string page_report;
  bool started = false;  // main thread: the flood has begun
  bool done = false;     // main thread: the page has run the last hook
  std::unique_ptr<bench::LoopWatch> watch;
  bench::PingProbe::Figures quiet_pings;
  std::unique_ptr<bench::PingProbe> probe;
};

Run run;

void report() {
  const auto pings = run.probe->stop();
  const double peak_program = bench::peak_mib(getpid());
  const double peak_web = bench::peak_mib(run.web);
  const auto& watch = *run.watch;
  std::printf("lines = %ld\n", run.lines);
  std::printf("reader read all lines ms = %.0f\n", ms(run.read));
  std::printf("main loop ran last hook call ms = %.0f\n", ms(run.drained));
  std::printf("page ran last hook ms = %.0f\n", ms(run.page));
  std::printf("page report = %s\n", run.page_report.c_str());
  for (std::size_t i = 0; i < std::size(kTimerNames); ++i) {
    const auto& gap = watch.tick_gap(flooding, i);
    std::printf("longest stall %s priority ms = %.1f\n", kTimerNames[i], ms(gap.longest));
    std::printf("main thread busy in longest %s stall ms = %.1f\n", kTimerNames[i], ms(gap.busy));
    std::printf("quiet: longest stall %s priority ms = %.1f\n", kTimerNames[i],
                ms(watch.tick_gap(quiet, i).longest));
  }
  const auto& turn = watch.longest_turn(flooding);
  std::printf("longest loop turn ms = %.1f\n", ms(turn.longest));
  std::printf("main thread busy in longest turn ms = %.1f\n", ms(turn.busy));
  std::printf("main thread blocked in longest turn = %ld\n", turn.blocked);
  std::printf("main thread preempted in longest turn = %ld\n", turn.preempted);
  std::printf("busiest loop turn cpu ms = %.1f\n", ms(watch.busiest_turn(flooding).busy));
  std::printf("busiest loop turn ms = %.1f\n", ms(watch.busiest_turn(flooding).longest));
  std::printf("quiet: longest loop turn ms = %.1f\n", ms(watch.longest_turn(quiet).longest));
  std::printf("quiet: busiest loop turn cpu ms = %.1f\n", ms(watch.busiest_turn(quiet).busy));
  std::printf("longest ping answer ms = %.1f\n", ms(pings.longest));
  std::printf("until the toolkit saw that ping ms = %.1f\n", ms(pings.longest_until_seen));
  std::printf("pings answered = %d\n", pings.answered);
  std::printf("pings unanswered = %d\n", pings.unanswered);
  std::printf("quiet: longest ping answer ms = %.1f\n", ms(run.quiet_pings.longest));
  std::printf("program idle MiB = %.0f\nprogram peak MiB = %.0f\n", run.idle_program, peak_program);
  std::printf("web process idle MiB = %.0f\nweb process peak MiB = %.0f\n", run.idle_web, peak_web);
  std::fflush(stdout);
  run.app->exit(0);
}

void flood() {
  auto window = run.app->get_window(std::string(shell::kMainLabel));
  run.probe = std::make_unique<bench::PingProbe>(run.xid);
  run.probe->start();
  run.watch->begin_stretch(quiet);
  std::this_thread::sleep_for(kQuietStretch);
  run.quiet_pings = run.probe->stop();

  run.web = bench::find_descendant("WebKitWebProces");
  run.idle_program = bench::rss_mib(getpid());
  run.idle_web = bench::rss_mib(run.web);
  bench::reset_peak(getpid());
  bench::reset_peak(run.web);
  window->eval(kCountScript);

  platform::ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {"-c",
               "import sys\nw = sys.stdout.buffer\nfor i in range(" + std::to_string(run.lines) +
                   "):\n    w.write(b'ETAPE Pr\\xc3\\xa9paration\\xe2\\x80\\xa6 %d\\n' % i)\n"};
  spec.stdout_mode = platform::Stdio::pipe;
  spec.stdin_mode = platform::Stdio::pipe;
  auto child = platform::spawn_process(spec);
  if (!child) platform::fatal("cannot start the writer: " + child.error());
  auto channel = backend::make_backup_channel();
  auto control = std::make_shared<backend::BackendControl>();
  backend::QUITTING.store(true);  // the end of this output is expected

  run.probe = std::make_unique<bench::PingProbe>(run.xid);
  run.probe->start();
  run.start = Clock::now();
  run.watch->begin_stretch(flooding);
  backend::read_backend_output(backend::ReaderStart{run.app, std::move(channel.sender), control,
                                                    std::move(child->stdout_read)});
  run.read = Clock::now() - run.start;
  run.app->run_on_main_thread([window] {
    run.drained = Clock::now() - run.start;
    window->eval_latest("bench-done", kDoneScript);
  });
  (void)child->child.wait();
}

void on_title(platform::Window&, const std::string& title) {
  if (title.rfind(kReadyPrefix, 0) == 0 && !run.started) {
    if (title != std::string(kReadyPrefix) + "function") platform::fatal("the page has no hooks");
    run.started = true;
    platform::spawn_detached(flood);  // the reader blocks: a thread of its own, as in the program
  } else if (title.rfind(kDonePrefix, 0) == 0 && !run.done) {
    run.page = Clock::now() - run.start;
    run.page_report = title.substr(sizeof kDonePrefix - 1);
    run.done = true;
    // The ping probe's last answer needs this loop running.
    run.watch->finish([] { platform::spawn_detached(report); });
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) run.lines = std::strtol(argv[1], nullptr, 10);
  if (run.lines <= 0) platform::fatal("usage: reader_program [LINES]");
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
    desc.on_title_changed = on_title;
    auto window = app.build_window(std::move(desc));
    if (!window) return platform::Error{window.error()};
    auto gtk_window = std::dynamic_pointer_cast<platform::gtk::WebWindow>(window.value());
    run.xid = bench::x_window_of(GTK_WIDGET(gtk_window->toplevel()));
    run.app = app.handle();
    bench::PingProbe::watch_toolkit();
    run.watch = std::make_unique<bench::LoopWatch>(
        std::vector<gint>{G_PRIORITY_DEFAULT, GDK_PRIORITY_REDRAW});
    window.value()->eval_after_load(kReadyScript);
    return {};
  });
  auto app = builder->build(std::move(app_config));
  if (!app) platform::fatal(app.error());
  builder->run(*app);
}
