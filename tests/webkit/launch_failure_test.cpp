// A failed backend launch as the user meets it: the program's own setup on the real window shell
// and startup page, in a folder without the backend's runtime. The reason must reach the page.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "program/program_context.h"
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
  const fs::path program =
      fs::read_symlink("/proc/self/exe").parent_path() / "python" / "python.exe";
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
  layer_test::run_tests_on_program_context(argc, argv, g_app, home);
}
