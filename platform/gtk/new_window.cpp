// The engine's "create" request is the only hook for window.open. Its answer is synchronous:
// nothing (deny), or a view built with webkit_web_view_new_with_related_view(opener), into
// which the engine then delivers the content (a URL, or about:blank written by the opener).
//
// A data: document is the exception: the engine will not open it in the new view, so the layer
// loads it there itself.
//
// The features the page asked for (left, top, width...) reach the new view only after "create"
// returns, so the request given to the handler carries no size or position; a window the engine
// takes moves to the position the page asked for when it is ready to show, unless it has a
// position of its own.
#include "platform/gtk/new_window.h"

#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_app.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/navigation.h"
#include "platform/gtk/web_window.h"
#include "platform/url/url.h"

namespace platform::gtk {

namespace {

constexpr int kEngineWindowWidth = 800;
constexpr int kEngineWindowHeight = 600;

// allow_default: a plain window of the layer around a related view, without handlers.
GtkWidget* open_engine_window(GtkApp& app, WebKitWebView* opener) {
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
  // Its navigations go unchecked, but the web process still asks about them.
  auto* guard = new NavigationGuard(view, nullptr);
  g_signal_connect(
      view, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer g) { delete static_cast<NavigationGuard*>(g); }), guard);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), kEngineWindowWidth, kEngineWindowHeight);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* v, gpointer w) {
                     GdkRectangle geometry{};
                     webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(v),
                                                           &geometry);
                     if (geometry.x != 0 || geometry.y != 0)
                       gtk_window_move(GTK_WINDOW(w), geometry.x, geometry.y);
                     if (geometry.width > 0 && geometry.height > 0)
                       gtk_window_resize(GTK_WINDOW(w), geometry.width, geometry.height);
                     gtk_widget_show(GTK_WIDGET(w));
                   }),
                   window);
  g_signal_connect(
      view, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer w) { gtk_widget_destroy(GTK_WIDGET(w)); }), window);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer a) {
                     static_cast<GtkApp*>(a)->window_destroyed(w);
                   }),
                   &app);
  app.window_created(window);
  return GTK_WIDGET(view);
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
  return guarded("new-window request", [&]() -> GtkWidget* {
    auto* self = static_cast<WebWindow*>(data);
    auto app = std::static_pointer_cast<GtkApp>(self->app());
    if (!app) return nullptr;
    const auto& handler = self->desc().on_new_window;
    if (!handler) return open_engine_window(*app, opener);

    const char* requested =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string uri = requested && *requested ? requested : "about:blank";
    auto url = Url::parse(uri);
    if (!url) return nullptr;
    NewWindowRequest request;
    request.opener = self->environment();

    WebKitWebView* previous = app->creating_for();
    app->set_creating_for(opener);
    NewWindowDecision decision = handler(*url, request);
    app->set_creating_for(previous);
    request.opener.impl.reset();

    switch (decision.kind) {
      case NewWindowDecision::Kind::deny:
        return nullptr;
      case NewWindowDecision::Kind::allow_default:
        return open_engine_window(*app, opener);
      case NewWindowDecision::Kind::create: {
        auto window = std::dynamic_pointer_cast<WebWindow>(decision.window);
        // Only a view related to this opener, built for this request, can take its content.
        if (!window || !window->adopt_for_engine(opener)) return nullptr;
        // The engine refuses to open a data: document itself; an API load may.
        if (url->scheme() == "data") {
          post_to_main([window, uri] {
            if (!window->alive()) return;
            webkit_web_view_load_uri(window->view(), uri.c_str());
            gtk_widget_show(GTK_WIDGET(window->toplevel()));
          });
        }
        return GTK_WIDGET(window->view());
      }
    }
    return nullptr;
  });
}

}  // namespace

void connect_new_window(WebWindow& window) {
  g_signal_connect(window.view(), "create", G_CALLBACK(on_create), &window);
}

}  // namespace platform::gtk
