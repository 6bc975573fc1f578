// A program that can no longer answer its web processes (its channel closed, as at the end of
// the process) lets no main-frame request out, not even one its handler would allow.
#include <gtest/gtest.h>

#include "platform/gtk/navigation_channel.h"
#include "support/layer_program.h"

namespace {

using layer_test::app_url;
using layer_test::eval_json;
using layer_test::foreign_url;
using layer_test::js_string;
using layer_test::location;
using layer_test::navigate_later;
using layer_test::NavigationLog;
using layer_test::server;
using layer_test::wait_until;

class UncheckedTest : public layer_test::WindowTest {};

TEST_F(UncheckedTest, WithoutAnAnswerEveryMainFrameNavigationIsBlocked) {
  NavigationLog log;  // allows everything
  auto w = open_logged("index.html", log);
  ASSERT_TRUE(w);
  ASSERT_TRUE(platform::gtk::navigation_checks_running());
  ASSERT_EQ(eval_json(w, "(window.marker = 42)"), "42");
  std::vector<std::string> failed;
  g_signal_connect(
      layer_test::view_of(w), "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(uri);
        return FALSE;
      }),
      &failed);

  platform::gtk::close_navigation_channel();
  EXPECT_FALSE(platform::gtk::navigation_checks_running());

  // An address of the application's own passes the window, then the web process cannot ask.
  navigate_later(w, app_url("/allowed/page"));
  ASSERT_TRUE(wait_until([&] { return !failed.empty(); }));
  EXPECT_EQ(failed, std::vector<std::string>{app_url("/allowed/page")});
  // A foreign one is refused by the window itself.
  navigate_later(w, foreign_url("/foreign"));
  eval_json(w, "(setTimeout(() => { fetch(" + js_string(foreign_url("/sentinel/unchecked")) +
                   ", {mode: 'no-cors'}).catch(() => 0); }, 0), 0)");
  ASSERT_TRUE(wait_until(
      [&] { return !server().requests_for("127.0.0.2", "/sentinel/unchecked").empty(); }));

  EXPECT_TRUE(server().requests_for("127.0.0.1", "/allowed/page").empty());
  EXPECT_TRUE(server().requests_for("127.0.0.2", "/foreign").empty());
  EXPECT_EQ(log.seen, std::vector<std::string>{"ombelune://localhost/index.html"});
  EXPECT_EQ(location(w), "\"ombelune://localhost/index.html\"");
  EXPECT_EQ(eval_json(w, "window.marker"), "42");
  g_signal_handlers_disconnect_by_data(layer_test::view_of(w), &failed);
}

}  // namespace

int main(int argc, char** argv) {
  return layer_test::run_layer_program(argc, argv, [] {
    return std::map<std::string, std::string>{
        {"/index.html", "<!doctype html><title>index</title><p>index</p>"}};
  });
}
