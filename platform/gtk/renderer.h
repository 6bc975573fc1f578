// Applies the renderer choice (platform/gtk/portable/renderer_choice.h) to the engine.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/assets.h"
#include "platform/gtk/portable/renderer_choice.h"

namespace platform::gtk {

// Looks at the machine and the environment once and, for the CPU renderer, sets the engine's
// variable; later calls return the first answer. Called before GTK starts any thread and
// before the first web context is made.
RendererChoice choose_renderer_before_first_view();

// Settings for every view: the CPU renderer turns hardware acceleration off.
void apply_renderer(WebKitSettings* settings);

// The pages' endless motion for that choice: sampled where they are painted on the CPU.
Motion page_motion();

}  // namespace platform::gtk
