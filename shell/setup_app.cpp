// The main window on the startup page, then the backend launch and its supervision.
#include <filesystem>

#include "backend/backend_control.h"
#include "config/app_context.h"
#include "platform/os/process.h"
#include "platform/text/json.h"
#include "platform/text/utf8.h"
#include "platform/threads.h"
#include "shell/flavor.h"
#include "shell/shell.h"

namespace shell {

namespace {

constexpr platform::Rgba kBackground{43, 43, 43, 255};
constexpr std::string_view kLaunchFailure = "Lanceur introuvable ou bloqué : ";
constexpr std::string_view kNoOutput = "sortie du lanceur indisponible";

platform::WindowDesc main_window_desc(platform::App& app) {
  platform::WindowDesc desc;
  desc.label = std::string(kMainLabel);
  desc.url_kind = platform::WindowDesc::UrlKind::asset;
  desc.url = "index.html";
  desc.title = std::string(config::kProductName);
  desc.inner_size = platform::LogicalSize{920, 580};
  desc.min_width = 760;
  desc.min_height = 480;
  desc.center = true;
  desc.window_background = kBackground;
  desc.webview_background = kBackground;
  desc.init_scripts.push_back(desktop_init_script());
  desc.zoom_hotkeys = true;
  desc.on_navigation = [app = app.handle()](const platform::Url& url) {
    return on_main_navigation(app, url);
  };
  desc.on_new_window = [app = app.handle()](const platform::Url& url,
                                            platform::NewWindowRequest& request) {
    return on_new_window(app, url, request);
  };
  desc.on_download = on_download;
  desc.on_title_changed = on_main_title_changed;
  return desc;
}

// Path text with anything that is not UTF-8 replaced by U+FFFD.
std::string display_text(const std::filesystem::path& path) {
  return platform::valid_utf8(path.native());
}

// The page shows why nothing starts: the guarded `erreur` call, delivered once the startup page
// (whose hooks exist only after its script ran) has loaded.
void report_launch_failure(platform::Window& window, std::string_view message) {
  const std::string text = std::string(kLaunchFailure) + std::string(message);
  window.eval_after_load(page_hook_script(hook::kErreur, text));
}

}  // namespace

platform::Status setup_app(platform::App& app) {
  auto built = app.build_window(main_window_desc(app));
  if (!built) return platform::Error{built.error()};
  platform::WindowHandle main_window = *built;
  // Whether or not the backend starts: a window that can never draw says so.
  main_window->on_window_event([app = app.handle()](const platform::WindowEvent& event) {
    if (event.kind == platform::WindowEvent::Kind::cannot_draw) on_cannot_draw(*app, event.failure);
  });

  auto resources = app.resource_dir();
  if (!resources) {
    report_launch_failure(*main_window, resources.error());
    return {};
  }
  // The folder's own bytes: a name that is not UTF-8 must still launch; only messages are lossy.
  // A POSIX path has no verbatim form (platform/windows_data/verbatim_path.h) to drop.
  const std::filesystem::path base = *resources;
  const std::filesystem::path program = base / "python" / "python.exe";
  const std::filesystem::path script = base / "runtime" / "lanceur.py";

  platform::ProcessSpec spec;
  spec.program = program;
  spec.args = {script.string(), "demarrer"};
  spec.working_dir = base;
  spec.stdin_mode = platform::Stdio::pipe;
  spec.stdout_mode = platform::Stdio::pipe;
  spec.stderr_mode = platform::Stdio::null;
  auto spawned = platform::spawn_process(spec);
  if (!spawned) {
    report_launch_failure(*main_window, display_text(program) + " : " + spawned.error());
    return {};
  }
  if (!spawned->stdout_read.valid()) {
    // Releasing the handles leaves the process running, its input closed with them.
    report_launch_failure(*main_window, kNoOutput);
    return {};
  }

  auto channel = backend::make_backup_channel();
  auto control = std::make_shared<backend::BackendControl>();
  control->quit_stop_seconds = flavor_settings().stop_seconds.value_or(backend::kQuitStopSeconds);
  control->child.exchange(std::move(spawned->child));
  control->stdin_pipe.exchange(std::move(spawned->stdin_write));
  control->backup_replies.exchange(std::move(channel.receiver));

  platform::spawn_detached([start = std::make_shared<backend::ReaderStart>(backend::ReaderStart{
                                app.handle(), std::move(channel.sender), control,
                                std::move(spawned->stdout_read)})]() mutable {
    backend::read_backend_output(std::move(*start));
  });

  app.manage(control);
  main_window->on_window_event(
      [app = app.handle(), main_window](const platform::WindowEvent& event) {
        backend::on_main_window_event(app, main_window, event);
      });
  return {};
}

}  // namespace shell
