/*
 * Turns the gathered facts into a renderer by fixed precedence (the override, then the engine's
 * own switches, then a render node) and decides whether an early end of the web process means a
 * CPU fallback.
 */
#include "platform/gtk/portable/renderer_choice.h"

namespace platform::gtk {

RendererChoice choose_renderer(const RendererFacts& facts) {
  if (facts.override_value == "gpu")
    return {Renderer::engine_default, RendererReason::user_override};
  if (facts.override_value == "cpu") return {Renderer::cpu, RendererReason::user_override};
  if (facts.engine_variables) return {Renderer::engine_default, RendererReason::engine_variables};
  if (facts.render_node) return {Renderer::engine_default, RendererReason::render_node};
  return {Renderer::cpu, RendererReason::no_render_node};
}

bool falls_back_to_cpu(const RendererChoice& choice, bool related_view, bool page_shown) {
  // Only a choice made because a render node opened falls back; an override or the engine's own
  // switches stay as set.
  return !related_view && !page_shown && choice.renderer == Renderer::engine_default &&
         choice.reason == RendererReason::render_node;
}

}  // namespace platform::gtk
