// Shell open through GIO with the recording handler of tests/fixtures/xdg_open_recorder.py
// installed in this test's own XDG folders, and no session bus. Needs no display.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/facilities.h"
#include "support/engine.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

fs::path g_root;
fs::path g_record;

std::vector<std::string> recorded() {
  std::ifstream in(g_record);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The handler runs detached; wait until it has written `count` lines in all.
std::vector<std::string> wait_for_records(std::size_t count) {
  std::vector<std::string> lines;
  engine_test::run_until([&] { return (lines = recorded()).size() >= count; });
  return lines;
}

class ShellOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove(g_record); }
  std::unique_ptr<platform::ShellOpen> shell_ = platform::gtk::make_gio_shell_open();
};

TEST_F(ShellOpenTest, UrlsReachTheDefaultHandlerUnchanged) {
  const std::vector<std::string> urls = {
      "https://example.com/a%20b?x=1&y=%C3%A9#part",
      "http://127.0.0.1:9/",
      "mailto:contact@example.com?subject=Bonjour%20%C3%A0%20vous",
      "tel:+33123456789",
      "whatsapp://send?phone=33123456789&text=salut",
  };
  for (const auto& url : urls) EXPECT_TRUE(shell_->open_url(url)) << url;
  auto lines = wait_for_records(urls.size());
  EXPECT_EQ(std::multiset<std::string>(lines.begin(), lines.end()),
            std::multiset<std::string>(urls.begin(), urls.end()));
}

TEST_F(ShellOpenTest, ExistingFileReachesItsTypesHandler) {
  const fs::path file = g_root / "Téléchargements" / "ma facture.pdf";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "%PDF-1.4\n";
  ASSERT_TRUE(shell_->open_path(file));
  auto lines = wait_for_records(1);
  // The file goes out as a file:// URI; for a local file GIO gives the handler's %u its path.
  EXPECT_EQ(lines, std::vector<std::string>{file.string()});
}

TEST_F(ShellOpenTest, FailuresAreFalseAndLaunchNothing) {
  EXPECT_FALSE(shell_->open_path(g_root / "deleted-before-opening.pdf"));
  EXPECT_FALSE(shell_->open_path(""));
  EXPECT_FALSE(shell_->open_url("omb-no-handler:anything"));
  EXPECT_FALSE(shell_->open_url("not a url"));
  // A handler started for any of them would have written before the one started after them.
  const std::string after = "https://example.com/after";
  EXPECT_TRUE(shell_->open_url(after));
  EXPECT_TRUE(engine_test::run_until([&] {
    const auto lines = recorded();
    return std::find(lines.begin(), lines.end(), after) != lines.end();
  }));
  EXPECT_EQ(recorded(), std::vector<std::string>{after});
}

// Installs the recording handler with the shared fixture and takes over its environment.
bool install_handler() {
  const std::string command = "python3 '" OMB_SOURCE_DIR "/tests/fixtures/xdg_open_recorder.py' '" +
                              g_root.string() + "' '" + g_record.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return false;
  char line[4096];
  while (std::fgets(line, sizeof(line), out) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = text.substr(0, eq), value = text.substr(eq + 1);
    if (value.empty()) {
      ::unsetenv(key.c_str());
    } else {
      ::setenv(key.c_str(), value.c_str(), 1);
    }
  }
  return ::pclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const test_support::TempFolder root("omb-shell-open");
  g_root = root.path();
  g_record = g_root / "record.txt";
  // Before any GIO call: GIO reads the XDG folders once and keeps its index.
  if (!install_handler()) {
    std::fprintf(stderr, "could not install the recording handler\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
