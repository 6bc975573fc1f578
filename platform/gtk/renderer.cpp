#include "platform/gtk/renderer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace platform::gtk {

namespace {

// The engine's own rendering switches: a user who set one gets what it says.
constexpr const char* kEngineVariables[] = {
    "WEBKIT_DISABLE_COMPOSITING_MODE",  "WEBKIT_FORCE_COMPOSITING_MODE",
    "WEBKIT_DISABLE_DMABUF_RENDERER",   "WEBKIT_FORCE_DMABUF_RENDERER",
    "WEBKIT_SKIA_ENABLE_CPU_RENDERING",
};

bool any_engine_variable() {
  for (const char* name : kEngineVariables) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// What the engine needs for its accelerated path: a render node it may draw through.
bool render_node_opens() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) != 0) continue;
    int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
      return true;
    }
  }
  return false;
}

std::optional<RendererChoice> g_choice;

}  // namespace

RendererChoice choose_renderer_before_first_view() {
  if (!g_choice) {
    RendererFacts facts;
    if (const char* value = std::getenv(kRendererVariable)) facts.override_value = value;
    facts.engine_variables = any_engine_variable();
    facts.render_node = render_node_opens();
    g_choice = choose_renderer(facts);
    // Read by the engine when it sets up its first web context: without it the DMA-BUF
    // renderer still sets up OpenGL, which delays the first paint though nothing is composited.
    if (g_choice->renderer == Renderer::cpu) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
  }
  return *g_choice;
}

void apply_renderer(WebKitSettings* settings) {
  // The engine's own switch for the views, besides the variable.
  if (choose_renderer_before_first_view().renderer == Renderer::cpu)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

Motion page_motion() {
  return choose_renderer_before_first_view().renderer == Renderer::cpu ? Motion::sampled
                                                                       : Motion::continuous;
}

}  // namespace platform::gtk
