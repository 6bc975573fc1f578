// Pictures of the quit-confirmation overlay for a person to look at: French and Arabic, once its
// entrance is over and once the closing steps have run. Nothing is measured or compared.
//
// usage: overlay_look_program [OUTPUT_DIR]   (default artifacts/overlay-look); needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/backend_control.h"
#include "support/engine.h"

namespace {

const char* const kPage =
    "<!doctype html><html><head><title>Tableau</title></head>"
    "<body style=\"margin:0;font-family:sans-serif\"><h1>Tableau de bord</h1>"
    "<p>Contenu de la page.</p></body></html>";
const char* const kSettled =
    "document.getAnimations().every(function (a) { return a.playState !== 'running' ||"
    " a.effect.getComputedTiming().iterations === Infinity; })";

// The overlay's close button ends in a navigation to the quit marker: kept from leaving the page,
// so the closing steps stay to be seen.
gboolean stay_on_page(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer loaded) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !*static_cast<bool*>(loaded))
    return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

bool evaluate(WebKitWebView* view, const std::string& script) {
  auto done = engine_test::evaluate(view, script);
  return done && done->ok && done->text == "true";
}

// Gives up at the shared limit: a picture that never settles is taken as it is.
void wait_for(WebKitWebView* view, const std::string& condition) {
  engine_test::run_until([&] { return evaluate(view, condition); });
}

void picture(WebKitWebView* view, const std::filesystem::path& path) {
  if (engine_test::save_snapshot(view, path.string()))
    std::printf("%s\n", path.c_str());
  else
    std::fprintf(stderr, "no picture for %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const std::filesystem::path out = argc > 1 ? argv[1] : "artifacts/overlay-look";
  std::filesystem::create_directories(out);
  for (const char* language : {"fr", "ar"}) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    bool loaded = false;
    g_signal_connect(view, "decide-policy", G_CALLBACK(stay_on_page), &loaded);
    webkit_web_view_load_html(view, kPage, "http://127.0.0.1:8765/");
    wait_for(view, "document.readyState === 'complete'");
    loaded = true;
    evaluate(view, backend::quit_overlay_script(language) + ";true");
    wait_for(view, kSettled);
    picture(view, out / (std::string("quit_overlay_") + language + ".png"));
    evaluate(view, "document.querySelector('.omq-fermer').click(), true");
    wait_for(view, "document.querySelectorAll('.omq-attente li.fait').length === 2");
    wait_for(view, kSettled);
    picture(view, out / (std::string("quit_overlay_") + language + "_closing.png"));
    gtk_widget_destroy(window);
  }
  return 0;
}
