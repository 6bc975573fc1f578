// Assembly of the application on GTK: the facilities in registration order, the web context,
// the default window icon, then the main loop with the setup hook.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/base/fatal.h"
#include "platform/gtk/downloads.h"
#include "platform/gtk/facilities.h"
#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/navigation_channel.h"
#include "platform/gtk/renderer.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/x11_extras.h"
#include "platform/os/process.h"

namespace platform {

namespace {

using gtk::GtkApp;

enum class Facility { single_instance, window_state, dialogs, shell_open, process, updater };

// Every size is given: X11 window managers and docks pick from _NET_WM_ICON the one that suits
// their scale, and scale the nearest themselves.
void set_default_icons(const std::vector<Image>& icons) {
  GList* list = nullptr;
  for (const Image& icon : icons) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4)
      continue;
    auto* copy = new std::vector<std::uint8_t>(icon.rgba);
    list = g_list_append(
        list,
        gdk_pixbuf_new_from_data(
            copy->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4),
            [](guchar*, gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, copy));
  }
  if (list) gtk_window_set_default_icon_list(list);
  g_list_free_full(list, g_object_unref);
}

class GtkAppBuilder : public AppBuilder {
 public:
  void register_single_instance(SecondInstanceHandler on_second_instance) override {
    order_.push_back(Facility::single_instance);
    on_second_instance_ = std::move(on_second_instance);
  }
  void register_window_state(WindowStateOptions options) override {
    order_.push_back(Facility::window_state);
    window_state_options_ = std::move(options);
  }
  void register_dialogs() override { order_.push_back(Facility::dialogs); }
  void register_shell_open() override { order_.push_back(Facility::shell_open); }
  void register_process() override { order_.push_back(Facility::process); }
  void register_updater() override { order_.push_back(Facility::updater); }
  void set_setup(SetupHook setup) override { setup_ = std::move(setup); }

  Result<AppHandle> build(AppConfig config) override {
    // This launch's own, before the environment is kept for children and before GTK reads it.
    const gtk::ActivationToken launch_token = gtk::take_activation_token();
    keep_received_environment();  // before the renderer choice sets the engine's switches
    if (config.identifier.empty() || config.identifier.find('/') != std::string::npos)
      return Error{"invalid application identifier \"" + config.identifier + "\""};
    // Desktops tie windows to the desktop entry named after the identifier: GTK takes the
    // Wayland app_id and the X11 WM_CLASS name from the program name, the class from below.
    g_set_prgname(config.identifier.c_str());
    gtk::choose_renderer_before_first_view();
    if (!gtk_init_check(nullptr, nullptr)) return Error{"cannot open the display"};
    gdk_set_program_class(config.identifier.c_str());
    gtk::record_main_thread();
    auto process = gtk::read_process_info();
    auto args = process.argv;
    auto app = std::make_shared<GtkApp>(config, std::move(process));

    for (Facility facility : order_) {
      switch (facility) {
        case Facility::single_instance: {
          std::weak_ptr<GtkApp> weak = app;
          auto handler = on_second_instance_;
          auto instance = gtk::SingleInstance::acquire(
              config.identifier, args, launch_token,
              [weak, handler](gtk::Handover h) {
                auto strong = weak.lock();
                if (!strong || !handler) return;
                strong->set_launch_token(std::move(h.token));
                gtk::guarded("second-instance handler",
                             [&] { handler(strong, std::move(h.args), std::move(h.cwd)); });
                strong->take_launch_token();  // not for a later, unrelated focus
              },
              g_get_user_cache_dir());
          // Without a lock that is ours alone, a second backend could start on the same data.
          if (!instance) return Error{instance.error()};
          if (!*instance) std::exit(0);  // a second launch: handed over, nothing opened
          app->set_single_instance(std::move(*instance));
          break;
        }
        case Facility::window_state: {
          auto file = std::filesystem::path(g_get_user_config_dir()) / config.identifier /
                      window_state_options_.file_name;
          app->set_window_states(
              std::make_unique<WindowStateStore>(file, window_state_options_.deny_list));
          break;
        }
        case Facility::dialogs:
          app->set_dialogs(gtk::make_gtk_dialogs());
          break;
        case Facility::shell_open:
          app->set_shell_open(gtk::make_gio_shell_open());
          break;
        case Facility::process:
          break;  // no page is granted anything: nothing to set up
        case Facility::updater:
          app->enable_updater();
          break;
      }
    }

    gtk::give_startup_id_to_gdk(launch_token);

    WebKitWebContext* context = gtk::make_web_context(
        config.identifier, config.assets, config.content_security_policy, gtk::page_motion());
    auto resources = app->resource_dir();
    gtk::enable_navigation_checks(context, resources ? *resources : std::filesystem::path(),
                                  config.identifier);
    gtk::connect_downloads(*app, context);
    WebKitSettings* settings = gtk::make_web_settings();
    gtk::apply_renderer(settings);
    app->set_web_context(context, settings);
    set_default_icons(config.window_icons);
    return AppHandle(app);
  }

  [[noreturn]] void run(AppHandle app) override {
    auto gtk_app = std::dynamic_pointer_cast<GtkApp>(app);
    if (!gtk_app) fatal("run: not an application of this builder");
    struct Start {
      std::shared_ptr<GtkApp> app;
      SetupHook setup;
    };
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
          auto* start = static_cast<Start*>(data);
          if (start->setup) {
            Status status = gtk::guarded("setup hook", [&] { return start->setup(*start->app); });
            if (!status) fatal("setup failed: " + status.error());
          }
          return G_SOURCE_REMOVE;
        },
        new Start{gtk_app, setup_}, [](gpointer p) { delete static_cast<Start*>(p); });
    gtk_main();
    gtk::close_navigation_channel();
    gtk_app->end_process();
  }

 private:
  std::vector<Facility> order_;
  SecondInstanceHandler on_second_instance_;
  WindowStateOptions window_state_options_;
  SetupHook setup_;
};

}  // namespace

std::unique_ptr<AppBuilder> new_app_builder() { return std::make_unique<GtkAppBuilder>(); }

}  // namespace platform
