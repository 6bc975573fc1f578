// How the web views draw, decided once at start from what the machine has and what the user
// asked for. Pure: the facts are gathered by platform/gtk/renderer.cpp.
#pragma once

#include <optional>
#include <string_view>

namespace platform::gtk {

enum class Renderer {
  // The engine's accelerated default: layers composited on the GPU, shared through DMA-BUF.
  engine_default,
  // Not composited: each frame's damaged area painted on the CPU. Without a GPU the default
  // emulates OpenGL on the CPU and redraws the whole page every frame, at several cores.
  cpu,
};

enum class RendererReason { user_override, engine_variables, render_node, no_render_node };

struct RendererFacts {
  std::optional<std::string_view> override_value;  // OMBELUNE_RENDERER, when set
  bool engine_variables = false;  // the user set one of the engine's own rendering switches
  bool render_node = false;       // a DRM render node opens for reading and writing
};

struct RendererChoice {
  Renderer renderer;
  RendererReason reason;
};

// OMBELUNE_RENDERER=gpu or cpu wins; any other value counts as "auto". On auto, rendering
// switches of the engine's own (WEBKIT_DISABLE_COMPOSITING_MODE and the like) are left to do
// what they say; otherwise a machine with a render node keeps the engine's default.
RendererChoice choose_renderer(const RendererFacts& facts);

// A GPU whose render node opens may still fail to draw (no GBM, a broken EGL): the web process
// then aborts as it sets up, or shows nothing. When it ends before the main window has shown
// any page, the program starts again on the CPU renderer, unless the user chose the renderer.
// A pop-up (a view related to its opener's) never decides: its process may end before its
// first page for reasons of its own, and the main window has already drawn.
bool falls_back_to_cpu(const RendererChoice& choice, bool related_view, bool page_shown);

// What the program sets in the environment of its new process for the CPU renderer.
inline constexpr const char* kRendererVariable = "OMBELUNE_RENDERER";
inline constexpr const char* kCpuRendererValue = "cpu";

}  // namespace platform::gtk
