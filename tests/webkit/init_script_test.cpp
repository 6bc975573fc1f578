// The desktop init script in a real view: the page global, the class on the root element and the
// window.close that never closes the main window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "shell/shell.h"
#include "support/view_harness.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using viewtest::TestView;

const char* const kBase = "http://127.0.0.1:8765/facture/";

// A view whose pages run the script first, as the shell's windows do.
class InitScript : public ::testing::Test {
 protected:
  void SetUp() override {
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view.view());
    WebKitUserScript* script = webkit_user_script_new(
        shell::desktop_init_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, script);
    webkit_user_script_unref(script);
    ASSERT_TRUE(view.load_html("<!doctype html><title>Page</title><p>Page</p>", kBase));
  }

  TestView view{400, 300};
};

TEST_F(InitScript, GivesThePageAFrozenGlobalAndTheRootItsClass) {
  EXPECT_EQ(view.json("window.__OMBELUNE_DESKTOP__"),
            R"({"version":"1.4.16","edition":"locale","plateforme":"windows","langue":"ar"})");
  EXPECT_EQ(view.json("Object.isFrozen(window.__OMBELUNE_DESKTOP__)"), "true");
  view.exec("window.__OMBELUNE_DESKTOP__.langue = 'fr'");
  EXPECT_EQ(view.json("window.__OMBELUNE_DESKTOP__.langue"), "\"ar\"");
  EXPECT_EQ(view.json("document.documentElement.className"), "\"app-windows\"");
}

TEST_F(InitScript, CloseInAWindowWithoutOpenerGoesHomeWhenThereIsNothingToGoBackTo) {
  ASSERT_EQ(view.json("history.length"), "1");
  view.exec("window.close()");
  EXPECT_TRUE(view.wait_for_navigation("http://127.0.0.1:8765/dashboard/"));
  EXPECT_EQ(view.json("document.title"), "\"Page\"") << "the window stayed";
}

TEST_F(InitScript, CloseInAWindowWithoutOpenerGoesBackWhenItCan) {
  // A history with somewhere to go back to, seen through the page's own objects.
  view.exec(
      "Object.defineProperty(history, 'length', { value: 2 });"
      "history.back = function () { window.__retour = (window.__retour || 0) + 1; }");
  view.exec("window.close()");
  EXPECT_EQ(view.json("window.__retour"), "1");
  EXPECT_TRUE(view.blocked_navigations().empty());
  EXPECT_EQ(view.json("document.title"), "\"Page\"");
}

}  // namespace

int main(int argc, char** argv) {
  // The language file the script reads: PROGRAMDATA/Ombelune/langue.txt.
  const test_support::TempFolder folder("omb-init-script");
  const fs::path& data = folder.path();
  fs::create_directories(data / "Ombelune");
  std::ofstream(data / "Ombelune" / "langue.txt") << "ar";
  setenv("PROGRAMDATA", data.c_str(), 1);
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
