// The backend launch of setup_app against a real child: a resource folder whose python/python.exe
// is a script that records how it was started.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_control.h"
#include "shell/shell.h"
#include "support/fake_app.h"
#include "support/update_support.h"

namespace {

using update_support::read_file;
using update_support::TempDir;
using update_support::write_file;
namespace fs = std::filesystem;

// A resource folder named by bytes that are not UTF-8 (Latin-1 "rés").
const std::string kNotUtf8Name = "r\xE9s";

class SetupApp : public ::testing::Test {
 protected:
  // The launcher stand-in: writes its arguments and working folder, one a line, then ends.
  void install_launcher(const fs::path& resources) {
    fs::create_directories(resources / "python");
    const fs::path launcher = resources / "python" / "python.exe";
    const fs::path record = dir_ / "record";
    write_file(launcher, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" \"$(pwd -P)\" > '" +
                             record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" +
                             record.string() + "'\n");
    fs::permissions(launcher, fs::perms::owner_all);
  }

  std::shared_ptr<fake::FakeApp> app_ = fake::FakeApp::create();
  TempDir dir_;
};

TEST_F(SetupApp, LaunchesFromAFolderWhoseNameIsNotUtf8) {
  const fs::path resources = dir_ / kNotUtf8Name;
  install_launcher(resources);
  app_->resources = resources;

  ASSERT_TRUE(shell::setup_app(*app_).ok());
  // A failed launch would have handed its text to the page already.
  for (const auto& entry : app_->log->entries())
    ASSERT_EQ(entry.find("window.erreur"), std::string::npos) << entry;
  // The launcher ends at once; the end of its output, with no quit under way, exits with 1.
  ASSERT_TRUE(app_->log->wait_for("exit 1", std::chrono::minutes(2)))
      << "the backend was not supervised";
  ASSERT_TRUE(fs::exists(dir_ / "record")) << "the launcher did not run";
  const fs::path base = fs::canonical(resources);
  EXPECT_EQ(read_file(dir_ / "record"), (resources / "python" / "python.exe").string() + "\n" +
                                            (resources / "runtime" / "lanceur.py").string() +
                                            "\ndemarrer\n" + base.string() + "\n");
}

TEST_F(SetupApp, FailureTextShowsTheFolderAsDisplayableText) {
  const fs::path resources = dir_ / kNotUtf8Name;  // no launcher in it
  fs::create_directories(resources);
  app_->resources = resources;

  ASSERT_TRUE(shell::setup_app(*app_).ok());
  const std::string shown = (dir_ / "r\uFFFDs" / "python" / "python.exe").string();
  const std::string expected = "eval-after-load principale: window.erreur && window.erreur(\"" +
                               std::string("Lanceur introuvable ou bloqué : ") + shown + " : ";
  const auto log = app_->log->entries();
  ASSERT_EQ(log.size(), 3u) << "build, the drawing watch, then the failure text only";
  EXPECT_EQ(log[2].substr(0, expected.size()), expected);
  // Without a backend the window closes as soon as it is asked to.
  EXPECT_FALSE(app_->fake_window(std::string(shell::kMainLabel))->close_prevented());
}

// A main window that can never draw its content says why in a message, whether or not the
// backend started; its close still goes the usual way.
TEST_F(SetupApp, MainWindowThatCannotDrawSaysWhy) {
  struct Case {
    std::string name;
    bool launcher;
    bool close_prevented;  // by the quit confirmation, while a backend runs
  };
  for (const Case& c :
       {Case{"backend launched", true, true}, Case{"launch failed", false, false}}) {
    SCOPED_TRACE(c.name);
    app_ = fake::FakeApp::create();
    const fs::path resources = dir_ / c.name;
    fs::create_directories(resources);
    if (c.launcher) install_launcher(resources);
    app_->resources = resources;
    ASSERT_TRUE(shell::setup_app(*app_).ok());
    auto window = app_->fake_window(std::string(shell::kMainLabel));
    platform::WindowEvent event{
        platform::WindowEvent::Kind::cannot_draw,
        nullptr,
        {platform::DrawingFailure::End::crashed, platform::DrawingFailure::Renderer::cpu}};
    window->emit(event);
    std::vector<std::string> said;
    for (const auto& entry : app_->log->entries())
      if (entry.rfind("dialog warning [Ombelune Desktop] ", 0) == 0) said.push_back(entry);
    ASSERT_EQ(said.size(), 1u) << "one message";
    EXPECT_NE(said[0].find("(CPU)"), std::string::npos) << said[0];
    EXPECT_EQ(window->close_prevented(), c.close_prevented);
  }
}

// What the window shell is asked for; the end-to-end start checks the size, centring and minimum
// on screen, and the layer tests that the shell applies each attribute.
TEST_F(SetupApp, AsksForTheMainWindowAsDescribed) {
  app_->resources = dir_.path();  // no launcher: only the window matters here
  ASSERT_TRUE(shell::setup_app(*app_).ok());
  const platform::WindowDesc& d = app_->fake_window(std::string(shell::kMainLabel))->desc;
  EXPECT_EQ(d.url_kind, platform::WindowDesc::UrlKind::asset);
  EXPECT_EQ(d.url, "index.html");
  EXPECT_EQ(d.title, "Ombelune Desktop");
  ASSERT_TRUE(d.inner_size);
  EXPECT_EQ(d.inner_size->width, 920);
  EXPECT_EQ(d.inner_size->height, 580);
  EXPECT_EQ(d.min_width, std::optional<double>(760));
  EXPECT_EQ(d.min_height, std::optional<double>(480));
  EXPECT_TRUE(d.center);
  EXPECT_FALSE(d.position);
  for (const auto& colour : {d.window_background, d.webview_background}) {
    ASSERT_TRUE(colour);
    EXPECT_EQ(std::vector<int>({colour->r, colour->g, colour->b, colour->a}),
              std::vector<int>({43, 43, 43, 255}));
  }
  EXPECT_EQ(d.init_scripts, std::vector<std::string>{shell::desktop_init_script()});
  EXPECT_TRUE(d.zoom_hotkeys);
  EXPECT_TRUE(d.on_navigation && d.on_new_window && d.on_download && d.on_title_changed);
}

}  // namespace
