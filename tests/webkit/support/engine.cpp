/*
 * Test helpers that drive the GLib main loop until a condition holds, run a script or take a
 * snapshot in a WebKit view through its asynchronous calls, scale GTK's text resolution for the
 * lifetime of an object, and find the artifacts folder. Each asynchronous helper hands the engine
 * a heap record that its callback fills and marks done, then spins the loop with run_until until
 * that mark or the deadline.
 */
#include "support/engine.h"

#include <cstdlib>
#include <memory>

namespace engine_test {

bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  // steady_clock, so a change of the wall clock cannot shorten or stretch the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A steady tick, so that the blocking iteration wakes up to look at the clock.
  guint tick = g_timeout_add(
      5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Checked once before any iteration, so a condition already true returns without touching the
  // loop.
  bool ok = done();
  while (!ok && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source is ready; the 5 ms tick bounds how far past the deadline a quiet
    // loop can sleep.
    g_main_context_iteration(nullptr, TRUE);
    ok = done();
  }
  g_source_remove(tick);
  return ok;
}

namespace {

// Shared between evaluate and the callback, so a callback arriving after evaluate gave up still
// writes into live memory.
struct Pending {
  bool done = false;
  Evaluation result;
};

void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes ownership of the heap shared_ptr that evaluate allocated, so it is freed when the
  // callback returns and Pending lives as long as any side needs it.
  std::unique_ptr<std::shared_ptr<Pending>> holder(static_cast<std::shared_ptr<Pending>*>(data));
  Pending& pending = **holder;
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) {
    pending.result.ok = true;
    pending.result.is_string = jsc_value_is_string(value);
    // Undefined and null leave text empty, which is how Evaluation tells them apart from the
    // string "undefined".
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
      char* text = jsc_value_to_string(value);
      pending.result.text = text;
      g_free(text);
    }
    g_object_unref(value);
  } else {
    // Falls back to a fixed message when the engine reports failure without a GError.
    pending.result.error = error ? error->message : "evaluation failed";
    g_clear_error(&error);
  }
  pending.done = true;
}

}  // namespace

std::optional<Evaluation> evaluate(WebKitWebView* view, const std::string& script,
                                   std::chrono::milliseconds timeout) {
  auto pending = std::make_shared<Pending>();
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, on_evaluated,
                                      new std::shared_ptr<Pending>(pending));
  if (!run_until([&] { return pending->done; }, timeout)) return std::nullopt;
  return pending->result;
}

cairo_surface_t* snapshot(WebKitWebView* view, std::chrono::milliseconds timeout) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  auto* shot = new Shot;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* v, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(v), result, nullptr);
        s->done = true;
      },
      shot);
  // A late answer would write into the record, so it is left to leak rather than freed.
  if (!run_until([shot] { return shot->done; }, timeout)) return nullptr;
  cairo_surface_t* surface = shot->surface;
  delete shot;
  return surface;
}

bool save_snapshot(WebKitWebView* view, const std::string& path) {
  cairo_surface_t* surface = snapshot(view);
  const bool ok =
      surface && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  if (surface) cairo_surface_destroy(surface);
  return ok;
}

TextScale::TextScale(double factor) {
  GtkSettings* settings = gtk_settings_get_default();
  g_object_get(settings, "gtk-xft-dpi", &saved_, nullptr);
  // gtk-xft-dpi counts 1024ths of a dot per inch, so 96 dpi times factor: 1.25 gives 122880.
  g_object_set(settings, "gtk-xft-dpi", static_cast<int>(factor * 96 * 1024), nullptr);
}

TextScale::~TextScale() {
  // Puts back the value read in the constructor, even if something else changed it meanwhile.
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", saved_, nullptr);
}

std::string artifacts_folder() {
  const char* env = std::getenv("OMB_ARTIFACTS");
  // An empty OMB_ARTIFACTS counts as unset.
  std::string folder = env && *env ? env : std::string(OMB_SOURCE_DIR) + "/artifacts";
  g_mkdir_with_parents(folder.c_str(), 0755);
  return folder;
}

}  // namespace engine_test
