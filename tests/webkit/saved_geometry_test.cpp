// Saved pop-up geometry in the real window system: whatever the state file holds, a restored
// window opens on the screen, within its monitor's work area, at least at its minimum size,
// and its page keeps answering.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/app.h"
#include "platform/gtk/web_window.h"
#include "support/layer_support.h"

namespace {

namespace fs = std::filesystem;
using layer_test::eval_json;
using layer_test::wait_until;

constexpr const char* kIdentifier = "org.ombelune.geometry-test";

fs::path g_home;
platform::AppHandle g_app;

struct Case {
  std::string label;
  nlohmann::json saved;
  int min_width, min_height;
  // The size expected, or nothing when only "within the work area" is known (the window
  // manager may take some of it for the frame).
  std::optional<std::pair<int, int>> size;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"geante",
       {{"x", 30000}, {"y", 30000}, {"width", 40000}, {"height", 40000}},
       300,
       200,
       std::nullopt},
      {"ailleurs",
       {{"x", -5000}, {"y", -5000}, {"width", 500}, {"height", 400}},
       0,
       0,
       std::pair{500, 400}},
      {"minuscule",
       {{"x", 100}, {"y", 100}, {"width", 50}, {"height", 40}},
       300,
       200,
       std::pair{300, 200}},
  };
  return list;
}

// The web view's size as GTK laid it out, and the window's frame as the X server has it.
GtkAllocation allocation(const platform::gtk::WebWindow& web) {
  GtkAllocation a{};
  gtk_widget_get_allocation(GTK_WIDGET(web.view()), &a);
  return a;
}

GdkRectangle frame(const platform::gtk::WebWindow& web) {
  GdkRectangle r{};
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(web.toplevel())), &r);
  return r;
}

// The test display has one monitor.
GdkRectangle work_area() {
  GdkRectangle area{};
  gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
  return area;
}

TEST(SavedGeometry, RestoredWindowsOpenWithinTheWorkArea) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.label);
    platform::WindowDesc desc;
    desc.label = c.label;
    desc.url = "index.html";
    desc.inner_size = platform::LogicalSize{640, 400};
    if (c.min_width) desc.min_width = c.min_width;
    if (c.min_height) desc.min_height = c.min_height;
    auto built = g_app->build_window(std::move(desc));
    ASSERT_TRUE(built.ok()) << built.error();
    auto window = built.value();
    auto* web = dynamic_cast<platform::gtk::WebWindow*>(window.get());
    const GdkRectangle area = work_area();
    // What the window asks of the window system; a window manager may shrink a window larger
    // than the screen on its own, a bare X server does not.
    int asked_width = 0, asked_height = 0;
    gtk_window_get_default_size(web->toplevel(), &asked_width, &asked_height);
    EXPECT_LE(asked_width, area.width);
    EXPECT_LE(asked_height, area.height);
    EXPECT_GE(asked_width, c.min_width);
    EXPECT_GE(asked_height, c.min_height);

    // Laid out at the size the window system gave, the page loaded.
    GtkAllocation laid{};
    ASSERT_TRUE(wait_until([&] {
      laid = allocation(*web);
      return gtk_widget_get_mapped(GTK_WIDGET(web->toplevel())) && laid.width > 1 &&
             (!c.size || (laid.width == c.size->first && laid.height == c.size->second)) &&
             eval_json(window, "document.readyState") == "\"complete\"";
    })) << "laid out at "
        << laid.width << "x" << laid.height;
    EXPECT_LE(laid.width, area.width);
    EXPECT_LE(laid.height, area.height);
    EXPECT_GE(laid.width, c.min_width);
    EXPECT_GE(laid.height, c.min_height);
    const GdkRectangle on_screen = frame(*web);
    EXPECT_GE(on_screen.x, area.x);
    EXPECT_GE(on_screen.y, area.y);
    EXPECT_LT(on_screen.x, area.x + area.width);
    EXPECT_LT(on_screen.y, area.y + area.height);
    // The page lays out at that size and answers.
    EXPECT_EQ(eval_json(window, "window.innerWidth <= screen.width && 6 * 7"), "42");

    gtk_widget_destroy(GTK_WIDGET(web->toplevel()));
    ASSERT_TRUE(wait_until([&] { return !g_app->get_window(c.label); }));
  }
}

// (0, 0) in the file stands for no position (a Wayland session saves no other): the window keeps
// the placement it was built with, here centred, rather than going to the screen's corner.
constexpr const char* kNoPlace = "sans-place";

TEST(SavedGeometry, NoSavedPositionKeepsTheDescribedPlacement) {
  platform::WindowDesc desc;
  desc.label = kNoPlace;
  desc.url = "index.html";
  desc.inner_size = platform::LogicalSize{640, 400};
  desc.center = true;
  auto built = g_app->build_window(std::move(desc));
  ASSERT_TRUE(built.ok()) << built.error();
  auto window = built.value();
  auto* web = dynamic_cast<platform::gtk::WebWindow*>(window.get());
  const GdkRectangle area = work_area();
  // Centred give or take the window manager's frame, which a window at the corner is far from.
  constexpr int kFrameAllowance = 50;
  GdkRectangle on_screen{};
  const bool centred = wait_until([&] {
    on_screen = frame(*web);
    GtkAllocation laid = allocation(*web);
    return gtk_widget_get_mapped(GTK_WIDGET(web->toplevel())) && laid.width == 500 &&
           laid.height == 400 &&
           std::abs(on_screen.x + on_screen.width / 2 - (area.x + area.width / 2)) <=
               kFrameAllowance &&
           std::abs(on_screen.y + on_screen.height / 2 - (area.y + area.height / 2)) <=
               kFrameAllowance;
  });
  EXPECT_TRUE(centred) << "frame at " << on_screen.x << "," << on_screen.y << " " << on_screen.width
                       << "x" << on_screen.height;
  gtk_widget_destroy(GTK_WIDGET(web->toplevel()));
  ASSERT_TRUE(wait_until([&] { return !g_app->get_window(kNoPlace); }));
}

}  // namespace

int main(int argc, char** argv) {
  g_home = layer_test::use_private_home();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);

  nlohmann::json state = nlohmann::json::object();
  for (const auto& c : cases()) state[c.label] = c.saved;
  state[kNoPlace] = {{"x", 0}, {"y", 0}, {"width", 500}, {"height", 400}};
  fs::create_directories(g_home / ".config" / kIdentifier);
  std::ofstream(g_home / ".config" / kIdentifier / ".window-state.json") << state.dump();

  auto builder = platform::new_app_builder();
  builder->register_window_state(platform::WindowStateOptions{{"principale"}});
  platform::AppConfig config;
  config.identifier = kIdentifier;
  config.assets = std::make_shared<layer_test::MapAssets>(std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><title>geometry</title><body>geometry</body>"}});
  layer_test::run_tests_with_app(*builder, config, g_app, g_home);
}
