// The backend output reader: one thread that turns the backend's lines into page hooks, window
// moves, policy updates, update flows, a restart and backup answers.
#include "backend/backend_control.h"
#include "backend/line_reader.h"
#include "platform/base/fatal.h"
#include "platform/base/wait_clock.h"
#include "platform/threads.h"
#include "platform/url/url.h"
#include "shell/shell.h"
#include "updates/updates.h"

namespace backend {

namespace {

// Only these two exact host strings count as loopback. Any other spelling makes on_ouvrir record
// the origin as an extra allowed one.
bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost";
}

// Maximizes the main window and moves it to `url`, when both exist.
void show_in_main_window(platform::App& app, const platform::Url& url) {
  if (auto window = app.get_window(std::string(shell::kMainLabel))) {
    window->maximize();
    window->navigate(url);
  }
}

// Holds a reference to the start record, which lives in read_backend_output for as long as this
// Reader does.
struct Reader {
  ReaderStart& start;

  platform::App& app() { return *start.app; }

  // The backend origin is recorded before the page hook runs. After one poll interval, the base
  // joined with the home path is shown; if the join does not parse, the move is skipped but the
  // update check still starts.
  void on_pret(std::string_view base) {
    start.control->backend_origin.exchange(std::string(base));
    shell::call_page_hook(app(), shell::hook::kPret, "");
    platform::wait_clock().sleep_for(kPollInterval);
    if (auto url = platform::Url::parse(std::string(base) + std::string(shell::kHomePath)))
      show_in_main_window(app(), *url);
    updates::spawn_delayed_update_check(start.app, start.control);
  }

  void on_ouvrir(std::string_view address) {
    auto url = platform::Url::parse(address);
    if (!url) return;
    const std::string origin = url->origin();
    // A hostless or non-loopback address becomes the extra allowed origin; the backend origin is
    // set to it in every case.
    if (!url->has_host() || !is_loopback_host(url->hostname())) {
      EXTRA_ALLOWED_ORIGIN.exchange(origin);
    }
    start.control->backend_origin.exchange(origin);
    shell::call_page_hook(app(), shell::hook::kPret, "");
    platform::wait_clock().sleep_for(kPollInterval);
    show_in_main_window(app(), *url);
    updates::spawn_delayed_update_check(start.app, start.control);
  }

  void on_redemarrer() {
    // The exchange makes only the first of a quit, restart or update go on; later requests return
    // here.
    if (QUITTING.exchange(true)) return;
    shell::call_page_hook(app(), shell::hook::kFermeture, "");
    // Detached because the restart stops the backend and never returns, so this thread goes on
    // reading lines while the stop waits.
    platform::spawn_detached([app = start.app, control = start.control] {
      restart_after_backend_request(app, control);
    });
  }

  void dispatch(const ProtocolLine& line) {
    const auto& [keyword, payload] = line;
    switch (classify(keyword)) {
      case Command::pret:
        return on_pret(payload);
      case Command::ouvrir:
        return on_ouvrir(payload);
      case Command::etape:
        return shell::call_page_hook(app(), shell::hook::kEtape, payload);
      case Command::erreur:
        return shell::call_page_hook(app(), shell::hook::kErreur, payload);
      case Command::redemarrer:
        return on_redemarrer();
      case Command::maj_fichier:
        return updates::spawn_install_update_file(start.app, start.control, std::string(payload));
      case Command::sauvegarde_ok:
      case Command::sauvegarde_echec:
        // The keyword itself is the answer text that request_backup compares.
        start.backup_reply_sender.send(std::string(keyword));
        return;
      // Unknown keywords are ignored.
      case Command::none:
        return;
    }
  }
};

}  // namespace

void read_backend_output(ReaderStart start) {
  {
    Reader reader{start};
    LineReader lines(start.stdout_read.get());
    std::string raw;
    // Stops at the end of output, at a read error, or at the first line that is not valid UTF-8;
    // nothing after that line is read.
    while (lines.next(raw) == LineReader::Status::line) {
      if (!platform::is_valid_utf8(raw)) break;
      reader.dispatch(split_protocol_line(raw));
    }
  }
  start.stdout_read.reset();
  // If the output ends while no quit, restart or update is under way, the program exits with
  // status 1. Otherwise the path that set QUITTING finishes the program.
  if (!QUITTING.load()) start.app->exit(1);
  // The start record's handle, control reference and sender go with `start`; from here a backup
  // request waiting on an empty channel fails at once.
}

void restart_after_backend_request(platform::AppHandle app, BackendControlRef control) {
  // Uses the quit stop duration. restart is not expected to come back, so a return is fatal.
  stop_backend(*control, control->quit_stop_seconds);
  app->restart();
  platform::fatal("restart returned");
}

}  // namespace backend
