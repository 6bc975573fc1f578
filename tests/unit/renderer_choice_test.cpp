/*
 * Tests for choose_renderer and falls_back_to_cpu, which turn facts about the machine and the
 * user's setting into a renderer plus the reason it was picked, and then decide whether that pick
 * gives way to painting on the CPU. Each table row fills a RendererFacts, calls the function and
 * compares both fields; the reason matters as much as the renderer, since the fallback decision
 * keys on it. The rows fix the order of precedence: a recognised override wins over everything,
 * then the engine's own variables, then whether a render node opened.
 */
#include "platform/gtk/portable/renderer_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using platform::gtk::choose_renderer;
using platform::gtk::falls_back_to_cpu;
using platform::gtk::Renderer;
using platform::gtk::RendererChoice;
using platform::gtk::RendererFacts;
using platform::gtk::RendererReason;

// "auto", an empty value, an unknown word and a value that differs only in case or spacing, such
// as "CPU ", all count as no override and leave the decision to the machine.
TEST(RendererChoice, MachineAndUserDecide) {
  struct Case {
    const char* name;
    std::optional<std::string_view> override_value;
    bool engine_variables;
    bool render_node;
    Renderer renderer;
    RendererReason reason;
  };
  // Rows use `none` for an absent override; it converts to an empty optional in each row.
  const auto none = std::nullopt;
  const Case cases[] = {
      {"render node: the engine's accelerated default", none, false, true, Renderer::engine_default,
       RendererReason::render_node},
      {"no render node: painted on the CPU", none, false, false, Renderer::cpu,
       RendererReason::no_render_node},
      {"user asks for the GPU path on a machine without one", "gpu", false, false,
       Renderer::engine_default, RendererReason::user_override},
      {"user asks for the CPU path on a machine with a GPU", "cpu", false, true, Renderer::cpu,
       RendererReason::user_override},
      {"user override wins over the engine's own switches", "cpu", true, false, Renderer::cpu,
       RendererReason::user_override},
      {"engine switches set by the user are left to act", none, true, false,
       Renderer::engine_default, RendererReason::engine_variables},
      {"auto decides from the machine", "auto", false, false, Renderer::cpu,
       RendererReason::no_render_node},
      {"empty value decides from the machine", "", false, true, Renderer::engine_default,
       RendererReason::render_node},
      {"unknown value decides from the machine", "vulkan", false, false, Renderer::cpu,
       RendererReason::no_render_node},
      {"values are exact words", "CPU ", false, true, Renderer::engine_default,
       RendererReason::render_node},
  };
  // SCOPED_TRACE labels any failure with the row's name, since one loop checks every row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The three fields a row varies are set explicitly, so each outcome depends only on that row.
    RendererFacts facts;
    facts.override_value = c.override_value;
    facts.engine_variables = c.engine_variables;
    facts.render_node = c.render_node;
    auto choice = choose_renderer(facts);
    EXPECT_EQ(choice.renderer, c.renderer);
    EXPECT_EQ(choice.reason, c.reason);
  }
}

// Only the engine's accelerated path taken because a render node opened falls back, and only
// while the main window has shown no page: a user's choice stays, a page that drew proves the
// renderer, and a pop-up whose process ends before its first page says nothing about it.
TEST(RendererFallback, OnlyAnAutomaticGpuChoiceThatShowedNothingInTheMainWindow) {
  struct Case {
    RendererChoice choice;
    bool related_view;
    bool page_shown;
    bool falls_back;
  };
  // Only the first row falls back; each later row changes one condition from it: a page was shown,
  // the view is a related one, the reason is the user's or the engine's, or the choice is already
  // the CPU.
  const Case cases[] = {
      {{Renderer::engine_default, RendererReason::render_node}, false, false, true},
      {{Renderer::engine_default, RendererReason::render_node}, false, true, false},
      {{Renderer::engine_default, RendererReason::render_node}, true, false, false},
      {{Renderer::engine_default, RendererReason::user_override}, false, false, false},
      {{Renderer::engine_default, RendererReason::engine_variables}, false, false, false},
      {{Renderer::cpu, RendererReason::no_render_node}, false, false, false},
      {{Renderer::cpu, RendererReason::user_override}, false, false, false},
  };
  for (const Case& c : cases) {
    // The reason is printed as its number so the trace can show it.
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.choice.reason) << " related "
                                    << c.related_view << " shown " << c.page_shown);
    EXPECT_EQ(falls_back_to_cpu(c.choice, c.related_view, c.page_shown), c.falls_back);
  }
}

}  // namespace
