/*
 * Gives a test program its own temporary XDG and PROGRAMDATA folders, removed at exit, and writes
 * the language file inside them. run_page_tests sets the folders up before GTK and gtest start.
 */
#include "support/page_home.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace pagetest {
namespace {

// A function-local static: use_private_folders sets it once, and the other functions and the exit
// handler read it.
std::filesystem::path& root() {
  static std::filesystem::path folder;
  return folder;
}

void remove_root() {
  std::error_code ignored;
  // An empty root means use_private_folders never ran. Removal errors are ignored.
  if (!root().empty()) std::filesystem::remove_all(root(), ignored);
}

}  // namespace

void use_private_folders() {
  gchar* made = g_dir_make_tmp("omb-page-XXXXXX", nullptr);
  if (!made) {
    std::fprintf(stderr, "no temporary folder\n");
    std::abort();
  }
  root() = made;
  g_free(made);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "PROGRAMDATA"}) {
    const std::filesystem::path folder = root() / name;
    std::filesystem::create_directories(folder);
    g_setenv(name, folder.c_str(), TRUE);
  }
  // The web processes may outlive the folder; their shader cache is of no use to a test.
  g_setenv("MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  // Registered only after the folders exist, so remove_root runs at a normal exit.
  std::atexit(remove_root);
}

void set_language_file(const std::optional<std::string>& content) {
  if (root().empty()) {
    std::fprintf(stderr, "set_language_file before use_private_folders\n");
    std::abort();
  }
  const std::filesystem::path folder = root() / "PROGRAMDATA" / "Ombelune";
  const std::filesystem::path file = folder / "langue.txt";
  std::error_code ignored;
  // The old file is removed first, so nullopt leaves no file behind and a new content replaces the
  // old.
  std::filesystem::remove(file, ignored);
  if (!content) return;
  std::filesystem::create_directories(folder);
  std::ofstream(file, std::ios::binary) << *content;
}

int run_page_tests(int argc, char** argv) {
  use_private_folders();
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace pagetest
