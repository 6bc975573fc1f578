// A failed backend launch as the user meets it: the program's own setup on the real window shell
// and startup page, in a folder without the backend's runtime. The reason must reach the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "platform/threads.h"
#include "shell/shell.h"
#include "support/layer_support.h"

namespace {

namespace fs = std::filesystem;

platform::AppHandle g_app;

// The text the error panel shows, once it shows; nothing before.
std::optional<std::string> error_text(const platform::WindowHandle& window) {
  auto value = layer_test::eval_json(
      window,
      "(function (e) { return e && !e.hidden ? document.getElementById('message').textContent"
      " : null; })(document.getElementById('erreur'))");
  if (!value) return std::nullopt;
  auto parsed = nlohmann::json::parse(*value);
  if (!parsed.is_string()) return std::nullopt;
  return parsed.get<std::string>();
}

TEST(LaunchFailure, ThePageShowsWhy) {
  // The resource folder is the test program's own, where no python/python.exe lies.
  const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / "python" / "python.exe";
  ASSERT_FALSE(fs::exists(program));
  ASSERT_TRUE(shell::setup_app(*g_app).ok());
  platform::WindowHandle main = g_app->get_window(std::string(shell::kMainLabel));
  ASSERT_NE(main, nullptr);

  std::optional<std::string> text;
  ASSERT_TRUE(layer_test::wait_until([&] { return (text = error_text(main)).has_value(); }));
  const std::string expected = "Lanceur introuvable ou bloqué : " + program.string() + " : ";
  // The system's own words for a missing file follow; the rest is the program's.
  EXPECT_EQ(text->substr(0, expected.size()), expected) << *text;
  EXPECT_GT(text->size(), expected.size()) << *text;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path home = layer_test::use_private_home();
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  // As the program builds its context: on a thread with a large stack.
  std::optional<config::AppContext> context;
  std::string error;
  if (!platform::run_on_thread_with_stack(
          8 * 1024 * 1024,
          [&context] { context.emplace(config::build_app_context(config::embedded_asset_table())); },
          &error)) {
    std::fprintf(stderr, "cannot build the context: %s\n", error.c_str());
    return 1;
  }
  auto builder = platform::new_app_builder();
  builder->register_window_state({.deny_list = {std::string(shell::kMainLabel)}});
  layer_test::run_tests_with_app(*builder, config::to_platform_config(*context), g_app, home);
}
